/*
 * Turns a device link into request and reply traffic. Each request is kept in a pending list under
 * its frame sequence. It starts as Queued and becomes Awaiting once the link reports it written. A
 * reply removes the oldest Awaiting entry with the same command. A periodic check resends late
 * entries up to a limit and reports the rest as failed through onResponse.
 */
#include "Communication.h"

#include "DeviceFrame.h"

#include <QElapsedTimer>
#include <QPointer>

namespace {
// Monotonic: a wall-clock step (GPS time sync, daylight saving) must not fire or freeze
// every pending time-out at once.
qint64 monotonicMs()
{
    // Started on first use and shared by every instance, so each stamp counts milliseconds from
    // that first call.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}
} // namespace

Communication::Communication(QObject *parent)
    : QObject(parent)
    , m_clock(monotonicMs)
{
    m_device = new ComDevice(this);
    connect(m_device, &ComDevice::handleConnected, this, [this] {
        m_connected = true;
        emit ComConnected();
    });
    connect(m_device, &ComDevice::handleClosed, this, [this] {
        m_connected = false;
        emit ComClosed();
    });
    connect(m_device, &ComDevice::handleSended, this, &Communication::onSended);
    connect(m_device, &ComDevice::handleReceived, this, &Communication::onReceived);
    connect(&m_checkTimer, &QTimer::timeout, this, &Communication::OnRequestTimout);
}

Communication::~Communication()
{
    m_checkTimer.disconnect(this);
    m_checkTimer.stop();
    m_device->disconnect(this);
    m_device->close();
    m_pending.clear();
}

void Communication::setClock(Clock clock)
{
    // An empty clock falls back to the monotonic one, so now() always has a source.
    m_clock = clock ? std::move(clock) : Clock(monotonicMs);
}

// Only resets the link and stores the address; the connection attempt itself is made by open().
void Communication::connectTo(const ComAddress &address)
{
    m_checkTimer.stop();
    m_device->close();
    m_device->setAddress(address);
    m_connected = false;
    m_checkTimer.start(m_checkIntervalMs);
}

void Communication::open()
{
    if (!m_connected)
        m_device->open();
}

void Communication::close()
{
    if (m_connected)
        m_device->disconnectHost();
}

void Communication::abortConnect()
{
    if (!m_connected)
        m_device->abortAttempt();
}

bool Communication::sendRequest(uint16_t command, const QByteArray &payload)
{
    if (!m_connected)
        return false;
    // The entry must be listed before sending, because a successful send reports the frame through
    // handleSended at once, and onSended must already find it in order to mark it Awaiting.
    Pending entry;
    entry.frame = buildFrame(command, payload);
    entry.command = command;
    entry.sequence = frameSequence(entry.frame);
    entry.stamp = now();
    m_pending.append(entry);
    if (m_device->send(entry.frame))
        return true;
    // Looked up again by sequence rather than reusing a stored index, since handlers run during
    // send may have changed the list.
    const int i = indexOf(entry.sequence);
    if (i >= 0)
        m_pending.removeAt(i);
    return false;
}

void Communication::clearRequests() { m_pending.clear(); }

int Communication::indexOf(uint32_t sequence) const
{
    for (int i = 0; i < m_pending.size(); ++i) {
        if (m_pending.at(i).sequence == sequence)
            return i;
    }
    return -1;
}

void Communication::onSended(const QByteArray &frame)
{
    const int i = indexOf(frameSequence(frame));
    if (i >= 0 && m_pending.at(i).state == State::Queued)
        m_pending[i].state = State::Awaiting;
}

void Communication::onReceived(const char *data, int size, uint32_t *consumed)
{
    const FrameScan scan = scanFrame(data, size);
    *consumed = scan.skipped + scan.consumed;
    if (!scan.ok) {
        if (scan.payloadDamaged) {
            const QByteArray header = QByteArray::fromRawData(data + scan.skipped, DeviceFrame::HeaderSize);
            emit ComHeard(frameCommand(header), frameKind(header) == DeviceFrame::KindReply);
            // A damaged frame of request kind is a push from the device and is reported
            // separately.
            if (frameKind(header) == DeviceFrame::KindRequest)
                onPushDamaged(frameCommand(header));
        }
        return;
    }
    const char *frameStart = data + scan.skipped;
    const QByteArray frame = QByteArray::fromRawData(frameStart, static_cast<int>(scan.consumed));
    const uint16_t command = frameCommand(frame);
    const uint16_t kind = frameKind(frame);
    emit ComHeard(command, kind == DeviceFrame::KindReply);
    // A deep copy: the receive buffer moves on once this returns.
    const QByteArray payload(frameStart + DeviceFrame::HeaderSize,
                             static_cast<int>(scan.consumed) - DeviceFrame::HeaderSize);

    if (kind == DeviceFrame::KindReply) {
        for (int i = 0; i < m_pending.size(); ++i) {
            // Matching is by command, not by sequence. Because entries are appended in order, the
            // oldest Awaiting request takes the reply. A Queued entry awaiting its resend does not
            // match.
            if (m_pending.at(i).state == State::Awaiting && m_pending.at(i).command == command) {
                m_pending.removeAt(i);
                onResponse(command, true, payload);
                return;
            }
        }
        return;  // a reply nobody waits for
    }
    // Device pushes go to onResponse as successful; frames of any other kind are dropped after
    // ComHeard.
    if (kind == DeviceFrame::KindRequest)
        onResponse(command, true, payload);
}

void Communication::OnRequestTimout()
{
    const qint64 t = now();
    QList<Pending> failed;
    QList<uint32_t> resend;

    for (int i = 0; i < m_pending.size();) {
        Pending &p = m_pending[i];
        // Example: with a time-out of 500 and a stamp of 1000, a check at 1500 still waits, while
        // one at 1501 resends or fails the entry.
        if (t - p.stamp <= m_replyTimeoutMs) {
            ++i;
            continue;
        }
        // Only entries in the Awaiting state are resent. A limit of 2 allows three writes in all;
        // a Queued entry that is overdue fails.
        if (p.state == State::Awaiting && p.resends < m_maxResends) {
            p.state = State::Queued;
            p.stamp = t;
            ++p.resends;
            resend.append(p.sequence);
            ++i;
        } else {
            failed.append(m_pending.takeAt(i));
        }
    }

    // Resends go out only after the scan, since each send runs handlers that may change the list.
    // Each entry is therefore found again by sequence.
    for (uint32_t sequence : resend) {
        const int i = indexOf(sequence);
        if (i < 0)
            continue;
        const QByteArray frame = m_pending.at(i).frame;  // the same bytes, the same sequence
        if (!m_device->send(frame)) {
            const int j = indexOf(sequence);
            if (j >= 0)
                failed.append(m_pending.takeAt(j));
        }
    }

    // onResponse may destroy this object, so the remaining failures are not reported once it is
    // gone.
    QPointer<Communication> self(this);
    for (const Pending &p : failed) {
        if (!self)
            return;
        onResponse(p.command, false, p.frame);
    }
}
