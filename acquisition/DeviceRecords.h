#pragma once
// Value records exchanged with the instrument and passed between components.
// Payload records (st_RecvParam, st_ConfigAutoTimeChannel_RXB4470, st_TEMSendInfo,
// st_TEMSendMonitor, st_DeviceInfo) mirror the device's little-endian wire layout byte
// for byte; the links serialise them explicitly, never by memcpy of the struct.

#include <QMetaType>
#include <QVector>
#include <array>
#include <cstdint>

// Payload of receiver command 1 (88 bytes on the wire).
struct st_RecvParam {
    float SendFs = 0.0f;        // transmit frequency, Hz
    int32_t SendPeriod = 0;     // stacking count
    int32_t ContinueMode = 0;   // 0 Single, 1 Continue
    int32_t SampleMode = 0;     // 0 TEM, 1 SelfCheck, other: raw sampling by RateCode
    int64_t StartTime = 0;      // ms since the epoch, set when the command is sent
    int32_t RateCode = 0;       // sample-rate code, 0 from the controller
};

// Payload of receiver command 1001 (8 bytes on the wire).
struct st_ConfigAutoTimeChannel_RXB4470 {
    float SendFs = 0.0f;        // transmit frequency, Hz
    int32_t ChannelCount = 0;   // gate times asked for (1250 from the controller)
};

// One decoded receiver record. The three vectors always have the same length.
struct st_RecvData_RXB4470 {
    int32_t Type = 0;           // TEM: gates-built flag; otherwise 2
    double SendFs = 0.0;        // Hz
    double RecvFs = 0.0;        // Hz
    QVector<double> TimePos;    // gate centres, microseconds (TEM)
    QVector<double> TimeLen;    // gate widths, microseconds (TEM)
    QVector<double> RecvData;   // volts
    int64_t StartTime = 0;      // ms since the epoch when decoded
};

// Payload of transmitter command 1 (24 bytes on the wire).
struct st_TEMSendInfo {
    float SendFs = 0.0f;        // transmit frequency, Hz
    int32_t SendPeriod = 0;     // stacking count
    int32_t ContinueMode = 0;   // 0 Single, 1 Continue
};

// Transmitter monitor values (16 bytes on the wire, the last 4 not read).
struct st_TEMSendMonitor {
    float SendV = 0.0f;
    float DeviceV = 0.0f;
    float DeviceTemp = 0.0f;    // degrees Celsius
};

// Transmitter device information: 24 bytes carried whole, not interpreted.
struct st_DeviceInfo {
    std::array<uint8_t, 24> Bytes{};
};

// One transmitter waveform record.
struct st_TEMSendData {
    double SendFs = 200.0;          // Hz, from the link's last configuration
    double SampleSendFs = 2000000.0;
    QVector<double> SendData;       // current waveform, A, at most 500 samples
    double SampleOffFs = 2000000.0;
    QVector<double> OffData;        // turn-off waveform, at most 500 samples
};

Q_DECLARE_METATYPE(st_RecvData_RXB4470)
Q_DECLARE_METATYPE(st_TEMSendData)
Q_DECLARE_METATYPE(st_TEMSendMonitor)
Q_DECLARE_METATYPE(st_DeviceInfo)
