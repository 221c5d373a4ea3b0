// The receiver and transmitter links against the in-process device simulator over
// loopback: a whole sounding's command sequence, byte-exact requests and decoded pushes.
#include "DeviceSimulator.h"
#include "ILibRecv_RXB4470.h"
#include "iLibSend.h"

#include <QSignalSpy>
#include <QtTest>
#include <memory>
#include <vector>

namespace {
// Runs the receiver and transmitter links against a DeviceSimulator over real sockets, so frames
// cross the wire instead of being injected. Each test function gets a fresh simulator with two
// receivers on free ports and one link per simulated device, all connected before the test body
// runs. The tests drive a whole sounding in a fixed order: automatic gates, receiver
// configuration, transmitter configuration, start, data, then stop. Results are checked two ways:
// through the links' signals, and by comparing the bytes the simulator traced against the links'
// own payload builders.
constexpr int Receivers = 2;
// Upper bound for every QTRY wait; with the simulator's time scale, device timing is normally far
// shorter than this.
constexpr int WaitMs = 5000;

// The payload of the last frame with this command that the device received.
QByteArray lastRequestPayload(const FrameTrace *trace, const QString &device, uint16_t command)
{
    // Walks the device's received frames from newest to oldest, so a repeated command returns its
    // latest request.
    const QList<FrameTraceEntry> frames = trace->received(device);
    for (auto it = frames.crbegin(); it != frames.crend(); ++it) {
        if (it->command == command)
            return it->bytes.mid(28);
    }
    // An empty result makes the caller's QCOMPARE fail instead of reading a frame that never came.
    return QByteArray();
}
} // namespace

class TestLinkLoopback : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void singleSounding_data();
    void singleSounding();
    void refusedAutoGates();
    void continuousUntilStopped();

private:
    void connectLinks();
    void autoGates(float sendFs, QList<bool> *answers);

    // m_rx[i] is paired with m_sim->receiver(i) and with the trace name "RX<i>"; the tests rely on
    // this index match.
    std::unique_ptr<DeviceSimulator> m_sim;
    std::unique_ptr<iLibSend> m_tx;
    std::vector<std::unique_ptr<ILibRecv_RXB4470>> m_rx;
};

void TestLinkLoopback::init()
{
    DeviceSimulatorConfig cfg;
    // Receiver addresses are consecutive, counting up from the first default address, one per
    // entry in Receivers.
    cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(cfg.receiverAddresses.first(), Receivers);
    cfg.port = 0;  // free ports: other suites may run their simulators at the same time
    // Shortens the simulated timing. The 50 ms wait at the end of continuousUntilStopped relies on
    // this to cover many repeat lengths.
    cfg.timeScale = 0.001;
    cfg.monitorIntervalMs = 50;
    m_sim = std::make_unique<DeviceSimulator>();
    // QVERIFY2 in init aborts the test function if the simulator cannot bind, and errorString
    // gives the reason.
    QVERIFY2(m_sim->start(cfg), qPrintable(m_sim->errorString()));
    m_tx = std::make_unique<iLibSend>();
    for (int i = 0; i < Receivers; ++i)
        m_rx.push_back(std::make_unique<ILibRecv_RXB4470>());
    connectLinks();
}

void TestLinkLoopback::cleanup()
{
    // Links are destroyed before the simulator, the reverse of creation, so no link outlives the
    // devices it is connected to.
    m_rx.clear();
    m_tx.reset();
    m_sim.reset();
}

void TestLinkLoopback::connectLinks()
{
    // Index 0 pairs the transmitter link with the simulated transmitter, and indices 1..Receivers
    // pair receivers in order.
    QList<Communication *> links{m_tx.get()};
    QList<SimDevice *> devices{m_sim->transmitter()};
    for (int i = 0; i < Receivers; ++i) {
        links << m_rx[i].get();
        devices << m_sim->receiver(i);
    }
    // Every link is opened before any wait, so all connections proceed at once and the waits below
    // overlap.
    for (int i = 0; i < links.size(); ++i) {
        links[i]->connectTo({devices[i]->address().toString(), devices[i]->port()});
        links[i]->open();
    }
    for (Communication *link : links)
        QTRY_VERIFY_WITH_TIMEOUT(link->isConnected(), WaitMs);
}

void TestLinkLoopback::autoGates(float sendFs, QList<bool> *answers)
{
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (auto &rx : m_rx) {
        // Each spy is attached before its request is sent. All receivers are asked first and then
        // awaited, so they answer concurrently.
        spies.push_back(std::make_unique<QSignalSpy>(rx.get(), &ILibRecv_RXB4470::onRecvAutoChannel));
        st_ConfigAutoTimeChannel_RXB4470 request{sendFs, 1250};
        rx->RecvConfig_AutoChannel(&request);
    }
    for (auto &spy : spies) {
        QTRY_COMPARE_WITH_TIMEOUT(spy->count(), 1, WaitMs);
        // The signal's first argument is whether the device accepted the request and gates were
        // derived.
        answers->append(spy->at(0).at(0).toBool());
    }
}

