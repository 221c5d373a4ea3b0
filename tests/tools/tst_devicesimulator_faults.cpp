// The device simulator's faults: silent and failing devices, late replies, drops,
// frames in pieces and garbage, pushes out of turn, unreadable pushes, random requests, a
// frozen instrument.
#include "SimSuite.h"

namespace {
const QString TxAddress = QStringLiteral("127.79.0.9");
const QString RxAddress = QStringLiteral("127.79.0.10");
} // namespace

class tst_DeviceSimulatorFaults : public SimSuite
{
    Q_OBJECT
public:
    tst_DeviceSimulatorFaults() : SimSuite(TxAddress, RxAddress) {}

private slots:
    void init() { setUpSim(); }
    void cleanup() { tearDownSim(); }

    void faultSilentAndFailing();
    void faultReplyDelay();
    void faultDropConnection();
    void faultPiecesAndGarbage_data();
    void faultPiecesAndGarbage();
    void faultPushBeforeStartReply_data();
    void faultPushBeforeStartReply();
    void faultLatePushAfterStop();
    void faultUnreadablePushes();
    void randomRequestsAnsweredOnce();
    void frozenKeepsConnectionsSilent();
};
void tst_DeviceSimulatorFaults::faultSilentAndFailing()
{
    QVERIFY(startSim(1));
    auto tx = client(m_sim->transmitter());
    auto rx = client(m_sim->receiver(0));
    m_sim->receiver(0)->faults().silentCommands << ILibRecv_RXB4470::CmdAutoChannel;
    m_sim->transmitter()->faults().failingCommands << iLibSend::CmdStart;

    rx->send(ILibRecv_RXB4470::CmdAutoChannel, autoChannel(25.0f, 1250));
    rx->send(ILibRecv_RXB4470::CmdConfig, recvParam(25.0f, 25, 0, 0));
    QTRY_COMPARE(rx->of(ILibRecv_RXB4470::CmdConfig, Reply).size(), 1);
    QVERIFY(rx->of(ILibRecv_RXB4470::CmdAutoChannel, Reply).isEmpty());
    QVERIFY(m_sim->receiver(0)->gates().isEmpty());  // not acted on either

    tx->send(iLibSend::CmdConfig, sendInfo(25.0f, 25, 0));
    tx->send(iLibSend::CmdStart);
    QTRY_COMPARE(tx->of(iLibSend::CmdStart, Reply).size(), 1);
    QCOMPARE(framePayload(tx->of(iLibSend::CmdStart, Reply).first()), SimPayloads::status(0));
    QTest::qWait(20);
    QVERIFY(!m_sim->transmitter()->isRunning());
    QVERIFY(tx->of(iLibSend::PushWaveform, Push).isEmpty());
    QVERIFY(rx->of(ILibRecv_RXB4470::PushData, Push).isEmpty());
    // Both requests still reached the device and are in the trace.
    QCOMPARE(m_sim->trace()->received("RX0").size(), 2);
}

void tst_DeviceSimulatorFaults::faultReplyDelay()
{
    QVERIFY(startSim(1));
    auto rx = client(m_sim->receiver(0));
    m_sim->receiver(0)->faults().replyDelayMs = 80;
    QElapsedTimer clock;
    clock.start();
    rx->send(ILibRecv_RXB4470::CmdAutoChannel, autoChannel(25.0f, 1250));
    rx->send(ILibRecv_RXB4470::CmdConfig, recvParam(25.0f, 25, 0, 0));
    QTest::qWait(40);
    QVERIFY(rx->frames.isEmpty());
    QVERIFY(m_sim->receiver(0)->gates().isEmpty());  // acted on only when answered
    QTRY_COMPARE(rx->frames.size(), 2);
    QVERIFY(clock.elapsed() >= 80);
    QCOMPARE(frameCommand(rx->frames[0]), uint16_t(ILibRecv_RXB4470::CmdAutoChannel));  // order kept
    QCOMPARE(m_sim->receiver(0)->gates().size(), 656);

    // Only the configuration late: the automatic gates are answered at once.
    m_sim->receiver(0)->faults().delayedCommands << ILibRecv_RXB4470::CmdConfig;
    rx->frames.clear();
    clock.restart();
    rx->send(ILibRecv_RXB4470::CmdConfig, recvParam(25.0f, 25, 0, 0));
    rx->send(ILibRecv_RXB4470::CmdAutoChannel, autoChannel(25.0f, 1250));
    QTRY_COMPARE(rx->frames.size(), 2);
    QVERIFY(clock.elapsed() >= 80);
    QCOMPARE(frameCommand(rx->frames[0]), uint16_t(ILibRecv_RXB4470::CmdAutoChannel));
    QCOMPARE(frameCommand(rx->frames[1]), uint16_t(ILibRecv_RXB4470::CmdConfig));
}

