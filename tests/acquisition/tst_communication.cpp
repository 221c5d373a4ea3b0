#include "ComBuffer.h"
#include "ComDevice.h"
#include "ComLinger.h"
#include "ComStatus.h"
#include "Communication.h"
#include "DeviceFrame.h"

#include <QEventLoop>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <cerrno>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

namespace {
struct Response {
    unsigned command;
    bool ok;
    QByteArray data;
};

class TestLink : public Communication
{
public:
    using Communication::Communication;
    QList<Response> responses;
    std::function<void(const Response &)> onEach;

protected:
    void onResponse(unsigned command, bool ok, const QByteArray &data) override
    {
        responses.append({command, ok, QByteArray(data.constData(), data.size())});
        if (onEach)
            onEach(responses.last());
    }
};

// The far end: one accepted connection, frames read back with our own parser.
class Peer : public QObject
{
public:
    Peer()
    {
        QVERIFY(server.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        connect(&server, &QTcpServer::newConnection, this, [this] {
            socket = server.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, this, [this] { buffer += socket->readAll(); });
        });
    }
    ComAddress address() const { return {QStringLiteral("127.0.0.1"), server.serverPort()}; }

    // Frames received so far, cut out of the buffer.
    QList<QByteArray> frames()
    {
        QList<QByteArray> out;
        for (;;) {
            QByteArray f;
            uint32_t consumed = 0;
            if (parseFrame(&buffer, &f, &consumed))
                out << f;
            if (consumed == 0 || buffer.isEmpty())
                break;
            buffer.remove(0, int(consumed));
        }
        return out;
    }
    bool waitFrames(int n, QList<QByteArray> *into)
    {
        return QTest::qWaitFor([&] {
            *into += frames();
            return into->size() >= n;
        }, 3000);
    }
    void send(const QByteArray &bytes)
    {
        socket->write(bytes);
        socket->flush();
    }

    QTcpServer server;
    QTcpSocket *socket = nullptr;
    QByteArray buffer;
};

// The far end read and written with the system's own calls, so that how the link ended a
// connection shows: the end of stream after the last bytes, or a reset.
class RawPeer : public QTcpServer
{
public:
    RawPeer() { QVERIFY(listen(QHostAddress(QStringLiteral("127.0.0.1")), 0)); }
    ~RawPeer() override
    {
        for (int fd : fds)
            ::close(fd);
    }
    ComAddress address() const { return {QStringLiteral("127.0.0.1"), serverPort()}; }

    // Appends what has arrived on `fd`: 1 while the connection is open, 0 at the end of
    // stream, -errno when it failed (a reset).
    static int read(int fd, QByteArray *into)
    {
        char chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n > 0) {
                into->append(chunk, int(n));
                continue;
            }
            if (n == 0)
                return 0;
            return errno == EAGAIN || errno == EWOULDBLOCK ? 1 : -errno;
        }
    }

    QList<int> fds;  // accepted connections, oldest first

protected:
    void incomingConnection(qintptr fd) override { fds << int(fd); }
};

QList<QByteArray> framesIn(QByteArray bytes)
{
    QList<QByteArray> out;
    QByteArray f;
    uint32_t consumed = 0;
    while (parseFrame(&bytes, &f, &consumed)) {
        out << f;
        bytes.remove(0, int(consumed));
    }
    return out;
}

QByteArray reply(uint16_t command, const QByteArray &payload) { return buildFrame(command, payload, 1); }
QByteArray push(uint16_t command, const QByteArray &payload) { return buildFrame(command, payload, 0); }
} // namespace

class tst_Communication : public QObject
{
    Q_OBJECT
private:
    void connectLink(TestLink &link, Peer &peer)
    {
        QSignalSpy up(&link, &Communication::ComConnected);
        link.connectTo(peer.address());
        link.open();
        QVERIFY(up.wait(3000) || up.count() == 1);
        QVERIFY(QTest::qWaitFor([&] { return peer.socket != nullptr; }, 3000));
        QVERIFY(link.isConnected());
    }

