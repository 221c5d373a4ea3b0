#pragma once
// The simulated transmitter: takes its configuration, runs repeats of SendPeriod transmit
// periods after a start, pushes one waveform record per repeat and monitor values while a
// controller is connected.

#include "DeviceRecords.h"
#include "SimDevice.h"
#include "SimEarth.h"

#include <QTimer>

class SimTransmitter : public SimDevice
{
    Q_OBJECT
public:
    SimTransmitter(FrameTrace *trace, uint64_t seed, QObject *parent = nullptr);

    void setEarth(const SimEarth &earth) { m_earth = earth; }
    // Device milliseconds between monitor pushes; 0 switches them off.
    void setMonitorInterval(int deviceMs);

    bool isConfigured() const { return m_configured; }
    bool isRunning() const { return m_running; }
    st_TEMSendInfo config() const { return m_config; }
    int repeatsDone() const { return m_repeats; }
    // Length of one repeat in device milliseconds: SendPeriod / SendFs.
    double repeatLengthMs() const;

    // The waveform record of one repeat as the device sends it.
    QByteArray waveformPayload();

signals:
    // Emitted right after the waveform push of a repeat: the receivers push their decays.
    void repeatCompleted();
    // Emitted on every accepted start command, ahead of the start reply, so that a
    // receiver with the stale-push fault can push before it.
    void startReceived();

protected:
    void handleRequest(uint16_t command, uint32_t sequence, const QByteArray &payload) override;
    void clientLost() override;

private:
    void onRepeatTimer();
    void onMonitorTimer();
    void stopRunning();
    st_TEMSendMonitor monitorValues();

    SimEarth m_earth;
    st_TEMSendInfo m_config;
    bool m_configured = false;
    bool m_running = false;
    int m_repeats = 0;
    QTimer m_repeatTimer;
    QTimer m_monitorTimer;
    int m_monitorIntervalMs = 1500;
};
