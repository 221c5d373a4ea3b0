#pragma once
// One simulated instrument device: a TCP server on its own loopback address that cuts
// request frames out of the byte stream, hands them to the concrete device, and writes
// replies and pushes back, with the fault switches tests use to misbehave on purpose.

#include "FrameTrace.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTimer>
#include <QVector>
#include <cstdint>
#include <random>

class QTcpSocket;

// Settable misbehaviour of one device. Fault times are real milliseconds (not scaled).
struct DeviceFaults {
    enum class Pieces {
        Whole,            // each frame in one write
        ByteByByte,       // every byte its own write
        SplitAfterMagic,  // the AA byte, then the rest
    };
    int replyDelayMs = 0;              // a request is acted on and answered this much later
    QSet<uint16_t> delayedCommands;    // only these wait replyDelayMs; empty: every request
    QSet<uint16_t> silentCommands;     // neither acted on nor answered
    QSet<uint16_t> failingCommands;    // answered with status 0 and not acted on
    int dropAfterMs = -1;              // close every connection this long after accepting it
    Pieces pieces = Pieces::Whole;
    bool garbageBetweenFrames = false; // a few random bytes (never AA) before every frame
    bool pushBeforeStartReply = false; // one stale record when the transmitter gets start,
                                       // ahead of the start reply
    bool latePushAfterStop = false;    // one more record right behind the stop reply
    int unreadablePushes = 0;          // the next this many repeat pushes are ones the link
                                       // must throw away: a waveform cut short, a TEM decay
                                       // with one value more than the gates
    int pushLagMs = 0;                 // a receiver's record of a repeat leaves this long
                                       // after the transmitter completed the repeat
    bool runsUnattended = false;       // keeps acquiring when its controller goes away, as
                                       // the instrument does (pushes meanwhile are lost)
};

class SimDevice : public QObject
{
    Q_OBJECT
public:
    SimDevice(const QString &name, FrameTrace *trace, uint64_t seed, QObject *parent = nullptr);
    ~SimDevice() override;

    QString name() const { return m_name; }
    bool listen(const QHostAddress &address, uint16_t port);
    void close();
    QString errorString() const { return m_server.errorString(); }
    QHostAddress address() const { return m_server.serverAddress(); }
    uint16_t port() const { return m_server.serverPort(); }
    bool hasClient() const { return !m_client.isNull(); }

    DeviceFaults &faults() { return m_faults; }
    void setFaults(const DeviceFaults &faults) { m_faults = faults; }

    // Device time (ms) is multiplied by the scale; 0.001 runs a one-second repeat in 1 ms.
    void setTimeScale(double scale) { m_timeScale = scale > 0.0 ? scale : 1.0; }
    double timeScale() const { return m_timeScale; }

    // A test aid: the first two values of every repeat record carry the sounding (the
    // transmitter's count of starts) and the repeat within it, so that a test can tell
    // which records were paired. Nothing else of the protocol changes.
    void setTagRecords(bool tag) { m_tagRecords = tag; }
    bool tagRecords() const { return m_tagRecords; }
    // Drops the controller's connection, as a broken link would; the server keeps
    // listening for the next one.
    void dropConnection() { dropClient(); }
    // Hangs the device as a frozen instrument (SIGSTOP) does: it reads, answers, pushes and
    // accepts nothing, while its connection stays open and new connections and the bytes
    // sent to them still wait in the system. Inside it goes on (a transmitter's repeats,
    // timers), but what it would send meanwhile is lost. Thawed, it notices a connection
    // closed meanwhile, takes the newest waiting one, reads what waits and answers again.
    void setFrozen(bool frozen);
    bool isFrozen() const { return m_frozen; }

signals:
    void clientConnected();
    void clientDisconnected();

protected:
    // A request frame (kind 0) that is neither silent nor failing; answer with reply().
    virtual void handleRequest(uint16_t command, uint32_t sequence, const QByteArray &payload) = 0;
    // The client went away or was replaced: stop whatever runs for it.
    virtual void clientLost() {}

    void reply(uint16_t command, uint32_t sequence, const QByteArray &payload);
    void push(uint16_t command, const QByteArray &payload);
    // The same push, leaving `ms` real milliseconds later on the same connection (lost
    // with it, as bytes in flight on a broken link are).
    void pushLater(int ms, uint16_t command, const QByteArray &payload);
    int scaledMs(double deviceMs) const;
    // Frequencies and stacking counts the instrument accepts: beyond them a repeat would be
    // absurdly long or shorter than the timers resolve.
    static bool acceptableTiming(double sendFs, int32_t sendPeriod);
    double gaussian(double sigma);
    // True (and one fewer left) when this repeat's push is to be unreadable.
    bool takeUnreadablePush();
    // Writes the tag into the first two values of a record (when tagging is on).
    template <class T>
    void tag(QVector<T> *values, quint32 sounding, int repeat) const
    {
        if (!m_tagRecords || values->size() < 2)
            return;
        (*values)[0] = T(sounding);
        (*values)[1] = T(repeat);
    }

private:
    void onNewConnection();
    void onReadyRead();
    void readClient();
    void onDisconnected();
    void dispatch(uint16_t command, uint32_t sequence, const QByteArray &payload);
    void dropClient();
    void writeFrame(const QByteArray &frame);
    void writeNextPiece();

    QString m_name;
    FrameTrace *m_trace;
    QTcpServer m_server;
    QPointer<QTcpSocket> m_client;
    uint64_t m_connection = 0;  // bumped per client, so work queued for an old one is dropped
    QByteArray m_inbox;
    QList<QByteArray> m_pieces;  // outgoing bytes waiting to be written one piece at a time
    QTimer m_pieceTimer;
    uint32_t m_pushSequence = 0;
    DeviceFaults m_faults;
    double m_timeScale = 1.0;
    bool m_tagRecords = false;
    bool m_frozen = false;
    std::mt19937_64 m_rng;
};
