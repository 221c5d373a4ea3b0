// A towed sounding through the main window at the fastest rate with five receivers while the
// window's own thread is held for 8 s (a read waiting for a busy file, a long write, an
// export): the instrument stand-in runs on a thread of its own and goes on pushing meanwhile.
// The sounding goes on, and every repeat the devices sent until the operator's stop is in
// the file once, in order, on every receiver's line.

#include "SimTransmitter.h"
#include "SimulatorThread.h"
#include "TowedWindow.h"

#include <QLabel>
#include <QPushButton>
#include <QThread>

using namespace WindowTest;
using namespace WindowRoad;

namespace {
const QString Send = QStringLiteral("127.17.41.9");
const QString Recv = QStringLiteral("127.17.41.10");
const QString Online = QStringLiteral("<p style='color:green;'>已连接</p>");
} // namespace

class TestMainWindowHeldThread : public QObject
{
    Q_OBJECT

private slots:
    void towedSoundingOutlastsHeldWindow();
};

void TestMainWindowHeldThread::towedSoundingOutlastsHeldWindow()
{
    DeviceSimulatorConfig cfg = fastestSim(Send, Recv);
    cfg.earth.noise = 0;
    SimulatorThread sim;
    QVERIFY2(sim.start(cfg), qPrintable(sim.errorString()));
    Rig rig(FastestIni, Send, Recv);
    const QString file = rig.path(QStringLiteral("held.ORVEX"));
    QVERIFY(readyToTow(rig, file));
    QObject scope;  // the test's own connections end with it, before the window goes
    ORVEX_Collector *c = rig.collector();
    c->onLoad_Param(375.0, 1, 1);
    int uploads = 0;
    QObject::connect(c, &ORVEX_Collector::dataUpload, &scope, [&uploads] { ++uploads; });
    QSignalSpy stops(c, &ORVEX_Collector::cmdSampleStop);

    rig.widget<QPushButton>("pushButton_Start")->click();
    QVERIFY(QTest::qWaitFor([&] { return uploads >= 300; }, WaitMs));
    QThread::msleep(8000);
    const int after = uploads + 8 * 375 + 300;
    QVERIFY(QTest::qWaitFor([&] { return uploads >= after || !stops.isEmpty(); }, 6 * WaitMs));
    const bool stoppedItself = !stops.isEmpty();
    // Caught up: every repeat made by some moment is handed on.
    const auto madeNow = [&sim] {
        int n = 0;
        sim.call([&n](DeviceSimulator *s) { n = s->transmitter()->repeatsDone(); });
        return n;
    };
    const int made = madeNow();
    QVERIFY(QTest::qWaitFor([&] { return uploads >= made || !stops.isEmpty(); }, WaitMs));
    rig.widget<QPushButton>("pushButton_Stop")->click();
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
    rig.tree()->finishStoring();
    const int inFile = ProjectFile(file).count(
        QStringLiteral("SELECT count(*) FROM Data_Point p JOIN Data_Line l ON p.Data_LineID = l.ID WHERE l.NAME = 300"));
    qInfo() << "held 8 s at 375 Hz, five receivers:" << (stoppedItself ? "stopped," : "not stopped,") << made
            << "repeats made by the check," << uploads << "handed on by the stop," << inFile << "stored";
    QVERIFY(!stoppedItself);
    QCOMPARE(rig.seam.shown.size(), 0);
    QCOMPARE(c->StatusConnect(), Online);
    QVERIFY(uploads >= made);
    const ProjectFile stored(file);
    for (int k = 0; k < FastestReceivers; ++k) {
        const QString line = QString::number(300 + 10000 * k);
        QCOMPARE(stored.count(QStringLiteral("SELECT count(*) FROM Data_Point p JOIN Data_Line l ON p.Data_LineID = l.ID "
                                             "WHERE l.NAME = %1").arg(line)),
                 uploads);
        // Named 0 .. n-1: none twice, none missing.
        QCOMPARE(stored.count(QStringLiteral("SELECT count(DISTINCT p.NAME) FROM Data_Point p JOIN Data_Line l ON "
                                             "p.Data_LineID = l.ID WHERE l.NAME = %1 AND p.NAME < %2")
                                  .arg(line)
                                  .arg(uploads)),
                 uploads);
    }
}

QTEST_MAIN(TestMainWindowHeldThread)
#include "tst_mainwindow_heldthread.moc"
