/*
 * Builds and tears down the simulated instrument. start() checks the config, then creates one
 * transmitter and the receivers; all of them share one FrameTrace and listen on their own loopback
 * address at the same port, and each receiver is wired to the transmitter's repeat and start
 * signals. Every failure goes through fail(), which records the error and calls stop(), so a
 * failed start leaves no device behind. The setters forward a setting to every live device, and
 * only setEarth also keeps it in the stored config.
 */
#include "DeviceSimulator.h"

#include "LoopbackAddress.h"

#include <QDebug>
#include <QHostAddress>

namespace {
// *address is written only on success, so the caller's variable is untouched when the text does
// not parse or is refused.
bool isLoopback(const QString &text, QHostAddress *address)
{
    QHostAddress a;
    if (!a.setAddress(text) || !isLoopbackListenAddress(a))
        return false;
    *address = a;
    return true;
}
} // namespace

QStringList DeviceSimulatorConfig::consecutiveAddresses(const QString &first, int count)
{
    QHostAddress base;
    if (!isLoopback(first, &base) || count < 0 || (base.toIPv4Address() & 0xFF) + uint32_t(qMax(count, 1) - 1) > 255)
        return {};
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QHostAddress(base.toIPv4Address() + uint32_t(i)).toString();
    return out;
}

// The trace is a child of this object, so it outlives stop() and keeps its entries across
// restarts.
DeviceSimulator::DeviceSimulator(QObject *parent)
    : QObject(parent)
    , m_trace(new FrameTrace(this))
{
}

DeviceSimulator::~DeviceSimulator()
{
    // Deletes the devices while the trace they were given still exists, since QObject deletes
    // children only after this body runs.
    stop();
}

bool DeviceSimulator::fail(const QString &message)
{
    m_error = message;
    qWarning() << "DeviceSimulator" << "start" << message;
    stop();
    return false;
}

bool DeviceSimulator::start(const DeviceSimulatorConfig &config)
{
    // Clears any previous run first, so calling start() again replaces the devices. The config is
    // stored before checking, so config() also shows a rejected one.
    stop();
    m_error.clear();
    m_config = config;
    const int count = config.receiverAddresses.size();
    if (count < 1 || count > DeviceSimulatorConfig::MaxReceivers)
        return fail(QStringLiteral("receiver count %1 is outside 1..%2").arg(count).arg(DeviceSimulatorConfig::MaxReceivers));

    QHostAddress txAddress;
    if (!isLoopback(config.transmitterAddress, &txAddress))
        return fail(QStringLiteral("transmitter address %1 is not in 127.0.0.0/8 nor on a loopback interface").arg(config.transmitterAddress));
    QList<QHostAddress> rxAddresses;
    for (const QString &text : config.receiverAddresses) {
        QHostAddress a;
        if (!isLoopback(text, &a))
            return fail(QStringLiteral("receiver address %1 is not in 127.0.0.0/8 nor on a loopback interface").arg(text));
        rxAddresses << a;
    }

    // Each device gets its own noise stream, so adding a receiver changes no other device.
    m_transmitter = new SimTransmitter(m_trace, config.seed * 7919u + 1u, this);
    m_transmitter->setTimeScale(config.timeScale);
    m_transmitter->setEarth(config.earth);
    m_transmitter->setMonitorInterval(config.monitorIntervalMs);
    m_transmitter->setTagRecords(config.tagRecords);
    if (!m_transmitter->listen(txAddress, config.port))
        return fail(QStringLiteral("transmitter %1:%2: %3").arg(txAddress.toString()).arg(config.port).arg(m_transmitter->errorString()));

    for (int i = 0; i < count; ++i) {
        // Appended to m_receivers before listen(), so a receiver whose listen fails is deleted by
        // the stop() inside fail().
        auto *rx = new SimReceiver(i, m_trace, config.seed * 7919u + 2u + uint64_t(i), this);
        rx->setTimeScale(config.timeScale);
        rx->setEarth(config.earth);
        rx->setTagRecords(config.tagRecords);
        m_receivers << rx;
        // These connections are made before listen(), so no receiver can accept a client without
        // them.
        connect(m_transmitter, &SimTransmitter::repeatCompleted, rx, &SimReceiver::onTransmitterRepeat);
        connect(m_transmitter, &SimTransmitter::startReceived, rx, &SimReceiver::onTransmitterStart);
        if (!rx->listen(rxAddresses.at(i), config.port))
            return fail(QStringLiteral("receiver %1 %2:%3: %4").arg(i).arg(rxAddresses.at(i).toString()).arg(config.port).arg(rx->errorString()));
    }
    return true;
}

void DeviceSimulator::stop()
{
    // Receivers go before the transmitter; nulling m_transmitter makes isRunning() false and makes
    // a second call do nothing.
    for (SimReceiver *rx : qAsConst(m_receivers))
        delete rx;
    m_receivers.clear();
    delete m_transmitter;
    m_transmitter = nullptr;
}

void DeviceSimulator::setFaults(const DeviceFaults &faults)
{
    // Faults are not kept in m_config, so a later start() begins without them, unlike earth.
    if (m_transmitter)
        m_transmitter->setFaults(faults);
    for (SimReceiver *rx : qAsConst(m_receivers))
        rx->setFaults(faults);
}

void DeviceSimulator::setEarth(const SimEarth &earth)
{
    m_config.earth = earth;
    if (m_transmitter)
        m_transmitter->setEarth(earth);
    for (SimReceiver *rx : qAsConst(m_receivers))
        rx->setEarth(earth);
}

void DeviceSimulator::setFrozen(bool frozen)
{
    // Freezing is not stored either; devices created by the next start() begin unfrozen.
    if (m_transmitter)
        m_transmitter->setFrozen(frozen);
    for (SimReceiver *rx : qAsConst(m_receivers))
        rx->setFrozen(frozen);
}
