// Every wait of the window for the storing thread shows itself, whatever it waits for: a new
// project's devices come online and the network's name is written while the disk stalls;
// then the operator closes the project, closes the window, saves a single sounding or
// exports, each through the window system. The pointer is busy at once, a dialog comes
// within a second and says that the project is being saved (no count of points: none
// waits), what the operator clicks or types meanwhile does nothing, and all of it is gone
// with the wait. The storing row, told that the disk lags, never counts no points either.
// And closing during a towed sounding on a slow disk: the repeats the devices send until
// their stop are handed on during the close's wait, which waits for them too, in view.
// And a selection or an edit that meets the writer's commit on the stalled disk waits for it
// in view the same way, then shows what was selected or stores the edit, or, the commit
// outlasting the wait, says that the disk is busy.

#include "SlowDiskWindow.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionButton>
#include <QThread>
#include <atomic>

using namespace WindowTest;
using WindowRoad::WaitMs;

namespace {
const QString Send = QStringLiteral("127.17.38.9");
const QString Recv = QStringLiteral("127.17.38.10");
const QString Network = QStringLiteral("测区 5号车");
const QString OtherNetwork = QStringLiteral("测区 6号车");
const QString SavingProject = QStringLiteral("正在保存工程…");
const QString CommitWaiting = QStringLiteral("磁盘写入中, 请稍候…");
const QString SelectBusy = QStringLiteral("警告/工程文件正忙(磁盘写入中),请稍后再试");
const QString EditBusy = QStringLiteral("警告/工程文件正忙(磁盘写入中),修改未保存,请稍后再试");
// How long the disk stays stalled once the wait has shown its dialog (or, when it never does,
// from the command on): long enough to see, short enough for a suite.
constexpr int StallAfterDialogMs = 800;
constexpr int StallWithoutDialogMs = 3000;

// Watches a command's wait every 10 ms from the event loop that the wait runs: when the
// pointer turned busy and when the dialog came (ms from the command), what it said; and
// ends the stall a moment after the dialog came (or after a while when it never does).
// Once the dialog is up, a click on the window and Space and S are given through the window
// system, as the operator does.
// Or, with releaseAtMs set, the stall ends then, whatever came. The dialog watched for is one
// whose text begins with `begins`.
struct WaitWatch {
    QTimer ticker;
    QElapsedTimer clock;
    qint64 busyMs = -1;
    qint64 dialogMs = -1;
    qint64 releasedMs = -1;
    qint64 releaseAtMs = -1;
    QString text;
    int maximum = -1;
    int inputsSeen = 0;
    bool armed = false;

