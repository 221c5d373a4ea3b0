// Every wait of the window for the storing thread shows itself, whatever it waits for: a new
// project's devices come online and the network's name is written while the disk stalls;
// then the operator closes the project, closes the window, saves a single sounding or
// exports, each through the window system. The pointer is busy at once, a dialog comes
// within a second and says that the project is being saved (no count of points: none
// waits), what the operator clicks or types meanwhile does nothing, and all of it is gone
// with the wait. The storing row, told that the disk lags, never counts no points either.
// And closing during a towed sounding on a slow disk: the repeats the devices send until
// their stop are handed on during the close's wait, which waits for them too, in view.

#include "SlowDiskWindow.h"

#include <QLabel>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace WindowTest;
using WindowRoad::WaitMs;

namespace {
const QString Send = QStringLiteral("127.17.38.9");
const QString Recv = QStringLiteral("127.17.38.10");
const QString Network = QStringLiteral("测区 5号车");
const QString SavingProject = QStringLiteral("正在保存工程…");
// How long the disk stays stalled once the wait has shown its dialog (or, when it never does,
// from the command on): long enough to see, short enough for a suite.
constexpr int StallAfterDialogMs = 800;
constexpr int StallWithoutDialogMs = 3000;

// Watches a command's wait every 10 ms from the event loop that the wait runs: when the
// pointer turned busy and when the dialog came (ms from the command), what it said; and
// ends the stall a moment after the dialog came (or after a while when it never does).
// Once the dialog is up, a click on the window and Space and S are given through the window
// system, as the operator does.
struct WaitWatch {
    QTimer ticker;
    QElapsedTimer clock;
    qint64 busyMs = -1;
    qint64 dialogMs = -1;
    qint64 releasedMs = -1;
    QString text;
    int maximum = -1;
    int inputsSeen = 0;
    bool armed = false;

    WaitWatch(QWidget *window, store::SlowDisk &disk, const QString &shot)
    {
        QObject::connect(&ticker, &QTimer::timeout, [this, window, &disk, shot] {
            if (!armed)
                return;
            const qint64 now = clock.elapsed();
            if (busyMs < 0 && overrideShape() == int(Qt::WaitCursor))
                busyMs = now;
            auto *dialog = window->findChild<QProgressDialog *>();
            if (dialogMs < 0 && dialog && dialog->isVisible() && dialog->labelText().startsWith(QStringLiteral("正在保存"))) {
                dialogMs = now;
                text = dialog->labelText();
                maximum = dialog->maximum();
                keepScreenshot(dialog, QStringLiteral("orvex_storewait_%1.png").arg(shot));
                QWindow *handle = window->windowHandle();
                QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, QPoint(window->width() / 2, window->height() / 2));
                QTest::keyClick(handle, Qt::Key_Space);
                QTest::keyClick(handle, Qt::Key_S);
            }
            const bool release = dialogMs >= 0 ? now >= dialogMs + StallAfterDialogMs : now >= StallWithoutDialogMs;
            if (releasedMs < 0 && release) {
                releasedMs = now;
                disk.setStalled(false);
            }
        });
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.start(10);
    }
    void start()
    {
        armed = true;
        clock.start();
    }
};

} // namespace

class TestMainWindowStoreWait : public QObject
{
    Q_OBJECT

private slots:
    void aWaitForTheNameShowsItself_data();
    void aWaitForTheNameShowsItself();
    void whatComesDuringTheCloseIsWaitedForInView();
};

void TestMainWindowStoreWait::aWaitForTheNameShowsItself_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("project closed") << "close";
    QTest::newRow("window closed") << "quit";
    QTest::newRow("single sounding saved") << "save";
    QTest::newRow("exported") << "export";
}