void TestLinkLoopback::singleSounding_data()
{
    QTest::addColumn<int>("pieces");
    QTest::addColumn<bool>("garbage");
    // Rows vary how the simulator cuts frames on the wire, so the links' reassembly and
    // resynchronisation are exercised end to end.
    QTest::newRow("whole frames") << int(DeviceFaults::Pieces::Whole) << false;
    QTest::newRow("byte by byte") << int(DeviceFaults::Pieces::ByteByByte) << false;
    QTest::newRow("split after magic, garbage between") << int(DeviceFaults::Pieces::SplitAfterMagic) << true;
}

void TestLinkLoopback::singleSounding()
{
    QFETCH(int, pieces);
    QFETCH(bool, garbage);
    DeviceFaults faults;
    faults.pieces = DeviceFaults::Pieces(pieces);
    faults.garbageBetweenFrames = garbage;
    m_sim->setFaults(faults);

    // Automatic gates: both sides derive the same list.
    QList<bool> answers;
    autoGates(25.0f, &answers);
    QCOMPARE(answers, (QList<bool>{true, true}));
    for (int i = 0; i < Receivers; ++i) {
        // 656 gates for 25 Hz and 1250, the same figure the link derives in tst_recvlink's
        // autoGatesAccepted.
        QCOMPARE(m_rx[i]->gateCount(), 656);
        QCOMPARE(m_rx[i]->gates(), m_sim->receiver(i)->gates());
        // The expected bytes equal what payloadBuilders in tst_recvlink expects from
        // autoChannelPayload for {25.0, 1250}.
        QCOMPARE(lastRequestPayload(m_sim->trace(), QStringLiteral("RX%1").arg(i), ILibRecv_RXB4470::CmdAutoChannel),
                 QByteArray::fromHex("0000c841e2040000"));
    }

    // Receivers, then the transmitter.
    std::vector<std::unique_ptr<QSignalSpy>> configed, data, stopped;
    // Receivers are configured and confirmed before the transmitter is configured and started, so
    // no decay is sent to an unready receiver.
    st_RecvParam param;
    param.SendFs = 25.0f;
    param.SendPeriod = 4;
    for (auto &rx : m_rx) {
        configed.push_back(std::make_unique<QSignalSpy>(rx.get(), &ILibRecv_RXB4470::onRecvConfiged));
        data.push_back(std::make_unique<QSignalSpy>(rx.get(), &ILibRecv_RXB4470::onRecvData));
        stopped.push_back(std::make_unique<QSignalSpy>(rx.get(), &ILibRecv_RXB4470::onRecvStop));
        rx->RecvConfig(&param);
    }
    for (int i = 0; i < Receivers; ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(configed[i]->count(), 1, WaitMs);
        QVERIFY(configed[i]->at(0).at(0).toBool());
        // The request on the wire is the kept record, start time included.
        QCOMPARE(lastRequestPayload(m_sim->trace(), QStringLiteral("RX%1").arg(i), ILibRecv_RXB4470::CmdConfig),
                 ILibRecv_RXB4470::recvParamPayload(m_rx[i]->recvParam()));
    }

    QSignalSpy txConfiged(m_tx.get(), &iLibSend::TEM_Configed);
    QSignalSpy txStarted(m_tx.get(), &iLibSend::TEM_Strated);
    QSignalSpy txData(m_tx.get(), &iLibSend::TEM_NewSendData);
    QSignalSpy txStopped(m_tx.get(), &iLibSend::TEM_Stoped);
    st_TEMSendInfo info;
    info.SendFs = 25.0f;
    info.SendPeriod = 4;
    m_tx->TEM_Config(&info);
    QTRY_COMPARE_WITH_TIMEOUT(txConfiged.count(), 1, WaitMs);
    // TEM_Configed reports success as the unsigned value 1, not as a bool.
    QCOMPARE(txConfiged.at(0).at(0).toUInt(), 1u);
    QCOMPARE(lastRequestPayload(m_sim->trace(), QStringLiteral("TX"), iLibSend::CmdConfig),
             iLibSend::sendInfoPayload(info));
    // Start is issued only after the configuration reply has arrived.
    m_tx->TEM_Strat();
    QTRY_COMPARE_WITH_TIMEOUT(txStarted.count(), 1, WaitMs);
    QVERIFY(txStarted.at(0).at(0).toBool());

    // One repeat: a waveform and one decay of N values per receiver.
    QTRY_COMPARE_WITH_TIMEOUT(txData.count(), 1, WaitMs);
    const st_TEMSendData wave = txData.at(0).at(0).value<st_TEMSendData>();
    QCOMPARE(wave.SendFs, 25.0);
    QCOMPARE(wave.SendData.size(), 500);
    QVERIFY(!wave.OffData.isEmpty());
    for (int i = 0; i < Receivers; ++i) {
        QTRY_COMPARE_WITH_TIMEOUT(data[i]->count(), 1, WaitMs);
        const st_RecvData_RXB4470 rec = data[i]->at(0).at(0).value<st_RecvData_RXB4470>();
        QCOMPARE(rec.Type, 1);
        QCOMPARE(rec.SendFs, 25.0);
        QCOMPARE(rec.RecvData.size(), 656);
        QCOMPARE(rec.TimePos.size(), 656);
        // Gate 0 has zero width at 1.6 and is centred there. The last gate spans 9928 to 10000, so
        // its width is 72.
        QCOMPARE(rec.TimePos[0], 1.6);
        QCOMPARE(rec.TimeLen[655], 72.0);
        // A decay: early gates well above the last one.
        QVERIFY(std::fabs(rec.RecvData[10]) > 100 * std::fabs(rec.RecvData[400]));
    }

    // Receivers are stopped first and then the transmitter; each side's stop signal is awaited
    // separately.
    for (auto &rx : m_rx)
        rx->RecvStop();
    m_tx->TEM_Stop();
    QTRY_COMPARE_WITH_TIMEOUT(txStopped.count(), 1, WaitMs);
    for (int i = 0; i < Receivers; ++i)
        QTRY_COMPARE_WITH_TIMEOUT(stopped[i]->count(), 1, WaitMs);
    // Once stops are confirmed, no request may still be awaiting a reply.
    QCOMPARE(m_tx->pendingCount(), 0);
    QCOMPARE(m_rx[0]->pendingCount(), 0);
}

