#pragma once
// In-process stand-in for the instrument: one transmitter and 1 to 5 receivers, each a TCP
// server on its own loopback address, speaking the device protocol.
//
//   DeviceSimulatorConfig cfg;                 // TX 127.0.0.9, RX 127.0.0.10.., port 12345
//   cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses("127.0.0.10", 3);
//   cfg.timeScale = 0.001;                     // a 1 s repeat takes 1 ms
//   DeviceSimulator sim;
//   if (!sim.start(cfg)) qFatal("%s", qPrintable(sim.errorString()));
//   sim.receiver(1)->faults().failingCommands << ILibRecv_RXB4470::CmdAutoChannel;
//   ... run the links or the controller against the addresses ...
//   sim.trace()->received("TX")                // every frame the transmitter got

#include "FrameTrace.h"
#include "SimEarth.h"
#include "SimReceiver.h"
#include "SimTransmitter.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>

struct DeviceSimulatorConfig {
    static constexpr int MaxReceivers = 5;

    QString transmitterAddress = QStringLiteral("127.0.0.9");
    QStringList receiverAddresses{QStringLiteral("127.0.0.10")};  // 1 to 5
    uint16_t port = 12345;         // every device's port; 0 lets each pick a free one
    double timeScale = 1.0;        // device time x scale = real time
    uint64_t seed = 1;             // noise of every device derives from it
    int monitorIntervalMs = 1500;  // device ms between monitor pushes; 0: none
    bool tagRecords = false;       // test aid: records carry their sounding and repeat
                                   // in their first two values (SimDevice::setTagRecords)
    SimEarth earth;

    // "127.0.0.10", 3 -> 127.0.0.10, 127.0.0.11, 127.0.0.12 (empty when it leaves 127/8
    // or the last field passes 255).
    static QStringList consecutiveAddresses(const QString &first, int count);
};

class DeviceSimulator : public QObject
{
    Q_OBJECT
public:
    explicit DeviceSimulator(QObject *parent = nullptr);
    ~DeviceSimulator() override;

    // Opens every device's server. False (and nothing left listening) on an address
    // outside 127.0.0.0/8, a receiver count outside 1..5 or a port already in use.
    bool start(const DeviceSimulatorConfig &config);
    void stop();
    bool isRunning() const { return m_transmitter != nullptr; }
    QString errorString() const { return m_error; }
    DeviceSimulatorConfig config() const { return m_config; }

    SimTransmitter *transmitter() const { return m_transmitter; }
    SimReceiver *receiver(int index) const { return m_receivers.value(index); }
    int receiverCount() const { return m_receivers.size(); }
    FrameTrace *trace() const { return m_trace; }

    // Applies to every device at once (the executable's fault options).
    void setFaults(const DeviceFaults &faults);
    void setEarth(const SimEarth &earth);
    // Freezes or thaws every device (SimDevice::setFrozen): the instrument hung.
    void setFrozen(bool frozen);

private:
    bool fail(const QString &message);

    DeviceSimulatorConfig m_config;
    FrameTrace *m_trace;
    SimTransmitter *m_transmitter = nullptr;
    QList<SimReceiver *> m_receivers;
    QString m_error;
};
