// The daily log file and the echo on standard output.

#include "LogHandler.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cstdio>
#include <unistd.h>

namespace {

// Sends one of the standard streams into a file for the life of the object.
class Capture
{
public:
    // Flushes first so output already buffered goes to the real stream, not the file. dup keeps a
    // copy of the stream's descriptor, and dup2 points the descriptor at the new file. The FILE
    // from fopen can then be closed, because the duplicated descriptor keeps the file open.
    Capture(std::FILE *stream, const QString &path) : m_stream(stream), m_path(path)
    {
        std::fflush(m_stream);
        m_saved = dup(fileno(m_stream));
        std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "wb");
        dup2(fileno(file), fileno(m_stream));
        std::fclose(file);
    }
    ~Capture() { restore(); }
    // Restores the stream before reading, so everything written is flushed into the file first. A
    // second call, or the destructor afterwards, finds nothing to restore.
    QByteArray text()
    {
        restore();
        QFile file(m_path);
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private:
    // m_saved is -1 once restored (or never saved), so this runs at most once per Capture,
    // whichever of text() and the destructor comes first.
    void restore()
    {
        if (m_saved < 0)
            return;
        // Flushes before the descriptor is switched back, or the stream's buffered bytes would
        // land on the real stream instead of the file.
        std::fflush(m_stream);
        dup2(m_saved, fileno(m_stream));
        close(m_saved);
        m_saved = -1;
    }
    std::FILE *m_stream;
    QString m_path;
    int m_saved = -1;
};

// A file that cannot be opened reads as empty, so a missing log shows up as failed contents checks
// rather than an error here.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Armed by a test and cleared by the observer's first call, so the observer warns at most once per
// arming.
bool g_warnOnce = false;

void warnFromInsideTheWrite()
{
    if (!g_warnOnce)
        return;
    // Cleared before warning, so any later call to the observer returns at once.
    g_warnOnce = false;
    // Through Qt's message functions and straight into the handler.
    qWarning("raised while the line is written");
    // Enters the handler directly with a critical message, a second way of re-entering besides
    // qWarning.
    logMessageHandler(QtCriticalMsg, QMessageLogContext(), QStringLiteral("handler entered again"));
}

} // namespace

