#pragma once
#include "DataSource.h"

#include <QTcpSocket>

#include <memory>

// GPS receiver, or a serial-to-network bridge, serving NMEA on a TCP port.
class TcpClient : public DataSource
{
    Q_OBJECT
public:
    explicit TcpClient(QObject *parent = nullptr);
    ~TcpClient() override;

    // Blocks up to 2000 ms for the connection.
    bool open(const QVariantMap &settings) override;
    // Reports statusChanged(false) in every case, also when nothing was connected.
    void close() override;
    bool isOpen() const override;
    // Waits up to 1000 ms for the bytes to leave; the outcome is not reported.
    void write(const QByteArray &data) override;

    QString localAddress() const;
    quint16 localPort() const;

public slots:
    void handleSerialError(QAbstractSocket::SocketError error);
    void readSocket();

private:
    std::unique_ptr<QTcpSocket> m_socket;
    bool m_errorReported = false;  // by handleSerialError since the last open
};