    // The link connected to the raw peer; the peer's end of the connection, -1 when none.
    int connectRaw(TestLink &link, RawPeer &peer)
    {
        QSignalSpy up(&link, &Communication::ComConnected);
        link.connectTo(peer.address());
        link.open();
        if (!QTest::qWaitFor([&] { return up.count() == 1 && peer.fds.size() == 1; }, 3000))
            return -1;
        return peer.fds.first();
    }

private slots:
    void deviceBeforeConnection();
    void repliesMatchedByCommand();
    void pushesAndOtherKinds();
    void resendsThenFailsOnce();
    void sameMillisecondRequestsTimeOutOnTheirOwn();
    void disconnectedRequestBuildsNothing();
    void reconnectAndPeerCloseReportClosing();
    void connectToEndsTheOldConnectionAtOnce();
    void clearedRequestsIgnoreLateReplies();
    void handlerClosingLinkMidBuffer();
    void reopenedLinkForgetsOldBytes();
    void nestedEventLoopInHandler();
    void receiveBufferStaysLinear();
    void closeEndsStreamAfterLastFrame();
    void reopenWaitsForOldConnectionToEnd();
    void readWaitingWithoutEventLoop();
};

void tst_Communication::deviceBeforeConnection()
{
    ComDevice device;
    QCOMPARE(device.address(), QStringLiteral("0"));
    QVERIFY(!device.send(buildFrame(1, {})));
    QVERIFY(device.sendQueue()->isEmpty());
    QVERIFY(!device.open());  // no address yet
    device.setAddress({QStringLiteral("127.0.0.1"), 1});
    QVERIFY(device.status()->testFlag(ComStatus::AddressSet));
    device.close();
    QCOMPARE(device.address(), QStringLiteral("0"));
    QCOMPARE(device.port(), 0);
    QVERIFY(device.status()->testFlag(ComStatus::None));
    QVERIFY(!device.open());
}

void tst_Communication::repliesMatchedByCommand()
{
    Peer peer;
    TestLink link;
    connectLink(link, peer);

    link.sendRequest(7, QByteArray("ab"));
    link.sendRequest(7, QByteArray("cd"));
    link.sendRequest(9);
    QList<QByteArray> got;
    QVERIFY(peer.waitFrames(3, &got));
    QCOMPARE(frameCommand(got[0]), uint16_t(7));
    QCOMPARE(framePayload(got[1]), QByteArray("cd"));
    QCOMPARE(frameSequence(got[1]), frameSequence(got[0]) + 1);
    QCOMPARE(link.pendingCount(), 3);

    // An unknown command is dropped; one reply of command 7 ends exactly one request.
    peer.send(reply(8, "x") + reply(7, "ok"));
    QVERIFY(QTest::qWaitFor([&] { return link.responses.size() == 1; }, 3000));
    QTest::qWait(20);
    QCOMPARE(link.responses.size(), 1);
    QCOMPARE(link.responses[0].command, 7u);
    QVERIFY(link.responses[0].ok);
    QCOMPARE(link.responses[0].data, QByteArray("ok"));
    QCOMPARE(link.pendingCount(), 2);

    peer.send(reply(9, QByteArray()) + reply(7, "2"));
    QVERIFY(QTest::qWaitFor([&] { return link.pendingCount() == 0; }, 3000));
    QCOMPARE(link.responses.size(), 3);
}

void tst_Communication::pushesAndOtherKinds()
{
    Peer peer;
    TestLink link;
    connectLink(link, peer);
    link.sendRequest(3);
    // A push of the same command does not end the request; kind 2 is dropped.
    peer.send(push(3, "data") + buildFrame(3, "odd", 2) + push(240, QByteArray(16, '\1')));
    QVERIFY(QTest::qWaitFor([&] { return link.responses.size() == 2; }, 3000));
    QTest::qWait(20);
    QCOMPARE(link.responses.size(), 2);
    QCOMPARE(link.responses[0].data, QByteArray("data"));
    QCOMPARE(link.responses[1].command, 240u);
    QCOMPARE(link.pendingCount(), 1);
}

