#include "ILibRecv_RXB4470.h"

#include "AutoGateTimes.h"
#include "LinkPayload.h"

#include <QDateTime>
#include <QDebug>

using namespace LinkPayload;

ILibRecv_RXB4470::ILibRecv_RXB4470(QObject *parent)
    : Communication(parent)
{
    qRegisterMetaType<st_RecvData_RXB4470>("st_RecvData_RXB4470");
}

QByteArray ILibRecv_RXB4470::recvParamPayload(const st_RecvParam &param)
{
    QByteArray out(RecvParamSize, '\0');  // reserved bytes stay zero
    writeFloat(&out, 0, param.SendFs);
    writeInt32(&out, 4, param.SendPeriod);
    writeInt32(&out, 8, param.ContinueMode);
    writeInt32(&out, 12, param.SampleMode);
    writeInt64(&out, 72, param.StartTime);
    writeInt32(&out, 80, param.RateCode);
    return out;
}

QByteArray ILibRecv_RXB4470::autoChannelPayload(const st_ConfigAutoTimeChannel_RXB4470 &param)
{
    QByteArray out(AutoChannelSize, '\0');
    writeFloat(&out, 0, param.SendFs);
    writeInt32(&out, 4, param.ChannelCount);
    return out;
}

void ILibRecv_RXB4470::RecvConfig(st_RecvParam *param)
{
    if (!param) {
        qWarning() << "ILibRecv_RXB4470" << "RecvConfig" << "no parameters given";
        return;
    }
    // Kept even when nothing can be sent: decoding reads the mode and frequency from it.
    m_param = *param;
    m_param.StartTime = QDateTime::currentMSecsSinceEpoch();
    sendRequest(CmdConfig, recvParamPayload(m_param));
}

bool ILibRecv_RXB4470::RecvStop()
{
    return sendRequest(CmdStop);
}

void ILibRecv_RXB4470::RecvTimeSync(double time)
{
    QByteArray payload(8, '\0');
    qToLittleEndian<double>(time, payload.data());
    sendRequest(CmdTimeSync, payload);
}

void ILibRecv_RXB4470::RecvConfig_AutoChannel(st_ConfigAutoTimeChannel_RXB4470 *param)
{
    if (!param) {
        qWarning() << "ILibRecv_RXB4470" << "RecvConfig_AutoChannel" << "no parameters given";
        return;
    }
    m_autoChannel = *param;
    sendRequest(CmdAutoChannel, autoChannelPayload(m_autoChannel));
}

void ILibRecv_RXB4470::buildAutoGates(float sendFs, float recvFs, int channelCount)
{
    const QVector<double> ends = calcAutoGateTimes(sendFs, recvFs, channelCount);
    const double sample = 1000000.0 / recvFs;
    // Gate 0 is its own end time; every later gate starts one sample after the previous end.
    m_gates.clear();
    m_gates.reserve(ends.size());
    for (int i = 0; i < ends.size(); ++i)
        m_gates.append(qMakePair(i == 0 ? ends[0] : m_gates[i - 1].second + sample, ends[i]));
    m_gateCount = m_gates.size();
    m_gatesBuilt = m_gates.isEmpty() ? 0 : 1;
}

void ILibRecv_RXB4470::clearGates()
{
    m_gates.clear();
    m_gateCount = 0;
    m_gatesBuilt = 0;
}

void ILibRecv_RXB4470::onResponse(unsigned command, bool ok, const QByteArray &data)
{
    if (!ok) {
        // The caller keeps waiting; the operator's stop is the way out.
        qWarning() << "ILibRecv_RXB4470" << "onResponse" << "no reply to command" << command
                   << "after every re-send";
        return;
    }
    switch (command) {
    case CmdConfig:
        emit onRecvConfiged(replyStatus(data) != 0);
        break;
    case CmdStop:
        emit onRecvStop();
        break;
    case PushData:
        decodeData(data);
        break;
    case CmdConfigTimeChannel:
        emit onRecvConfigTimeChannel(replyStatus(data) != 0);
        break;
    case CmdAutoChannel:
        handleAutoChannelReply(replyStatus(data));
        break;
    case CmdTimeSync:
        emit onRecvTimeSync(replyStatus(data) != 0);
        break;
    default:
        break;
    }
}

