#include "SimReceiver.h"

#include "AutoGateTimes.h"
#include "HalfSpace.h"
#include "ILibRecv_RXB4470.h"
#include "SimPayloads.h"

#include <QDebug>
#include <cmath>

namespace {
constexpr double SampleRateHz = ILibRecv_RXB4470::RecvFsTem;
// The largest gate count whose decay push still fits a frame the codec accepts.
constexpr int MaxChannelCount = 10000;
// The input range of the receiver: the primary field during the turn-off saturates it.
constexpr double FullScaleV = 10.0;
} // namespace

SimReceiver::SimReceiver(int index, FrameTrace *trace, uint64_t seed, QObject *parent)
    : SimDevice(QStringLiteral("RX%1").arg(index), trace, seed, parent)
    , m_index(index)
    , m_offTimeUs(SimTurnOff::rampFor(m_earth.current, m_earth.offTimeUs).offTimeUs)
{
}

void SimReceiver::setEarth(const SimEarth &earth)
{
    m_earth = earth;
    m_offTimeUs = SimTurnOff::rampFor(earth.current, earth.offTimeUs).offTimeUs;
}

QVector<QPair<double, double>> SimReceiver::gatesFrom(double sendFs, int count)
{
    // Gate 0 is its own end time; every later gate starts one sample after the previous end.
    const QVector<double> ends = calcAutoGateTimes(sendFs, SampleRateHz, count);
    const double sample = 1000000.0 / SampleRateHz;
    QVector<QPair<double, double>> gates;
    gates.reserve(ends.size());
    for (int i = 0; i < ends.size(); ++i)
        gates.append(qMakePair(i == 0 ? ends[0] : gates[i - 1].second + sample, ends[i]));
    return gates;
}

void SimReceiver::handleRequest(uint16_t command, uint32_t sequence, const QByteArray &payload)
{
    switch (command) {
    case ILibRecv_RXB4470::CmdConfig: {
        st_RecvParam param;
        if (!SimPayloads::readRecvParam(payload, &param) || !acceptableTiming(param.SendFs, param.SendPeriod)) {
            qWarning() << "SimReceiver" << "handleRequest" << name() << "configuration refused, payload bytes"
                       << payload.size();
            reply(command, sequence, SimPayloads::status(0));
            return;
        }
        m_config = param;
        m_configured = true;
        m_armed = true;
        reply(command, sequence, SimPayloads::status(1));
        return;
    }
    case ILibRecv_RXB4470::CmdStop:
        m_armed = false;
        reply(command, sequence, SimPayloads::status(1));
        if (faults().latePushAfterStop && m_configured)
            push(ILibRecv_RXB4470::PushData, SimPayloads::decay(decayValues()));
        return;
    case ILibRecv_RXB4470::CmdConfigTimeChannel:
        reply(command, sequence, SimPayloads::status(1));
        return;
    case ILibRecv_RXB4470::CmdAutoChannel: {
        st_ConfigAutoTimeChannel_RXB4470 request;
        const bool ok = SimPayloads::readAutoChannel(payload, &request) && acceptableTiming(request.SendFs, 1)
            && request.ChannelCount >= 2 && request.ChannelCount <= MaxChannelCount;
        const QVector<QPair<double, double>> gates = ok ? gatesFrom(request.SendFs, request.ChannelCount)
                                                         : QVector<QPair<double, double>>();
        if (gates.isEmpty()) {
            qWarning() << "SimReceiver" << "handleRequest" << name() << "automatic gates refused, payload bytes"
                       << payload.size();
            reply(command, sequence, SimPayloads::status(0));
            return;
        }
        m_gates = gates;
        reply(command, sequence, SimPayloads::status(1));
        return;
    }
    case ILibRecv_RXB4470::CmdTimeSync:
        reply(command, sequence, SimPayloads::status(payload.size() >= 8 ? 1 : 0));
        return;
    default:
        qWarning() << "SimReceiver" << "handleRequest" << name() << "unknown command" << command;
        reply(command, sequence, SimPayloads::status(0));
        return;
    }
}

