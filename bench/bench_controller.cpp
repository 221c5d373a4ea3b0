// The acquisition controller in continuous mode at the fastest setting the crew uses
// (375 Hz, stacking 1: a 2.67 ms repeat) against the device simulator with five receivers
// in real time. The simulator runs on its own thread, keeps its repeats on a fixed time
// base and stops its transmitter after a fixed number of repeats, so every repeat it made
// must come out as one upload.
//
// In the same run, a minimal reader takes the same six connections through the same
// configuration and then only reads and frames their bytes: the floor that the kernel and
// the sockets set. What the controller adds above it (links, decoding, pairing, upload)
// is the figure that counts.
//
// Reported: repeats_lost (must be 0); CPU time of the main thread per repeat for the
// controller and for the reader, and the controller's addition as a share of the repeat
// length (target at most 5 %); the simulator's measured pace next to the nominal one, for
// each phase. The controller's debug lines are discarded here; warnings are counted.
#include "BenchRun.h"
#include "DeviceFrame.h"
#include "DeviceSimulator.h"
#include "ILibRecv_RXB4470.h"
#include "ORVEX_Collector.h"
#include "RecvNum.h"
#include "SimulatorThread.h"
#include "iLibSend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtEndian>
#include <benchmark/benchmark.h>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {
using BenchRun::runUntil;

const QString Tx = QStringLiteral("127.0.45.9");
const QString Rx0 = QStringLiteral("127.0.45.10");
constexpr int Receivers = 5;
constexpr double SendFs = 375.0;
constexpr int Stacking = 1;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

// The simulator on its own thread, making `repeats` repeats per start.
class SimThread
{
public:
    bool start(int repeats)
    {
        DeviceSimulatorConfig cfg;
        cfg.transmitterAddress = Tx;
        cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(Rx0, Receivers);
        cfg.port = ORVEX_Collector::DevicePort;
        cfg.timeScale = 1.0;
        cfg.monitorIntervalMs = 1500;
        if (!m_sim.start(cfg))
            return false;
        m_sim.call([repeats](DeviceSimulator *sim) {
            sim->trace()->setLimit(64);
            sim->transmitter()->setRepeatLimit(repeats);
        });
        return true;
    }

    int repeatsDone()
    {
        int n = 0;
        m_sim.call([&n](DeviceSimulator *sim) { n = sim->transmitter()->repeatsDone(); });
        return n;
    }

    // Real milliseconds per repeat, as the simulator kept them.
    double pace()
    {
        double ms = 0;
        m_sim.call([&ms](DeviceSimulator *sim) { ms = sim->transmitter()->measuredRepeatMs(); });
        return ms;
    }

private:
    SimulatorThread m_sim;
};

// The floor: the six connections, configured as the controller configures them, then
// only read and cut into frames; pushes are counted, nothing is decoded.
class MinimalReader
{
public:
    bool connectAll()
    {
        QStringList addresses{Tx};
        addresses << DeviceSimulatorConfig::consecutiveAddresses(Rx0, Receivers);
        for (const QString &address : qAsConst(addresses)) {
            auto socket = std::make_unique<QTcpSocket>();
            socket->connectToHost(address, ORVEX_Collector::DevicePort);
            if (!socket->waitForConnected(3000))
                return false;
            QTcpSocket *s = socket.get();
            const size_t index = m_sockets.size();
            QObject::connect(s, &QTcpSocket::readyRead, s, [this, s, index] { read(s, index); });
            m_sockets.push_back(std::move(socket));
            m_buffers.emplace_back();
            m_pushes.push_back(0);
            m_replies.push_back(0);
        }
        return true;
    }

    // The controller's configuration of a continuous sounding, then the start.
    bool configureAndStart()
    {
        QByteArray autoChannel(8, '\0'), recvParam(88, '\0'), sendInfo(24, '\0');
        qToLittleEndian<float>(float(SendFs), autoChannel.data());
        qToLittleEndian<qint32>(ORVEX_Collector::AutoChannelCount, autoChannel.data() + 4);
        qToLittleEndian<float>(float(SendFs), recvParam.data());
        qToLittleEndian<qint32>(Stacking, recvParam.data() + 4);
        qToLittleEndian<qint32>(1, recvParam.data() + 8);
        qToLittleEndian<float>(float(SendFs), sendInfo.data());
        qToLittleEndian<qint32>(Stacking, sendInfo.data() + 4);
        sendInfo[8] = 1;
        sendInfo[9] = 1;
        qToLittleEndian<qint32>(1, sendInfo.data() + 16);
        for (size_t i = 1; i < m_sockets.size(); ++i)
            request(i, ILibRecv_RXB4470::CmdAutoChannel, autoChannel);
        for (size_t i = 1; i < m_sockets.size(); ++i)
            request(i, ILibRecv_RXB4470::CmdConfig, recvParam);
        request(0, iLibSend::CmdConfig, sendInfo);
        if (!runUntil([this] { return repliesAtLeast(0, 1) && repliesAtLeast(1, 2); }, 3000))
            return false;
        request(0, iLibSend::CmdStart, QByteArray());
        return runUntil([this] { return repliesAtLeast(0, 2); }, 3000);
    }

