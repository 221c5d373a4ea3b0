#pragma once
#include <QObject>
#include <QString>
#include <QTimer>

class QTcpSocket;

// Ends one finished connection without resetting it. A plain close while the device's
// pushes or replies wait unread in the socket makes the system reset the connection at
// once, and a device may then throw away, unread, what was written last (a stop command).
// Here the bytes written so far leave first and the end of the stream follows them; what
// the device still sends is read and dropped until it closes its side, or the grace time
// passes.
class ComLinger : public QObject
{
    Q_OBJECT
public:
    static constexpr int GraceMs = 1000;

    // Takes the connected socket over, with nothing of the caller's left connected to it;
    // the linger deletes itself once done.
    explicit ComLinger(QTcpSocket *socket, int graceMs = GraceMs);
    ~ComLinger() override;

    bool isFinished() const { return m_done; }
    QString peerName() const { return m_peerName; }
    int peerPort() const { return m_peerPort; }

signals:
    void finished();

private:
    // Once every written byte is with the system: no more sending, the end of stream follows.
    void shutdownSending();
    void finish();

    QTcpSocket *m_socket;
    QString m_peerName;  // as dialled
    int m_peerPort = 0;
    QTimer m_grace;
    bool m_sendingShut = false;
    bool m_done = false;
};
