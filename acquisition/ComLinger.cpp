#include "ComLinger.h"

#include <QCoreApplication>
#include <QDebug>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {
// The linger outlives the link that handed the socket over (a window closing right after
// its Disconnect), for as long as the application runs.
QObject *lingerParent()
{
    QCoreApplication *app = QCoreApplication::instance();
    return app && app->thread() == QThread::currentThread() ? app : nullptr;
}

// Qt has no half-close: the end of stream goes out through the system's own call.
bool endSending(qintptr descriptor)
{
#ifdef Q_OS_WIN
    return ::shutdown(SOCKET(descriptor), SD_SEND) == 0;
#else
    return ::shutdown(int(descriptor), SHUT_WR) == 0;
#endif
}
} // namespace

ComLinger::ComLinger(QTcpSocket *socket, int graceMs)
    : QObject(lingerParent())
    , m_socket(socket)
    , m_peerName(socket->peerName())
    , m_peerPort(socket->peerPort())
{
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, [this] { m_socket->readAll(); });
    connect(m_socket, &QTcpSocket::disconnected, this, &ComLinger::finish);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
        if (m_socket->bytesToWrite() == 0)
            shutdownSending();
    });
    m_grace.setSingleShot(true);
    connect(&m_grace, &QTimer::timeout, this, [this] {
        qDebug() << "ComLinger" << "finish" << m_socket->peerAddress().toString()
                 << "the device did not close its side in time; closed here";
        finish();
    });
    m_grace.start(graceMs);

    m_socket->readAll();
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        finish();
        return;
    }
    m_socket->flush();
    if (m_socket->bytesToWrite() == 0)
        shutdownSending();
}

ComLinger::~ComLinger()
{
    // The socket, our child, must not reach a half-destroyed us with its last signals.
    m_socket->disconnect(this);
    m_socket->abort();
}

void ComLinger::shutdownSending()
{
    if (m_sendingShut || m_done)
        return;
    m_sendingShut = true;
    if (endSending(m_socket->socketDescriptor()))
        return;
    qWarning() << "ComLinger" << "shutdownSending" << m_socket->peerAddress().toString()
               << "could not end the stream after the last bytes; the connection is closed instead";
    m_socket->disconnectFromHost();
}

void ComLinger::finish()
{
    if (m_done)
        return;
    m_done = true;
    m_grace.stop();
    m_socket->disconnect(this);
    m_socket->abort();
    emit finished();
    deleteLater();
}
