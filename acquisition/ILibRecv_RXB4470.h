#pragma once
// Link to one receiver: its commands, its replies as signals, its decay pushes decoded into
// st_RecvData_RXB4470, and the automatic gates the decoding of TEM data needs.

#include "Communication.h"
#include "DeviceRecords.h"

#include <QPair>
#include <QVector>

class ILibRecv_RXB4470 : public Communication
{
    Q_OBJECT
public:
    enum Command : uint16_t {
        CmdConfig = 1,
        CmdStop = 2,
        PushData = 3,
        CmdConfigTimeChannel = 1000,
        CmdAutoChannel = 1001,
        CmdTimeSync = 2000,
    };
    static constexpr int RecvParamSize = 88;
    static constexpr int AutoChannelSize = 8;
    static constexpr double RecvFsTem = 625000.0;
    // Values nearer zero than this are moved out to it, keeping their sign.
    static constexpr double MinMagnitude = 1e-9;

    explicit ILibRecv_RXB4470(QObject *parent = nullptr);

    // Wire payloads of commands 1 and 1001, byte for byte.
    static QByteArray recvParamPayload(const st_RecvParam &param);
    static QByteArray autoChannelPayload(const st_ConfigAutoTimeChannel_RXB4470 &param);

    // Replaces the gate list by the automatic gates for these rates and count.
    void buildAutoGates(float sendFs, float recvFs, int channelCount);

    st_RecvParam recvParam() const { return m_param; }
    st_ConfigAutoTimeChannel_RXB4470 autoChannelParam() const { return m_autoChannel; }
    int gateCount() const { return m_gateCount; }
    int gatesBuilt() const { return m_gatesBuilt; }
    QVector<QPair<double, double>> gates() const { return m_gates; }

signals:
    void onRecvConfiged(bool ok);
    void onRecvStop();
    void onRecvData(st_RecvData_RXB4470 data);
    // A decay push came in but could not be read into a record: the receiver's record of
    // that repeat is lost, and the controller must know so its pairing stays in step.
    void onRecvDataDropped();
    void onRecvConfigTimeChannel(bool ok);
    void onRecvAutoChannel(bool ok);
    void onRecvTimeSync(bool ok);

public slots:
    void RecvConfig(st_RecvParam *param);
    // True when the stop was written to the receiver.
    bool RecvStop();
    void RecvTimeSync(double time);
    void RecvConfig_AutoChannel(st_ConfigAutoTimeChannel_RXB4470 *param);

protected slots:
    void onResponse(unsigned command, bool ok, const QByteArray &data) override;

protected:
    void onPushDamaged(unsigned command) override;

private:
    void handleAutoChannelReply(uint32_t status);
    void clearGates();
    void decodeData(const QByteArray &payload);

    st_RecvParam m_param;
    int m_gateCount = 0;
    int m_gatesBuilt = 0;
    QVector<QPair<double, double>> m_gates;
    st_ConfigAutoTimeChannel_RXB4470 m_autoChannel;
};
