/*
 * Connects to a TCP server as a DataSource. open reads "ip" and "port", connects without any proxy
 * and blocks for the connection; statusChanged follows the socket's connected and disconnected
 * signals. readSocket forwards received bytes by newByte, and handleSerialError reports socket
 * errors by newInfo. m_errorReported tells open whether the error slot already logged a failure.
 */
#include "TcpClient.h"

#include <QHostAddress>
#include <QMetaEnum>
#include <QNetworkProxy>
#include <QtDebug>

namespace {
constexpr int kConnectWaitMs = 2000;
constexpr int kWriteWaitMs = 1000;
} // namespace

TcpClient::TcpClient(QObject *parent)
    : DataSource(parent)
    , m_socket(new QTcpSocket)
{
    connect(m_socket.get(), &QTcpSocket::readyRead, this, &TcpClient::readSocket);
    // statusChanged(true) comes from this signal, not from open itself.
    connect(m_socket.get(), &QTcpSocket::connected, this, [this] { emit statusChanged(true); });
    connect(m_socket.get(), &QTcpSocket::disconnected, this, [this] {
        // Abort drops whatever the socket still buffers and returns it to the unconnected state
        // before the change is reported.
        m_socket->abort();
        emit statusChanged(false);
    });
    connect(m_socket.get(), &QAbstractSocket::errorOccurred, this, &TcpClient::handleSerialError);
}

TcpClient::~TcpClient()
{
    qDebug() << "TcpClient" << "~TcpClient";
    // Cut first, so the disconnected handler cannot run on an object being destroyed.
    m_socket->disconnect(this);
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->disconnectFromHost();
}

bool TcpClient::open(const QVariantMap &settings)
{
    close();
    // close only disconnects an established connection; abort also ends a lookup or attempt still
    // pending from an earlier open.
    m_socket->abort();
    m_errorReported = false;
    m_socket->setProxy(QNetworkProxy::NoProxy);
    const QString ip = settings.value(QStringLiteral("ip")).toString();
    const quint16 port = static_cast<quint16>(settings.value(QStringLiteral("port")).toInt());
    m_socket->connectToHost(ip, port, QIODevice::ReadWrite, QAbstractSocket::AnyIPProtocol);
    if (m_socket->waitForConnected(kConnectWaitMs))
        return true;
    // A time-out raises no error signal of its own.
    if (!m_errorReported)
        qWarning() << "TcpClient" << "open" << ip << port << m_socket->errorString();
    // Left pending, the attempt could still succeed later behind the caller's back.
    m_socket->abort();
    return false;
}

void TcpClient::close()
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->disconnectFromHost();
    emit statusChanged(false);
}

bool TcpClient::isOpen() const
{
    return m_socket->state() == QAbstractSocket::ConnectedState;
}

void TcpClient::write(const QByteArray &data)
{
    if (!isOpen())
        return;
    m_socket->write(data);
    m_socket->waitForBytesWritten(kWriteWaitMs);
}

QString TcpClient::localAddress() const
{
    return m_socket->localAddress().toString();
}

quint16 TcpClient::localPort() const
{
    return m_socket->localPort();
}

void TcpClient::handleSerialError(QAbstractSocket::SocketError error)
{
    const QString text = QStringLiteral("TcpClient ")
        + QLatin1String(QMetaEnum::fromType<QAbstractSocket::SocketError>().valueToKey(error));
    // Lets open know this failure is already logged, so it is not logged a second time.
    m_errorReported = true;
    qWarning() << "TcpClient" << "handleSerialError" << text;
    emit newInfo(text);
}

void TcpClient::readSocket()
{
    const QByteArray data = m_socket->readAll();
    if (!data.isEmpty())
        emit newByte(data);
}
