#include "SimPayloads.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace SimPayloads {
namespace {
void putU32(QByteArray *out, int offset, uint32_t v) { qToLittleEndian<quint32>(v, out->data() + offset); }
void putF32(QByteArray *out, int offset, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);  // the float's IEEE bits, then stored little-endian
    putU32(out, offset, bits);
}
uint32_t getU32(const QByteArray &in, int offset) { return qFromLittleEndian<quint32>(in.constData() + offset); }
int32_t getI32(const QByteArray &in, int offset) { return static_cast<int32_t>(getU32(in, offset)); }
int64_t getI64(const QByteArray &in, int offset)
{
    return static_cast<int64_t>(qFromLittleEndian<quint64>(in.constData() + offset));
}
float getF32(const QByteArray &in, int offset)
{
    const uint32_t bits = getU32(in, offset);
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
void putFloats(QByteArray *out, int offset, const QVector<float> &values, int count)
{
    for (int i = 0; i < count; ++i)
        putF32(out, offset + 4 * i, values.at(i));
}
} // namespace

QByteArray status(uint32_t value)
{
    QByteArray out(4, '\0');
    putU32(&out, 0, value);
    return out;
}

QByteArray monitor(const st_TEMSendMonitor &m)
{
    QByteArray out(MonitorSize, '\0');
    putF32(&out, 0, m.SendV);
    putF32(&out, 4, m.DeviceV);
    putF32(&out, 8, m.DeviceTemp);
    return out;
}

QByteArray waveform(const QVector<float> &send, const QVector<float> &off, const st_TEMSendMonitor &m)
{
    QByteArray out(WaveformSize, '\0');
    const int sendCount = std::min(send.size(), WaveformSamples);
    const int offCount = std::min(off.size(), WaveformSamples);
    putU32(&out, 0, static_cast<uint32_t>(sendCount));
    putU32(&out, 4, static_cast<uint32_t>(offCount));
    putFloats(&out, 8, send, sendCount);
    putFloats(&out, 8 + 4 * WaveformSamples, off, offCount);
    out.replace(8 + 8 * WaveformSamples, MonitorSize, monitor(m));
    return out;
}

QByteArray decay(const QVector<float> &values)
{
    QByteArray out(4 * values.size() + DecayTrailerSize, '\0');
    putFloats(&out, 0, values, values.size());
    return out;
}

QByteArray deviceInfo()
{
    QByteArray out(DeviceInfoSize, '\0');
    const QByteArray name("ORVEX-DEVSIM 1.0");
    out.replace(0, name.size(), name);
    return out;
}

bool readRecvParam(const QByteArray &payload, st_RecvParam *out)
{
    if (payload.size() < RecvParamSize)
        return false;
    out->SendFs = getF32(payload, 0);
    out->SendPeriod = getI32(payload, 4);
    out->ContinueMode = getI32(payload, 8);
    out->SampleMode = getI32(payload, 12);
    out->StartTime = getI64(payload, 72);
    out->RateCode = getI32(payload, 80);
    return true;
}

bool readAutoChannel(const QByteArray &payload, st_ConfigAutoTimeChannel_RXB4470 *out)
{
    if (payload.size() < AutoChannelSize)
        return false;
    out->SendFs = getF32(payload, 0);
    out->ChannelCount = getI32(payload, 4);
    return true;
}

bool readSendInfo(const QByteArray &payload, st_TEMSendInfo *out)
{
    if (payload.size() < SendInfoSize)
        return false;
    out->SendFs = getF32(payload, 0);
    out->SendPeriod = getI32(payload, 4);
    out->ContinueMode = getI32(payload, 16);
    return true;
}
} // namespace SimPayloads
