/*
 * Wraps the transmitter's commands on top of Communication: the slots send requests, and
 * onResponse turns each reply or push into a signal. Waveform pushes are decoded into an
 * st_TEMSendData record followed by its monitor values. TEM_Config stores the configured rate so
 * that later waveform records carry it. A damaged or short waveform push emits
 * TEM_SendDataDropped, so the pairing downstream stays in step.
 */
#include "iLibSend.h"

#include "LinkPayload.h"

#include <QDebug>

using namespace LinkPayload;

namespace {
// Byte offsets inside a waveform push: two int32 counts, then 500 send floats from 8, 500 off
// floats from 2008, and monitor values from 4008. With the 16 monitor bytes this reaches
// WaveformSize 4024.
constexpr int SendDataOffset = 8;
constexpr int OffDataOffset = 2008;
constexpr int MonitorOffset = 4008;
constexpr double WaveformSampleFs = 2000000.0;
} // namespace

iLibSend::iLibSend(QObject *parent)
    : Communication(parent)
{
    // Registration lets these record types travel through queued signal connections across
    // threads.
    qRegisterMetaType<st_TEMSendData>("st_TEMSendData");
    qRegisterMetaType<st_TEMSendMonitor>("st_TEMSendMonitor");
    qRegisterMetaType<st_DeviceInfo>("st_DeviceInfo");
}

QByteArray iLibSend::sendInfoPayload(const st_TEMSendInfo &info)
{
    // Bytes not written below stay zero, including 10..15 and 20..23.
    QByteArray out(SendInfoSize, '\0');
    writeFloat(&out, 0, info.SendFs);
    writeInt32(&out, 4, info.SendPeriod);
    // Fixed bytes 8..15 the transmitter expects: 01 01 00 00 00 00 00 00.
    out[8] = 1;
    out[9] = 1;
    writeInt32(&out, 16, info.ContinueMode);
    return out;
}

st_TEMSendMonitor iLibSend::readMonitor(const char *bytes)
{
    st_TEMSendMonitor m;
    m.SendV = readFloat(bytes);
    m.DeviceV = readFloat(bytes + 4);
    m.DeviceTemp = readFloat(bytes + 8);
    return m;
}

void iLibSend::TEM_Config(st_TEMSendInfo *info)
{
    if (!info) {
        qWarning() << "iLibSend" << "TEM_Config" << "no parameters given";
        return;
    }
    // Stored before the request goes out, so every later waveform record is stamped with this rate
    // whatever the transmitter replies.
    m_sendFs = info->SendFs;
    sendRequest(CmdConfig, sendInfoPayload(*info));
}

void iLibSend::TEM_Strat()
{
    sendRequest(CmdStart);
}

bool iLibSend::TEM_Stop()
{
    return sendRequest(CmdStop);
}

void iLibSend::GetDeviceInfo()
{
    sendRequest(CmdDeviceInfo);
}

void iLibSend::onResponse(unsigned command, bool ok, const QByteArray &data)
{
    if (!ok) {
        // The caller keeps waiting; the operator's stop is the way out.
        qWarning() << "iLibSend" << "onResponse" << "no reply to command" << command << "after every re-send";
        return;
    }
    switch (command) {
    case CmdDeviceInfo:
        if (data.size() == DeviceInfoSize) {
            st_DeviceInfo info;
            for (int i = 0; i < DeviceInfoSize; ++i)
                info.Bytes[i] = static_cast<uint8_t>(data.at(i));
            emit TEM_SendDeviceInfo(info);
        } else {
            qWarning() << "iLibSend" << "onResponse" << "device information of" << data.size() << "bytes ignored";
        }
        break;
    case CmdConfig:
        emit TEM_Configed(replyStatus(data));
        break;
    case CmdStart:
        // A start reply counts as success only when its first byte is non-zero; an empty reply is
        // a failure.
        emit TEM_Strated(!data.isEmpty() && data.at(0) != 0);
        break;
    case CmdStop:
        emit TEM_Stoped();
        break;
    case PushWaveform:
        decodeWaveform(data);
        break;
    case PushMonitor:
        if (data.size() >= MonitorSize)
            emit TEM_SendMonitor(readMonitor(data.constData()));
        else
            qWarning() << "iLibSend" << "onResponse" << "monitor push of" << data.size() << "bytes ignored";
        break;
    default:
        break;
    }
}

void iLibSend::onPushDamaged(unsigned command)
{
    // Only a lost waveform matters to the pairing; other damaged pushes are ignored here.
    if (command != PushWaveform)
        return;
    qWarning() << "iLibSend" << "onPushDamaged" << "waveform push with a damaged payload dropped";
    emit TEM_SendDataDropped();
}

void iLibSend::decodeWaveform(const QByteArray &payload)
{
    // The layout is fixed; a shorter push (an empty one included) is not a waveform we can
    // read, and taking part of it would store a transmitter record with invented samples or
    // monitor values.
    if (payload.size() < WaveformSize) {
        qWarning() << "iLibSend" << "decodeWaveform" << "waveform push of" << payload.size()
                   << "bytes ignored, expected" << WaveformSize;
        emit TEM_SendDataDropped();
        return;
    }
    const char *bytes = payload.constData();
    int32_t sendCount = readInt32(bytes);
    int32_t offCount = readInt32(bytes + 4);
    // A count beyond the 500 slots (a negative one included) reads both waveforms in full.
    if (static_cast<uint32_t>(sendCount) > WaveformSamples || static_cast<uint32_t>(offCount) > WaveformSamples) {
        sendCount = WaveformSamples;
        offCount = WaveformSamples;
    }

    st_TEMSendData rec;
    rec.SendFs = m_sendFs;
    rec.SampleSendFs = WaveformSampleFs;
    rec.SampleOffFs = WaveformSampleFs;
    rec.SendData.resize(sendCount);
    for (int i = 0; i < sendCount; ++i)
        rec.SendData[i] = readFloat(bytes + SendDataOffset + 4 * i);
    rec.OffData.resize(offCount);
    for (int i = 0; i < offCount; ++i)
        rec.OffData[i] = readFloat(bytes + OffDataOffset + 4 * i);

    // The record is emitted before its monitor values, both taken from the same push.
    emit TEM_NewSendData(rec);
    emit TEM_SendMonitor(readMonitor(bytes + MonitorOffset));
}
