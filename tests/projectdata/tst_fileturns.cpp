// The project file's connections take turns with a writer that commits back to back, as the
// storing thread does in a towed sounding on a slow disk: the window thread's reads and
// edits wait about one commit, never the seconds after which they would fail and read as a
// damaged file; and the writer goes on.
#include "ProjectDb.h"
#include "ProjectTransaction.h"

#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <atomic>

namespace {

// Commits one row at a time, each commit holding the file for `holdUs` as a slow disk's
// sync does, with nothing in between but its giving way.
class BusyWriter : public QThread
{
public:
    BusyWriter(ProjectDb &db, unsigned long holdUs) : m_db(db), m_holdUs(holdUs) {}
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::atomic<int> failures{0};

protected:
    void run() override
    {
        m_db.serveAsWriter();
        while (!stop) {
            m_db.giveWay();
            QSqlQuery q(m_db.database());
            const bool ok = q.exec(QStringLiteral("BEGIN EXCLUSIVE"))
                && (QThread::usleep(m_holdUs), q.exec(QStringLiteral("INSERT INTO load (x) VALUES (1)")))
                && q.exec(QStringLiteral("COMMIT"));
            if (ok) {
                ++commits;
            } else {
                ++failures;
                q.exec(QStringLiteral("ROLLBACK"));
            }
        }
        m_db.releaseConnection();
    }

private:
    ProjectDb &m_db;
    unsigned long m_holdUs;
};

}  // namespace

class TestFileTurns : public QObject
{
    Q_OBJECT
private slots:
    void readsAndEditsBesideABusyWriter_data();
    void readsAndEditsBesideABusyWriter();
};

void TestFileTurns::readsAndEditsBesideABusyWriter_data()
{
    QTest::addColumn<int>("holdUs");
    QTest::newRow("commits of 1 ms") << 1000;
    QTest::newRow("commits of 5 ms") << 5000;
}

void TestFileTurns::readsAndEditsBesideABusyWriter()
{
    QFETCH(int, holdUs);
    QTemporaryDir dir;
    ProjectDb db;
    QVERIFY(db.open(dir.filePath(QStringLiteral("turns.orvex"))));
    {
        QSqlQuery q(db.database());
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE load (x INTEGER)")));
        QVERIFY(q.exec(QStringLiteral("CREATE TABLE edits (note TEXT)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO edits (note) VALUES ('')")));
    }
    BusyWriter writer(db, ulong(holdUs));
    writer.start();
    const auto stopWriter = qScopeGuard([&] {  // also when a check fails
        writer.stop = true;
        writer.wait();
    });
    QVERIFY(QTest::qWaitFor([&] { return writer.commits >= 10; }, 5000));

    qint64 longest = 0;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer took;
        took.start();
        QSqlQuery read(db.database());
        QVERIFY2(read.exec(QStringLiteral("SELECT count(*) FROM load")) && read.next(),
                 qPrintable(read.lastError().text()));
        read.finish();
        if (i % 4 == 0) {
            ProjectTransaction edit(db.database());
            QSqlQuery update(db.database());
            QVERIFY(edit.began());
            QVERIFY2(update.exec(QStringLiteral("UPDATE edits SET note = 'edit %1'").arg(i)),
                     qPrintable(update.lastError().text()));
            QVERIFY(edit.commit());
        }
        longest = qMax(longest, took.elapsed());
        QThread::msleep(5);
    }
    const int before = writer.commits;
    QVERIFY(QTest::qWaitFor([&] { return writer.commits > before + 5; }, 5000));
    writer.stop = true;
    writer.wait();
    QCOMPARE(writer.failures.load(), 0);
    // About one commit each (a few ms here); SQLite's own wait gave up after 5 s. The bound
    // leaves room for a loaded machine.
    QVERIFY2(longest < 1000, qPrintable(QString::number(longest)));
    db.close();
}

QTEST_MAIN(TestFileTurns)
#include "tst_fileturns.moc"