void SimReceiver::clientLost()
{
    if (!faults().runsUnattended)
        m_armed = false;
}

void SimReceiver::onTransmitterRepeat(quint32 sounding, int repeat)
{
    m_sounding = sounding;
    m_repeat = repeat;
    if (!m_armed)
        return;
    QVector<float> values = decayValues();
    if (takeUnreadablePush())
        values.append(values.value(values.size() - 1));
    if (m_config.ContinueMode == 0)
        m_armed = false;
    // Measured at the repeat, whenever it leaves: a later repeat or a new configuration
    // does not change what is on its way.
    if (faults().pushLagMs > 0)
        pushLater(faults().pushLagMs, ILibRecv_RXB4470::PushData, SimPayloads::decay(values));
    else
        push(ILibRecv_RXB4470::PushData, SimPayloads::decay(values));
}

void SimReceiver::onTransmitterStart()
{
    if (faults().pushBeforeStartReply && m_configured)
        push(ILibRecv_RXB4470::PushData, SimPayloads::decay(decayValues()));
}

double SimReceiver::signal(double timeUs) const
{
    // Gate times count from the start of the turn-off, as the turn-off record does; the
    // ground answers from the turn-off's end on, and until then the receiver sees the
    // loop's own field (the early-time limit here), beyond its range.
    HalfSpace::Loop loop;
    loop.radius = m_earth.loopRadius;
    loop.turns = m_earth.turns;
    loop.current = m_earth.current;
    const double sigma = 1.0 / m_earth.resistivity;
    const double volts =
        -HalfSpace::dBzdt((timeUs - m_offTimeUs) * 1e-6, sigma, loop) * m_earth.receiverArea * m_earth.gain;
    return qBound(-FullScaleV, volts, FullScaleV);
}

double SimReceiver::noiseSigma(double widthUs) const
{
    // Stacking and wider gates both average the noise down.
    const double samples = qMax(1.0, widthUs / (1000000.0 / SampleRateHz));
    return m_earth.noise / std::sqrt(double(qMax(1, m_config.SendPeriod)) * samples);
}

QVector<float> SimReceiver::decayValues()
{
    QVector<float> values;
    if (m_config.SampleMode == 0) {
        // Without accepted automatic gates the receiver measures with its default gates.
        const QVector<QPair<double, double>> gates =
            m_gates.isEmpty() ? gatesFrom(m_config.SendFs, DefaultChannelCount) : m_gates;
        values.reserve(gates.size());
        for (const auto &gate : gates) {
            const double width = qMax(gate.second - gate.first, 1000000.0 / SampleRateHz);
            const double centre = (gate.first + gate.second) * 0.5;
            values.append(static_cast<float>(signal(centre) + gaussian(noiseSigma(width))));
        }
    } else if (m_config.SampleMode == 1) {
        // Self-check: the internal calibration decay over a quarter period, 100 points.
        values.reserve(SelfCheckValues);
        for (int j = 0; j < SelfCheckValues; ++j)
            values.append(static_cast<float>(0.1 * std::exp(-5.0 * (j + 0.5) / SelfCheckValues)
                                             + gaussian(m_earth.noise)));
    } else {
        // Raw samples at the rate the rate code selects.
        const double rate = m_config.RateCode == 1 ? 78125.0
            : m_config.RateCode == 2               ? 9765.0
            : m_config.RateCode == 3               ? 1220.0
                                                   : SampleRateHz;
        const double step = 100000.0 / rate;
        values.reserve(RawValues);
        for (int j = 0; j < RawValues; ++j)
            values.append(static_cast<float>(signal((j + 0.5) * step) + gaussian(m_earth.noise)));
    }
    tag(&values, m_sounding, m_repeat);
    return values;
}