void tst_DeviceSimulatorFaults::faultDropConnection()
{
    QVERIFY(startSim(1, 0.01));
    m_sim->transmitter()->faults().dropAfterMs = 300;
    auto tx = client(m_sim->transmitter());
    auto rx = client(m_sim->receiver(0));
    runSounding(*tx, *rx, 25.0f, 5, 1);
    QTRY_VERIFY(tx->socket.state() == QAbstractSocket::UnconnectedState);
    QVERIFY(!m_sim->transmitter()->hasClient());
    QVERIFY(!m_sim->transmitter()->isRunning());  // stops driving current without a controller

    // A new connection is served again.
    m_sim->transmitter()->faults().dropAfterMs = -1;
    auto again = client(m_sim->transmitter());
    QVERIFY(m_sim->transmitter()->hasClient());
    again->send(iLibSend::CmdStop);
    QTRY_COMPARE(again->of(iLibSend::CmdStop, Reply).size(), 1);
}

void tst_DeviceSimulatorFaults::faultPiecesAndGarbage_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<bool>("garbage");
    QTest::newRow("byte by byte") << int(DeviceFaults::Pieces::ByteByByte) << false;
    QTest::newRow("split after AA") << int(DeviceFaults::Pieces::SplitAfterMagic) << false;
    QTest::newRow("garbage") << int(DeviceFaults::Pieces::Whole) << true;
    QTest::newRow("garbage split after AA") << int(DeviceFaults::Pieces::SplitAfterMagic) << true;
}

void tst_DeviceSimulatorFaults::faultPiecesAndGarbage()
{
    QFETCH(int, pieces);
    QFETCH(bool, garbage);
    DeviceFaults faults;
    faults.pieces = DeviceFaults::Pieces(pieces);
    faults.garbageBetweenFrames = garbage;
    std::unique_ptr<Client> tx, rx;
    QVERIFY(startWithFaults(faults, &tx, &rx));
    runSounding(*tx, *rx, 25.0f, 25, 0);
    QTRY_COMPARE_WITH_TIMEOUT(rx->of(ILibRecv_RXB4470::PushData, Push).size(), 1, 15000);
    QTRY_COMPARE_WITH_TIMEOUT(tx->of(iLibSend::PushWaveform, Push).size(), 1, 15000);
    // Every frame the device sent arrives intact, none lost to the pieces or the garbage.
    QCOMPARE(tx->frames.size(), m_sim->trace()->sent("TX").size());
    QCOMPARE(rx->frames.size(), m_sim->trace()->sent("RX0").size());
    for (int i = 0; i < tx->frames.size(); ++i)
        QCOMPARE(tx->frames[i], m_sim->trace()->sent("TX")[i].bytes);
    QVERIFY(tx->buffer.isEmpty());
    if (pieces != int(DeviceFaults::Pieces::Whole))
        QVERIFY(tx->reads > tx->frames.size());
}

void tst_DeviceSimulatorFaults::faultPushBeforeStartReply_data()
{
    // The fault is set per device: each misbehaves on its own.
    QTest::addColumn<bool>("txFault");
    QTest::addColumn<bool>("rxFault");
    QTest::newRow("every device") << true << true;
    QTest::newRow("receiver only") << false << true;
    QTest::newRow("transmitter only") << true << false;
}

