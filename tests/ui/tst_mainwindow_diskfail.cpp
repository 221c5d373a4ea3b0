// A towed sounding through the window at the fastest setting (375 Hz, stacking 1, five
// receivers; the devices on a thread of their own, as the instrument) onto a disk whose
// every sync takes 100 ms, when syncs fail with an I/O error from the start of a commit. A
// run of failed syncs (2, 3 or 10 in a row) is ridden out: nothing stops, nothing is told,
// the file catches up (closing the project afterwards waits for a few commits at most),
// every repeat handed on is in it, each receiver's line numbered 0..n-1. A disk whose every
// sync fails from some moment on: the sounding is stopped within seconds of the first
// error, with one box that says the disk cannot be written and how many points were not;
// the status row keeps that count; closing the project takes a moment and tells what was
// not written in all, when the box has not said it; every repeat told as stored is in the
// file, the others are the ones counted. Stop time, close time and the counts go to the
// log.

#include "SlowDiskWindow.h"

#include <QElapsedTimer>
#include <QLabel>

using namespace WindowTest;
using WindowRoad::WaitMs;

namespace {
const QString Send = QStringLiteral("127.17.39.9");
const QString Recv = QStringLiteral("127.17.39.10");
constexpr int SyncMs = 100;
const QString Stopped = QStringLiteral("警告/数据添加失败,磁盘无法写入,%1个测点未保存,采集已停止");
const QString InAll = QStringLiteral("警告/数据添加失败,磁盘无法写入,共%1个测点未保存");
const QString Status = QStringLiteral("<p style='color:red;'>磁盘无法写入, %1个测点未保存, 采集已停止</p>");

// Each receiver's line of a towed line in the file: its points, or -1 when they are not
// numbered 0..n-1 once each.
QList<int> pointsOfLines(const QString &path, double line, int receivers)
{
    const WindowRoad::ProjectFile file(path);
    QList<int> out;
    for (int r = 0; r < receivers; ++r) {
        const QString of = QStringLiteral("FROM Data_Point p JOIN Data_Line l ON p.Data_LineID = l.ID WHERE l.NAME = %1")
                               .arg(line + 10000 * r);
        const int points = file.count(QStringLiteral("SELECT count(*) ") + of);
        const bool numbered = file.count(QStringLiteral("SELECT count(DISTINCT p.NAME) ") + of) == points
                              && (points == 0 || file.count(QStringLiteral("SELECT max(p.NAME) ") + of) == points - 1);
        out << (numbered ? points : -1);
    }
    return out;
}

} // namespace

class TestMainWindowDiskFail : public QObject
{
    Q_OBJECT

private slots:
    void failedSyncs_data();
    void failedSyncs();
};

void TestMainWindowDiskFail::failedSyncs_data()
{
    QTest::addColumn<int>("inARow");  // 0: every sync from the first that fails on
    QTest::newRow("2 syncs in a row fail") << 2;
    QTest::newRow("3 syncs in a row fail") << 3;
    QTest::newRow("10 syncs in a row fail") << 10;
    QTest::newRow("every sync fails from some moment on") << 0;
}

