#include "Serial.h"
#include "TcpClient.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

namespace {

// A pseudo-terminal pair: the test plays the receiver on the master side, the source opens
// the slave as its serial port. Never a real port of the host.
class PtyPair
{
public:
    PtyPair()
    {
        // The slave name is set only when opening, granting and unlocking the master all succeed,
        // so an empty name is what isValid reports as failure.
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        if (m_master >= 0 && grantpt(m_master) == 0 && unlockpt(m_master) == 0)
            m_slave = QString::fromLocal8Bit(ptsname(m_master));
    }
    ~PtyPair() { hangUp(); }
    bool isValid() const { return !m_slave.isEmpty(); }
    QString slaveName() const { return m_slave; }
    // Succeeds only when the whole buffer went out in one write call; a short write counts as
    // failure.
    bool send(const QByteArray &data) { return ::write(m_master, data.constData(), size_t(data.size())) == data.size(); }
    // Collects what the source wrote: returns as soon as a read comes back empty after some data
    // has arrived, or with nothing once timeoutMs has passed.
    QByteArray receive(int timeoutMs)
    {
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        const int flags = fcntl(m_master, F_GETFL);
        // Non-blocking for the poll so an empty read returns at once instead of hanging the test;
        // the saved flags are put back before returning.
        fcntl(m_master, F_SETFL, flags | O_NONBLOCK);
        while (timer.elapsed() < timeoutMs) {
            char buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0)
                out.append(buf, int(n));
            else if (!out.isEmpty())
                break;
            else
                QTest::qWait(10);
        }
        fcntl(m_master, F_SETFL, flags);
        return out;
    }
    // Closing the master makes reads on the slave fail, which is how a receiver being unplugged is
    // reproduced.
    void hangUp()
    {
        if (m_master >= 0)
            ::close(m_master);
        // Reset so the destructor, running after an explicit hangUp, does not close the descriptor
        // a second time.
        m_master = -1;
    }

private:
    int m_master = -1;
    QString m_slave;
};

// Serial only needs portName and baudRate; the ip and port keys ride along as the panel sends
// them.
QVariantMap serialSettings(const QString &port, int baud = 9600)
{
    // The panel always passes all four keys.
    return {{"portName", port}, {"baudRate", baud}, {"ip", "127.0.0.1"}, {"port", 15160}};
}

QVariantMap tcpSettings(const QVariant &ip, const QVariant &port)
{
    // ip and port are QVariants so tests can pass empty strings and ints past the 16-bit range
    // unchanged.
    return {{"portName", "none"}, {"baudRate", 9600}, {"ip", ip}, {"port", port}};
}

// Signals of a source in the order they came, e.g. "status:1", "info:Serial ResourceError".
class Recorder : public QObject
{
public:
    explicit Recorder(DataSource *source)
    {
        connect(source, &DataSource::statusChanged, this,
                [this](bool up) { events << QStringLiteral("status:%1").arg(up ? 1 : 0); });
        connect(source, &DataSource::newInfo, this, [this](const QString &text) { events << "info:" + text; });
        // Chunks are appended, so a check sees the stream as one array however the reads were
        // split.
        connect(source, &DataSource::newByte, this, [this](const QByteArray &data) { bytes += data; });
    }
    QStringList events;
    QByteArray bytes;
};

} // namespace

class tst_GpsSources : public QObject
{
    Q_OBJECT
private slots:
    void serialReceivesAndWrites();
    void serialOpenTwiceAndClose();
    void serialOpenFailure();
    void serialResourceError();
    void serialHangUpClosesOnce();
    void serialPassingReadErrorKeepsPort();
    void tcpReceivesAndWrites();
    void tcpPortTakenModulo65536();
    void tcpPeerDropsConnection();
    void tcpCloseReportsAlways();
    void tcpOpenFailures_data();
    void tcpOpenFailures();
    void tcpTimedOutAttemptIsAborted();
};

void tst_GpsSources::serialReceivesAndWrites()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Serial serial;
    Recorder rec(&serial);
    QVERIFY(serial.open(serialSettings(pty.slaveName(), 115200)));
    QVERIFY(serial.isOpen());
    // Opening reports status:1 once and nothing else.
    QCOMPARE(rec.events, QStringList{"status:1"});
    // portName holds the device name without the /dev/ prefix that ptsname returns.
    QCOMPARE("/dev/" + serial.portName(), pty.slaveName());
    QCOMPARE(serial.baudRate(), 115200);

    // Any chunking of the stream is handed on as it comes.
    const QByteArray nmea = "$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n";
    QVERIFY(pty.send(nmea.left(10)));
    QTRY_COMPARE(rec.bytes, nmea.left(10));
    QVERIFY(pty.send(nmea.mid(10)));
    QTRY_COMPARE(rec.bytes, nmea);

    // The written sentence must reach the receiver side unchanged within a second.
    serial.write("$PMTK000*32\r\n");
    QCOMPARE(pty.receive(1000), QByteArray("$PMTK000*32\r\n"));

    serial.close();
    QVERIFY(!serial.isOpen());
    QCOMPARE(rec.events, (QStringList{"status:1", "status:0"}));
}

