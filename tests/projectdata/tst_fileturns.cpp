// The project file's connections take turns with a writer that commits back to back, as the
// storing thread does in a towed sounding on a slow disk: the window thread's reads and
// edits wait about one commit, never the seconds after which they would fail and read as a
// damaged file; and the writer goes on. So with our busy handler, which goes only into the
// SQLite the driver itself uses, and with the driver's own timeout where it cannot.
#include "Data_Calc.h"
#include "LineMatrixTask.h"
#include "ProjectDb.h"
#include "ProjectTransaction.h"
#include "TreeFixture.h"

#include <QElapsedTimer>
#include <QLibrary>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <sqlite3.h>

Q_DECLARE_METATYPE(FileTurns::Way)

namespace {

// The connection's busy timeout as SQLite's copy in the driver has it (ms).
int busyTimeout(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("PRAGMA busy_timeout")) && q.next() ? q.value(0).toInt() : -1;
}

// Commits one row at a time, each transaction holding the file for `holdUs` as a slow disk
// does, with nothing in between but its giving way: as the storing thread writes (a
// deferred BEGIN, the row, the commit), or, syncing, as its commit's sync holds the file.
class BusyWriter : public QThread
{
public:
    BusyWriter(ProjectDb &db, unsigned long holdUs, bool syncing = false)
        : m_db(db), m_holdUs(holdUs), m_syncing(syncing)
    {
    }
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::atomic<int> failures{0};
    std::atomic<int> busyTimeout{-1};

protected:
    void run() override
    {
        m_db.serveAsWriter();
        busyTimeout = ::busyTimeout(m_db.database());
        while (!stop) {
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
    if (way == FileTurns::Way::DriverTimeout)
        FileTurns::force(way);
    const auto detect = qScopeGuard([] { FileTurns::detect(); });
    QTemporaryDir dir;
    ProjectDb db;
    QVERIFY(db.open(dir.filePath(QStringLiteral("turns.orvex"))));
    if (FileTurns::way(db.database().driver()) != way)
        QSKIP("Qt's SQLite driver here has a SQLite of its own: its connections cannot take our busy handler");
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
    const auto stopWriter = qScopeGuard([&] {  // also when a check fails
        writer.stop = true;
        writer.wait();
    });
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
    writer.stop = true;
    writer.wait();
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
    if (way == FileTurns::Way::DriverTimeout)
        FileTurns::force(way);
    const auto detect = qScopeGuard([] { FileTurns::detect(); });
    Data_Calc calc;  // the gate table
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turns.orvex"));
    constexpr int Points = 600;
    QVERIFY(treefixture::writeLongLine(path, 12, 1, Points));
    ProjectDb db;
    QVERIFY(db.open(path));
    if (FileTurns::way(db.database().driver()) != way)
        QSKIP("Qt's SQLite driver here has a SQLite of its own: its connections cannot take our busy handler");
    QVector<std::shared_ptr<Data_Line>> lines;
    QVERIFY(db.fetchLines(&lines));
    QCOMPARE(lines.size(), 1);
    {
        QSqlQuery q(db.database());
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE load (x INTEGER)")));
    }
    BusyWriter writer(db, 5000, true);
    writer.start();
    const auto stopWriter = qScopeGuard([&] {
        writer.stop = true;
        writer.wait();
    });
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
    writer.stop = true;
    writer.wait();
    QCOMPARE(writer.failures.load(), 0);
}

QTEST_MAIN(TestFileTurns)
#include "tst_fileturns.moc"
