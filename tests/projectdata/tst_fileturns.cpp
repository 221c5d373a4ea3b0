// The project file's connections take turns with a writer that commits back to back, as the
// storing thread does in a towed sounding on a slow disk: the window thread's reads and
// edits wait about one commit, never the seconds after which they would fail and read as a
// damaged file; and the writer goes on, never kept out for the length of a long read. So
// with our busy handler, which goes only into the SQLite the driver itself uses, and with
// the driver's own timeout where it cannot. And a selection beside the storing thread itself:
// having looked for its commit first, it takes its turn and never meets one on the way.
#include "DataModel_Index.h"
#include "Data_Calc.h"
#include "LineMatrixTask.h"
#include "LineSamples.h"
#include "ProjectDb.h"
#include "ProjectTransaction.h"
#include "RecvNum.h"
#include "SlowDisk.h"
#include "StoringRig.h"
#include "TreeFixture.h"

#include <QElapsedTimer>
#include <QLibrary>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <sqlite3.h>

Q_DECLARE_METATYPE(FileTurns::Way)

namespace {

const char *const OwnSqlite = "Qt's SQLite driver here has a SQLite of its own: its connections cannot take our "
                              "busy handler, nor can their locks be watched";

using treefixture::ForcedWay;

// The connection's busy timeout as SQLite's copy in the driver has it (ms).
int busyTimeout(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next() ? q.value(0).toInt() : -1;
}

// Commits one row at a time, each transaction holding the file for `holdUs` as a slow disk
// does, with nothing in between but its giving way: as the storing thread writes (a
// deferred BEGIN, the row, the commit), or, syncing, as its commit's sync holds the file.
// It stops when it goes (also when a check fails).
class BusyWriter : public QThread
{
public:
    BusyWriter(ProjectDb &db, unsigned long holdUs, bool syncing = false)
        : m_db(db), m_holdUs(holdUs), m_syncing(syncing)
    {
    }
    ~BusyWriter() override { finish(); }
    BusyWriter(const BusyWriter &) = delete;
    BusyWriter &operator=(const BusyWriter &) = delete;

    void finish()
    {
        m_stop = true;
        wait();
    }
    std::atomic<int> commits{0};
    std::atomic<int> failures{0};
    std::atomic<int> busyTimeout{-1};

protected:
    void run() override
    {
        m_db.serveAsWriter();
        busyTimeout = ::busyTimeout(m_db.database());
        while (!m_stop) {
            m_db.giveWay();
            if (m_syncing ? syncingCommit() : storingCommit())
                ++commits;
            else
                ++failures;
        }
        m_db.releaseConnection();
    }

private:
    // As the storing thread writes: the file is held for writing from the insert on.
    bool storingCommit()
    {
        ProjectTransaction transaction(m_db.database());
        QSqlQuery q(m_db.database());
        return transaction.began() && q.exec(QStringLiteral("INSERT INTO load (x) VALUES (1)"))
            && (QThread::usleep(m_holdUs), transaction.commit());
    }
    // As a commit's sync on a slow disk holds it: readers kept out too.
    bool syncingCommit()
    {
        QSqlQuery q(m_db.database());
        const bool ok = q.exec(QStringLiteral("BEGIN EXCLUSIVE"))
            && q.exec(QStringLiteral("INSERT INTO load (x) VALUES (1)"))
            && (QThread::usleep(m_holdUs), q.exec(QStringLiteral("COMMIT")));
        if (!ok)
            q.exec(QStringLiteral("ROLLBACK"));
        return ok;
    }

    ProjectDb &m_db;
    unsigned long m_holdUs;
    bool m_syncing;
    std::atomic<bool> m_stop{false};
};

// A file on a slow disk (a USB stick): every write of the export's text waits.
class SlowSink : public QIODevice
{
public:
    explicit SlowSink(int writeMs)
        : m_writeMs(writeMs)
    {
        open(QIODevice::WriteOnly);
    }
    QByteArray written;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        QThread::msleep(ulong(m_writeMs));
        written.append(data, int(size));
        return size;
    }

private:
    int m_writeMs;
};

}  // namespace

