#include "LogHandler.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QTextStream>
#include <cstdio>
#include <limits>

namespace {

struct LogState
{
    QMutex mutex;
    QFile file;
    QTextStream stream;
    bool installed = false;
    bool writeFailureReported = false;
    QtMessageHandler previous = nullptr;
    void (*observer)() = nullptr;

    ~LogState()
    {
        // Messages raised during the rest of the process's exit must not reach a closed
        // file or a destroyed mutex.
        if (installed)
            qInstallMessageHandler(previous);
        installed = false;
    }
};

LogState &logState()
{
    static LogState state;
    return state;
}

// True while this thread is inside the handler: a message raised by the file layer during
// a write must not wait for the lock this thread already holds.
thread_local bool t_inHandler = false;

void writeUtf8Line(std::FILE *out, const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), out);
    std::fflush(out);
}

void printToStandardError(const QString &line)
{
    writeUtf8Line(stderr, line);
}

} // namespace

QString logFileName(const QDate &startDay)
{
    return QStringLiteral("./log/log_%1.txt").arg(startDay.toString(QStringLiteral("yyMMdd")));
}

QString logLevelWord(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("Debug");
    case QtWarningMsg:
        return QStringLiteral("Warn");
    case QtCriticalMsg:
        return QStringLiteral("Critical");
    case QtFatalMsg:
        return QStringLiteral("Fatal");
    default:
        return QString();
    }
}

namespace {

QString composeLine(QtMsgType type, const QString &message, const QString &stamp)
{
    if (type == QtInfoMsg)
        return QString();
    // One pass, so a "%2" inside the message stays as it is.
    return QStringLiteral("[%1] %2 (%3)").arg(logLevelWord(type), message, stamp);
}

// The local time now as "yyyyMMdd hh:mm:ss.zzz". Converting to local time costs far more
// than writing the line, and the offset only ever changes at a whole second, so each
// thread converts once per second and adds the milliseconds itself.
QString currentStamp()
{
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local QString cachedPrefix;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = now >= 0 ? now / 1000 : (now - 999) / 1000;
    if (second != cachedSecond) {
        cachedPrefix = QDateTime::fromMSecsSinceEpoch(second * 1000, Qt::LocalTime)
                           .toString(QStringLiteral("yyyyMMdd hh:mm:ss."));
        cachedSecond = second;
    }
    return cachedPrefix + QStringLiteral("%1").arg(now - second * 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

QString formatLogLine(QtMsgType type, const QString &message, const QDateTime &time)
{
    return composeLine(type, message, time.toString(QStringLiteral("yyyyMMdd hh:mm:ss.zzz")));
}

void installLogHandler()
{
    installLogHandler(QDate::currentDate());
}

void installLogHandler(const QDate &startDay)
{
    LogState &state = logState();
    removeLogHandler();
    QDir(QStringLiteral("log")).mkpath(QStringLiteral("."));
    {
        QMutexLocker locker(&state.mutex);
        state.file.setFileName(logFileName(startDay));
        state.writeFailureReported = false;
        if (state.file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            state.stream.setDevice(&state.file);
        } else {
            printToStandardError(QStringLiteral("log file %1 could not be opened (%2); messages go to standard output only")
                                     .arg(QFileInfo(state.file).absoluteFilePath(), state.file.errorString()));
        }
    }
    state.previous = qInstallMessageHandler(logMessageHandler);
    state.installed = true;
}

void removeLogHandler()
{
    LogState &state = logState();
    if (state.installed) {
        qInstallMessageHandler(state.previous);
        state.installed = false;
        state.previous = nullptr;
    }
    QMutexLocker locker(&state.mutex);
    state.stream.setDevice(nullptr);
    state.file.close();
}

void setLogWriteObserver(void (*observer)())
{
    LogState &state = logState();
    QMutexLocker locker(&state.mutex);
    state.observer = observer;
}

void writeLogLine(const QString &line)
{
    LogState &state = logState();
    QMutexLocker locker(&state.mutex);
    if (!state.file.isOpen())
        return;
    state.stream << line << "\r\n";
    state.stream.flush();
    if (state.stream.status() != QTextStream::Ok) {
        if (!state.writeFailureReported) {
            printToStandardError(QStringLiteral("log file %1 could not be written (%2)")
                                     .arg(state.file.fileName(), state.file.errorString()));
            state.writeFailureReported = true;
        }
        state.stream.resetStatus();
    }
    if (state.observer)
        state.observer();
}

void printLogLine(const QString &line)
{
    writeUtf8Line(stdout, line);
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    Q_UNUSED(context)
    const QString line = composeLine(type, message, currentStamp());
    if (line.isNull())
        return;
    if (t_inHandler) {
        printToStandardError(line);
        return;
    }
    t_inHandler = true;
    writeLogLine(line);
    printLogLine(line);
    t_inHandler = false;
}