void TestLinkLoopback::refusedAutoGates()
{
    QList<bool> answers;
    autoGates(25.0f, &answers);
    QCOMPARE(answers, (QList<bool>{true, true}));

    // From here on the simulated receiver 1 refuses auto-channel requests, while receiver 0 still
    // accepts them.
    m_sim->receiver(1)->faults().failingCommands << ILibRecv_RXB4470::CmdAutoChannel;
    answers.clear();
    autoGates(100.0f, &answers);
    QCOMPARE(answers, (QList<bool>{true, false}));
    // At 100 Hz the accepting receiver derives 525 gates. The refusing one loses the 656 gates
    // from the first round instead of keeping them.
    QCOMPARE(m_rx[0]->gateCount(), 525);
    QCOMPARE(m_rx[1]->gateCount(), 0);
    QCOMPARE(m_rx[1]->gatesBuilt(), 0);
}

void TestLinkLoopback::continuousUntilStopped()
{
    QList<bool> answers;
    autoGates(100.0f, &answers);
    QCOMPARE(answers, (QList<bool>{true, true}));

    QSignalSpy rxData(m_rx[0].get(), &ILibRecv_RXB4470::onRecvData);
    QSignalSpy rxConfiged(m_rx[0].get(), &ILibRecv_RXB4470::onRecvConfiged);
    QSignalSpy txData(m_tx.get(), &iLibSend::TEM_NewSendData);
    QSignalSpy txMonitor(m_tx.get(), &iLibSend::TEM_SendMonitor);
    QSignalSpy txStopped(m_tx.get(), &iLibSend::TEM_Stoped);
    st_RecvParam param;
    param.SendFs = 100.0f;
    param.SendPeriod = 10;
    // ContinueMode 1 makes both sides repeat until they are stopped, rather than doing a single
    // repeat.
    param.ContinueMode = 1;
    m_rx[0]->RecvConfig(&param);
    QTRY_COMPARE_WITH_TIMEOUT(rxConfiged.count(), 1, WaitMs);
    st_TEMSendInfo info;
    info.SendFs = 100.0f;
    info.SendPeriod = 10;
    info.ContinueMode = 1;
    m_tx->TEM_Config(&info);
    m_tx->TEM_Strat();

    // At least three repeats from both sides show the sounding is running continuously rather than
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(txData.count() >= 3 && rxData.count() >= 3, WaitMs);
    for (const QList<QVariant> &args : rxData)
        QCOMPARE(args.at(0).value<st_RecvData_RXB4470>().RecvData.size(), 525);
    // Every waveform carries the monitor values with it.
    QVERIFY(txMonitor.count() >= txData.count());

    m_rx[0]->RecvStop();
    m_tx->TEM_Stop();
    QTRY_COMPARE_WITH_TIMEOUT(txStopped.count(), 1, WaitMs);
    // After the stop is confirmed, a wait of many repeat lengths must bring no further waveform.
    const int seen = txData.count();
    QTest::qWait(50);  // many repeat lengths at this time scale
    QCOMPARE(txData.count(), seen);
}

QTEST_GUILESS_MAIN(TestLinkLoopback)
#include "tst_linkloopback.moc"
