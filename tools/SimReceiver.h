#pragma once
// A simulated receiver: keeps its configuration and automatic gates and, while armed,
// pushes one decay record whenever the transmitter completes a repeat.

#include "DeviceRecords.h"
#include "SimDevice.h"
#include "SimEarth.h"
#include "SimTurnOff.h"

#include <QPair>
#include <QVector>

class SimReceiver : public SimDevice
{
    Q_OBJECT
public:
    static constexpr int DefaultChannelCount = 1250;
    static constexpr int SelfCheckValues = 100;
    static constexpr int RawValues = 1000;

    SimReceiver(int index, FrameTrace *trace, uint64_t seed, QObject *parent = nullptr);

    int index() const { return m_index; }
    void setEarth(const SimEarth &earth);

    bool isConfigured() const { return m_configured; }
    // Armed: configured and not stopped; a single-mode record disarms until the next
    // configuration.
    bool isArmed() const { return m_armed; }
    st_RecvParam config() const { return m_config; }
    // Gate edges (start, end) in microseconds, as both the device and the link derive them.
    QVector<QPair<double, double>> gates() const { return m_gates; }

    // The decay values of one record for the current configuration (noise included;
    // tagged with the last repeat heard of when tagging is on).
    QVector<float> decayValues();

public slots:
    void onTransmitterRepeat(quint32 sounding, int repeat);
    void onTransmitterStart();

protected:
    void handleRequest(uint16_t command, uint32_t sequence, const QByteArray &payload) override;
    void clientLost() override;

private:
    static QVector<QPair<double, double>> gatesFrom(double sendFs, int count);
    // The receiver's value at timeUs after the start of the turn-off.
    double signal(double timeUs) const;
    double noiseSigma(double widthUs) const;

    int m_index;
    SimEarth m_earth;
    double m_offTimeUs;  // the turn-off the transmitter's record shows
    st_RecvParam m_config;
    bool m_configured = false;
    bool m_armed = false;
    QVector<QPair<double, double>> m_gates;
    quint32 m_sounding = 0;  // the transmitter's last repeat, for tags
    int m_repeat = 0;
};
