#include "SimTransmitter.h"

#include "SimPayloads.h"
#include "iLibSend.h"

#include <QDebug>
#include <algorithm>
#include <cmath>
#include <limits>

namespace {
// The current sensor's noise in the turn-off record, amperes.
constexpr double OffNoiseA = 0.002;
} // namespace

SimTransmitter::SimTransmitter(FrameTrace *trace, uint64_t seed, QObject *parent)
    : SimDevice(QStringLiteral("TX"), trace, seed, parent)
    , m_turnOff(SimTurnOff::rampFor(m_earth.current, m_earth.offTimeUs))
{
    m_repeatTimer.setSingleShot(true);
    m_repeatTimer.setTimerType(Qt::PreciseTimer);  // a coarse timer may fire 5 % early
    connect(&m_repeatTimer, &QTimer::timeout, this, &SimTransmitter::onRepeatTimer);
    connect(&m_monitorTimer, &QTimer::timeout, this, &SimTransmitter::onMonitorTimer);
    connect(this, &SimDevice::clientConnected, this, [this] {
        if (m_monitorIntervalMs > 0)
            m_monitorTimer.start(qMax(10, scaledMs(m_monitorIntervalMs)));
    });
}

void SimTransmitter::setEarth(const SimEarth &earth)
{
    m_earth = earth;
    m_turnOff = SimTurnOff::rampFor(earth.current, earth.offTimeUs);
    if (std::fabs(m_turnOff.offTimeUs - earth.offTimeUs) > 0.5e6 / SimTurnOff::SampleRateHz)
        qWarning() << "SimTransmitter" << "setEarth" << "a turn-off of" << earth.offTimeUs << "us at" << earth.current
                   << "A cannot be shown; the turn-off record reads" << m_turnOff.offTimeUs << "us";
}

void SimTransmitter::setMonitorInterval(int deviceMs)
{
    m_monitorIntervalMs = deviceMs;
    if (deviceMs <= 0)
        m_monitorTimer.stop();
    else if (hasClient())
        m_monitorTimer.start(qMax(10, scaledMs(deviceMs)));
}

double SimTransmitter::repeatLengthMs() const
{
    if (!m_configured)
        return 0.0;
    return m_config.SendPeriod * 1000.0 / m_config.SendFs;
}

void SimTransmitter::handleRequest(uint16_t command, uint32_t sequence, const QByteArray &payload)
{
    switch (command) {
    case iLibSend::CmdDeviceInfo:
        reply(command, sequence, SimPayloads::deviceInfo());
        return;
    case iLibSend::CmdConfig: {
        st_TEMSendInfo info;
        if (!SimPayloads::readSendInfo(payload, &info) || !acceptableTiming(info.SendFs, info.SendPeriod)) {
            qWarning() << "SimTransmitter" << "handleRequest" << "configuration refused, payload bytes"
                       << payload.size();
            reply(command, sequence, SimPayloads::status(0));
            return;
        }
        // A new configuration ends a run in progress: the next start uses it.
        stopRunning();
        m_config = info;
        m_configured = true;
        reply(command, sequence, SimPayloads::status(1));
        return;
    }
    case iLibSend::CmdStart:
        if (!m_configured) {
            reply(command, sequence, SimPayloads::status(0));
            return;
        }
        if (faults().pushBeforeStartReply)
            push(iLibSend::PushWaveform, waveformPayload());
        // Every receiver hears the start; those with the stale-push fault of their own
        // push ahead of this reply.
        emit startReceived();
        reply(command, sequence, SimPayloads::status(1));
        // The first repeat ends one repeat length after the start reply has gone out.
        m_running = true;
        m_repeats = 0;
        ++m_soundings;
        // No faster than a repeat a millisecond, however small the time scale: pushes at
        // a higher rate would only flood whoever listens.
        m_repeatNs = std::max<qint64>(MinRepeatNs, std::llround(repeatLengthMs() * timeScale() * 1e6));
        m_lastRepeatNs = 0;
        m_runClock.start();
        scheduleNextRepeat();
        return;
    case iLibSend::CmdStop:
        stopRunning();
        reply(command, sequence, SimPayloads::status(1));
        if (faults().latePushAfterStop && m_configured)
            push(iLibSend::PushWaveform, waveformPayload());
        return;
    default:
        qWarning() << "SimTransmitter" << "handleRequest" << "unknown command" << command;
        reply(command, sequence, SimPayloads::status(0));
        return;
    }
}

