/*
 * NetworkManager's report is tried first. iwgetid's bare name is the fallback, wrapped into a
 * single "SSID : name" line. Both are read by ssidFromReport, whose "None" marks the absence of a
 * name.
 */
#include "WifiName.h"

#include "WifiProbe.h"

#include <QDebug>
#include <QRegularExpression>
#include <QStringList>

namespace WifiName {

QString reportFromIwgetid(const QString &output)
{
    const QString name = output.trimmed();
    if (name.isEmpty())
        return {};
    return QStringLiteral("    SSID                   : %1\r\n").arg(name);
}

QString systemReport(int timeoutMs)
{
    // NetworkManager's report names the active network next to its signal.
    const QString fromNm = WifiProbe::interfaceReport(timeoutMs);
    // An empty or nameless NetworkManager report falls through to iwgetid.
    if (ssidFromReport(fromNm) != QLatin1String("None"))
        return fromNm;
    return reportFromIwgetid(WifiProbe::commandOutput(QStringLiteral("iwgetid"), {QStringLiteral("-r")}, timeoutMs));
}

QString ssidFromReport(const QString &report)
{
    static const QRegularExpression lineBreaks(QStringLiteral("[\r\n]"));
    const QStringList lines = report.split(lineBreaks, Qt::SkipEmptyParts);
    for (const QString &raw : lines) {
        const QString line = raw.simplified();
        if (line.startsWith(QLatin1String("SSID")))
            return line.section(QLatin1Char(':'), 1, 1).simplified();
    }
    return QStringLiteral("None");
}

}  // namespace WifiName