class TestFileTurns : public QObject
{
    Q_OBJECT
private slots:
    void busyHandlerOnlyThroughTheDriversSqlite();
    void readsAndEditsBesideABusyWriter_data();
    void readsAndEditsBesideABusyWriter();
    void lineMatrixBesideABusyWriter_data();
    void lineMatrixBesideABusyWriter();
    void longReadsBesideABusyWriter_data();
    void longReadsBesideABusyWriter();
    void aSelectionTakesItsTurnBesideTheStoringThread_data();
    void aSelectionTakesItsTurnBesideTheStoringThread();
};

void TestFileTurns::busyHandlerOnlyThroughTheDriversSqlite()
{
    const void *linked = reinterpret_cast<const void *>(&sqlite3_busy_handler);
    QVERIFY(FileTurns::libraryResolves(reinterpret_cast<const void *>(&sqlite3_libversion), "sqlite3_busy_handler",
                                       linked));
    // A library without SQLite, and one with a copy of its own under the same name.
    QVERIFY(!FileTurns::libraryResolves(reinterpret_cast<const void *>(&qVersion), "sqlite3_busy_handler", linked));
    QLibrary copy(QStringLiteral(SQLITE_COPY_LIBRARY));
    QVERIFY2(copy.load(), qPrintable(copy.errorString()));
    const void *inCopy = reinterpret_cast<const void *>(copy.resolve("sqlite_copy_marker"));
    QVERIFY(inCopy);
    QVERIFY(FileTurns::libraryResolves(inCopy, "sqlite_copy_marker", inCopy));
    QVERIFY(!FileTurns::libraryResolves(inCopy, "sqlite3_busy_handler", linked));
    QVERIFY(!FileTurns::libraryResolves(nullptr, "sqlite3_busy_handler", linked));
}

void TestFileTurns::readsAndEditsBesideABusyWriter_data()
{
    QTest::addColumn<FileTurns::Way>("way");
    QTest::addColumn<int>("holdUs");
    QTest::newRow("busy handler, commits of 1 ms") << FileTurns::Way::Handler << 1000;
    QTest::newRow("busy handler, commits of 5 ms") << FileTurns::Way::Handler << 5000;
    QTest::newRow("driver's timeout, commits of 1 ms") << FileTurns::Way::DriverTimeout << 1000;
    QTest::newRow("driver's timeout, commits of 5 ms") << FileTurns::Way::DriverTimeout << 5000;
}

void TestFileTurns::readsAndEditsBesideABusyWriter()
{
    QFETCH(FileTurns::Way, way);
    QFETCH(int, holdUs);
    const ForcedWay forced(way);
    QTemporaryDir dir;
    ProjectDb db;
    QVERIFY(db.open(dir.filePath(QStringLiteral("turns.orvex"))));
    if (FileTurns::way(db.database().driver()) != way)
        QSKIP(OwnSqlite);
    {
        QSqlQuery q(db.database());
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE load (x INTEGER)")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE edits (note TEXT)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO edits (note) VALUES ('')")));
    }
    // Our handler replaces the driver's timeout (which then reads 0) only when it went into
    // the driver's own SQLite; otherwise the driver waits as long as the role may.
    const bool handler = way == FileTurns::Way::Handler;
    QCOMPARE(busyTimeout(db.database()), handler ? 0 : FileTurns::OtherLimitMs);
    BusyWriter writer(db, ulong(holdUs));
    writer.start();
    QVERIFY(QTest::qWaitFor([&] { return writer.commits >= 10; }, 5000));
    QCOMPARE(writer.busyTimeout.load(), handler ? 0 : FileTurns::WriterLimitMs);

    qint64 longest = 0;
    int mostCommitsPerEdit = 0;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer took;
        took.start();
        QSqlQuery read(db.database());
        QVERIFY2(read.exec(QStringLiteral("SELECT count(*) FROM load")) && read.next(),
                 qPrintable(read.lastError().text()));
        read.finish();
        if (i % 2 == 0) {
            const int commitsBefore = writer.commits;
            ProjectTransaction edit(db.database());
            QSqlQuery update(db.database());
            QVERIFY(edit.began());
            QVERIFY2(update.exec(QStringLiteral("UPDATE edits SET note = 'edit %1'").arg(i)),
                     qPrintable(update.lastError().text()));
            QVERIFY(edit.commit());
            mostCommitsPerEdit = qMax(mostCommitsPerEdit, writer.commits - commitsBefore);
        }
        longest = qMax(longest, took.elapsed());
        QThread::msleep(5);
    }
    const int before = writer.commits;
    QVERIFY(QTest::qWaitFor([&] { return writer.commits > before + 5; }, 5000));
    writer.finish();
    QCOMPARE(writer.failures.load(), 0);
    // The writer holds the file for writing from its first insert to its commit: an edit
    // gets in only while it steps aside. With our handler that is after the transaction
    // under way (a few ms here); with the driver's timeout within one of its turns. SQLite's
    // own wait gave up after 5 s. The bounds leave room for a loaded machine.
    if (handler)
        QVERIFY2(mostCommitsPerEdit <= 3, qPrintable(QString::number(mostCommitsPerEdit)));
    QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));
    db.close();
}

