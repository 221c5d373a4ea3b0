#pragma once
// The simulated transmitter: takes its configuration, runs repeats of SendPeriod transmit
// periods after a start, pushes one waveform record per repeat and monitor values while a
// controller is connected.

#include "DeviceRecords.h"
#include "SimDevice.h"
#include "SimEarth.h"
#include "SimTurnOff.h"

#include <QElapsedTimer>
#include <QTimer>

class SimTransmitter : public SimDevice
{
    Q_OBJECT
public:
    // The shortest real time a repeat takes, whatever the time scale.
    static constexpr qint64 MinRepeatNs = 1000000;

    SimTransmitter(FrameTrace *trace, uint64_t seed, QObject *parent = nullptr);

    // Also picks the turn-off ramp; a turn-off the record cannot show is logged.
    void setEarth(const SimEarth &earth);
    // The ramp of the turn-off record and the turn-off it shows.
    SimTurnOff::Ramp turnOff() const { return m_turnOff; }
    // Device milliseconds between monitor pushes; 0 switches them off.
    void setMonitorInterval(int deviceMs);

    bool isConfigured() const { return m_configured; }
    bool isRunning() const { return m_running; }
    st_TEMSendInfo config() const { return m_config; }
    int repeatsDone() const { return m_repeats; }
    // Starts accepted so far: the sounding a record belongs to.
    quint32 soundings() const { return m_soundings; }
    // Length of one repeat in device milliseconds: SendPeriod / SendFs.
    double repeatLengthMs() const;
    // Real milliseconds per repeat of the current (or last) run, measured from the start
    // reply to the last repeat; 0 before the first repeat.
    double measuredRepeatMs() const;
    // A run ends by itself after this many repeats (0: only a stop or a new configuration
    // ends a continuous run).
    void setRepeatLimit(int repeats) { m_repeatLimit = repeats; }

    // The waveform record of one repeat as the device sends it (tagged with the current
    // sounding and repeat when tagging is on).
    QByteArray waveformPayload();

signals:
    // Emitted right after the waveform push of a repeat: the receivers push their decays.
    void repeatCompleted(quint32 sounding, int repeat);
    // Emitted on every accepted start command, ahead of the start reply, so that a
    // receiver with the stale-push fault can push before it.
    void startReceived();

protected:
    void handleRequest(uint16_t command, uint32_t sequence, const QByteArray &payload) override;
    void clientLost() override;

private:
    // Repeats are due at fixed times from the start (the k-th at k x the repeat length),
    // not one repeat after the previous one was handled: the delays of the event loop
    // and of the millisecond timer then never add up, and the pace holds on average.
    void scheduleNextRepeat();
    void onRepeatTimer();
    void completeRepeat();
    void onMonitorTimer();
    void stopRunning();
    st_TEMSendMonitor monitorValues();

    SimEarth m_earth;
    SimTurnOff::Ramp m_turnOff;
    st_TEMSendInfo m_config;
    bool m_configured = false;
    bool m_running = false;
    int m_repeats = 0;
    int m_repeatLimit = 0;
    quint32 m_soundings = 0;
    QElapsedTimer m_runClock;    // monotonic, from the start reply
    qint64 m_repeatNs = 0;       // real length of one repeat
    qint64 m_lastRepeatNs = 0;   // when the last repeat was completed, on m_runClock
    QTimer m_repeatTimer;
    QTimer m_monitorTimer;
    int m_monitorIntervalMs = 1500;
};
