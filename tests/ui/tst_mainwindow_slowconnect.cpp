// A new project on a disk whose syncs take a second, against the instrument stand-in: the
// devices come online, the program records the Wi-Fi network's name in the project and the
// operator starts a sounding at once. Neither the name's write nor anything a start does
// holds the window for a sync: the event loop never stands still for long, the start goes
// out to the instrument at once, and the name is in the file afterwards.

#include "SlowDiskWindow.h"


using namespace WindowTest;
using WindowRoad::LoopWatch;
using WindowRoad::WaitMs;

namespace {
const QString Send = QStringLiteral("127.17.37.9");
const QString Recv = QStringLiteral("127.17.37.10");
const QString Network = QStringLiteral("测区 3号车");
constexpr int StalledSyncMs = 1000;
// Longer than any ordinary turn of the event loop on a busy machine, far shorter than a sync.
constexpr qint64 HeldAtMostMs = 300;
} // namespace

class TestMainWindowSlowConnect : public QObject
{
    Q_OBJECT

private slots:
    void nameAndStartHoldNothing_data();
    void nameAndStartHoldNothing();
};

// The start at once, or a second or two after the devices came online: while the name's
// commit syncs its journal, or the file.
void TestMainWindowSlowConnect::nameAndStartHoldNothing_data()
{
    QTest::addColumn<int>("startAfterMs");
    QTest::newRow("at once") << 0;
    QTest::newRow("after a second") << 1000;
    QTest::newRow("after two seconds") << 2000;
}

void TestMainWindowSlowConnect::nameAndStartHoldNothing()
{
    QFETCH(int, startAfterMs);
    SlowDiskWindow slow;
    if (!slow.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY2(slow.sim.start(towedSim(Send, Recv)), qPrintable(slow.sim.errorString()));
    slow.rig = std::make_unique<Rig>(TowedIni, Send, Recv);
    Rig &rig = *slow.rig;
    rig.window->resize(1100, 680);
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    DataModel_Index *tree = rig.tree();
    tree->setWifiReportProvider([] { return QStringLiteral("    SSID                   : %1\n").arg(Network); });
    ORVEX_Collector *c = rig.collector();

    slow.disk.setSyncDelayMs(StalledSyncMs);
    // The creation's own sync is another case's (tst_mainwindow_slowdisk): watched from here on.
    QVERIFY(rig.newProject(QStringLiteral("connect.ORVEX")));
    const int syncsBefore = store::SlowDisk::syncs();
    LoopWatch watch;
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
    const qint64 connectedStill = watch.longestMs();

    // The operator's click at that time: it waits for the event loop as a click does.
    rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_SampleControl"));
    QElapsedTimer sinceOnline;
    qint64 clickedMs = -1;
    qint64 outMs = -1;
    QString firstOut;
    connect(slow.sim.trace(), &FrameTrace::traced, this, [&](const FrameTraceEntry &entry) {
        if (outMs < 0 && clickedMs >= 0 && entry.direction == FrameTraceEntry::Received) {
            outMs = sinceOnline.elapsed() - startAfterMs;
            firstOut = FrameTrace::format(entry);
        }
    });
    sinceOnline.start();
    QTimer::singleShot(startAfterMs, Qt::PreciseTimer, this, [&] {
        clickedMs = sinceOnline.elapsed() - startAfterMs;
        rig.widget<QPushButton>("pushButton_Start")->click();
    });
    QVERIFY(QTest::qWaitFor([&] { return outMs >= 0; }, WaitMs));
    QVERIFY(QTest::qWaitFor([tree] { return tree->project()->SSID == Network; }, WaitMs));
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() != ORVEX_Collector::SETPARAM; }, WaitMs));
    const qint64 still = watch.longestMs();
    const int syncs = store::SlowDisk::syncs() - syncsBefore;
    qInfo() << "devices online, the loop still at most" << connectedStill << "ms; the start clicked" << clickedMs
            << "ms late, its first frame out after" << outMs << "ms (" << firstOut << "); the loop still at most"
            << still << "ms over the connect, the name and the start;" << syncs << "syncs";

    QVERIFY2(outMs < HeldAtMostMs, qPrintable(QStringLiteral("the start went out after %1 ms").arg(outMs)));
    QVERIFY2(still < HeldAtMostMs, qPrintable(QStringLiteral("the window was held %1 ms").arg(still)));

    // Stopped, and what it measured so far saved: the store, too, is the storing thread's.
    rig.widget<QPushButton>("pushButton_Stop")->click();
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::UPLOAD; }, WaitMs));
    rig.widget<QPushButton>("pushButton_SaveOK")->click();
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
    qInfo() << "stopped and saved: the loop still at most" << watch.longestMs() << "ms";
    QVERIFY2(watch.longestMs() < HeldAtMostMs, qPrintable(QStringLiteral("held %1 ms").arg(watch.longestMs())));
    slow.disk.setSyncDelayMs(0);
    tree->finishStoring();
    QVERIFY(rig.seam.texts().isEmpty());
    const WindowRoad::ProjectFile file(rig.path(QStringLiteral("connect.ORVEX")));
    QCOMPARE(file.value(QStringLiteral("SELECT SSID FROM Data_Project")).toString(), Network);
    QCOMPARE(file.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

QTEST_MAIN(TestMainWindowSlowConnect)
#include "tst_mainwindow_slowconnect.moc"
