#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <cstdint>

class ComLinger;
class QTcpSocket;
class ComStatus;
class ComBuffer_List;
class ComBuffer_Array;

// Address record of one device link.
struct ComAddress {
    QString host;
    int port = 0;
};

// One TCP connection to one device: connects, writes frames in order and hands received
// bytes to a frame handler. Knows nothing of commands, replies or time-outs.
class ComDevice : public QObject
{
    Q_OBJECT
public:
    explicit ComDevice(QObject *parent = nullptr);
    ~ComDevice() override;

    void setAddress(const ComAddress &address);
    QString address() const { return m_address; }
    int port() const { return m_port; }
    ComStatus *status() const { return m_status; }
    ComBuffer_List *sendQueue() const { return m_sendQueue; }
    ComBuffer_Array *receiveBuffer() const { return m_recvBuffer; }

    // Starts a connection attempt when an address is set (once the device has closed this
    // link's previous connection to it); otherwise reports whether the link is connected.
    // The connection completes later, in onTcpConnected.
    bool open();
    // Ends the connection after every byte written so far: handleClosed at once, while
    // the device still gets the last frames and then the end of the stream.
    void disconnectHost();
    // Drops a connection attempt still running or waiting to be made; a connected socket
    // is left alone.
    void abortAttempt();
    // Back to idle: status reset, socket closed, queue and buffer emptied, no address.
    void close();
    // Writes one frame. True: written and already handed on through handleSended.
    // False: not connected or the write failed; the caller keeps the frame.
    bool send(const QByteArray &frame);
    // Appends bytes read from the device and runs the receive loop over the buffer.
    void receiveBytes(const QByteArray &bytes);
    // Reads, without waiting, what the system holds for this connection now and runs the
    // receive loop over it, as readyRead would have: a caller about to take the device for
    // silent looks first, since the bytes may only wait for a reader that was held. Does
    // nothing while this link's receive loop runs (that loop reads them).
    void readWaiting();

signals:
    void handleConnected();
    void handleClosed();
    void handleSended(const QByteArray &frame);
    // The handler looks at the unconsumed bytes [data, data+size) and reports in
    // *consumed how many of them to drop from the front (0: wait for more bytes).
    // The bytes are valid only during the call.
    void handleReceived(const char *data, int size, uint32_t *consumed);

private slots:
    void onTcpConnected();
    void onTcpDisconed();
    void onTcpRecved();

private:
    void attachSocket();
    void dial();
    void onLingerFinished();
    bool sendNext();
    void receiveStep();

    QString m_address;
    int m_port = 0;
    QTcpSocket *m_socket = nullptr;
    ComStatus *m_status = nullptr;
    ComBuffer_List *m_sendQueue = nullptr;
    ComBuffer_Array *m_recvBuffer = nullptr;
    QPointer<ComLinger> m_linger;  // the last connection this link ended, while it closes
    bool m_dialPending = false;    // open() waits for that connection to end
};
