#include "ComDevice.h"

#include "ComBuffer.h"
#include "ComLinger.h"
#include "ComStatus.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>

ComDevice::ComDevice(QObject *parent)
    : QObject(parent)
    , m_status(new ComStatus(this))
    , m_sendQueue(new ComBuffer_List(this))
    , m_recvBuffer(new ComBuffer_Array(this))
{
    attachSocket();
    m_status->setFlag(ComStatus::None);
    m_address = QStringLiteral("0");
    m_port = 0;
    m_sendQueue->clear();
    m_recvBuffer->clear();
}

void ComDevice::attachSocket()
{
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &ComDevice::onTcpConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &ComDevice::onTcpDisconed);
    connect(m_socket, &QTcpSocket::readyRead, this, &ComDevice::onTcpRecved);
    // A lost connection arrives as disconnected(); a failed attempt is left to the
    // controller's connect time-out.
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [](QAbstractSocket::SocketError) {});
}

ComDevice::~ComDevice()
{
    // The socket is our child; make sure its last signals do not reach a half-destroyed us.
    m_socket->disconnect(this);
    m_socket->abort();
}

void ComDevice::setAddress(const ComAddress &address)
{
    m_address = address.host;
    m_port = address.port;
    m_status->setFlag(ComStatus::AddressSet);
}

bool ComDevice::open()
{
    if (!m_status->testFlag(ComStatus::AddressSet))
        return m_status->testFlag(ComStatus::Connected);
    m_socket->abort();
    // Whatever is still buffered came from the old connection: a frame a handler was
    // working on when it dropped the link, or bytes that arrived after it. Read as
    // the new connection's first bytes they would answer its requests.
    m_recvBuffer->clear();
    m_socket->setProxy(QNetworkProxy::NoProxy);
    // A device serves one connection and takes a new one in place of the old: dialled
    // while the old one is still closing, it may drop that one with its last frames (a
    // stop command) unread. The new connection waits until the device has closed it.
    if (m_linger && !m_linger->isFinished() && m_linger->peerName() == m_address
        && m_linger->peerPort() == m_port) {
        m_dialPending = true;
        return true;
    }
    dial();
    return true;
}

void ComDevice::dial()
{
    m_dialPending = false;
    m_socket->connectToHost(m_address, static_cast<quint16>(m_port), QIODevice::ReadWrite,
                            QAbstractSocket::AnyIPProtocol);
}

void ComDevice::onLingerFinished()
{
    if (m_dialPending && m_status->testFlag(ComStatus::AddressSet))
        dial();
}

void ComDevice::disconnectHost()
{
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        m_socket->disconnectFromHost();
        m_status->clearFlag(ComStatus::Connected);
        return;
    }
    // What was just written (a stop command) must reach the device before the connection
    // ends, whatever the device is still sending: the linger closes this connection in
    // order while the link goes on with a fresh socket, free for the next connection.
    QTcpSocket *finished = m_socket;
    finished->disconnect(this);
    attachSocket();
    m_linger = new ComLinger(finished);
    connect(m_linger, &ComLinger::finished, this, &ComDevice::onLingerFinished);
    m_status->clearFlag(ComStatus::Connected);
    emit handleClosed();
}

void ComDevice::abortAttempt()
{
    // close() on a socket still connecting only marks it to close once connected, so the
    // attempt would complete later; abort() ends it without a disconnected() signal.
    m_dialPending = false;
    const QAbstractSocket::SocketState state = m_socket->state();
    if (state == QAbstractSocket::HostLookupState || state == QAbstractSocket::ConnectingState)
        m_socket->abort();
}

void ComDevice::close()
{
    m_status->setFlag(ComStatus::None);
    m_dialPending = false;
    // abort, not close: close() lets a connection attempt in flight complete (reported as
    // connected to whatever address is set next) and, with bytes still to write, reports
    // the disconnection only later instead of here.
    m_socket->abort();
    m_sendQueue->clear();
    m_recvBuffer->clear();
    m_address = QStringLiteral("0");
    m_port = 0;
}

bool ComDevice::send(const QByteArray &frame)
{
    if (!m_status->testFlag(ComStatus::Connected))
        return false;
    m_sendQueue->append(frame);
    return sendNext();
}

bool ComDevice::sendNext()
{
    if (!m_status->acquireFlag(ComStatus::Sending)) {
        // Not connected, or a write of this link is on the stack: the frame stays with
        // the caller, never half-queued.
        m_sendQueue->clear();
        return false;
    }
    const QByteArray frame = m_sendQueue->first();
    bool written = false;
    if (!frame.isEmpty() && m_socket->isOpen())
        written = m_socket->write(frame) == frame.size();
    m_sendQueue->takeFirst();
    m_status->clearFlag(ComStatus::Sending);
    // Handed on after the mark is released, so that a handler may send again at once.
    if (written)
        emit handleSended(frame);
    return written;
}

void ComDevice::onTcpConnected()
{
    if (!m_status->testFlag(ComStatus::AddressSet))
        return;
    m_status->setFlag(ComStatus::Connected);
    emit handleConnected();
}

void ComDevice::onTcpDisconed()
{
    m_socket->abort();
    m_status->clearFlag(ComStatus::Connected);
    emit handleClosed();
}

void ComDevice::onTcpRecved()
{
    // The socket does not signal readyRead again for bytes that arrive while a handler
    // runs a nested event loop (a modal dialog), so look again before returning.
    QPointer<ComDevice> self(this);
    for (;;) {
        const QByteArray bytes = m_socket->readAll();
        if (bytes.isEmpty())
            return;
        receiveBytes(bytes);
        if (!self || m_status->testFlag(ComStatus::Receiving))
            return;
    }
}

void ComDevice::readWaiting()
{
    QPointer<ComDevice> self(this);
    const auto readable = [this, &self] {
        return self && m_status->testFlag(ComStatus::Connected) && !m_status->testFlag(ComStatus::Receiving)
            && m_socket->state() == QAbstractSocket::ConnectedState;
    };
    // Bytes the socket took in already, whose readyRead is still to come.
    if (readable() && m_socket->bytesAvailable() > 0)
        onTcpRecved();
    // Polls the system without waiting; what it reads comes through readyRead into
    // onTcpRecved. With nothing waiting it reports a time-out, which the error handler
    // ignores.
    if (readable())
        m_socket->waitForReadyRead(0);
}

void ComDevice::receiveBytes(const QByteArray &bytes)
{
    m_recvBuffer->append(bytes);
    receiveStep();
}

void ComDevice::receiveStep()
{
    // A nested call (a handler running an event loop) only appended its bytes: the loop
    // already running below it looks at the buffer's current length on every pass.
    if (!m_status->acquireFlag(ComStatus::Receiving))
        return;
    QPointer<ComDevice> self(this);
    const quint64 generation = m_recvBuffer->generation();
    while (!m_recvBuffer->isEmpty()) {
        uint32_t consumed = 0;
        emit handleReceived(m_recvBuffer->data(), m_recvBuffer->size(), &consumed);
        // The handler may have closed the link or destroyed it; the bytes it looked at
        // are gone then and must not be cut from whatever is buffered now.
        if (!self)
            return;
        if (m_recvBuffer->generation() != generation || !m_status->testFlag(ComStatus::Receiving))
            return;
        if (consumed == 0)
            break;
        m_recvBuffer->takeFront(static_cast<int>(consumed));
    }
    m_status->clearFlag(ComStatus::Receiving);
}
