/*
 * Runs the network side of a simulated device. The server keeps one controller at a time; its
 * bytes collect in m_inbox, parseFrame cuts them into frames, and request frames pass through
 * dispatch, which applies the fault switches before calling the subclass's handleRequest. Replies
 * and pushes go through writeFrame, which traces them, optionally adds garbage and queues the
 * bytes as pieces that writeNextPiece sends on a single-shot timer. m_connection is bumped on
 * every accept and drop, and every deferred lambda compares it, so work queued for an earlier
 * client is discarded.
 */
#include "SimDevice.h"

#include "DeviceFrame.h"
#include "SimPayloads.h"

#include <QTcpSocket>
#include <QtGlobal>
#include <cmath>

SimDevice::SimDevice(const QString &name, FrameTrace *trace, uint64_t seed, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_trace(trace)
    , m_rng(seed)
{
    // Single-shot: writeNextPiece restarts it itself while pieces remain.
    m_pieceTimer.setSingleShot(true);
    connect(&m_pieceTimer, &QTimer::timeout, this, &SimDevice::writeNextPiece);
    connect(&m_server, &QTcpServer::newConnection, this, &SimDevice::onNewConnection);
}

SimDevice::~SimDevice()
{
    close();
}

bool SimDevice::listen(const QHostAddress &address, uint16_t port)
{
    if (m_server.listen(address, port))
        return true;
    qWarning() << "SimDevice" << "listen" << m_name << address.toString() << port << m_server.errorString();
    return false;
}

void SimDevice::close()
{
    m_server.close();
    dropClient();
}

void SimDevice::setFrozen(bool frozen)
{
    if (frozen == m_frozen)
        return;
    m_frozen = frozen;
    if (frozen) {
        // Queued pieces stay; only their timer stops, and thawing restarts it.
        m_pieceTimer.stop();
        return;
    }
    // On thawing, first drop a client that closed while frozen, since onDisconnected ignored it
    // then. Next take the waiting connections and drop the newest too if it has already closed.
    // Only then read the bytes that arrived meanwhile.
    if (!m_client.isNull() && m_client->state() != QAbstractSocket::ConnectedState)
        dropClient();
    onNewConnection();
    if (!m_client.isNull() && m_client->state() != QAbstractSocket::ConnectedState)
        dropClient();
    readClient();
    if (!m_pieces.isEmpty())
        m_pieceTimer.start(0);
}

void SimDevice::onNewConnection()
{
    // Frozen, connections wait in the server as they would in the system's queue.
    if (m_frozen)
        return;
    // Each connection taken replaces the one before it, so after the loop only the newest stays.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        // The instrument serves one controller: a new connection replaces the old one.
        dropClient();
        m_client = socket;
        ++m_connection;
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, &SimDevice::onReadyRead);
        connect(socket, &QTcpSocket::disconnected, this, &SimDevice::onDisconnected);
        if (m_faults.dropAfterMs >= 0) {
            // The drop timer is tied to this connection's number, so it does nothing once the
            // client was replaced or dropped. If the device is frozen when it fires, it never
            // drops this connection.
            const uint64_t connection = m_connection;
            QTimer::singleShot(m_faults.dropAfterMs, this, [this, connection] {
                if (connection == m_connection && !m_frozen)
                    dropClient();
            });
        }
        emit clientConnected();
    }
}

void SimDevice::onDisconnected()
{
    // Frozen, the device notices only once thawed.
    if (sender() == m_client.data() && !m_frozen)
        dropClient();
}

void SimDevice::dropClient()
{
    if (m_client.isNull())
        return;
    QTcpSocket *socket = m_client.data();
    // The client is cleared and the number bumped first, so clientLost and anything it triggers
    // find no client, and writeFrame discards their frames.
    m_client.clear();
    ++m_connection;
    m_inbox.clear();
    m_pieces.clear();
    m_pieceTimer.stop();
    // Detached before the abort, so the disconnected signal it raises does not come back into
    // onDisconnected.
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    clientLost();
    emit clientDisconnected();
}

void SimDevice::onReadyRead()
{
    QTcpSocket *socket = qobject_cast<QTcpSocket *>(sender());
    if (!socket || socket != m_client.data())
        return;
    readClient();
}

void SimDevice::readClient()
{
    // Frozen, the bytes wait unread.
    if (m_client.isNull() || m_frozen)
        return;
    m_inbox.append(m_client->readAll());
    const uint64_t connection = m_connection;
    // Stops once a dispatched request has dropped or replaced the client, since the remaining
    // inbox belongs to no connection.
    while (!m_inbox.isEmpty() && connection == m_connection) {
        QByteArray frame;
        uint32_t consumed = 0;
        const bool ok = parseFrame(&m_inbox, &frame, &consumed);
        // The bytes parseFrame reports as consumed are removed whether or not a frame came out of
        // them.
        m_inbox.remove(0, static_cast<int>(consumed));
        if (ok) {
            m_trace->record(m_name, FrameTraceEntry::Received, frame);
            // Replies from the controller mean nothing to a device.
            if (frameKind(frame) == DeviceFrame::KindRequest)
                dispatch(frameCommand(frame), frameSequence(frame), framePayload(frame));
        }
        // Nothing consumed means no frame can be cut yet; the rest waits for the next readyRead.
        if (consumed == 0)
            break;
    }
}