void tst_Communication::resendsThenFailsOnce()
{
    Peer peer;
    TestLink link;
    qint64 clock = 1000;
    link.setClock([&] { return clock; });
    link.setReplyTimeout(100);
    QCOMPARE(link.maxResends(), 3);
    connectLink(link, peer);

    link.sendRequest(1001, QByteArray(8, '\x5a'));
    QList<QByteArray> got;
    QVERIFY(peer.waitFrames(1, &got));

    clock += 100;  // not strictly more than the time-out: nothing happens
    link.OnRequestTimout();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        clock += 101;
        link.OnRequestTimout();
        QVERIFY(peer.waitFrames(attempt + 1, &got));
        QCOMPARE(got[attempt], got[0]);  // the same bytes, the same sequence
        QVERIFY(link.responses.isEmpty());
    }
    clock += 101;
    link.OnRequestTimout();
    QCOMPARE(link.responses.size(), 1);
    QCOMPARE(link.responses[0].command, 1001u);
    QVERIFY(!link.responses[0].ok);
    QCOMPARE(link.responses[0].data, got[0]);  // the request's own frame
    QCOMPARE(link.pendingCount(), 0);
    clock += 1000;
    link.OnRequestTimout();
    QCOMPARE(link.responses.size(), 1);
}

void tst_Communication::sameMillisecondRequestsTimeOutOnTheirOwn()
{
    Peer peer;
    TestLink link;
    qint64 clock = 0;
    link.setClock([&] { return clock; });
    link.setReplyTimeout(10);
    link.setMaxResends(1);
    connectLink(link, peer);
    link.sendRequest(2);
    link.sendRequest(2);
    QList<QByteArray> got;
    QVERIFY(peer.waitFrames(2, &got));
    clock = 11;
    link.OnRequestTimout();
    QVERIFY(peer.waitFrames(4, &got));
    QCOMPARE(got[2], got[0]);
    QCOMPARE(got[3], got[1]);
    // A reply now ends one of them; the other fails on its own later.
    peer.send(reply(2, {}));
    QVERIFY(QTest::qWaitFor([&] { return link.pendingCount() == 1; }, 3000));
    clock = 30;
    link.OnRequestTimout();
    QCOMPARE(link.responses.size(), 2);
    QVERIFY(link.responses[0].ok);
    QVERIFY(!link.responses[1].ok);
    QCOMPARE(link.responses[1].data, got[1]);
}

void tst_Communication::disconnectedRequestBuildsNothing()
{
    TestLink link;
    const uint32_t before = peekFrameSequence();
    link.sendRequest(1, QByteArray("x"));
    QCOMPARE(peekFrameSequence(), before);
    QCOMPARE(link.pendingCount(), 0);
    QVERIFY(link.responses.isEmpty());
}

void tst_Communication::reconnectAndPeerCloseReportClosing()
{
    Peer peer;
    TestLink link;
    connectLink(link, peer);
    QSignalSpy closed(&link, &Communication::ComClosed);
    link.connectTo(peer.address());  // on a connected link: closes first, once
    QCOMPARE(closed.count(), 1);
    QVERIFY(!link.isConnected());

    Peer other;
    TestLink second;
    connectLink(second, other);
    QSignalSpy closed2(&second, &Communication::ComClosed);
    other.socket->close();
    QVERIFY(closed2.wait(3000));
    QCOMPARE(closed2.count(), 1);
    QVERIFY(!second.isConnected());
    QVERIFY(!second.device()->status()->testFlag(ComStatus::Connected));
}

void tst_Communication::connectToEndsTheOldConnectionAtOnce()
{
    // A request still in the socket's write buffer: the closing is reported during
    // connectTo all the same, not after the bytes have drained.
    Peer peer;
    TestLink link;
    connectLink(link, peer);
    QSignalSpy closed(&link, &Communication::ComClosed);
    link.sendRequest(5, QByteArray(100, 'x'));
    link.connectTo(peer.address());
    QCOMPARE(closed.count(), 1);
    QTest::qWait(50);
    QCOMPARE(closed.count(), 1);

    // A connection attempt still running is given up: it must not come through later as
    // a connection of the link, which now has another address.
    Peer other;
    TestLink second;
    QSignalSpy up(&second, &Communication::ComConnected);
    QSignalSpy down(&second, &Communication::ComClosed);
    second.connectTo(other.address());
    second.open();
    second.connectTo({QStringLiteral("127.0.0.1"), 1});
    QTest::qWait(100);
    QCOMPARE(up.count(), 0);
    QCOMPARE(down.count(), 0);
    QVERIFY(!second.isConnected());
}

