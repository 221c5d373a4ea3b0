/*
 * Builds a Wi-Fi report in the "Name : value" layout. interfaceReport first parses nmcli's terse
 * listing and, when that yields nothing, reads /proc/net/wireless. commandOutput runs the external
 * program with bounded waits, and parseSignal reads the number back out of any such report.
 */
#include "WifiProbe.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QtGlobal>

namespace WifiProbe {

namespace {
// Splits a terse nmcli line at ':' that are not escaped as "\:".
QStringList splitTerse(const QString &line)
{
    QStringList fields;
    QString field;
    for (int i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        // A backslash takes the following character literally, so "my\:net" stays one field
        // "my:net". A trailing backslash with nothing after it is kept as an ordinary character.
        if (c == QLatin1Char('\\') && i + 1 < line.size()) {
            field += line.at(++i);
        } else if (c == QLatin1Char(':')) {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    // The last field has no ':' after it, so it is appended here, and an empty line yields one
    // empty field.
    fields << field;
    return fields;
}

QString runNmcli(int timeoutMs)
{
    return commandOutput(QStringLiteral("nmcli"),
                         {QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("ACTIVE,SSID,SIGNAL"),
                          QStringLiteral("device"), QStringLiteral("wifi"), QStringLiteral("list"),
                          QStringLiteral("--rescan"), QStringLiteral("no")},
                         timeoutMs);
}
} // namespace

QString commandOutput(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(timeoutMs))
        return {};  // not installed on this computer: not an error
    // A program that started but hangs is killed and given up to 500 ms to exit, and its output is
    // discarded.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(500);
        qWarning() << "WifiProbe" << "commandOutput" << program << "did not answer within" << timeoutMs << "ms";
        return {};
    }
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

QString reportFromNmcli(const QString &terse)
{
    // Splitting on either CR or LF, with empty parts skipped, accepts both line-ending styles.
    const QStringList lines = terse.split(QRegularExpression(QStringLiteral("[\r\n]")), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const QStringList f = splitTerse(line);
        // Lines with fewer than three fields, or whose first field is not "yes", are inactive
        // networks; the first active one wins.
        if (f.size() < 3 || f.at(0) != QLatin1String("yes"))
            continue;
        return QStringLiteral("    SSID                   : %1\r\n    Signal                 : %2%\r\n")
            .arg(f.at(1), f.at(2));
    }
    return {};
}

QString reportFromProcWireless(const QString &text)
{
    // Inter-| sta-|   Quality        |
    //  face | tus | link level noise |
    // wlan0: 0000   54.  -56.  -256 ...
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString &line : lines) {
        const int colon = line.indexOf(QLatin1Char(':'));
        // The header lines carry '|' before their first ':', and a line with no ':' or with one at
        // position 0 has no interface name.
        if (colon <= 0 || line.left(colon).contains(QLatin1Char('|')))
            continue;
        const QStringList f = line.mid(colon + 1).simplified().split(QLatin1Char(' '));
        if (f.size() < 2)
            continue;
        bool ok = false;
        // The link column is the second field after the colon, the first being status, and "54."
        // becomes 54 once the dot is removed.
        const double link = QString(f.at(1)).remove(QLatin1Char('.')).toDouble(&ok);
        if (!ok)
            continue;
        // Example: link 54 gives round(54 * 100 / 70) = 77 percent, and values above 70 are
        // clamped to 100.
        const int percent = qBound(0, qRound(link * 100.0 / 70.0), 100);
        return QStringLiteral("    Signal                 : %1%\r\n").arg(percent);
    }
    return {};
}

QString interfaceReport(int timeoutMs)
{
    const QString fromNm = reportFromNmcli(runNmcli(timeoutMs));
    if (!fromNm.isEmpty())
        return fromNm;
    QFile proc(QStringLiteral("/proc/net/wireless"));
    if (!proc.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return reportFromProcWireless(QString::fromLocal8Bit(proc.readAll()));
}

int parseSignal(const QString &report)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]"));
    static const QRegularExpression number(QStringLiteral("-?[0-9]+"));
    const QStringList lines = report.split(lineBreaks, Qt::SkipEmptyParts);
    for (const QString &raw : lines) {
        const QString line = raw.simplified();
        if (!line.startsWith(QStringLiteral("Signal")) && !line.startsWith(QStringLiteral("信号")))
            continue;
        // The first signed integer on the line is taken, so "Signal : 87%" gives 87.
        const QRegularExpressionMatch m = number.match(line);
        if (m.hasMatch())
            return m.captured(0).toInt();
    }
    return -1;
}

} // namespace WifiProbe
