#pragma once
// Payloads as the instrument puts them on the wire: explicit little-endian, never a
// memcpy of a struct. Request readers refuse payloads shorter than their layout.

#include "DeviceRecords.h"
#include "ILibRecv_RXB4470.h"
#include "iLibSend.h"

#include <QByteArray>
#include <QVector>
#include <cstdint>

namespace SimPayloads {
constexpr int DecayTrailerSize = 8;  // bytes after the decay values

QByteArray status(uint32_t value);
QByteArray monitor(const st_TEMSendMonitor &m);
// Counts are the vectors' sizes (at most 500 each; longer vectors are cut).
QByteArray waveform(const QVector<float> &send, const QVector<float> &off, const st_TEMSendMonitor &m);
QByteArray decay(const QVector<float> &values);
QByteArray deviceInfo();

bool readRecvParam(const QByteArray &payload, st_RecvParam *out);
bool readAutoChannel(const QByteArray &payload, st_ConfigAutoTimeChannel_RXB4470 *out);
bool readSendInfo(const QByteArray &payload, st_TEMSendInfo *out);
} // namespace SimPayloads