void TestFileTurns::lineMatrixBesideABusyWriter_data()
{
    QTest::addColumn<FileTurns::Way>("way");
    QTest::newRow("busy handler") << FileTurns::Way::Handler;
    QTest::newRow("driver's timeout") << FileTurns::Way::DriverTimeout;
}

// The line-matrix job on the pool reads a long line while the writer's commits keep readers
// out: it takes turns with the writer as the window thread does.
void TestFileTurns::lineMatrixBesideABusyWriter()
{
    QFETCH(FileTurns::Way, way);
    const ForcedWay forced(way);
    Data_Calc calc;  // the gate table
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turns.orvex"));
    constexpr int Points = 600;
    QVERIFY(treefixture::writeLongLine(path, 12, 1, Points));
    ProjectDb db;
    QVERIFY(db.open(path));
    if (FileTurns::way(db.database().driver()) != way)
        QSKIP(OwnSqlite);
    QVector<std::shared_ptr<Data_Line>> lines;
    QVERIFY(db.fetchLines(&lines));
    QCOMPARE(lines.size(), 1);
    {
        QSqlQuery q(db.database());
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE load (x INTEGER)")));
    }
    BusyWriter writer(db, 5000, true);
    writer.start();
    // Nothing but the job asks for the file from now on (the writer hears of the window
    // thread's asking for a while).
    QTest::qWait(FileTurns::WantedForMs + 100);
    QVERIFY(writer.commits >= 10);

    LineMatrixJobs jobs;
    std::atomic<bool> done{false};
    LineMatrix result;
    QElapsedTimer took;
    took.start();
    jobs.start(db, snapshotLine(*lines.first()), Points - 1, false, [&](const LineMatrix &matrix) {
        result = matrix;
        done = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 20000));
    jobs.cancelAndWait();
    QVERIFY(!result.unreadable);
    QCOMPARE(result.y.size(), Points);
    // Read in pieces of 32 points, each let in after the commit under way (with the driver's
    // timeout, in the writer's next turn aside); a job the writer never heard of waits for a
    // gap between two commits, which the driver's own wait hardly ever meets.
    QVERIFY2(took.elapsed() < FileTurns::OtherLimitMs, qPrintable(QString::number(took.elapsed())));
    writer.finish();
    QCOMPARE(writer.failures.load(), 0);
}

void TestFileTurns::longReadsBesideABusyWriter_data()
{
    QTest::addColumn<FileTurns::Way>("way");
    QTest::addColumn<bool>("usf");
    QTest::newRow("a line read point by point, busy handler") << FileTurns::Way::Handler << false;
    QTest::newRow("a line read point by point, driver's timeout") << FileTurns::Way::DriverTimeout << false;
    QTest::newRow("USF export onto a slow disk") << FileTurns::Way::Handler << true;
}