void tst_GpsSources::serialOpenTwiceAndClose()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Serial serial;
    Recorder rec(&serial);
    QVERIFY(serial.open(serialSettings(pty.slaveName())));
    // Opening an open port closes it first, so a status:0 falls between the two status:1 reports.
    QVERIFY(serial.open(serialSettings(pty.slaveName())));
    QCOMPARE(rec.events, (QStringList{"status:1", "status:0", "status:1"}));
    serial.close();
    serial.close();  // closing a closed port says nothing
    QCOMPARE(rec.events, (QStringList{"status:1", "status:0", "status:1", "status:0"}));
}

void tst_GpsSources::serialOpenFailure()
{
    Serial serial;
    Recorder rec(&serial);
    QVERIFY(!serial.open(serialSettings("/dev/orvex-no-such-port")));
    QVERIFY(!serial.isOpen());
    // The error text comes before the status drop.
    QCOMPARE(rec.events, (QStringList{"info:Serial DeviceNotFoundError", "status:0"}));
    serial.write("ignored");  // a closed port writes nothing and does not fail
}

void tst_GpsSources::serialResourceError()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Serial serial;
    Recorder rec(&serial);
    QVERIFY(serial.open(serialSettings(pty.slaveName())));
    rec.events.clear();
    // NoError is ignored: no event, and the port stays open.
    serial.handleSerialError(QSerialPort::NoError);
    QVERIFY(rec.events.isEmpty());
    serial.handleSerialError(QSerialPort::ResourceError);
    QVERIFY(!serial.isOpen());
    // A ResourceError closes the port, reporting status:0 before the error text.
    QCOMPARE(rec.events, (QStringList{"status:0", "info:Serial ResourceError"}));
    serial.handleSerialError(QSerialPort::PermissionError);
    // Other errors are still reported as text after the port has closed.
    QCOMPARE(rec.events.last(), QStringLiteral("info:Serial PermissionError"));
}

void tst_GpsSources::serialHangUpClosesOnce()
{
    // A receiver whose other end hangs up (pty master closed, USB adapter pulled) makes every
    // read fail; the source must close and say so once instead of spinning on the error.
    PtyPair pty;
    QVERIFY(pty.isValid());
    Serial serial;
    Recorder rec(&serial);
    QVERIFY(serial.open(serialSettings(pty.slaveName())));
    QVERIFY(pty.send("$GP"));
    QTRY_COMPARE(rec.bytes, QByteArray("$GP"));
    pty.hangUp();
    QTRY_VERIFY(!serial.isOpen());
    // Extra time so a source that kept reporting the failing read would add further events before
    // the counts below.
    QTest::qWait(200);
    QCOMPARE(rec.events.count("status:0"), 1);
    QCOMPARE(rec.events.filter("info:").size(), 1);
    QVERIFY2(rec.events.filter("info:").first().startsWith("info:Serial "), qPrintable(rec.events.join('|')));
}

void tst_GpsSources::serialPassingReadErrorKeepsPort()
{
    // One failed read between good ones is reported and the port stays open.
    PtyPair pty;
    QVERIFY(pty.isValid());
    Serial serial;
    Recorder rec(&serial);
    QVERIFY(serial.open(serialSettings(pty.slaveName())));
    for (int round = 0; round < 3; ++round) {
        // Two ReadErrors in a row give a single info line; a byte received in between lets the
        // next ReadError be reported again, hence one info per round and three in all.
        serial.handleSerialError(QSerialPort::ReadError);
        serial.handleSerialError(QSerialPort::ReadError);
        QVERIFY(pty.send("$"));
        QTRY_COMPARE(rec.bytes.size(), round + 1);
    }
    QVERIFY(serial.isOpen());
    QCOMPARE(rec.events, (QStringList{"status:1", "info:Serial ReadError", "info:Serial ReadError",
                                      "info:Serial ReadError"}));
}

void tst_GpsSources::tcpReceivesAndWrites()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TcpClient client;
    Recorder rec(&client);
    // open returns only once connected: status:0 comes from the close it does first, status:1 from
    // the connection made while it waits.
    QVERIFY(client.open(tcpSettings("127.0.0.1", server.serverPort())));
    QVERIFY(client.isOpen());
    // close() of the implicit first step, then the connection from inside the wait.
    QCOMPARE(rec.events, (QStringList{"status:0", "status:1"}));
    QCOMPARE(client.localAddress(), QStringLiteral("127.0.0.1"));
    QVERIFY(client.localPort() != 0);

    QTRY_VERIFY(server.hasPendingConnections());
    QTcpSocket *peer = server.nextPendingConnection();
    const QByteArray nmea = "$GNRMC,123519,A,3954.3318,N,11623.4783,E,0.0,0.0,050326,,*7B\r\n";
    peer->write(nmea.left(7));
    QTRY_COMPARE(rec.bytes, nmea.left(7));
    peer->write(nmea.mid(7));
    QTRY_COMPARE(rec.bytes, nmea);

    client.write("hello");
    QByteArray got;
    // readAll may deliver the bytes over several tries, so they are accumulated until the whole
    // word is there.
    QTRY_COMPARE((got += peer->readAll()), QByteArray("hello"));

    client.close();
    QTRY_VERIFY(!client.isOpen());
    // Only the first three events are compared, leaving room for anything close reports after
    // them.
    QCOMPARE(rec.events.mid(0, 3), (QStringList{"status:0", "status:1", "status:0"}));
}

