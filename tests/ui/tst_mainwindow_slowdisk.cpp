// A towed sounding through the main window onto a disk too slow for it (its writes go at
// less than half the bandwidth the repeats need, however they are grouped into commits),
// against the instrument stand-in: the status panel says that the disk falls behind, the
// sounding is stopped, as too slow for the rate, with one box saying why, the soundings
// waiting never pile up much, and closing the project or the window afterwards waits with
// a progress dialog counting down while the event loop goes on; every repeat handed on is
// in the file.

#include "SlowDiskWindow.h"

#include <QLabel>
#include <QProgressDialog>

using namespace WindowTest;
using WindowRoad::WaitMs;

namespace {
const QString Send = QStringLiteral("127.17.5.9");
const QString Recv = QStringLiteral("127.17.5.10");
const QString Told = QStringLiteral("<p style='color:#d35400;'>磁盘写入慢, 待写入");
const QString Stopped = QStringLiteral("警告/磁盘写入太慢,采集已停止,已采集的数据继续写入工程文件");

} // namespace

class TestMainWindowSlowDisk : public QObject
{
    Q_OBJECT

private slots:
    void backlogIsBoundedAndWaitedFor_data();
    void backlogIsBoundedAndWaitedFor();
};

void TestMainWindowSlowDisk::backlogIsBoundedAndWaitedFor_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("project closed") << "close";
    QTest::newRow("window closed") << "quit";
}

void TestMainWindowSlowDisk::backlogIsBoundedAndWaitedFor()
{
    QFETCH(QString, then);
    SlowDiskWindow towed;
    if (!towed.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(towed.ready(Send, Recv, QStringLiteral("slow.ORVEX")));
    Rig &rig = *towed.rig;
    store::SlowDisk &disk = towed.disk;
    QObject scope;  // the test's own connections end with it, before the window goes
    ORVEX_Collector *c = rig.collector();
    DataModel_Index *tree = rig.tree();

    // The file may lag 0.1 s before the panel says so; from there the backlog may grow for
    // 0.4 s while the disk writes before the sounding stops. The bound on the lag is out of
    // reach.
    tree->setStoreBacklogBounds(100, 60000, DataModel_Index::StoreBacklogStopBytes, 400);
    int uploads = 0;
    qint64 job = 0;
    qint64 most = 0;
    qint64 lagAtStop = -1;
    QObject::connect(c, &ORVEX_Collector::dataUpload, &scope, [&](const ORVEX_Data &d) {
        if (uploads++ == 0) {
            // Some 50 repeats come a second: the disk writes 20 a second at most.
            job = store::towedRepeatWeight(d, TowedReceivers);
            disk.setWriteBytesPerSecond(20 * job);
        }
    });
    QObject::connect(tree, &DataModel_Index::stopSounding, &scope, [&] { lagAtStop = tree->storeLagMs(); });
    // Connected after the window's own: the repeat is with the writer by then.
    QObject::connect(c, &ORVEX_Collector::dataSave, &scope, [&] { most = qMax(most, tree->pendingStoreBytes()); });
    auto *status = rig.widget<QLabel>("StoreStatus");
    QVERIFY(status && !status->isVisible());
    QStringList statuses;
    QObject::connect(tree, &DataModel_Index::storeStatusChanged, &scope, [&](const QString &text) {
        if (statuses.isEmpty())
            QTimer::singleShot(0, rig.window.get(), [&] {
                keepScreenshot(rig.window.get(), QStringLiteral("orvex_backlog_%1.png").arg(then));
            });
        statuses << text;
    });
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("DataModel_Index.*soundings waiting to be written, .*too slow for the rate.*stopped"));

    rig.widget<QPushButton>("pushButton_Start")->click();
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::SAMPLING; }, WaitMs));
    QVERIFY2(QTest::qWaitFor([&] { return !rig.seam.shown.isEmpty() && c->SampleStatus() == ORVEX_Collector::IDLE; },
                             WaitMs),
             qPrintable(QStringLiteral("%1 repeats").arg(uploads)));
    const int handedOn = uploads;
    QCOMPARE(rig.seam.texts(), QStringList{Stopped});
    QVERIFY2(statuses.value(0).startsWith(Told), qPrintable(statuses.join('\n')));
    QVERIFY(status->isVisible());
    QVERIFY(status->text().contains(QStringLiteral("磁盘写入太慢, 采集已停止")));
    // Stopped in time: a repeat or two come while the stop is on its way.
    QVERIFY2(lagAtStop > 0 && lagAtStop <= 100 + 400 + 1000, qPrintable(QStringLiteral("%1 ms behind").arg(lagAtStop)));
    QVERIFY2(most <= 60 * job, qPrintable(QStringLiteral("%1 bytes waiting, a repeat %2").arg(most).arg(job)));
    qInfo() << "repeats handed on" << handedOn << "of" << job << "bytes each; most waiting" << most << "bytes ("
            << most / job << "repeats ), the file" << lagAtStop << "ms behind at the stop";

    // The writer is still behind: closing waits for it in view.
    QVERIFY(tree->pendingStores() > 5);
    QString shownText;
    int shownMax = -1;
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++ticks;
        auto *dialog = rig.window->findChild<QProgressDialog *>();
        if (shownText.isEmpty() && dialog && dialog->isVisible()) {
            shownText = dialog->labelText();
            shownMax = dialog->maximum();
            keepScreenshot(dialog, QStringLiteral("orvex_storewait_%1.png").arg(then));
        }
    });
    ticker.start(10);
    QElapsedTimer waited;
    waited.start();
    if (then == "close")
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
    else
        QVERIFY(rig.window->close());
    const qint64 ms = waited.elapsed();
    ticker.stop();
    qInfo() << "closing waited" << ms << "ms; the dialog said" << shownText;
    QVERIFY2(shownText.startsWith(QStringLiteral("正在保存数据, 还有")) && shownText.endsWith(QStringLiteral("个测点待写入…")),
             qPrintable(shownText));
    QVERIFY(shownMax > 0);
    QVERIFY2(ticks >= ms / 10 / 3, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(ms)));
    QVERIFY(!rig.window->findChild<QProgressDialog *>());
    QCOMPARE(tree->pendingStores(), 0);
    QCOMPARE(rig.seam.shown.size(), 1);
    disk.setWriteBytesPerSecond(0);

    checkTowedFile(towed.file, handedOn);
}

QTEST_MAIN(TestMainWindowSlowDisk)
#include "tst_mainwindow_slowdisk.moc"
