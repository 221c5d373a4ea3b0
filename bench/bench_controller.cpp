// The acquisition controller in continuous mode at the fastest setting the crew uses
// (375 Hz, stacking 1: a 2.67 ms repeat) against the device simulator with five receivers
// in real time. The simulator runs on its own thread and stops its transmitter after a
// fixed number of repeats, so every repeat it made must come out as one upload.
//
// Reported: repeats_lost (must be 0) and the controller thread's CPU time per repeat
// (links, decoding, pairing, upload) as a share of the repeat length (target below 5 %).
// The controller's debug lines are discarded here; warnings are counted.
#include "DeviceSimulator.h"
#include "ORVEX_Collector.h"
#include "RecvNum.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <atomic>
#include <ctime>
#include <functional>

namespace {
const QString Tx = QStringLiteral("127.0.45.9");
const QString Rx0 = QStringLiteral("127.0.45.10");
constexpr int Receivers = 5;
constexpr double SendFs = 375.0;
constexpr int Stacking = 1;

std::atomic<int> warnings{0};

void messages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    ++warnings;
    fprintf(stderr, "%s\n", qPrintable(text));
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// Runs the event loop until `done` says so or `ms` pass; true when done.
bool runUntil(const std::function<bool()> &done, int ms)
{
    QTimer wake;  // bounds each wait for events
    wake.start(50);
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// The simulator on its own thread, created and destroyed there.
class SimThread
{
public:
    bool start(int repeats)
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        bool ok = false;
        QMetaObject::invokeMethod(&m_context, [&] {
            DeviceSimulatorConfig cfg;
            cfg.transmitterAddress = Tx;
            cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(Rx0, Receivers);
            cfg.port = ORVEX_Collector::DevicePort;
            cfg.timeScale = 1.0;
            cfg.monitorIntervalMs = 1500;
            m_sim = new DeviceSimulator;
            ok = m_sim->start(cfg);
            m_sim->trace()->setLimit(64);
            SimTransmitter *tx = m_sim->transmitter();
            // The receivers answer repeatCompleted first (connected earlier); then the
            // transmitter's next repeat is put out of reach.
            QObject::connect(tx, &SimTransmitter::repeatCompleted, tx, [tx, repeats] {
                if (tx->repeatsDone() >= repeats)
                    tx->setTimeScale(1e6);
            });
        }, Qt::BlockingQueuedConnection);
        return ok;
    }

    int repeatsDone()
    {
        int n = 0;
        QMetaObject::invokeMethod(&m_context, [&] { n = m_sim->transmitter()->repeatsDone(); },
                                  Qt::BlockingQueuedConnection);
        return n;
    }

    ~SimThread()
    {
        QMetaObject::invokeMethod(&m_context, [&] { delete m_sim; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    QObject m_context;
    DeviceSimulator *m_sim = nullptr;
};

void BM_ContinuousFastest(benchmark::State &state)
{
    const int repeats = int(state.range(0));
    const double repeatMs = Stacking * 1000.0 / SendFs;
    double lost = 0, cpuPerRepeatUs = 0, share = 0, wallPerRepeatMs = 0;
    for (auto _ : state) {
        SimThread sim;
        if (!sim.start(repeats)) {
            state.SkipWithError("simulator did not start");
            return;
        }
        RecvNum::set(Receivers);
        ORVEX_Collector ctrl;
        ctrl.setProperty("DeviceIP_Send", Tx);
        ctrl.setProperty("DeviceIP_Recv", Rx0);
        ctrl.SetWifiReportProvider([] { return QString(); });
        int uploads = 0;
        int records = 0;
        QObject::connect(&ctrl, &ORVEX_Collector::dataUpload, &ctrl, [&](const ORVEX_Data &d) {
            ++uploads;
            records += d.SendList.size();
        });
        ctrl.Start();
        runUntil([&] { return ctrl.IsActive("DeviceWaitSet"); }, 2000);
        emit ctrl.onBtnConnect();
        if (!runUntil([&] { return ctrl.IsActive("SampleWaitParam"); }, 5000)) {
            state.SkipWithError("controller did not connect");
            return;
        }
        ctrl.onLoad_Param(SendFs, Stacking, 1);

        const double cpu0 = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        emit ctrl.onBtnSampleStart();
        runUntil([&] { return uploads >= repeats; }, int(repeats * repeatMs * 3) + 2000);
        const double cpu = threadCpuMs() - cpu0;
        const double wallMs = double(wall.elapsed());
        // Let anything still on its way arrive: a late repeat would show as an extra upload.
        runUntil([] { return false; }, 200);

        const int made = sim.repeatsDone();
        lost = double(made - uploads);
        cpuPerRepeatUs = cpu * 1000.0 / qMax(1, uploads);
        share = 100.0 * cpu / qMax(1, uploads) / repeatMs;
        wallPerRepeatMs = wallMs / qMax(1, uploads);
        if (made != repeats || records != uploads)
            state.SkipWithError("transmitter repeats or upload sizes not as expected");
        ctrl.onBtnSampleStop();
        emit ctrl.onBtnDisconn();
        QCoreApplication::processEvents();
    }
    state.counters["repeats"] = repeats;
    state.counters["repeats_lost"] = lost;
    state.counters["cpu_us_per_repeat"] = cpuPerRepeatUs;
    state.counters["cpu_share_pct"] = share;
    state.counters["wall_ms_per_repeat"] = wallPerRepeatMs;
    state.counters["warnings"] = warnings.load();
}
} // namespace

BENCHMARK(BM_ContinuousFastest)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qInstallMessageHandler(messages);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
