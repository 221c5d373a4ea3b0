// A towed sounding at the fastest setting (375 Hz, stacking 1: a 2.67 ms repeat) while the
// GUI thread is now and then busy for a while, as it is when a slow disk holds up storing.
// The devices run on a thread of their own, so they go on pushing while the controller
// does not read; afterwards it reads one connection's backlog before the others'.
#include "DeviceSimulator.h"
#include "ORVEX_Collector.h"
#include "RecvNum.h"
#include "SimulatorThread.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <functional>

namespace {
const QString Tx = QStringLiteral("127.0.120.9");
const QString Rx0 = QStringLiteral("127.0.120.10");
constexpr int Receivers = 2;
constexpr int WaitMs = 10000;

// The repeat numbers an upload's records carry: transmitter, then each receiver.
QVector<int> repeatTags(const ORVEX_Data &d)
{
    QVector<int> tags{int(d.SendList.value(0).SendData.value(1, -1))};
    for (int k = 0; k < Receivers; ++k)
        tags << int(d.RecvList[size_t(k)].value(0).RecvData.value(1, -1));
    return tags;
}

// Runs the event loop as the program does until `done` holds or `ms` pass. (QTest's waits
// sleep 10 ms between rounds: at 2.67 ms repeats that is a GUI thread late all the time.)
bool runUntil(const std::function<bool()> &done, int ms = WaitMs)
{
    QTimer wake;  // bounds each wait for events
    wake.start(20);
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

QString joined(const QVector<int> &values)
{
    QStringList out;
    for (const int v : values)
        out << QString::number(v);
    return out.join(QLatin1Char(','));
}
} // namespace

class TestCollectorBusyGui : public QObject
{
    Q_OBJECT
private slots:
    void towedSoundingOutlastsBusyGuiThread();
};

void TestCollectorBusyGui::towedSoundingOutlastsBusyGuiThread()
{
    SimulatorThread sim;
    DeviceSimulatorConfig cfg;
    cfg.transmitterAddress = Tx;
    cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(Rx0, Receivers);
    cfg.port = ORVEX_Collector::DevicePort;
    cfg.timeScale = 1.0;
    cfg.monitorIntervalMs = 0;
    cfg.earth.noise = 0;
    cfg.tagRecords = true;
    QVERIFY2(sim.start(cfg), qPrintable(sim.errorString()));

    RecvNum::set(Receivers);
    ORVEX_Collector c;
    c.setProperty("DeviceIP_Send", Tx);
    c.setProperty("DeviceIP_Recv", Rx0);
    c.SetWifiReportProvider([] { return QString(); });
    QList<QVector<int>> uploads;
    connect(&c, &ORVEX_Collector::dataUpload, &c, [&uploads](const ORVEX_Data &d) { uploads << repeatTags(d); });
    QSignalSpy stops(&c, &ORVEX_Collector::cmdSampleStop);
    // Storing the repeat that makes this many uploads takes `busyMs` (a slow disk commit):
    // the GUI thread reads nothing meanwhile.
    int busyAt = -1;
    int busyMs = 0;
    connect(&c, &ORVEX_Collector::dataSave, &c, [&](bool save) {
        if (save && uploads.size() == busyAt)
            QThread::msleep(ulong(busyMs));
    });
    c.Start();
    QVERIFY(runUntil([&c] { return c.IsActive("DeviceWaitSet"); }));
    emit c.onBtnConnect();
    QVERIFY(runUntil([&c] { return c.IsActive("SampleWaitParam"); }));
    c.onLoad_Param(375.0, 1, 1);
    QCOMPARE(c.ContinueMode(), ORVEX_Collector::Continue);
    emit c.onBtnSampleStart();

    // Busy for 150 ms, then for longer than the stall limit. A stop ends each wait at
    // once: it is the fault looked for.
    for (const int ms : {150, 1200}) {
        busyMs = ms;
        busyAt = uploads.size() + 100;
        const int after = busyAt + ms * 375 / 1000 + 100;
        QVERIFY(runUntil([&] { return uploads.size() >= after || !stops.isEmpty(); }));
        QCOMPARE(stops.count(), 0);
        QVERIFY(c.IsActive("SampleDataUpload"));
    }
    QCOMPARE(c.StatusConnect(), QStringLiteral("<p style='color:green;'>已连接</p>"));

    // Every repeat the devices made was handed on, in order, each with the records of one
    // repeat side by side: none dropped, none mixed.
    for (int i = 0; i < uploads.size(); ++i) {
        const QVector<int> expected(Receivers + 1, uploads.first().first() + i);
        QVERIFY2(uploads[i] == expected, qPrintable(QStringLiteral("upload %1 holds repeats %2, not %3")
                                                        .arg(i)
                                                        .arg(joined(uploads[i]))
                                                        .arg(expected.first())));
    }
    c.onBtnSampleStop();
    QVERIFY(runUntil([&c] { return c.IsActive("SampleWaitParam"); }));
}

QTEST_GUILESS_MAIN(TestCollectorBusyGui)
#include "tst_collector_busygui.moc"