    WaitWatch(QWidget *window, store::SlowDisk &disk, const QString &shot,
              const QString &begins = QStringLiteral("正在保存"))
    {
        QObject::connect(&ticker, &QTimer::timeout, [this, window, &disk, shot, begins] {
            if (!armed)
                return;
            const qint64 now = clock.elapsed();
            if (busyMs < 0 && overrideShape() == int(Qt::WaitCursor))
                busyMs = now;
            auto *dialog = window->findChild<QProgressDialog *>();
            if (dialogMs < 0 && dialog && dialog->isVisible() && dialog->labelText().startsWith(begins)) {
                dialogMs = now;
                text = dialog->labelText();
                maximum = dialog->maximum();
                keepScreenshot(dialog, QStringLiteral("orvex_storewait_%1.png").arg(shot));
                QWindow *handle = window->windowHandle();
                QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, QPoint(window->width() / 2, window->height() / 2));
                QTest::keyClick(handle, Qt::Key_Space);
                QTest::keyClick(handle, Qt::Key_S);
            }
            const bool release = releaseAtMs >= 0 ? now >= releaseAtMs
                                 : dialogMs >= 0  ? now >= dialogMs + StallAfterDialogMs
                                                  : now >= StallWithoutDialogMs;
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

// A click of the operator's on a widget of the window, through the window system.
void clickOn(Rig &rig, const char *name)
{
    QWidget *w = rig.widget(name);
    QVERIFY2(w && w->isVisible(), name);
    QTest::mouseClick(rig.window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                      w->mapTo(rig.window.get(), w->rect().center()));
}

} // namespace

class TestMainWindowStoreWait : public QObject
{
    Q_OBJECT

private slots:
    void aWaitForTheNameShowsItself_data();
    void aWaitForTheNameShowsItself();
    void whatComesDuringTheCloseIsWaitedForInView();
    void anActionMeetingTheCommitShowsItsWait_data();
    void anActionMeetingTheCommitShowsItsWait();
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
    const auto click = [&rig](const char *name) { clickOn(rig, name); };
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

void TestMainWindowStoreWait::anActionMeetingTheCommitShowsItsWait_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("ending");
    QTest::newRow("selection, the commit over in time") << "select" << "in time";
    QTest::newRow("selection, the commit outlasts the wait") << "select" << "late";
    QTest::newRow("selection, the window closed meanwhile") << "select" << "closed";
    QTest::newRow("USE edited, the commit over in time") << "edit" << "in time";
    QTest::newRow("USE edited, the commit outlasts the wait") << "edit" << "late";
}

// A project with a stored sounding is opened again: its network's name is written again once
// the devices are online, and the disk stalls in that commit. No sounding runs, so an action
// waits up to FileTurns::OtherLimitMs. The operator selects the stored point, or unticks USE
// of the point selected before, through the window system. Or closes the window while the
// selection waits: the close waits for the commit with it, and nothing is told.
void TestMainWindowStoreWait::anActionMeetingTheCommitShowsItsWait()
{
    QFETCH(QString, action);
    QFETCH(QString, ending);
    const bool pastTheLimit = ending == "late";
    SlowDiskWindow slow;
    if (!slow.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(slow.shown(Send, Recv));
    Rig &rig = *slow.rig;
    QWindow *handle = rig.window->windowHandle();
    DataModel_Index *tree = rig.tree();
    ORVEX_Collector *c = rig.collector();
    // The name is asked for once the devices are online; the test lets the answer go. The
    // project is opened again on another network, whose name is written then.
    std::atomic<bool> nameHeld{false};
    std::atomic<bool> moved{false};
    const auto nameGoes = qScopeGuard([&nameHeld] { nameHeld = false; });
    tree->setWifiReportProvider([&nameHeld, &moved] {
        while (nameHeld)
            QThread::msleep(5);
        return QStringLiteral("    SSID                   : %1\n").arg(moved ? OtherNetwork : Network);
    });
    const QString file = rig.path(QStringLiteral("again.ORVEX"));
    rig.dialogs.fileName = file;
    const auto online = [c] { return QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs); };

    // A single sounding stored, the project closed and opened again.
    clickOn(rig, "pushButton_Project_New");
    QVERIFY(rig.window->isProjectOpen());
    QVERIFY(online());
    QVERIFY(QTest::qWaitFor([tree] { return tree->project()->SSID == Network; }, WaitMs));
    rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_SampleControl"));
    QCOMPARE(c->ContinueMode(), ORVEX_Collector::Single);
    clickOn(rig, "pushButton_Start");
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::UPLOAD; }, WaitMs));
    clickOn(rig, "pushButton_SaveOK");
    QVERIFY(online());
    QVERIFY(QTest::qWaitFor([tree] { return tree->pendingStores() == 0; }, WaitMs));
    rig.tabBar()->setCurrentIndex(0);
    clickOn(rig, "pushButton_Project_Close");
    QVERIFY(!rig.window->isProjectOpen());
    nameHeld = true;
    moved = true;
    clickOn(rig, "pushButton_Project_Open");
    QVERIFY(rig.window->isProjectOpen());
    QVERIFY(online());

