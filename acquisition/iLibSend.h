#pragma once
// Link to the transmitter: its commands, its replies as signals, and its waveform and
// monitor pushes decoded into st_TEMSendData and st_TEMSendMonitor.

#include "Communication.h"
#include "DeviceRecords.h"

class iLibSend : public Communication
{
    Q_OBJECT
public:
    enum Command : uint16_t {
        CmdDeviceInfo = 0,
        CmdConfig = 1,
        CmdStart = 2,
        CmdStop = 5,
        PushWaveform = 6,
        PushMonitor = 240,
    };
    static constexpr int SendInfoSize = 24;
    static constexpr int MonitorSize = 16;
    static constexpr int DeviceInfoSize = 24;
    static constexpr int WaveformSamples = 500;
    static constexpr int WaveformSize = 4024;
    static constexpr double DefaultSendFs = 200.0;

    explicit iLibSend(QObject *parent = nullptr);

    // Wire payload of command 1, byte for byte.
    static QByteArray sendInfoPayload(const st_TEMSendInfo &info);
    // The monitor values from 16 bytes; the caller guarantees they are there.
    static st_TEMSendMonitor readMonitor(const char *bytes);

    double sendFs() const { return m_sendFs; }

signals:
    void TEM_Configed(unsigned status);
    void TEM_Strated(bool ok);
    void TEM_Stoped();
    void TEM_NewSendData(st_TEMSendData data);
    // A waveform push came in but could not be read into a record: the transmitter's
    // record of that repeat is lost, and the controller must know so its pairing stays in
    // step.
    void TEM_SendDataDropped();
    void TEM_SendMonitor(st_TEMSendMonitor monitor);
    void TEM_SendDeviceInfo(st_DeviceInfo info);

public slots:
    void TEM_Config(st_TEMSendInfo *info);
    void TEM_Strat();
    // True when the stop was written to the transmitter.
    bool TEM_Stop();
    void GetDeviceInfo();

protected slots:
    void onResponse(unsigned command, bool ok, const QByteArray &data) override;

protected:
    void onPushDamaged(unsigned command) override;

private:
    void decodeWaveform(const QByteArray &payload);

    double m_sendFs = DefaultSendFs;
};