void TestMainWindowDiskFail::failedSyncs()
{
    QFETCH(int, inARow);
    FastestSlowDiskWindow fastest;
    if (!fastest.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no failing disk");
    QVERIFY(fastest.ready(Send, Recv, QStringLiteral("fail.ORVEX")));
    store::SlowDisk &disk = fastest.disk;
    Rig &rig = *fastest.rig;
    const QString &file = fastest.file;
    QObject scope;  // the test's own connections end with it, before the window goes
    ORVEX_Collector *c = rig.collector();
    DataModel_Index *tree = rig.tree();

    int uploads = 0;
    int toldStored = 0;
    qint64 stopAskedMs = -1;  // on the clock below
    QElapsedTimer clock;
    QObject::connect(c, &ORVEX_Collector::dataUpload, &scope, [&] { ++uploads; });
    QObject::connect(tree, &DataModel_Index::storeDone, &scope, [&](bool committed) { toldStored += committed; });
    QObject::connect(tree, &DataModel_Index::stopSounding, &scope, [&] { stopAskedMs = clock.elapsed(); });
    disk.setSyncDelayMs(SyncMs);
    rig.widget<QPushButton>("pushButton_Start")->click();
    QVERIFY(QTest::qWaitFor([&] { return uploads >= 375; }, WaitMs));  // a second of towing

    // From the start of a commit, as a disk that fails the sync of a journal.
    disk.failSyncsAtNextCommit(inARow);
    QVERIFY(QTest::qWaitFor([&] { return store::SlowDisk::firstFailingSync() > 0; }, 5000));
    clock.start();
    if (inARow > 0) {
        // Towed on until the file has had time to catch up.
        QTest::qWait(StoreWriter::RetryForMs + 5000);
        QCOMPARE(stopAskedMs, qint64(-1));
        QCOMPARE(c->SampleStatus(), ORVEX_Collector::SAMPLING);
        rig.widget<QPushButton>("pushButton_Stop")->click();  // the question is answered yes
    } else {
        QVERIFY2(QTest::qWaitFor([&] { return stopAskedMs >= 0; }, StoreWriter::RetryForMs + 10000),
                 qPrintable(rig.seam.texts().join('\n')));
    }
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
    const QStringList toldAtStop = rig.seam.texts();
    const QString status = rig.widget<QLabel>("StoreStatus")->text();
    int atStop = 0;  // points the box at the stop said were not written
    if (inARow == 0) {
        QVERIFY2(stopAskedMs < StoreWriter::RetryForMs + 2000, qPrintable(QString::number(stopAskedMs)));
        QVERIFY2(toldAtStop.size() == 1, qPrintable(toldAtStop.join('\n')));
        atStop = store::countIn(toldAtStop.first(), Stopped);
        QVERIFY2(atStop > 0, qPrintable(toldAtStop.first()));
        QVERIFY2(store::countIn(status, Status) >= atStop, qPrintable(status));
        QVERIFY(rig.widget("StoreStatus")->isVisible());
        QVERIFY(keepScreenshot(rig.window.get(), QStringLiteral("orvex_diskfailed.png")));
    }
    rig.tabBar()->setCurrentIndex(0);  // the project page, where Close is
    QElapsedTimer closing;
    closing.start();
    rig.widget<QPushButton>("pushButton_Project_Close")->click();
    const qint64 closeMs = closing.elapsed();
    QVERIFY(!rig.window->isProjectOpen());
    disk.failSyncs(0, 0);
    disk.setSyncDelayMs(0);
    const QList<int> lines = pointsOfLines(file, 300, FastestReceivers);
    qInfo() << "syncs failing" << (inARow > 0 ? QString::number(inARow) + " in a row" : QStringLiteral("for good"))
            << "; stopped" << stopAskedMs << "ms after the first error; told" << rig.seam.texts() << "; status" << status
            << "; closing took" << closeMs << "ms; repeats handed on" << uploads << "told stored" << toldStored
            << "in the file" << lines;

    QCOMPARE(lines, QList<int>(QVector<int>(FastestReceivers, toldStored).toList()));
    const WindowRoad::ProjectFile stored(file);
    QCOMPARE(stored.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    if (inARow > 0) {
        QVERIFY2(rig.seam.shown.isEmpty(), qPrintable(rig.seam.texts().join('\n')));
        QCOMPARE(toldStored, uploads);
        // The file caught up while the sounding went on: closing waits for a few commits.
        QVERIFY2(closeMs < 15000, qPrintable(QString::number(closeMs)));
        return;
    }
    QVERIFY2(closeMs < 3000, qPrintable(QString::number(closeMs)));
    // Told in all: by the box, or at the close for what came after it.
    const QStringList told = rig.seam.texts();
    QVERIFY(told.size() <= 2);
    const int inAll = told.size() == 2 ? store::countIn(told.last(), InAll) : atStop;
    QCOMPARE(inAll, (uploads - toldStored) * FastestReceivers);
}

QTEST_MAIN(TestMainWindowDiskFail)
#include "tst_mainwindow_diskfail.moc"