void tst_DeviceSimulatorFaults::faultPushBeforeStartReply()
{
    QFETCH(bool, txFault);
    QFETCH(bool, rxFault);
    std::unique_ptr<Client> tx, rx;
    QVERIFY(startWithFaults(DeviceFaults(), &tx, &rx));
    m_sim->transmitter()->faults().pushBeforeStartReply = txFault;
    m_sim->receiver(0)->faults().pushBeforeStartReply = rxFault;
    runSounding(*tx, *rx, 25.0f, 25, 0);
    QTRY_COMPARE(tx->of(iLibSend::PushWaveform, Push).size(), txFault ? 2 : 1);
    QTRY_COMPARE(rx->of(ILibRecv_RXB4470::PushData, Push).size(), rxFault ? 2 : 1);
    // The stale records went out before the transmitter answered the start.
    const int startReply = tx->indexOf(iLibSend::CmdStart, Reply);
    QCOMPARE(tx->indexOf(iLibSend::PushWaveform, Push), txFault ? startReply - 1 : startReply + 1);
    const auto sent = m_sim->trace()->sent();
    int staleDecay = -1, startReplySent = -1;
    for (int i = 0; i < sent.size(); ++i) {
        if (sent[i].device == "RX0" && sent[i].command == ILibRecv_RXB4470::PushData && staleDecay < 0)
            staleDecay = i;
        if (sent[i].device == "TX" && sent[i].command == iLibSend::CmdStart)
            startReplySent = i;
    }
    QVERIFY(staleDecay >= 0 && startReplySent >= 0);
    QCOMPARE(staleDecay < startReplySent, rxFault);
}

void tst_DeviceSimulatorFaults::faultLatePushAfterStop()
{
    DeviceFaults faults;
    faults.latePushAfterStop = true;
    std::unique_ptr<Client> tx, rx;
    QVERIFY(startWithFaults(faults, &tx, &rx));
    rx->send(ILibRecv_RXB4470::CmdConfig, recvParam(25.0f, 25, 1, 0));
    tx->send(iLibSend::CmdConfig, sendInfo(25.0f, 25, 1));
    tx->send(iLibSend::CmdStop);
    rx->send(ILibRecv_RXB4470::CmdStop);
    QTRY_COMPARE(tx->of(iLibSend::PushWaveform, Push).size(), 1);
    QTRY_COMPARE(rx->of(ILibRecv_RXB4470::PushData, Push).size(), 1);
    QCOMPARE(tx->indexOf(iLibSend::PushWaveform, Push), tx->indexOf(iLibSend::CmdStop, Reply) + 1);
    QCOMPARE(rx->indexOf(ILibRecv_RXB4470::PushData, Push), rx->indexOf(ILibRecv_RXB4470::CmdStop, Reply) + 1);
    QVERIFY(!m_sim->receiver(0)->isArmed());
}

void tst_DeviceSimulatorFaults::faultUnreadablePushes()
{
    // The first repeat's pushes are ones the links must throw away; later ones are whole.
    DeviceFaults faults;
    faults.unreadablePushes = 1;
    std::unique_ptr<Client> tx, rx;
    QVERIFY(startWithFaults(faults, &tx, &rx));
    runSounding(*tx, *rx, 25.0f, 25, 1);
    QTRY_VERIFY(tx->of(iLibSend::PushWaveform, Push).size() >= 3);
    QTRY_VERIFY(rx->of(ILibRecv_RXB4470::PushData, Push).size() >= 3);
    tx->send(iLibSend::CmdStop);
    const QList<QByteArray> waveforms = tx->of(iLibSend::PushWaveform, Push);
    QVERIFY(framePayload(waveforms[0]).size() < iLibSend::WaveformSize);
    QCOMPARE(framePayload(waveforms[1]).size(), iLibSend::WaveformSize);
    QCOMPARE(framePayload(waveforms[2]).size(), iLibSend::WaveformSize);
    // One value more than the 656 gates the receiver was given.
    const QList<QByteArray> decays = rx->of(ILibRecv_RXB4470::PushData, Push);
    QCOMPARE(framePayload(decays[0]).size(), 657 * 4 + SimPayloads::DecayTrailerSize);
    QCOMPARE(framePayload(decays[1]).size(), 656 * 4 + SimPayloads::DecayTrailerSize);
    QCOMPARE(framePayload(decays[2]).size(), 656 * 4 + SimPayloads::DecayTrailerSize);
    QCOMPARE(m_sim->receiver(0)->faults().unreadablePushes, 0);
}