class tst_LogFile : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_previousDir;
    // The log file names come only from this day; the timestamps inside the lines are the real
    // clock.
    const QDate m_day{2025, 12, 12};

    // logFileName is relative (it starts with "./log/"), so joining it to the temporary folder
    // gives the same file the handler writes after initTestCase made that folder current.
    QString logPath(const QDate &day) const { return QDir(m_dir.path()).filePath(logFileName(day)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_previousDir = QDir::currentPath();
        // The handler writes relative to the current folder, so every log of the run lands inside
        // the temporary folder.
        QVERIFY(QDir::setCurrent(m_dir.path()));
    }

    // Runs after each test, so a failed test does not leave its handler installed for the next.
    void cleanup() { removeLogHandler(); }

    void cleanupTestCase() { QDir::setCurrent(m_previousDir); }

    void lineFormat_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");

        QTest::newRow("debug") << int(QtDebugMsg) << "x" << "[Debug] x (20251212 16:20:48.123)";
        QTest::newRow("warning") << int(QtWarningMsg) << "w" << "[Warn] w (20251212 16:20:48.123)";
        QTest::newRow("critical") << int(QtCriticalMsg) << "c" << "[Critical] c (20251212 16:20:48.123)";
        QTest::newRow("fatal") << int(QtFatalMsg) << "f" << "[Fatal] f (20251212 16:20:48.123)";
        // The message is not passed through arg(), so %1 and %2 come out as typed.
        QTest::newRow("placeholders kept") << int(QtDebugMsg) << "a %2 b %1 %3" << "[Debug] a %2 b %1 %3 (20251212 16:20:48.123)";
        // A type outside the known ones gives empty brackets; an info message gives no line at
        // all.
        QTest::newRow("unknown type") << 9 << "u" << "[] u (20251212 16:20:48.123)";
        QTest::newRow("info dropped") << int(QtInfoMsg) << "i" << QString();
    }

    void lineFormat()
    {
        QFETCH(int, type);
        QFETCH(QString, message);
        QFETCH(QString, line);
        const QDateTime time(m_day, QTime(16, 20, 48, 123));
        QCOMPARE(formatLogLine(QtMsgType(type), message, time), line);
        QCOMPARE(logFileName(m_day), QStringLiteral("./log/log_251212.txt"));
    }

    void fileAndEcho()
    {
        QFile::remove(logPath(m_day));
        Capture out(stdout, m_dir.filePath("stdout.txt"));
        installLogHandler(m_day);
        qDebug("first %s", "%2");
        qInfo("not logged");
        logMessageHandler(QtMsgType(9), QMessageLogContext(), "odd");
        qWarning() << "二" << 2;
        removeLogHandler();
        const QByteArray echoed = out.text();

        const QList<QByteArray> lines = readFile(logPath(m_day)).split('\n');
        // Three lines, each ending in "\r\n": splitting on '\n' leaves a '\r' on each and an empty
        // fourth part. The info message adds nothing.
        QCOMPARE(lines.size(), 4);
        QVERIFY(lines.at(0).startsWith("[Debug] first %2 ("));
        QVERIFY(lines.at(1).startsWith("[] odd ("));
        QVERIFY2(lines.at(2).startsWith("[Warn] "), lines.at(2).toHex().constData());
        QVERIFY(lines.last().isEmpty());
        for (int i = 0; i < 3; ++i)
            QVERIFY(lines.at(i).endsWith(")\r"));
        const QRegularExpressionMatch stamp =
            QRegularExpression(R"(\((\d{8} \d\d:\d\d:\d\d\.\d{3})\)\r$)").match(QString::fromLatin1(lines.at(0)));
        QVERIFY(stamp.hasMatch());
        const QDateTime written = QDateTime::fromString(stamp.captured(1), "yyyyMMdd hh:mm:ss.zzz");
        // The stamp is the time of writing, within five seconds of now, not the day given to
        // installLogHandler.
        QVERIFY(qAbs(written.msecsTo(QDateTime::currentDateTime())) < 5000);

        const QList<QByteArray> echo = echoed.split('\n');
        QCOMPARE(echo.size(), 4);
        QVERIFY(echo.at(0).startsWith("[Debug] first %2 (") && echo.at(0).endsWith(")"));
        QVERIFY(echo.at(2).startsWith(QString("[Warn] 二 2 (").toUtf8()));
        // The echo on standard output ends lines with a bare '\n'; only the file gets "\r\n".
        QVERIFY(!echoed.contains('\r'));
        QVERIFY(!echoed.contains("not logged"));
    }

    void startsAppendPerDay()
    {
        const QDate nextDay = m_day.addDays(1);
        QFile::remove(logPath(m_day));
        QFile::remove(logPath(nextDay));
        Capture out(stdout, m_dir.filePath("stdout2.txt"));
        installLogHandler(m_day);
        qDebug("run one");
        removeLogHandler();
        installLogHandler(m_day);
        qDebug("run two");
        removeLogHandler();
        installLogHandler(nextDay);
        qDebug("next day");
        removeLogHandler();

        const QByteArray first = readFile(logPath(m_day));
        QVERIFY(first.contains("run one") && first.contains("run two"));
        QVERIFY(first.indexOf("run one") < first.indexOf("run two"));
        // Two lines after two runs on the same day: the second install appends rather than
        // truncating.
        QCOMPARE(first.count('\n'), 2);
        QVERIFY(readFile(logPath(nextDay)).contains("next day"));
        QVERIFY(!readFile(logPath(nextDay)).contains("run"));
    }

    void reentryGoesToStandardError()
    {
        QFile::remove(logPath(m_day));
        Capture out(stdout, m_dir.filePath("stdout3.txt"));
        Capture err(stderr, m_dir.filePath("stderr3.txt"));
        installLogHandler(m_day);
        g_warnOnce = true;
        setLogWriteObserver(warnFromInsideTheWrite);
        // The observer runs inside the write of this line. Its warning and critical go to standard
        // error, not into the file, and both lines of the test still reach the file and the echo.
        qDebug("outer"); // the observer warns while the log lock is held
        qDebug("after");
        setLogWriteObserver(nullptr);
        removeLogHandler();
        const QByteArray errors = err.text();
        const QByteArray echoed = out.text();

        const QByteArray file = readFile(logPath(m_day));
        QVERIFY(file.contains("[Debug] outer"));
        QVERIFY(file.contains("[Debug] after"));
        QVERIFY(!file.contains("raised while"));
        QVERIFY2(errors.contains("raised while the line is written"), errors.constData());
        QVERIFY2(errors.contains("[Critical] handler entered again ("), errors.constData());
        QVERIFY(!file.contains("entered again"));
        QVERIFY(echoed.contains("outer") && echoed.contains("after"));
    }

    void unopenableFileSaidOnceAndEchoed()
    {
        // A folder where the log file should be makes the open fail.
        const QDate day(2030, 1, 2);
        // A folder at the log file's path makes the open fail.
        QDir().mkpath(logPath(day));
        Capture out(stdout, m_dir.filePath("stdout4.txt"));
        Capture err(stderr, m_dir.filePath("stderr4.txt"));
        installLogHandler(day);
        qDebug("one");
        qDebug("two");
        removeLogHandler();
        const QByteArray errors = err.text();
        const QByteArray echoed = out.text();
        // Two messages, one complaint: the failure is reported once per install, while every line
        // is still echoed.
        QCOMPARE(errors.count("could not be opened"), 1);
        QVERIFY(echoed.contains("[Debug] one") && echoed.contains("[Debug] two"));
    }

    void linesFromManyThreadsDoNotInterleave()
    {
        QFile::remove(logPath(m_day));
        Capture out(stdout, m_dir.filePath("stdout5.txt"));
        installLogHandler(m_day);
        QList<QThread *> threads;
        for (int t = 0; t < 4; ++t) {
            threads.append(QThread::create([t] {
                for (int i = 0; i < 200; ++i)
                    qDebug("thread %d line %d", t, i);
            }));
            threads.last()->start();
        }
        for (QThread *thread : qAsConst(threads)) {
            thread->wait();
            delete thread;
        }
        removeLogHandler();
        out.text();
        const QList<QByteArray> lines = readFile(logPath(m_day)).split('\n');
        // Four threads of 200 lines give 800 lines plus the empty part after the last '\n'. Each
        // line must match the whole shape, so no line is split or mixed with another.
        QCOMPARE(lines.size(), 801);
        const QRegularExpression shape(R"(^\[Debug\] thread \d line \d+ \(\d{8} [0-9:.]{12}\)\r$)");
        for (int i = 0; i < 800; ++i)
            QVERIFY2(shape.match(QString::fromLatin1(lines.at(i))).hasMatch(), lines.at(i).constData());
    }
};

QTEST_GUILESS_MAIN(tst_LogFile)
#include "tst_logfile.moc"
