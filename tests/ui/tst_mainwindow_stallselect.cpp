// A towed sounding at the fastest setting (375 Hz, stacking 1, five receivers; the devices
// on a thread of their own, as the instrument) onto a disk that stalls for 8 s: the
// writer's commit holds the project file the whole time. The operator selects a stored
// point twice meanwhile. Each selection waits about a second at most, and waits in view:
// the window goes on serving the devices and drawing, its event loop never still for long;
// the operator is told that the disk is busy, never that the file is damaged. The figures
// (how long each selection took, the event loop's longest stillness, stopped or not, repeats
// sent, handed on and stored) go to the log; whether the controller rides out the stall is
// its own matter, and so not checked here.

#include "SlowDiskWindow.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <atomic>
#include <thread>

using namespace WindowTest;
using WindowRoad::LoopWatch;
using WindowRoad::WaitMs;

namespace {
const QString Send = QStringLiteral("127.17.8.9");
const QString Recv = QStringLiteral("127.17.8.10");
constexpr int StallMs = 8000;
const QString Busy = QStringLiteral("警告/工程文件正忙(磁盘写入中),请稍后再试");
const QString Damaged = QStringLiteral("工程文件损坏");
} // namespace

class TestMainWindowStallSelect : public QObject
{
    Q_OBJECT

private slots:
    void selectionDuringAStallWaitsBrieflyInView();
};

void TestMainWindowStallSelect::selectionDuringAStallWaitsBrieflyInView()
{
    FastestSlowDiskWindow fastest;
    if (!fastest.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(fastest.ready(Send, Recv, QStringLiteral("stall.ORVEX")));
    store::SlowDisk &disk = fastest.disk;
    SimulatorThread &sim = fastest.sim;
    Rig &rig = *fastest.rig;
    const QString &file = fastest.file;
    QObject scope;  // the test's own connections end with it, before the window goes
    ORVEX_Collector *c = rig.collector();
    DataModel_Index *tree = rig.tree();

    int uploads = 0;
    bool stoppedByProgram = false;
    bool stoppedByUs = false;
    QObject::connect(c, &ORVEX_Collector::dataUpload, &scope, [&] { ++uploads; });
    QObject::connect(c, &ORVEX_Collector::onSampleStatusChanged, &scope, [&] {
        if (c->SampleStatus() != ORVEX_Collector::SAMPLING && uploads > 0 && !stoppedByUs)
            stoppedByProgram = true;
    });

    rig.widget<QPushButton>("pushButton_Start")->click();
    QVERIFY(QTest::qWaitFor([&] { return uploads >= 375; }, WaitMs));  // a second of towing
    QVERIFY(QTest::qWaitFor([&] { return tree->lines().size() >= FastestReceivers; }, WaitMs));

    // The disk stalls, and recovers by itself whatever the window does; once the
    // writer is in its commit's sync, the file is held.
    const int syncs = store::SlowDisk::syncs();
    disk.setStalled(true);
    std::atomic<bool> recovered{false};
    std::thread recovery([&disk, &recovered] {
        std::this_thread::sleep_for(std::chrono::milliseconds(StallMs));
        disk.setStalled(false);
        recovered = true;
    });
    const auto joined = qScopeGuard([&recovery] {
        if (recovery.joinable())
            recovery.join();
    });
    QVERIFY(QTest::qWaitFor([&] { return store::SlowDisk::syncs() > syncs; }, 2000));
    LoopWatch loop;
    QVector<qint64> held;
    for (int selection = 0; selection < 2; ++selection) {
        QTest::qWait(selection == 0 ? 500 : 2000);
        QElapsedTimer took;
        took.start();
        QVERIFY(WindowRoad::selectFirstPoint(rig, 300));
        held << took.elapsed();
    }
    QVERIFY(QTest::qWaitFor([&recovered] { return recovered.load(); }, 2 * StallMs));
    const qint64 longestLoopGapMs = loop.longestMs();
    QTest::qWait(2000);  // the backlog written

    const bool stillTowing = c->SampleStatus() == ORVEX_Collector::SAMPLING;
    if (stillTowing) {
        stoppedByUs = true;
        rig.widget<QPushButton>("pushButton_Stop")->click();  // the question is answered yes
    }
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
    tree->finishStoring();
    int sent = 0;
    sim.call([&sent](DeviceSimulator *s) { sent = s->transmitter()->repeatsDone(); });
    const WindowRoad::ProjectFile stored(file);
    const int points = stored.count(QStringLiteral("SELECT count(*) FROM Data_Point p JOIN Data_Line l "
                                                   "ON p.Data_LineID = l.ID WHERE l.NAME = 300"));
    qInfo() << "selections during an" << StallMs << "ms stall took" << held << "ms; the event loop"
            << "stood still" << longestLoopGapMs << "ms at most; messages" << rig.seam.texts()
            << "; stopped by the program:" << stoppedByProgram << "; repeats sent" << sent << "handed on" << uploads
            << "stored" << points << "(" << sent - points << "not stored, those on their way at the operator's stop"
            << "included )";

    for (const QString &text : rig.seam.texts())
        QVERIFY2(!text.contains(Damaged), qPrintable(text));
    QVERIFY2(rig.seam.texts().contains(Busy), qPrintable(rig.seam.texts().join('\n')));
    // About a second each, room left for a loaded machine, and in view.
    for (qint64 ms : qAsConst(held))
        QVERIFY2(ms < DataModel_Index::SoundingFileWaitMs + 700, qPrintable(QString::number(ms)));
    QVERIFY2(longestLoopGapMs < 250, qPrintable(QStringLiteral("the window held %1 ms").arg(longestLoopGapMs)));
    // What was handed on is in the file.
    QCOMPARE(points, uploads);
    QCOMPARE(stored.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

QTEST_MAIN(TestMainWindowStallSelect)
#include "tst_mainwindow_stallselect.moc"