void TestMainWindowStoreWait::aWaitForTheNameShowsItself()
{
    QFETCH(QString, command);
    SlowDiskWindow slow;
    if (!slow.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(slow.shown(Send, Recv));
    Rig &rig = *slow.rig;
    QWindow *handle = rig.window->windowHandle();
    const auto click = [&](const char *name) {
        QWidget *w = rig.widget(name);
        QVERIFY2(w && w->isVisible(), name);
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, w->mapTo(rig.window.get(), w->rect().center()));
    };
    DataModel_Index *tree = rig.tree();
    ORVEX_Collector *c = rig.collector();
    tree->setWifiReportProvider([] { return QStringLiteral("    SSID                   : %1\n").arg(Network); });
    const QString file = rig.path(QStringLiteral("name.ORVEX"));
    rig.dialogs.fileName = file;

    // Made, then the disk stalls: the name's commit waits once the devices are online.
    click("pushButton_Project_New");
    QVERIFY(rig.window->isProjectOpen());
    slow.disk.setStalled(true);
    // Whatever fails, the window goes with the disk recovered: it writes what it holds first.
    const auto recovered = qScopeGuard([&slow] { slow.disk.setStalled(false); });
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
    QVERIFY(QTest::qWaitFor([tree] { return tree->pendingStores() == 1; }, WaitMs));

    auto *status = rig.widget<QLabel>("StoreStatus");
    if (command == "save") {
        // Started once the disk is told to lag: the row says so, and counts no points.
        QTest::qWait(DataModel_Index::StoreLagToldMs + 200);
        rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_SampleControl"));
        QCOMPARE(c->ContinueMode(), ORVEX_Collector::Single);
        click("pushButton_Start");
        QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::UPLOAD; }, WaitMs));
        qInfo() << "the storing row while only the name waits:" << status->text();
        keepScreenshot(rig.widget("widget_Status"), QStringLiteral("orvex_storewait_row.png"));
        QVERIFY(status->isVisible());
        QVERIFY2(!status->text().contains(QStringLiteral("0个测点")), qPrintable(status->text()));
        QVERIFY2(status->text().contains(SavingProject), qPrintable(status->text()));
    } else if (command == "close") {
        rig.tabBar()->setCurrentIndex(0);  // the project page, where Close is
    } else if (command == "export") {
        rig.tabBar()->setCurrentIndex(0);
        rig.dialogs.fileName = rig.path(QStringLiteral("name.usf"));
    }
    QCOMPARE(tree->pendingStores(), 1);

    WaitWatch watch(rig.window.get(), slow.disk, command);
    ActionsSeen input;
    QObject scope;
    QObject::connect(&watch.ticker, &QTimer::timeout, &scope, [&] { input.armed = watch.dialogMs >= 0; });
    QSignalSpy saved(tree, &DataModel_Index::onSaveOver);
    const char *button = command == "close" ? "pushButton_Project_Close"
                         : command == "quit" ? "pushButton_Close"
                         : command == "save" ? "pushButton_SaveOK"
                                             : "pushButton_Export_USF";
    watch.start();
    click(button);  // closing, quitting and exporting wait in the click, saving after it
    if (command == "save")
        QVERIFY(saved.wait(WaitMs));
    const qint64 tookMs = watch.clock.elapsed();
    watch.armed = false;
    QCoreApplication::processEvents();
    input.armed = false;
    qInfo() << command << "waited" << tookMs << "ms, the stall ended at" << watch.releasedMs << "ms; busy pointer at"
            << watch.busyMs << "ms, dialog at" << watch.dialogMs << "ms saying" << watch.text;

    QVERIFY2(watch.busyMs >= 0 && watch.busyMs <= 250, qPrintable(QStringLiteral("busy at %1 ms").arg(watch.busyMs)));
    QVERIFY2(watch.dialogMs >= 0 && watch.dialogMs <= 1000,
             qPrintable(QStringLiteral("the dialog at %1 ms").arg(watch.dialogMs)));
    QCOMPARE(watch.text, SavingProject);
    QCOMPARE(watch.maximum, 0);  // a busy bar: there is nothing to count
    QVERIFY2(input.seen.isEmpty(), qPrintable(input.seen.join(QStringLiteral(", "))));
    QVERIFY(!rig.window->findChild<QProgressDialog *>());
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(tree->pendingStores(), 0);
    if (command == "close") {
        QVERIFY(!rig.window->isProjectOpen());
    } else if (command == "quit") {
        QVERIFY(!rig.window->isVisible());
    } else if (command == "save") {
        QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
        QVERIFY(status->isHidden());
        QCOMPARE(c->ContinueMode(), ORVEX_Collector::Single);
    } else {
        QCOMPARE(rig.seam.texts(), QStringList{QStringLiteral("导出USF/导出成功")});
    }
    if (command != "export")
        QVERIFY2(rig.seam.texts().isEmpty(), qPrintable(rig.seam.texts().join(';')));
    const WindowRoad::ProjectFile written(file);
    QCOMPARE(written.value(QStringLiteral("SELECT SSID FROM Data_Project")).toString(), Network);
    QCOMPARE(written.count(QStringLiteral("SELECT count(*) FROM Data_Point")), command == "save" ? TowedReceivers : 0);
}