void tst_GpsSources::tcpPortTakenModulo65536()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TcpClient client;
    // The port is taken modulo 65536, so the listener's port plus 65536 still reaches it.
    QVERIFY(client.open(tcpSettings("127.0.0.1", int(server.serverPort()) + 65536)));
    QTRY_VERIFY(server.hasPendingConnections());
}

void tst_GpsSources::tcpPeerDropsConnection()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    TcpClient client;
    Recorder rec(&client);
    QVERIFY(client.open(tcpSettings("127.0.0.1", server.serverPort())));
    QTRY_VERIFY(server.hasPendingConnections());
    rec.events.clear();
    // The drop comes from the server side, by closing the accepted socket.
    server.nextPendingConnection()->close();
    QTRY_VERIFY(rec.events.contains("status:0"));
    QVERIFY(!client.isOpen());
    // The remote close is reported both as status:0 and as a RemoteHostClosedError text.
    QVERIFY(rec.events.contains("info:TcpClient RemoteHostClosedError"));
    // The source can be opened again afterwards.
    QVERIFY(client.open(tcpSettings("127.0.0.1", server.serverPort())));
}

void tst_GpsSources::tcpCloseReportsAlways()
{
    TcpClient client;
    Recorder rec(&client);
    QVERIFY(!client.isOpen());
    // Unlike Serial, close on a TcpClient that was never open still reports status:0.
    client.close();
    QCOMPARE(rec.events, QStringList{"status:0"});
    // Writing on a closed client does nothing and does not fail.
    client.write("ignored");
}

void tst_GpsSources::tcpOpenFailures_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("info");
    // The probe server in tcpOpenFailures is gone by the time of the connect, so nothing listens
    // on its port and the connection is refused; an empty ip fails at host lookup.
    QTest::newRow("refused") << "127.0.0.1" << "info:TcpClient ConnectionRefusedError";
    QTest::newRow("empty ip") << "" << "info:TcpClient HostNotFoundError";
}

void tst_GpsSources::tcpOpenFailures()
{
    QFETCH(QString, ip);
    QFETCH(QString, info);
    quint16 freePort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        // The probe closes at the end of this block, leaving a port that had just been free and
        // now has no listener.
        freePort = probe.serverPort();
    }
    TcpClient client;
    Recorder rec(&client);
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!client.open(tcpSettings(ip, freePort)));
    // Both failures come back well under the time open waits for a connection that never answers.
    QVERIFY(timer.elapsed() < 2000);
    QVERIFY(!client.isOpen());
    QVERIFY2(rec.events.contains(info), qPrintable(rec.events.join('|')));
    QVERIFY(!rec.events.contains("status:1"));
}

void tst_GpsSources::tcpTimedOutAttemptIsAborted()
{
    // A listener that never accepts, with a full queue, leaves a connection attempt hanging.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&addr), len) == 0);
    // Backlog 0 and no accept call: once the fillers occupy the queue, the kernel leaves further
    // connection requests unanswered, so the client's attempt neither succeeds nor is refused.
    QVERIFY(::listen(listener, 0) == 0);
    // Non-blocking so the accepts below return at once when the queue holds fewer than four
    // connections.
    QVERIFY(::fcntl(listener, F_SETFL, ::fcntl(listener, F_GETFL) | O_NONBLOCK) == 0);
    // bind used port 0, so the kernel chose the port; getsockname reads it back into addr.
    QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) == 0);
    QList<QTcpSocket *> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers << new QTcpSocket(this);
        fillers.last()->connectToHost(QHostAddress::LocalHost, ntohs(addr.sin_port));
    }
    // Gives the fillers' connections time to settle into the queue.
    QTest::qWait(200);

    TcpClient client;
    Recorder rec(&client);
    QElapsedTimer timer;
    timer.start();
    const bool opened = client.open(tcpSettings("127.0.0.1", ntohs(addr.sin_port)));
    if (opened) {
        ::close(listener);
        qDeleteAll(fillers);
        QSKIP("this kernel accepted a connection beyond the listen queue");
    }
    // open waited out its timeout, at least 1900 ms, before giving up.
    QVERIFY(timer.elapsed() >= 1900);
    QVERIFY(!client.isOpen());

    // Room in the queue now: an attempt left pending would come up here, unnoticed by the
    // owner that was told the open failed.
    for (int i = 0; i < 4; ++i) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0)
            ::close(fd);
    }
    // Long enough for a still pending attempt to complete now that the queue has room.
    QTest::qWait(1500);
    QVERIFY(!client.isOpen());
    // No late status:1 either: the timed-out attempt was aborted, not left running.
    QVERIFY(!rec.events.contains("status:1"));
    ::close(listener);
    qDeleteAll(fillers);
}

QTEST_GUILESS_MAIN(tst_GpsSources)
#include "tst_gpssources.moc"