    // Every device pushed `n` records (monitor pushes of the transmitter not counted).
    bool pushed(int n) const
    {
        for (size_t i = 0; i < m_pushes.size(); ++i) {
            if (m_pushes[i] < n)
                return false;
        }
        return true;
    }

private:
    void request(size_t i, uint16_t command, const QByteArray &payload)
    {
        m_sockets[i]->write(buildFrame(command, payload));
    }

    bool repliesAtLeast(size_t from, int n) const
    {
        for (size_t i = from; i < m_replies.size(); ++i) {
            if (m_replies[i] < n)
                return false;
            if (from == 0)
                break;
        }
        return true;
    }

    void read(QTcpSocket *socket, size_t index)
    {
        QByteArray &buffer = m_buffers[index];
        buffer.append(socket->readAll());
        int at = 0;
        for (;;) {
            const FrameScan scan = scanFrame(buffer.constData() + at, buffer.size() - at);
            if (scan.ok) {
                const QByteArray header = QByteArray::fromRawData(buffer.constData() + at + scan.skipped,
                                                                  DeviceFrame::HeaderSize);
                const uint16_t command = frameCommand(header);
                if (frameKind(header) == DeviceFrame::KindReply)
                    ++m_replies[index];
                else if (command == iLibSend::PushWaveform || command == ILibRecv_RXB4470::PushData)
                    ++m_pushes[index];
            }
            const uint32_t consumed = scan.skipped + scan.consumed;
            if (consumed == 0)
                break;
            at += int(consumed);
        }
        buffer.remove(0, at);
    }

    std::vector<std::unique_ptr<QTcpSocket>> m_sockets;  // transmitter first
    std::vector<QByteArray> m_buffers;
    std::vector<int> m_pushes;
    std::vector<int> m_replies;
};

struct Phase {
    double cpuUsPerRepeat = 0;
    double simMsPerRepeat = 0;
    double wallMsPerRepeat = 0;
};

// CPU of this thread from the start until `done`, per repeat.
Phase measure(SimThread &sim, int repeats, const std::function<void()> &start, const std::function<bool()> &done)
{
    const double repeatMs = Stacking * 1000.0 / SendFs;
    const double cpu0 = threadCpuMs();
    QElapsedTimer wall;
    wall.start();
    start();
    runUntil(done, int(repeats * repeatMs * 3) + 2000);
    Phase p;
    p.cpuUsPerRepeat = (threadCpuMs() - cpu0) * 1000.0 / repeats;
    p.wallMsPerRepeat = double(wall.elapsed()) / repeats;
    p.simMsPerRepeat = sim.pace();
    return p;
}

void BM_ContinuousFastest(benchmark::State &state)
{
    const int repeats = int(state.range(0));
    const double repeatMs = Stacking * 1000.0 / SendFs;
    double lost = 0;
    Phase reader, controller;
    for (auto _ : state) {
        {
            SimThread sim;
            MinimalReader floor;
            if (!sim.start(repeats) || !floor.connectAll()) {
                state.SkipWithError("simulator did not start or take the reader");
                return;
            }
            reader = measure(
                sim, repeats, [&] { floor.configureAndStart(); }, [&] { return floor.pushed(repeats); });
            if (!floor.pushed(repeats)) {
                state.SkipWithError("the reader did not get every push");
                return;
            }
        }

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
        controller = measure(
            sim, repeats, [&] { emit ctrl.onBtnSampleStart(); }, [&] { return uploads >= repeats; });
        // Let anything still on its way arrive: a late repeat would show as an extra upload.
        runUntil([] { return false; }, 200);

        const int made = sim.repeatsDone();
        lost = double(made - uploads);
        if (made != repeats || records != uploads)
            state.SkipWithError("transmitter repeats or upload sizes not as expected");
        ctrl.onBtnSampleStop();
        emit ctrl.onBtnDisconn();
        QCoreApplication::processEvents();
    }
    const double added = controller.cpuUsPerRepeat - reader.cpuUsPerRepeat;
    state.counters["repeats"] = repeats;
    state.counters["repeats_lost"] = lost;
    state.counters["nominal_ms_per_repeat"] = repeatMs;
    state.counters["sim_ms_per_repeat_reader"] = reader.simMsPerRepeat;
    state.counters["sim_ms_per_repeat_ctrl"] = controller.simMsPerRepeat;
    state.counters["wall_ms_per_repeat"] = controller.wallMsPerRepeat;
    state.counters["reader_cpu_us_per_repeat"] = reader.cpuUsPerRepeat;
    state.counters["ctrl_cpu_us_per_repeat"] = controller.cpuUsPerRepeat;
    state.counters["ctrl_cpu_share_pct"] = 100.0 * controller.cpuUsPerRepeat / 1000.0 / repeatMs;
    state.counters["added_cpu_us_per_repeat"] = added;
    state.counters["added_cpu_share_pct"] = 100.0 * added / 1000.0 / repeatMs;
    state.counters["warnings"] = BenchRun::warnings.load();
}
} // namespace

BENCHMARK(BM_ContinuousFastest)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qInstallMessageHandler(BenchRun::messages);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