// Storing stops a towed sounding for a disk too slow for it; the devices act on their stops
// late, and the repeats they send meanwhile are still taken and stored. The operator closes
// the project at once: asked first, yes gives up what the devices still send (at most a
// repeat already on its way is handed on during the close). The close waits in view for
// every repeat handed on; nothing is left to be written after it, out of view.
void TestMainWindowStoreWait::whatComesDuringTheCloseIsWaitedForInView()
{
    SlowDiskWindow towed;
    if (!towed.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(towed.ready(Send, Recv, QStringLiteral("late.ORVEX")));
    Rig &rig = *towed.rig;
    ORVEX_Collector *c = rig.collector();
    DataModel_Index *tree = rig.tree();
    QObject scope;
    int uploads = 0;
    int late = 0;  // handed on during the close
    bool closing = false;
    QElapsedTimer clock;
    qint64 overMs = -1;
    qint64 tookMs = -1;
    qint64 longestStill = -1;
    int lastTotal = -1;
    QObject::connect(c, &ORVEX_Collector::dataUpload, &scope, [&](const ORVEX_Data &d) {
        if (uploads++ == 0) {
            // The disk writes 20 repeats a second at most; some 50 come.
            towed.disk.setWriteBytesPerSecond(20 * store::towedRepeatWeight(d, TowedReceivers));
        }
        late += closing ? 1 : 0;
    });
    QObject::connect(tree, &DataModel_Index::storeWait, &scope, [&](int, int total) { lastTotal = total; });
    QObject::connect(tree, &DataModel_Index::storeWaitOver, &scope, [&] { overMs = clock.elapsed(); });
    // The operator closes the project as soon as storing has stopped the sounding (its box
    // answered at once).
    QObject::connect(tree, &DataModel_Index::stopSounding, &scope, [&] {
        QTimer::singleShot(0, &scope, [&] {
            rig.tabBar()->setCurrentIndex(0);  // the project page, where Close is
            closing = true;
            clock.start();
            WindowRoad::LoopWatch still;
            rig.widget<QPushButton>("pushButton_Project_Close")->click();
            tookMs = clock.elapsed();
            longestStill = still.longestMs();
            closing = false;
        });
    });
    tree->setStoreBacklogBounds(100, 60000, DataModel_Index::StoreBacklogStopBytes, 400);
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("DataModel_Index.*soundings waiting to be written, .*too slow for the rate.*stopped"));
    // The devices act on their stops a second late, sending repeats meanwhile.
    towed.sim.transmitter()->faults().replyDelayMs = 1000;
    towed.sim.transmitter()->faults().delayedCommands << iLibSend::CmdStop;
    for (int i = 0; i < TowedReceivers; ++i) {
        towed.sim.receiver(i)->faults().replyDelayMs = 1000;
        towed.sim.receiver(i)->faults().delayedCommands << ILibRecv_RXB4470::CmdStop;
    }
    rig.widget<QPushButton>("pushButton_Start")->click();
    QVERIFY(QTest::qWaitFor([&] { return tookMs >= 0; }, 30000));
    towed.disk.setWriteBytesPerSecond(0);
    qInfo() << "closing took" << tookMs << "ms, its wait over at" << overMs << "ms, the loop still at most" << longestStill
            << "ms;" << late << "repeats handed on during it of" << uploads << "; the wait counted" << lastTotal
            << "points at last";

    QVERIFY(!rig.window->isProjectOpen());
    QCOMPARE(rig.seam.questions, QStringList{QStringLiteral("正在采集，是否停止采集并关闭工程？")});
    QVERIFY(overMs >= 0);
    // Nothing written after the wait was over, out of view.
    QVERIFY2(tookMs - overMs < 150, qPrintable(QStringLiteral("%1 ms after the wait").arg(tookMs - overMs)));
    QVERIFY2(longestStill < 250, qPrintable(QStringLiteral("the window held %1 ms").arg(longestStill)));
    checkTowedFile(towed.file, uploads);
}

QTEST_MAIN(TestMainWindowStoreWait)
#include "tst_mainwindow_storewait.moc"