void tst_DeviceSimulatorFaults::randomRequestsAnsweredOnce()
{
    // Requests with random commands and payloads, garbage in between: the devices must
    // neither crash nor read past a payload, and must answer every request exactly once.
    QVERIFY(startSim(1, 0.0001));
    auto tx = client(m_sim->transmitter());
    auto rx = client(m_sim->receiver(0));
    std::mt19937 rng(1234);
    const uint16_t txCommands[] = {0, 1, 2, 5, 6, 240, 999};
    const uint16_t rxCommands[] = {1, 2, 3, 1000, 1001, 2000, 77};
    QMultiHash<uint32_t, uint16_t> expected[2];
    for (int i = 0; i < 400; ++i) {
        const bool toTx = rng() % 2;
        Client &c = toTx ? *tx : *rx;
        const uint16_t command = toTx ? txCommands[rng() % 7] : rxCommands[rng() % 7];
        QByteArray payload(int(rng() % 100), '\0');
        for (char &b : payload)
            b = char(rng());
        if (rng() % 3 == 0 && payload.size() >= 8)
            putF32(&payload, 0, float(0.25 + rng() % 2000));  // a usable frequency now and then
        if (rng() % 4 == 0) {
            QByteArray junk(int(rng() % 20), '\x11');
            c.socket.write(junk);
        }
        expected[toTx ? 0 : 1].insert(c.send(command, payload), command);
        if (i % 50 == 0)
            QTest::qWait(1);
    }
    auto replies = [](const Client &c) {
        QMultiHash<uint32_t, uint16_t> out;
        for (const QByteArray &f : c.frames)
            if (frameKind(f) == Reply)
                out.insert(frameSequence(f), frameCommand(f));
        return out;
    };
    QTRY_COMPARE_WITH_TIMEOUT(replies(*tx).size(), expected[0].size(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(replies(*rx).size(), expected[1].size(), 10000);
    QCOMPARE(replies(*tx), expected[0]);
    QCOMPARE(replies(*rx), expected[1]);
}

void tst_DeviceSimulatorFaults::frozenKeepsConnectionsSilent()
{
    // A towed run with monitor pushes, then the whole instrument frozen: its connections
    // stay open, nothing comes out of them, requests wait unread, and a new connection is
    // taken by the system but not served. Thawed, the device serves the newest connection:
    // it reads what waits there and answers it.
    QVERIFY(startSim(1, 0.01, 100));
    auto tx = client(m_sim->transmitter());
    auto rx = client(m_sim->receiver(0));
    runSounding(*tx, *rx, 25.0f, 25, 1);
    QTRY_VERIFY(rx->of(ILibRecv_RXB4470::PushData, Push).size() >= 2);
    QTRY_VERIFY(!tx->of(iLibSend::PushMonitor, Push).isEmpty());
    m_sim->setFrozen(true);
    QVERIFY(m_sim->transmitter()->isFrozen() && m_sim->receiver(0)->isFrozen());
    QTest::qWait(30);  // what was on its way
    const int txFrames = tx->frames.size();
    const int rxFrames = rx->frames.size();
    m_sim->trace()->clear();
    rx->send(ILibRecv_RXB4470::CmdStop);
    auto second = std::make_unique<Client>(m_sim->transmitter());
    QVERIFY(second->connected);  // taken by the system, not by the device
    second->send(iLibSend::CmdStop);
    QTest::qWait(300);  // a few monitor intervals, thirty repeats
    QCOMPARE(tx->frames.size(), txFrames);
    QCOMPARE(rx->frames.size(), rxFrames);
    QVERIFY(second->frames.isEmpty());
    QCOMPARE(tx->socket.state(), QAbstractSocket::ConnectedState);
    QCOMPARE(rx->socket.state(), QAbstractSocket::ConnectedState);
    QVERIFY(m_sim->trace()->received().isEmpty() && m_sim->trace()->sent().isEmpty());

    m_sim->setFrozen(false);
    QTRY_COMPARE(rx->of(ILibRecv_RXB4470::CmdStop, Reply).size(), 1);
    QTRY_COMPARE(second->of(iLibSend::CmdStop, Reply).size(), 1);
    QTRY_VERIFY(!m_sim->transmitter()->isRunning());
    // The first connection to the transmitter was replaced by the newer one.
    QTRY_COMPARE(tx->socket.state(), QAbstractSocket::UnconnectedState);
}

QTEST_GUILESS_MAIN(tst_DeviceSimulatorFaults)
#include "tst_devicesimulator_faults.moc"
