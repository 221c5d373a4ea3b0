/*
 * Gives the simulator tests hand-built little-endian payloads, a frame-collecting TCP client and a
 * fixture that owns one DeviceSimulator and its config. The payload builders write floats and
 * integers at fixed byte offsets into zero-filled buffers. Client splits whatever arrives into
 * whole frames with parseFrame and keeps them in arrival order. setUpSim must run before startSim,
 * startWithFaults or client, since they use m_sim. runSounding then configures a receiver before
 * it configures and starts the transmitter.
 */
#pragma once
// What the device simulator's suites share: frames and payloads built by hand, a client
// standing in for the controller on one device connection, and a base that starts the
// simulator on the suite's own loopback addresses.
#include "DeviceFrame.h"
#include "DeviceSimulator.h"
#include "HalfSpace.h"
#include "ILibRecv_RXB4470.h"
#include "SimPayloads.h"
#include "iLibSend.h"
#include <QElapsedTimer>
#include <QProcess>
#include <QTcpSocket>
#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <cstring>
#include <csignal>
#include <memory>

namespace {

// Reads four bytes little-endian whatever the host order; offset plus 4 must not exceed the array
// size.
inline uint32_t u32(const QByteArray &bytes, int offset) { return qFromLittleEndian<quint32>(bytes.constData() + offset); }
inline float f32(const QByteArray &bytes, int offset)
{
    const uint32_t bits = u32(bytes, offset);
    float v;
    // memcpy reinterprets the bits as a float without breaking aliasing rules.
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
inline void putU32(QByteArray *b, int offset, uint32_t v) { qToLittleEndian<quint32>(v, b->data() + offset); }
inline void putF32(QByteArray *b, int offset, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    putU32(b, offset, bits);
}

inline QByteArray recvParam(float fs, int32_t period, int32_t continueMode, int32_t sampleMode)
{
    // The buffer starts zeroed at the fixed size, so fields not written stay zero; only offsets 0
    // to 15 are filled here.
    QByteArray b(ILibRecv_RXB4470::RecvParamSize, '\0');
    putF32(&b, 0, fs);
    // A negative int32 keeps its two's-complement bits through the cast, so the device reads back
    // the same signed value.
    putU32(&b, 4, uint32_t(period));
    putU32(&b, 8, uint32_t(continueMode));
    putU32(&b, 12, uint32_t(sampleMode));
    return b;
}

inline QByteArray autoChannel(float fs, int32_t count)
{
    QByteArray b(ILibRecv_RXB4470::AutoChannelSize, '\0');
    putF32(&b, 0, fs);
    putU32(&b, 4, uint32_t(count));
    return b;
}

inline QByteArray sendInfo(float fs, int32_t period, int32_t continueMode)
{
    QByteArray b(iLibSend::SendInfoSize, '\0');
    putF32(&b, 0, fs);
    putU32(&b, 4, uint32_t(period));
    // Bytes 8 and 9 are set to 1, bytes 10 to 15 stay zero, and continueMode goes at offset 16.
    b[8] = 1;
    b[9] = 1;
    putU32(&b, 16, uint32_t(continueMode));
    return b;
}

// The controller's side of one device connection: sends requests and collects every frame.
class Client : public QObject
{
public:
    explicit Client(SimDevice *device) : Client(device->address().toString(), device->port()) {}
    // A device of another process.
    Client(const QString &address, quint16 port)
    {
        // One read can carry part of a frame or several frames, so the loop keeps parsing the
        // accumulated buffer. Bytes that parseFrame consumes without yielding a frame are dropped
        // too.
        connect(&socket, &QTcpSocket::readyRead, this, [this] {
            ++reads;
            buffer.append(socket.readAll());
            for (;;) {
                QByteArray frame;
                uint32_t consumed = 0;
                if (parseFrame(&buffer, &frame, &consumed))
                    frames << frame;
                // Nothing consumed means the buffer holds only an incomplete frame; keep it until
                // more data arrives.
                if (consumed == 0)
                    break;
                buffer.remove(0, int(consumed));
            }
        });
        socket.connectToHost(address, port);
        // After a 3 s timeout this is false, and callers check it before sending.
        connected = socket.waitForConnected(3000);
    }
    uint32_t send(uint16_t command, const QByteArray &payload = QByteArray())
    {
        const QByteArray frame = buildFrame(command, payload);
        socket.write(frame);
        socket.flush();
        // Returns the sequence number written into this frame, so a test can match it against the
        // reply's.
        return frameSequence(frame);
    }
    // Frames of one command and kind received so far.
    QList<QByteArray> of(uint16_t command, uint16_t kind) const
    {
        QList<QByteArray> out;
        for (const QByteArray &f : frames)
            if (frameCommand(f) == command && frameKind(f) == kind)
                out << f;
        return out;
    }
    // First match in arrival order, or -1; tests compare two such indexes to check ordering.
    int indexOf(uint16_t command, uint16_t kind) const
    {
        for (int i = 0; i < frames.size(); ++i)
            if (frameCommand(frames[i]) == command && frameKind(frames[i]) == kind)
                return i;
        return -1;
    }

    QTcpSocket socket;
    QByteArray buffer;
    QList<QByteArray> frames;
    int reads = 0;
    bool connected = false;
};

constexpr uint16_t Reply = DeviceFrame::KindReply;
// Frames the device sends unasked carry the request kind, so tests look them up under this name.
constexpr uint16_t Push = DeviceFrame::KindRequest;

class SimSuite : public QObject
{
protected:
    // Each suite listens on its own 127.x addresses with free ports, so suites run in parallel.
    SimSuite(QString txAddress, QString rxAddress) : m_txAddress(std::move(txAddress)), m_rxAddress(std::move(rxAddress)) {}

    void setUpSim()
    {
        m_sim.reset(new DeviceSimulator);
        // Resets the config to defaults each time, so settings changed by one test do not leak
        // into the next.
        m_config = DeviceSimulatorConfig();
        m_config.transmitterAddress = m_txAddress;
        m_config.port = 0;
        // No noise, so records are deterministic unless a test sets it.
        m_config.earth.noise = 0.0;
    }
    void tearDownSim() { m_sim.reset(); }

    bool startSim(int receivers = 1, double timeScale = 0.001, int monitorMs = 0)
    {
        // Addresses count up from m_rxAddress, for example .10 with 3 gives .10, .11 and .12. A
        // count that runs past .255 gives an empty list, which start refuses.
        m_config.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(m_rxAddress, receivers);
        m_config.timeScale = timeScale;
        m_config.monitorIntervalMs = monitorMs;
        return m_sim->start(m_config);
    }
    // One receiver, every device with the given faults, and a client on each.
    bool startWithFaults(const DeviceFaults &faults, std::unique_ptr<Client> *tx,
                                              std::unique_ptr<Client> *rx)
    {
        if (!startSim(1))
            return false;
        m_sim->setFaults(faults);
        *tx = client(m_sim->transmitter());
        *rx = client(m_sim->receiver(0));
        return (*tx)->connected && (*rx)->connected;
    }
    std::unique_ptr<Client> client(SimDevice *device)
    {
        auto c = std::make_unique<Client>(device);
        if (c->connected) {
            QElapsedTimer t;
            t.start();
            // Polls with qWait so events are processed, until the device reports the connection or
            // 3 s pass.
            while (!device->hasClient() && t.elapsed() < 3000)
                QTest::qWait(1);
        }
        return c;
    }
    // Configures receiver 0 with gates and the transmitter, and starts it.
    void runSounding(Client &tx, Client &rx, float fs, int period, int continueMode)
    {
        rx.send(ILibRecv_RXB4470::CmdAutoChannel, autoChannel(fs, 1250));
        rx.send(ILibRecv_RXB4470::CmdConfig, recvParam(fs, period, continueMode, 0));
        // The receiver's config reply is awaited before the transmitter is configured and started.
        // On failure QTRY_COMPARE returns from this function early, and the start is not sent.
        QTRY_COMPARE(rx.of(ILibRecv_RXB4470::CmdConfig, Reply).size(), 1);
        tx.send(iLibSend::CmdConfig, sendInfo(fs, period, continueMode));
        QTRY_COMPARE(tx.of(iLibSend::CmdConfig, Reply).size(), 1);
        // The start reply is not awaited here; callers wait for the pushes it produces.
        tx.send(iLibSend::CmdStart);
    }

    const QString m_txAddress;
    const QString m_rxAddress;
    std::unique_ptr<DeviceSimulator> m_sim;
    DeviceSimulatorConfig m_config;
};

} // namespace