// A long read while the writer commits back to back, as the storing thread does in a towed
// sounding: a line read with its decays computed point by point (the line matrix, the USF
// export), or a USF export whose text goes to a slow disk. A commit waits while the file is
// read; had it to wait for the whole read, the storing would fall seconds behind (and the
// sounding be stopped as if the disk were slow), or give up after its 30 s. The read lets
// the writer in between its parts, and reads what it read alone.
void TestFileTurns::longReadsBesideABusyWriter()
{
    QFETCH(FileTurns::Way, way);
    QFETCH(bool, usf);
    const ForcedWay forced(way);
    Data_Calc calc;  // the gate table
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turns.orvex"));
    constexpr int Points = 500;
    QVERIFY(treefixture::writeLongLine(path, 12, 1, Points));
    store::SlowDisk locks;  // watches who waits for the file
    if (!locks.works(dir.filePath(QStringLiteral("probe.sqlite"))))
        QSKIP(OwnSqlite);
    ProjectDb db;
    QVERIFY(db.open(path));
    if (FileTurns::way(db.database().driver()) != way)
        QSKIP(OwnSqlite);
    {
        QSqlQuery q(db.database());
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE load (x INTEGER)")));
    }
    QVector<std::shared_ptr<Data_Line>> lines;
    QVERIFY(db.fetchLines(&lines));
    QCOMPARE(lines.size(), 1);
    const Data_Line &line = *lines.first();
    DataModel_Index tree;  // the USF export's, on a connection of its own
    if (usf)
        QVERIFY(tree.setHORM(path));

    // The line's samples as the decays read them, the decay worked out for 1.6 ms a point;
    // or the USF export, each write of its text taking 30 ms.
    const auto read = [&](bool slow) {
        QStringList got;
        if (usf) {
            SlowSink sink(slow ? 30 : 0);
            QTextStream out(&sink);
            tree.onExportData_USF(out);
            out.flush();
            got << QString::fromUtf8(sink.written);
            return got;
        }
        LineSamples samples(db, line.ID, ProjectDb::sampleDecayColumns());
        for (const auto &point : line.list_Data_Point) {
            QVector<Data_Sample> used;
            if (!samples.next(point->ID, &used))
                got << QStringLiteral("%1 unreadable").arg(point->ID);
            for (const Data_Sample &sample : qAsConst(used))
                got << QStringLiteral("%1 %2 %3 %4")
                           .arg(point->ID)
                           .arg(sample.ID)
                           .arg(QString::fromLatin1(sample.DATA_RECV.toHex()), QString::fromLatin1(sample.DATA_SEND.toHex()));
            if (slow)
                QThread::usleep(1600);
        }
        return got;
    };
    const QStringList alone = read(false);
    QCOMPARE(alone.size(), usf ? 1 : Points);

    BusyWriter writer(db, 1000);
    writer.start();
    QVERIFY(QTest::qWaitFor([&] { return writer.commits >= 10; }, 5000));
    store::SlowDisk::resetLocks();
    QElapsedTimer took;
    took.start();
    const QStringList beside = read(true);
    const qint64 readMs = took.elapsed();
    // A wait counts once the lock is granted: the commit waiting at the end of the read has
    // gone through once others have followed.
    const int commits = writer.commits;
    QVERIFY(QTest::qWaitFor([&] { return writer.commits > commits + 5; }, 5000));
    writer.finish();
    const double writerWaitedMs = store::SlowDisk::longestWriteWaitUs() / 1000.0;
    QCOMPARE(writer.failures.load(), 0);
    QCOMPARE(beside, alone);
    // The read lasts long enough to tell a writer that waits for all of it from one that
    // waits for a part (a few ms, one point's or one write's time more); the bound leaves
    // room for a loaded machine.
    QVERIFY2(readMs >= 600, qPrintable(QString::number(readMs)));
    QVERIFY2(writerWaitedMs < 250, qPrintable(QStringLiteral("the writer waited %1 ms for a read of %2 ms")
                                                  .arg(writerWaitedMs)
                                                  .arg(readMs)));
    if (usf)
        tree.closeProject();
    db.close();
}