void tst_Communication::clearedRequestsIgnoreLateReplies()
{
    Peer peer;
    TestLink link;
    qint64 clock = 0;
    link.setClock([&] { return clock; });
    link.setReplyTimeout(10);
    connectLink(link, peer);
    link.sendRequest(1);
    QList<QByteArray> got;
    QVERIFY(peer.waitFrames(1, &got));
    link.clearRequests();
    QCOMPARE(link.pendingCount(), 0);
    peer.send(reply(1, "late"));
    QTest::qWait(50);
    clock = 1000;
    link.OnRequestTimout();
    QTest::qWait(20);
    QVERIFY(link.responses.isEmpty());
    got += peer.frames();
    QCOMPARE(got.size(), 1);  // a cleared request is never re-sent
}

void tst_Communication::handlerClosingLinkMidBuffer()
{
    Peer peer;
    TestLink link;
    connectLink(link, peer);
    // The first push closes the link from inside the handler; the bytes behind it in the
    // same read belong to the closed connection and must neither be delivered nor crash.
    link.onEach = [&](const Response &) { link.connectTo({QStringLiteral("127.0.0.1"), 1}); };
    peer.send(push(3, "one") + push(3, "two") + push(3, "three"));
    QVERIFY(QTest::qWaitFor([&] { return !link.responses.isEmpty(); }, 3000));
    QTest::qWait(50);
    QCOMPARE(link.responses.size(), 1);
    QCOMPARE(link.device()->receiveBuffer()->size(), 0);
}

void tst_Communication::reopenedLinkForgetsOldBytes()
{
    Peer peer;
    TestLink link;
    connectLink(link, peer);
    QTcpSocket *oldSocket = peer.socket;
    link.sendRequest(1);
    QList<QByteArray> got;
    QVERIFY(peer.waitFrames(1, &got));
    // The handler drops the link and dials again; the reply it is handling and the one
    // behind it belong to the old connection.
    link.onEach = [&](const Response &r) {
        if (r.data == "first") {
            link.close();
            link.open();
        }
    };
    peer.send(reply(1, "first") + reply(1, "stale"));
    QVERIFY(QTest::qWaitFor([&] { return peer.socket != oldSocket && link.isConnected(); }, 3000));
    peer.buffer.clear();
    link.sendRequest(1);
    QVERIFY(peer.waitFrames(2, &got));
    peer.send(reply(1, "fresh"));
    QVERIFY(QTest::qWaitFor([&] { return link.responses.size() == 2; }, 3000));
    QCOMPARE(link.responses[0].data, QByteArray("first"));
    QCOMPARE(link.responses[1].data, QByteArray("fresh"));
}

void tst_Communication::nestedEventLoopInHandler()
{
    Peer peer;
    TestLink link;
    connectLink(link, peer);
    bool nested = false;
    // A modal dialog opened from a handler runs an event loop; bytes arriving meanwhile
    // are appended and handled after it, in order, and nothing hangs.
    link.onEach = [&](const Response &r) {
        if (r.data != "first" || nested)
            return;
        nested = true;
        peer.send(push(3, "second"));
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.exec();
    };
    peer.send(push(3, "first"));
    QVERIFY(QTest::qWaitFor([&] { return link.responses.size() == 2; }, 3000));
    QCOMPARE(link.responses[0].data, QByteArray("first"));
    QCOMPARE(link.responses[1].data, QByteArray("second"));
    QVERIFY(!link.device()->status()->testFlag(ComStatus::Receiving));
}