    QTreeWidgetItem *pointItem = nullptr;
    for (int i = 0; i < tree->topLevelItemCount() && !pointItem; ++i)
        if (tree->topLevelItem(i)->childCount() > 0)
            pointItem = tree->topLevelItem(i)->child(0);
    QVERIFY(pointItem);
    const int pointId = tree->lines().first()->list_Data_Point.first()->ID;
    auto *decay = rig.graph(QStringLiteral("m_decayGraph"));
    auto *use = rig.widget<QCheckBox>("USE_checkBox");
    rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_TreeView"));
    tree->setCurrentItem(pointItem);
    tree->setFocus();
    if (action == "edit") {
        // Selected while the file is free.
        QTest::keyClick(handle, Qt::Key_Return);
        QTRY_VERIFY(curves(decay) > 0);
        QVERIFY(use->isVisible() && use->isChecked());
    }
    QVERIFY(rig.seam.texts().isEmpty());
    // Its box, where a click ticks it (the box has no text beside it).
    QStyleOptionButton box;
    box.initFrom(use);
    const QPoint tickAt = use->mapTo(rig.window.get(), use->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &box, use).center());

    // The disk stalls and the name goes to the writer, whose commit holds the file.
    const int syncs = store::SlowDisk::syncs();
    slow.disk.setStalled(true);
    const auto recovered = qScopeGuard([&slow] { slow.disk.setStalled(false); });
    nameHeld = false;
    QVERIFY(QTest::qWaitFor([syncs] { return store::SlowDisk::syncs() > syncs; }, WaitMs));
    QCOMPARE(tree->pendingStores(), 1);

    WaitWatch watch(rig.window.get(), slow.disk, action + (pastTheLimit ? "_late" : ""), CommitWaiting);
    if (pastTheLimit)
        watch.releaseAtMs = FileTurns::OtherLimitMs + 500;
    ActionsSeen input;
    QObject scope;
    bool closing = false;
    if (ending == "closed") {
        QObject::connect(&watch.ticker, &QTimer::timeout, &scope, [&] {
            if (watch.dialogMs >= 0 && !closing) {
                closing = true;
                // From a timer of its own: the watch's goes on (and ends the stall) meanwhile.
                QTimer::singleShot(0, &scope, [&rig] { rig.window->close(); });
            }
        });
    }
    // Between the dialog and the wait's end: the key or the click that began the action goes
    // on after it.
    bool over = false;
    QObject::connect(&watch.ticker, &QTimer::timeout, &scope, [&] { input.armed = watch.dialogMs >= 0 && !over; });
    QObject::connect(tree, &DataModel_Index::storeWaitOver, &scope, [&] { input.armed = false, over = true; });
    watch.start();
    WindowRoad::LoopWatch still;
    if (action == "select")
        QTest::keyClick(handle, Qt::Key_Return);  // the selection waits in the key
    else
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, tickAt);  // the edit waits in the click
    const qint64 tookMs = watch.clock.elapsed();
    const qint64 longestStill = still.longestMs();
    watch.armed = false;
    QCoreApplication::processEvents();
    input.armed = false;
    qInfo() << action << "waited" << tookMs << "ms, the stall ended at" << watch.releasedMs << "ms; busy pointer at"
            << watch.busyMs << "ms, dialog at" << watch.dialogMs << "ms saying" << watch.text << "; the window"
            << "held" << longestStill << "ms at most; told" << rig.seam.texts();

    QVERIFY2(watch.busyMs >= 0 && watch.busyMs <= 250, qPrintable(QStringLiteral("busy at %1 ms").arg(watch.busyMs)));
    QVERIFY2(watch.dialogMs >= 0 && watch.dialogMs <= 1000,
             qPrintable(QStringLiteral("the dialog at %1 ms").arg(watch.dialogMs)));
    QCOMPARE(watch.text, CommitWaiting);
    QCOMPARE(watch.maximum, 0);
    QVERIFY2(longestStill < 250, qPrintable(QStringLiteral("the window held %1 ms").arg(longestStill)));
    QVERIFY2(input.seen.isEmpty(), qPrintable(input.seen.join(QStringLiteral(", "))));
    QVERIFY(!rig.window->findChild<QProgressDialog *>());
    QVERIFY(!QGuiApplication::overrideCursor());
    QCOMPARE(c->SampleStatus(), ORVEX_Collector::IDLE);  // Space did not start a sounding
    const QString point = QStringLiteral("SELECT USE FROM Data_Point WHERE ID = %1").arg(pointId);
    if (closing) {
        // The close's own wait took the commit in; the name is in the file, nothing told.
        QVERIFY(!rig.window->isVisible());
        QVERIFY2(rig.seam.texts().isEmpty(), qPrintable(rig.seam.texts().join(';')));
        QCOMPARE(tree->pendingStores(), 0);
        QCOMPARE(WindowRoad::ProjectFile(file).value(QStringLiteral("SELECT SSID FROM Data_Project")).toString(),
                 OtherNetwork);
    } else if (pastTheLimit) {
        // Waited once, in view, up to the limit; then told, the disk busy.
        QVERIFY2(tookMs >= FileTurns::OtherLimitMs - 50 && tookMs < watch.releaseAtMs, qPrintable(QString::number(tookMs)));
        QCOMPARE(rig.seam.texts(), QStringList{action == "select" ? SelectBusy : EditBusy});
        if (action == "select") {
            QCOMPARE(curves(decay), 0);
        } else {
            QVERIFY(use->isChecked());  // back to what the file holds
            slow.disk.setStalled(false);
            QVERIFY(QTest::qWaitFor([tree] { return tree->pendingStores() == 0; }, WaitMs));
            QCOMPARE(WindowRoad::ProjectFile(file).value(point).toInt(), 1);
        }
    } else {
        // Over as the commit is.
        QVERIFY2(tookMs >= watch.releasedMs && tookMs < watch.releasedMs + 500, qPrintable(QString::number(tookMs)));
        QVERIFY2(rig.seam.texts().isEmpty(), qPrintable(rig.seam.texts().join(';')));
        if (action == "select") {
            QVERIFY(curves(decay) > 0);
            QVERIFY(use->isChecked());
        } else {
            QVERIFY(!use->isChecked());
            QCOMPARE(tree->lines().first()->list_Data_Point.first()->USE, 0);
            QCOMPARE(WindowRoad::ProjectFile(file).value(point).toInt(), 0);
        }
    }
}

QTEST_MAIN(TestMainWindowStoreWait)
#include "tst_mainwindow_storewait.moc"