void ILibRecv_RXB4470::onPushDamaged(unsigned command)
{
    if (command != PushData)
        return;
    qWarning() << "ILibRecv_RXB4470" << "onPushDamaged" << "decay push with a damaged payload dropped";
    emit onRecvDataDropped();
}

void ILibRecv_RXB4470::handleAutoChannelReply(uint32_t status)
{
    if (status == 0) {
        // The receiver now uses gates we do not know: the old ones would put its values at
        // wrong times, so TEM data is refused until a request succeeds.
        clearGates();
        qWarning() << "ILibRecv_RXB4470" << "handleAutoChannelReply" << "receiver refused automatic gates for SendFs"
                   << m_autoChannel.SendFs << "ChannelCount" << m_autoChannel.ChannelCount;
        emit onRecvAutoChannel(false);
        return;
    }
    buildAutoGates(m_autoChannel.SendFs, static_cast<float>(RecvFsTem), m_autoChannel.ChannelCount);
    if (m_gatesBuilt == 0) {
        qWarning() << "ILibRecv_RXB4470" << "handleAutoChannelReply" << "no gates computable for SendFs"
                   << m_autoChannel.SendFs << "ChannelCount" << m_autoChannel.ChannelCount;
        emit onRecvAutoChannel(false);
        return;
    }
    emit onRecvAutoChannel(true);
}

void ILibRecv_RXB4470::decodeData(const QByteArray &payload)
{
    // The payload ends in 8 bytes that carry no value.
    const int m = qMax(0, payload.size() / 4 - 2);
    const char *bytes = payload.constData();

    st_RecvData_RXB4470 rec;
    rec.StartTime = QDateTime::currentMSecsSinceEpoch();
    rec.SendFs = m_param.SendFs;
    rec.TimePos.resize(m);
    rec.TimeLen.resize(m);
    rec.RecvData.resize(m);
    // Raw pointers: indexing a QVector for writing checks for sharing on every element.
    double *pos = rec.TimePos.data();
    double *len = rec.TimeLen.data();
    double *values = rec.RecvData.data();

    switch (m_param.SampleMode) {
    case 0: {  // TEM: one value per automatic gate
        if (m > m_gateCount) {
            qWarning() << "ILibRecv_RXB4470" << "decodeData" << "dropped a TEM record of" << m
                       << "values with only" << m_gateCount << "gates known";
            emit onRecvDataDropped();
            return;
        }
        rec.Type = m_gatesBuilt;
        rec.RecvFs = RecvFsTem;
        const QPair<double, double> *gate = m_gates.constData();
        for (int j = 0; j < m; ++j) {
            pos[j] = (gate[j].first + gate[j].second) * 0.5;
            const double width = gate[j].second - gate[j].first;
            len[j] = width < 0.01 ? 1.6 : width;
        }
        break;
    }
    case 1: {  // SelfCheck: 100 equal steps over a quarter period
        rec.Type = 2;
        rec.RecvFs = RecvFsTem;
        const double e = (1.0 / static_cast<double>(m_param.SendFs)) * 0.25 / 100.0;
        for (int j = 0; j < m; ++j) {
            pos[j] = ((j + 1) * e + j * e) * 0.5;
            len[j] = e * 100.0;
        }
        break;
    }
    default: {  // raw sampling at the rate the rate code selects
        rec.Type = 2;
        switch (m_param.RateCode) {
        case 1: rec.RecvFs = 78125.0; break;
        case 2: rec.RecvFs = 9765.0; break;
        case 3: rec.RecvFs = 1220.0; break;
        default: rec.RecvFs = RecvFsTem; break;
        }
        const double step = 100000.0 / rec.RecvFs;
        for (int j = 0; j < m; ++j) {
            pos[j] = (j + 0.5) * step;
            len[j] = step;
        }
        break;
    }
    }

    for (int j = 0; j < m; ++j) {
        double v = readFloat(bytes + 4 * j);
        // Decays are shown and processed on log scales: keep every value off zero, sign kept.
        if (v >= 0.0 && v < MinMagnitude)
            v = MinMagnitude;
        else if (v < 0.0 && v > -MinMagnitude)
            v = -MinMagnitude;
        values[j] = v;
    }
    emit onRecvData(rec);
}
