#pragma once
#include "ComDevice.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>

// Request engine of one device link: frames requests, tracks them until their reply,
// re-sends unanswered ones and hands replies, device pushes and final failures to the
// subclass through onResponse.
class Communication : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<qint64()>;  // milliseconds, monotonic enough for time-outs

    static constexpr int DefaultReplyTimeoutMs = 100000;
    static constexpr int DefaultMaxResends = 3;
    static constexpr int DefaultCheckIntervalMs = 1000;

    explicit Communication(QObject *parent = nullptr);
    ~Communication() override;

    void connectTo(const ComAddress &address);
    void open();
    void close();
    // Ends a connection attempt that has not completed yet (no ComConnected will follow).
    void abortConnect();
    bool isConnected() const { return m_connected; }
    ComDevice *device() const { return m_device; }

    // Queues a request; nothing is built or sent while the link is disconnected. True
    // when the frame was written.
    bool sendRequest(uint16_t command, const QByteArray &payload = QByteArray());
    // Forgets every pending request without reporting it (a sounding ended or stopped,
    // a new connection): a stale reply or a late re-send can then affect nothing.
    void clearRequests();
    int pendingCount() const { return m_pending.size(); }

    // Per-link settings; the defaults are what the instrument is run with.
    void setReplyTimeout(int ms) { m_replyTimeoutMs = ms; }
    int replyTimeout() const { return m_replyTimeoutMs; }
    void setMaxResends(int count) { m_maxResends = count; }
    int maxResends() const { return m_maxResends; }
    void setCheckInterval(int ms) { m_checkIntervalMs = ms; }
    void setClock(Clock clock);

signals:
    void ComConnected();
    void ComClosed();
    // A whole frame came from the device (its payload whole or not, awaited or not): the
    // device is alive. Emitted before the frame is handled.
    void ComHeard(unsigned command, bool reply);

public slots:
    void OnRequestTimout();

protected slots:
    // ok true: a reply (data = its payload) or a device push (data = its payload).
    // ok false: a request that finally failed (data = the request's own frame).
    // `data` is valid only during the call.
    virtual void onResponse(unsigned command, bool ok, const QByteArray &data) = 0;

protected:
    // A push of the device (kind 0) arrived whole, but its payload failed the checksum
    // and was dropped. A subclass whose pushes are counted reports the loss.
    virtual void onPushDamaged(unsigned command) { Q_UNUSED(command) }

private:
    enum class State { Queued, Awaiting };
    struct Pending {
        QByteArray frame;
        uint16_t command = 0;
        uint32_t sequence = 0;
        State state = State::Queued;
        qint64 stamp = 0;
        int resends = 0;
    };

    int indexOf(uint32_t sequence) const;
    void onSended(const QByteArray &frame);
    void onReceived(const char *data, int size, uint32_t *consumed);
    qint64 now() const { return m_clock(); }

    ComDevice *m_device = nullptr;
    bool m_connected = false;
    QList<Pending> m_pending;  // in the order the requests were made
    QTimer m_checkTimer;
    int m_replyTimeoutMs = DefaultReplyTimeoutMs;
    int m_maxResends = DefaultMaxResends;
    int m_checkIntervalMs = DefaultCheckIntervalMs;
    Clock m_clock;
};
