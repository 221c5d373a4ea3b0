#pragma once
// The acquisition controller against the in-process device simulator on loopback. The
// controller always uses port 12345, so every suite passes its own 127.a.b.c block.

#include "DeviceFrame.h"
#include "DeviceSimulator.h"
#include "ORVEX_Collector.h"
#include "RecvNum.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>

namespace CollectorTest {

constexpr int WaitMs = 5000;
// The status while the devices are connected.
inline const QString Online = QStringLiteral("<p style='color:green;'>已连接</p>");

// The simulator's settings for a transmitter at `tx` and `receivers` receivers from `rx0`
// on, at the controller's port, without noise or monitor pushes.
inline DeviceSimulatorConfig simConfig(const QString &tx, const QString &rx0, int receivers, double timeScale)
{
    DeviceSimulatorConfig cfg;
    cfg.transmitterAddress = tx;
    cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(rx0, receivers);
    cfg.port = ORVEX_Collector::DevicePort;
    cfg.timeScale = timeScale;
    cfg.monitorIntervalMs = 0;
    cfg.earth.noise = 0;
    return cfg;
}

struct Rig {
    std::unique_ptr<DeviceSimulator> sim;
    std::unique_ptr<ORVEX_Collector> ctrl;
    QStringList entered;               // every state entered, in order
    QList<ORVEX_Data> uploads;
    QList<bool> saves;
    QList<ORVEX_Collector::ORVEXSampleStatus> statuses;
    bool tagRecords = false;           // simulator records carry sounding and repeat

    // Starts a simulator with `receivers` receivers at `rx0` and on; false with the reason
    // logged when it cannot.
    bool startSim(const QString &tx, const QString &rx0, int receivers, double timeScale)
    {
        DeviceSimulatorConfig cfg = simConfig(tx, rx0, receivers, timeScale);
        cfg.tagRecords = tagRecords;
        sim = std::make_unique<DeviceSimulator>();
        if (!sim->start(cfg)) {
            qWarning() << "CollectorTest" << "startSim" << sim->errorString();
            return false;
        }
        return true;
    }

    // A running controller pointed at the given addresses, with a Wi-Fi report that says
    // nothing (no nmcli in tests) and a short retry time-out.
    void makeController(const QString &tx, const QString &rx0, int receivers, int retryMs = 300)
    {
        RecvNum::set(receivers);
        ctrl = std::make_unique<ORVEX_Collector>();
        QVERIFY(ctrl->BuildErrors().isEmpty());
        ctrl->setProperty("DeviceIP_Send", tx);
        ctrl->setProperty("DeviceIP_Recv", rx0);
        ctrl->SetWifiReportProvider([] { return QString(); });
        ctrl->SetRetryTimeout(retryMs);
        ORVEX_Collector *c = ctrl.get();
        const QStringList names{"DeviceWaitSet", "DeviceInit", "DeviceConnecting", "DeviceOnline",
                                "SampleWaitParam", "SampleSetParam", "SetParam_ConfigChannel",
                                "SetParam_ConfigRecv", "SetParam_ConfigSend", "SetParam_Start",
                                "SampleDataUpload", "SampleWaitSave", "SampleDataSave"};
        for (const QString &name : names)
            QObject::connect(c->State(name), &QState::entered, c, [this, name] { entered << name; });
        QObject::connect(c, &ORVEX_Collector::dataUpload, c, [this](const ORVEX_Data &d) { uploads << d; });
        QObject::connect(c, &ORVEX_Collector::dataSave, c, [this](bool save) { saves << save; });
        QObject::connect(c, &ORVEX_Collector::onSampleStatusChanged, c, [this, c] { statuses << c->SampleStatus(); });
        c->Start();
        QVERIFY(waitFor("DeviceWaitSet"));  // the machine starts from the event loop
        entered.clear();
    }

    bool waitFor(const char *state, int ms = WaitMs) { return QTest::qWaitFor([&] { return ctrl->IsActive(state); }, ms); }

    bool connectAll()
    {
        emit ctrl->onBtnConnect();
        return waitFor("SampleWaitParam");
    }

    // Simulator and controller up and connected; false when either is not.
    bool connected(const QString &tx, const QString &rx0, int receivers, double timeScale)
    {
        if (!startSim(tx, rx0, receivers, timeScale))
            return false;
        makeController(tx, rx0, receivers);
        return ctrl && connectAll();
    }

    // A continuous sounding running, with at least `uploads` repeats handed on.
    bool continuousRunning(const QString &tx, const QString &rx0, int receivers, double timeScale, int uploads)
    {
        if (!connected(tx, rx0, receivers, timeScale))
            return false;
        ctrl->setProperty("ContinueMode", ORVEX_Collector::Continue);
        emit ctrl->onBtnSampleStart();
        return QTest::qWaitFor([&] { return this->uploads.size() >= uploads; }, WaitMs);
    }

    // Every device goes on acquiring when its controller goes away, as the instrument does.
    void devicesRunUnattended()
    {
        DeviceFaults faults;
        faults.runsUnattended = true;
        sim->setFaults(faults);
    }

    // The controller, then the simulator, gone and the logs cleared: a suite's cleanup.
    void reset()
    {
        ctrl.reset();
        sim.reset();
        clearLogs();
    }

    void clearLogs()
    {
        entered.clear();
        uploads.clear();
        saves.clear();
        statuses.clear();
    }
};

// Commands a device received, oldest first.
inline QList<int> commands(const FrameTrace *trace, const QString &device)
{
    QList<int> out;
    for (const FrameTraceEntry &e : trace->received(device))
        out << e.command;
    return out;
}

inline QList<QByteArray> payloads(const FrameTrace *trace, const QString &device, uint16_t command)
{
    QList<QByteArray> out;
    for (const FrameTraceEntry &e : trace->received(device)) {
        if (e.command == command)
            out << e.bytes.mid(DeviceFrame::HeaderSize);
    }
    return out;
}

inline int count(const QList<int> &list, int value)
{
    return int(std::count(list.cbegin(), list.cend(), value));
}

} // namespace CollectorTest