void SimTransmitter::stopRunning()
{
    m_running = false;
    m_repeatTimer.stop();
}

void SimTransmitter::clientLost()
{
    m_monitorTimer.stop();
    // Unless it runs on by itself, the transmitter stops driving current without its
    // controller.
    if (!faults().runsUnattended)
        stopRunning();
}

double SimTransmitter::measuredRepeatMs() const
{
    return m_repeats > 0 ? double(m_lastRepeatNs) / 1e6 / m_repeats : 0.0;
}

void SimTransmitter::scheduleNextRepeat()
{
    const qint64 due = qint64(m_repeats + 1) * m_repeatNs;
    const qint64 left = due - m_runClock.nsecsElapsed();
    // Rounded up: the timer never fires before the repeat is due, and at most a
    // millisecond after.
    const qint64 ms = left <= 0 ? 0 : (left + 999999) / 1000000;
    m_repeatTimer.start(int(std::min<qint64>(ms, std::numeric_limits<int>::max())));
}

void SimTransmitter::onRepeatTimer()
{
    // Every repeat that is due by now, in order: a late timer costs no repeat.
    while (m_running && qint64(m_repeats + 1) * m_repeatNs <= m_runClock.nsecsElapsed())
        completeRepeat();
    if (m_running)
        scheduleNextRepeat();
}

void SimTransmitter::completeRepeat()
{
    ++m_repeats;
    m_lastRepeatNs = m_runClock.nsecsElapsed();
    if (m_config.ContinueMode == 0 || (m_repeatLimit > 0 && m_repeats >= m_repeatLimit))
        stopRunning();
    const QByteArray waveform = waveformPayload();
    push(iLibSend::PushWaveform, takeUnreadablePush() ? waveform.left(waveform.size() / 2) : waveform);
    emit repeatCompleted(m_soundings, m_repeats);
}

void SimTransmitter::onMonitorTimer()
{
    if (hasClient())
        push(iLibSend::PushMonitor, SimPayloads::monitor(monitorValues()));
}

st_TEMSendMonitor SimTransmitter::monitorValues()
{
    st_TEMSendMonitor m;
    m.SendV = static_cast<float>(24.0 + gaussian(0.05));
    m.DeviceV = static_cast<float>(12.4 + gaussian(0.02));
    m.DeviceTemp = static_cast<float>((m_running ? 41.0 : 35.0) + gaussian(0.1));
    return m;
}

QByteArray SimTransmitter::waveformPayload()
{
    const double current = m_earth.current;
    // One transmit period over the 500 samples: +I, off, -I, off, a quarter each.
    QVector<float> send(iLibSend::WaveformSamples);
    for (int i = 0; i < send.size(); ++i) {
        const int quarter = i * 4 / send.size();
        const double level = quarter == 0 ? current : quarter == 2 ? -current : 0.0;
        send[i] = static_cast<float>(level + gaussian(std::fabs(current) * 0.002));
    }
    tag(&send, m_soundings, m_repeats);
    // The turn-off record: the ramp that reads as the set turn-off, with the sensor's noise.
    const QVector<double> ramp = SimTurnOff::record(current, m_turnOff);
    QVector<float> off(ramp.size());
    for (int i = 0; i < off.size(); ++i)
        off[i] = static_cast<float>(ramp[i] + gaussian(OffNoiseA));
    return SimPayloads::waveform(send, off, monitorValues());
}