void SimDevice::dispatch(uint16_t command, uint32_t sequence, const QByteArray &payload)
{
    // Silent commands come before failing and delayed ones: they get no reply at all.
    if (m_faults.silentCommands.contains(command))
        return;
    auto act = [this, command, sequence, payload] {
        // The failing check runs when the action runs, so a failing command that is also delayed
        // is answered with status 0 late.
        if (m_faults.failingCommands.contains(command))
            reply(command, sequence, SimPayloads::status(0));
        else
            handleRequest(command, sequence, payload);
    };
    const bool delayed = m_faults.replyDelayMs > 0
        && (m_faults.delayedCommands.isEmpty() || m_faults.delayedCommands.contains(command));
    if (!delayed) {
        act();
        return;
    }
    // A delayed action is abandoned if the client changed or the device is frozen when the timer
    // fires.
    const uint64_t connection = m_connection;
    // Never early: a coarse timer may fire 5 % before its time, and a reply delayed by so
    // much is then answered sooner than the fault says.
    QTimer::singleShot(m_faults.replyDelayMs, Qt::PreciseTimer, this, [this, connection, act] {
        if (connection == m_connection && !m_frozen)
            act();
    });
}

void SimDevice::reply(uint16_t command, uint32_t sequence, const QByteArray &payload)
{
    writeFrame(buildFrameWithSequence(command, payload, DeviceFrame::KindReply, sequence));
}

bool SimDevice::takeUnreadablePush()
{
    if (m_faults.unreadablePushes <= 0)
        return false;
    --m_faults.unreadablePushes;
    return true;
}

void SimDevice::push(uint16_t command, const QByteArray &payload)
{
    // The push sequence advances even when writeFrame discards the frame for want of a client.
    writeFrame(buildFrameWithSequence(command, payload, DeviceFrame::KindRequest, m_pushSequence++));
}

void SimDevice::pushLater(int ms, uint16_t command, const QByteArray &payload)
{
    const uint64_t connection = m_connection;
    QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, connection, command, payload] {
        // Only the connection is checked here; writeFrame itself discards the frame while the
        // device is frozen.
        if (connection == m_connection)
            push(command, payload);
    });
}

void SimDevice::writeFrame(const QByteArray &frame)
{
    // With no controller connected there is no one to tell: the frame is lost, as on the
    // instrument. Frozen, nothing leaves.
    if (m_client.isNull() || m_frozen)
        return;
    // The trace gets the frame without the garbage in front of it.
    m_trace->record(m_name, FrameTraceEntry::Sent, frame);
    QByteArray bytes;
    if (m_faults.garbageBetweenFrames) {
        const int count = 1 + static_cast<int>(m_rng() % 16);
        for (int i = 0; i < count; ++i) {
            char c = static_cast<char>(m_rng() & 0xFF);
            // 0xAA is replaced by 0x55, so the garbage never contains the magic byte.
            bytes.append(static_cast<uint8_t>(c) == 0xAA ? '\x55' : c);
        }
    }
    bytes.append(frame);
    switch (m_faults.pieces) {
    case DeviceFaults::Pieces::Whole:
        m_pieces.append(bytes);
        break;
    case DeviceFaults::Pieces::ByteByByte:
        for (char c : bytes)
            m_pieces.append(QByteArray(1, c));
        break;
    case DeviceFaults::Pieces::SplitAfterMagic: {
        // The length of the garbage; the first piece is the garbage plus the frame's first byte,
        // the magic.
        const int magic = bytes.size() - frame.size();
        m_pieces.append(bytes.left(magic + 1));
        m_pieces.append(bytes.mid(magic + 1));
        break;
    }
    }
    // A whole frame with nothing else queued and no timer running is written at once; otherwise
    // the timer is started, or is already running and reaches the new pieces in order.
    if (m_faults.pieces == DeviceFaults::Pieces::Whole && m_pieces.size() == 1 && !m_pieceTimer.isActive())
        writeNextPiece();
    else if (!m_pieceTimer.isActive())
        m_pieceTimer.start(0);
}

void SimDevice::writeNextPiece()
{
    if (m_client.isNull()) {
        // With no client, the remaining pieces are thrown away.
        m_pieces.clear();
        return;
    }
    if (m_frozen)
        return;
    if (m_pieces.isEmpty())
        return;
    const QByteArray piece = m_pieces.takeFirst();
    m_client->write(piece);
    m_client->flush();
    if (m_pieces.isEmpty())
        return;
    // A pause between pieces lets them leave as separate segments.
    m_pieceTimer.start(m_faults.pieces == DeviceFaults::Pieces::SplitAfterMagic ? 1 : 0);
}

int SimDevice::scaledMs(double deviceMs) const
{
    // Never below 1 ms: 1000 device ms at scale 0.001 give 1, and 200 device ms at that scale
    // round to 0 and become 1.
    return qMax(1, static_cast<int>(std::lround(deviceMs * m_timeScale)));
}

double SimDevice::gaussian(double sigma)
{
    // Zero, negative or NaN sigma returns 0 without a draw, so the generator's sequence does not
    // advance.
    if (!(sigma > 0.0))
        return 0.0;
    std::normal_distribution<double> dist(0.0, sigma);
    return dist(m_rng);
}

bool SimDevice::acceptableTiming(double sendFs, int32_t sendPeriod)
{
    // isfinite rejects NaN and infinities before the ranges are checked: 0.25 to 10000 for sendFs
    // and 1 to 100000 for sendPeriod.
    return std::isfinite(sendFs) && sendFs >= 0.25 && sendFs <= 10000.0 && sendPeriod > 0 && sendPeriod <= 100000;
}
