/*
 * Builds the byte payloads the simulated devices send and reads the requests they receive, field
 * by field at fixed little-endian offsets. Each builder starts from a zero-filled array of the
 * layout's full size, so any byte it does not write stays zero. The readers check the length first
 * and fill only the fields the simulator uses.
 */
#include "SimPayloads.h"

#include "LinkPayload.h"

#include <QtEndian>
#include <algorithm>

namespace SimPayloads {
namespace {
using LinkPayload::readFloat;
using LinkPayload::readInt32;
using LinkPayload::writeFloat;
using LinkPayload::writeInt32;

constexpr int RecvParamSize = ILibRecv_RXB4470::RecvParamSize;
constexpr int AutoChannelSize = ILibRecv_RXB4470::AutoChannelSize;
constexpr int SendInfoSize = iLibSend::SendInfoSize;
constexpr int MonitorSize = iLibSend::MonitorSize;
constexpr int WaveformSamples = iLibSend::WaveformSamples;

// Writes `count` floats four bytes apart from `offset`; `values` must hold at least `count`
// entries.
void putFloats(QByteArray *out, int offset, const QVector<float> &values, int count)
{
    for (int i = 0; i < count; ++i)
        writeFloat(out, offset + 4 * i, values.at(i));
}
} // namespace

QByteArray status(uint32_t value)
{
    // The status value's bits are written as a 32-bit integer.
    QByteArray out(4, '\0');
    writeInt32(&out, 0, static_cast<int32_t>(value));
    return out;
}

QByteArray monitor(const st_TEMSendMonitor &m)
{
    QByteArray out(MonitorSize, '\0');
    writeFloat(&out, 0, m.SendV);
    writeFloat(&out, 4, m.DeviceV);
    writeFloat(&out, 8, m.DeviceTemp);
    return out;
}

// With 500 samples per record the layout is: send count at 0, turn-off count at 4, send floats
// from 8, turn-off floats from 2008, and the monitor from 4008. Samples past each count stay zero.
QByteArray waveform(const QVector<float> &send, const QVector<float> &off, const st_TEMSendMonitor &m)
{
    QByteArray out(iLibSend::WaveformSize, '\0');
    const int sendCount = std::min(send.size(), WaveformSamples);
    const int offCount = std::min(off.size(), WaveformSamples);
    writeInt32(&out, 0, sendCount);
    writeInt32(&out, 4, offCount);
    putFloats(&out, 8, send, sendCount);
    putFloats(&out, 8 + 4 * WaveformSamples, off, offCount);
    out.replace(8 + 8 * WaveformSamples, MonitorSize, monitor(m));
    return out;
}

QByteArray decay(const QVector<float> &values)
{
    // Example: 3 values give 12 bytes of floats followed by 8 zero trailer bytes, 20 in all.
    QByteArray out(4 * values.size() + DecayTrailerSize, '\0');
    putFloats(&out, 0, values, values.size());
    return out;
}

QByteArray deviceInfo()
{
    QByteArray out(iLibSend::DeviceInfoSize, '\0');
    const QByteArray name("ORVEX-DEVSIM 1.0");
    // The name sits at the start of the array and is followed by zero bytes.
    out.replace(0, name.size(), name);
    return out;
}

bool readRecvParam(const QByteArray &payload, st_RecvParam *out)
{
    if (payload.size() < RecvParamSize)
        return false;
    // Bytes 16 to 71 are not read; the start time is a little-endian 64-bit value at 72.
    out->SendFs = readFloat(payload.constData() + 0);
    out->SendPeriod = readInt32(payload.constData() + 4);
    out->ContinueMode = readInt32(payload.constData() + 8);
    out->SampleMode = readInt32(payload.constData() + 12);
    out->StartTime = qFromLittleEndian<qint64>(payload.constData() + 72);
    out->RateCode = readInt32(payload.constData() + 80);
    return true;
}

bool readAutoChannel(const QByteArray &payload, st_ConfigAutoTimeChannel_RXB4470 *out)
{
    if (payload.size() < AutoChannelSize)
        return false;
    out->SendFs = readFloat(payload.constData() + 0);
    out->ChannelCount = readInt32(payload.constData() + 4);
    return true;
}

bool readSendInfo(const QByteArray &payload, st_TEMSendInfo *out)
{
    if (payload.size() < SendInfoSize)
        return false;
    out->SendFs = readFloat(payload.constData() + 0);
    out->SendPeriod = readInt32(payload.constData() + 4);
    // Bytes 8 to 15 are skipped.
    out->ContinueMode = readInt32(payload.constData() + 16);
    return true;
}
} // namespace SimPayloads