void TestFileTurns::aSelectionTakesItsTurnBesideTheStoringThread_data()
{
    QTest::addColumn<FileTurns::Way>("way");
    QTest::newRow("busy handler") << FileTurns::Way::Handler;
    QTest::newRow("driver's timeout") << FileTurns::Way::DriverTimeout;
}

// A towed sounding goes on onto a disk whose syncs take 100 ms, and reads are slow: the
// storing thread commits back to back, each commit keeping readers out for a few hundred ms.
// The operator selects the towed line, whose matrix the window reads in many statements
// (letting a waiting commit in between them). The selection waits for a commit under way
// first, then runs in its turn: none of its reads is kept out by a commit, which SQLite
// would wait for in a read, where the window shows nothing.
void TestFileTurns::aSelectionTakesItsTurnBesideTheStoringThread()
{
    QFETCH(FileTurns::Way, way);
    const ForcedWay forced(way);
    constexpr int Receivers = 2;
    RecvNum::set(Receivers);
    const auto receivers = qScopeGuard([] { RecvNum::set(RecvNum::Default); });
    treefixture::ScriptedSeam seam;
    MessageSeam *previousSeam = MessageSeam::install(&seam);
    const auto seamBack = qScopeGuard([previousSeam] { MessageSeam::install(previousSeam); });
    Data_Calc calc;
    QTemporaryDir dir;
    store::SlowDisk disk;
    if (!disk.works(dir.filePath(QStringLiteral("probe.sqlite"))))
        QSKIP(OwnSqlite);
    DataModel_Index tree;
    tree.setDataCalc(&calc);
    QVERIFY(tree.setHORM(dir.filePath(QStringLiteral("turns.orvex"))));
    if (FileTurns::way(tree.projectDb().database().driver()) != way)
        QSKIP(OwnSqlite);
    tree.setProperty("LineNo", 7.0);
    int repeat = 0;
    const auto handOn = [&] {
        tree.dataUpload(store::continuousUpload(Receivers, repeat++));
        tree.dataSave(true);
    };
    // The line's first 200 repeats, written while the disk keeps up; it stays short enough
    // for the window to read its matrix itself (DataModel_Index::setIndex).
    while (repeat < 200)
        handOn();
    tree.finishStoring();
    QCOMPARE(tree.lines().size(), Receivers);
    QCOMPARE(tree.lines().first()->list_Data_Point.size(), 200);

    disk.setSyncDelayMs(100);
    disk.setReadDelayUs(300);
    QTimer towing;
    QObject::connect(&towing, &QTimer::timeout, handOn);
    towing.start(10);
    const int syncs = store::SlowDisk::syncs();
    QVERIFY(QTest::qWaitFor([syncs] { return store::SlowDisk::syncs() >= syncs + 6; }, 10000));
    QSignalSpy matrices(&tree, &DataModel_Index::onData_Recv_Line);
    int refused = 0;
    qint64 longest = 0;
    for (int i = 0; i < 5; ++i) {
        QTest::qWait(150);
        const int before = store::SlowDisk::readersRefused();
        QElapsedTimer took;
        took.start();
        tree.setIndex(0, -1, -1);
        longest = qMax(longest, took.elapsed());
        refused += store::SlowDisk::readersRefused() - before;
    }
    towing.stop();
    disk.setReadDelayUs(0);
    disk.setSyncDelayMs(0);
    tree.finishStoring();
    qInfo() << "5 selections of the towed line, the longest" << longest << "ms;" << refused
            << "times a read of theirs was kept out by a commit; repeats handed on" << repeat;

    QCOMPARE(matrices.size(), 5);
    QVERIFY2(seam.shown.isEmpty(), qPrintable(seam.shown.join('\n')));
    QCOMPARE(refused, 0);
    QCOMPARE(tree.lines().first()->list_Data_Point.size(), repeat);
    tree.closeProject();
}

QTEST_MAIN(TestFileTurns)
#include "tst_fileturns.moc"