void tst_Communication::receiveBufferStaysLinear()
{
    ComBuffer_Array buffer;
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 64; ++i) {
        buffer.append(chunk);
        while (buffer.size() > 100)
            buffer.takeFront(2800);
    }
    QVERIFY(buffer.size() <= 100);
    const quint64 g = buffer.generation();
    buffer.clear();
    QVERIFY(buffer.isEmpty());
    QVERIFY(buffer.generation() != g);
}

void tst_Communication::closeEndsStreamAfterLastFrame()
{
    // The device pushes on while the link is closed: its bytes wait unread. A close with
    // bytes unread resets the connection, and a device may then lose the last frame (a
    // stop command) before reading it. The frame comes, then the end of stream.
    RawPeer peer;
    TestLink link;
    const int fd = connectRaw(link, peer);
    QVERIFY(fd >= 0);
    const QByteArray pushes = push(3, QByteArray(4000, 'p')).repeated(16);
    QCOMPARE(::send(fd, pushes.constData(), size_t(pushes.size()), MSG_DONTWAIT), ssize_t(pushes.size()));
    QThread::msleep(20);  // with the event loop not running, nothing of it is read

    QSignalSpy closed(&link, &Communication::ComClosed);
    QVERIFY(link.sendRequest(5));
    link.close();
    QCOMPARE(closed.count(), 1);
    QVERIFY(!link.isConnected());
    QVERIFY(link.responses.isEmpty());
    QByteArray got;
    int end = 1;
    QVERIFY(QTest::qWaitFor([&] { return (end = RawPeer::read(fd, &got)) <= 0; }, 3000));
    QCOMPARE(end, 0);
    const QList<QByteArray> frames = framesIn(got);
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frameCommand(frames.first()), uint16_t(5));

    // Once the device has closed its side, nothing of the old connection is left.
    ::close(fd);
    peer.fds.clear();
    QTRY_VERIFY(qApp->findChildren<ComLinger *>().isEmpty());
    QCOMPARE(closed.count(), 1);
}

void tst_Communication::reopenWaitsForOldConnectionToEnd()
{
    // A device takes a new connection in place of the old one, and may drop the old one's
    // last frames unread: the link dials again only once the device has closed the old
    // connection, or the grace time has passed.
    RawPeer peer;
    TestLink link;
    QVERIFY(connectRaw(link, peer) >= 0);
    QSignalSpy up(&link, &Communication::ComConnected);
    link.close();
    link.open();
    QTest::qWait(100);
    QCOMPARE(peer.fds.size(), 1);
    QByteArray got;
    QVERIFY(QTest::qWaitFor([&] { return RawPeer::read(peer.fds.first(), &got) == 0; }, 3000));
    ::close(peer.fds.takeFirst());
    QTRY_VERIFY(peer.fds.size() == 1 && link.isConnected());
    QCOMPARE(up.count(), 1);

    // A device that never closes its side holds the link up for the grace time only.
    QElapsedTimer waited;
    waited.start();
    link.close();
    link.open();
    QTRY_VERIFY_WITH_TIMEOUT(peer.fds.size() == 2 && link.isConnected(), 3 * ComLinger::GraceMs);
    QVERIFY(waited.elapsed() >= ComLinger::GraceMs - 50);
}

void tst_Communication::readWaitingWithoutEventLoop()
{
    // A reader that was held looks at what waits before it judges the device: the push is
    // read at once, without a turn of the event loop; with nothing waiting nothing happens
    // and the link stays up.
    Peer peer;
    TestLink link;
    connectLink(link, peer);
    peer.send(push(3, "held"));
    QTest::qSleep(50);  // the bytes reach the link's end of the connection
    link.device()->readWaiting();
    QCOMPARE(link.responses.size(), 1);
    QCOMPARE(link.responses[0].data, QByteArray("held"));
    link.device()->readWaiting();
    QCOMPARE(link.responses.size(), 1);
    QVERIFY(link.isConnected());
    peer.send(push(3, "next"));
    QVERIFY(QTest::qWaitFor([&] { return link.responses.size() == 2; }, 3000));
    QCOMPARE(link.responses[1].data, QByteArray("next"));
}

QTEST_MAIN(tst_Communication)
#include "tst_communication.moc"
