// The device simulator over loopback: set-ups, replies, soundings, pace, tags, the executable.
#include "SimSuite.h"

#include <algorithm>
#include <limits>

namespace {
const QString TxAddress = QStringLiteral("127.77.0.9");
const QString RxAddress = QStringLiteral("127.77.0.10");
} // namespace

class tst_DeviceSimulator : public SimSuite
{
    Q_OBJECT
public:
    tst_DeviceSimulator() : SimSuite(TxAddress, RxAddress) {}

private slots:
    void init() { setUpSim(); }
    void cleanup() { tearDownSim(); }

    void startRefusesBadSetups_data();
    void startRefusesBadSetups();
    void consecutiveAddresses();
    void repliesEchoCommandAndSequence_data();
    void repliesEchoCommandAndSequence();
    void singleSounding();
    void continuousUntilStopped();
    void decayFollowsHalfSpace();
    void noiseIsSeeded();
    void traceRecordsReceivedFrames();
    void monitorPushes();
    void repeatsHoldTheirPace();
    void taggedRecordsAndPushLag();
    void runsUnattendedWithoutController();
    void executableEndsCleanlyOnSignal_data();
    void executableEndsCleanlyOnSignal();
    void executableFreezes();
};
void tst_DeviceSimulator::startRefusesBadSetups_data()
{
    QTest::addColumn<QString>("tx");
    QTest::addColumn<QStringList>("rx");
    QTest::newRow("no receiver") << TxAddress << QStringList();
    QTest::newRow("six receivers") << TxAddress << DeviceSimulatorConfig::consecutiveAddresses(RxAddress, 6);
    QTest::newRow("transmitter off loopback") << "192.168.0.9" << QStringList{RxAddress};
    QTest::newRow("receiver off loopback") << TxAddress << QStringList{RxAddress, "10.0.0.11"};
    QTest::newRow("not an address") << "127.0.0.300" << QStringList{RxAddress};
    QTest::newRow("ipv6") << "::1" << QStringList{RxAddress};
}

void tst_DeviceSimulator::startRefusesBadSetups()
{
    QFETCH(QString, tx);
    QFETCH(QStringList, rx);
    m_config.transmitterAddress = tx;
    m_config.receiverAddresses = rx;
    QVERIFY(!m_sim->start(m_config));
    QVERIFY(!m_sim->errorString().isEmpty());
    QVERIFY(!m_sim->isRunning());
    QCOMPARE(m_sim->receiverCount(), 0);
}

void tst_DeviceSimulator::consecutiveAddresses()
{
    QCOMPARE(DeviceSimulatorConfig::consecutiveAddresses("127.0.0.10", 3),
             (QStringList{"127.0.0.10", "127.0.0.11", "127.0.0.12"}));
    QCOMPARE(DeviceSimulatorConfig::consecutiveAddresses("127.0.0.254", 2), (QStringList{"127.0.0.254", "127.0.0.255"}));
    QVERIFY(DeviceSimulatorConfig::consecutiveAddresses("127.0.0.254", 3).isEmpty());
    QVERIFY(DeviceSimulatorConfig::consecutiveAddresses("192.168.0.10", 1).isEmpty());

    // A second simulator on the same address and port fails cleanly and leaves nothing open.
    QVERIFY(startSim(1));
    DeviceSimulator other;
    DeviceSimulatorConfig c = m_config;
    c.port = m_sim->transmitter()->port();
    QVERIFY(!other.start(c));
    QVERIFY(other.errorString().contains(TxAddress));
    QVERIFY(!other.isRunning());
}

void tst_DeviceSimulator::repliesEchoCommandAndSequence_data()
{
    QTest::addColumn<bool>("transmitter");
    QTest::addColumn<int>("command");
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray ok = SimPayloads::status(1);
    const QByteArray refused = SimPayloads::status(0);
    QTest::newRow("tx 0 device info") << true << 0 << QByteArray() << SimPayloads::deviceInfo();
    QTest::newRow("tx 1 config") << true << 1 << sendInfo(25.0f, 25, 0) << ok;
    QTest::newRow("tx 1 short config") << true << 1 << sendInfo(25.0f, 25, 0).left(23) << refused;
    QTest::newRow("tx 1 zero frequency") << true << 1 << sendInfo(0.0f, 25, 0) << refused;
    QTest::newRow("tx 2 start unconfigured") << true << 2 << QByteArray() << refused;
    QTest::newRow("tx 5 stop") << true << 5 << QByteArray() << ok;
    QTest::newRow("tx unknown") << true << 77 << QByteArray() << refused;
    QTest::newRow("rx 1 config") << false << 1 << recvParam(25.0f, 25, 0, 0) << ok;
    QTest::newRow("rx 1 short config") << false << 1 << recvParam(25.0f, 25, 0, 0).left(87) << refused;
    QTest::newRow("rx 1 zero stacking") << false << 1 << recvParam(25.0f, 0, 0, 0) << refused;
    QTest::newRow("rx 2 stop") << false << 2 << QByteArray() << ok;
    QTest::newRow("rx 1000") << false << 1000 << QByteArray() << ok;
    QTest::newRow("rx 1001 gates") << false << 1001 << autoChannel(25.0f, 1250) << ok;
    QTest::newRow("rx 1001 short") << false << 1001 << autoChannel(25.0f, 1250).left(7) << refused;
    QTest::newRow("rx 1001 one gate") << false << 1001 << autoChannel(25.0f, 1) << refused;
    QTest::newRow("rx 1001 NaN") << false << 1001 << autoChannel(std::nanf(""), 1250) << refused;
    QTest::newRow("rx 2000 time sync") << false << 2000 << QByteArray(8, '\0') << ok;
    QTest::newRow("rx unknown") << false << 6 << QByteArray() << refused;
}

void tst_DeviceSimulator::repliesEchoCommandAndSequence()
{
    QFETCH(bool, transmitter);
    QFETCH(int, command);
    QFETCH(QByteArray, payload);
    QFETCH(QByteArray, expected);
    QVERIFY(startSim(1));
    SimDevice *device = transmitter ? static_cast<SimDevice *>(m_sim->transmitter()) : m_sim->receiver(0);
    auto c = client(device);
    QVERIFY(c->connected);
    setFrameSequence(0xFFFFFFF0u + uint32_t(command));
    const uint32_t sequence = c->send(uint16_t(command), payload);
    QTRY_COMPARE(c->of(uint16_t(command), Reply).size(), 1);
    const QByteArray frame = c->of(uint16_t(command), Reply).first();
    QCOMPARE(frameSequence(frame), sequence);
    QCOMPARE(framePayload(frame), expected);
}

void tst_DeviceSimulator::singleSounding()
{
    QVERIFY(startSim(3, 0.001));  // 25 periods at 25 Hz: a 1 s repeat in 1 ms
    auto tx = client(m_sim->transmitter());
    auto rx0 = client(m_sim->receiver(0));
    auto rx1 = client(m_sim->receiver(1));
    auto rx2 = client(m_sim->receiver(2));
    rx1->send(ILibRecv_RXB4470::CmdConfig, recvParam(25.0f, 25, 0, 1));  // self-check
    rx2->send(ILibRecv_RXB4470::CmdConfig, recvParam(25.0f, 25, 0, 0));  // TEM without asking for gates
    QTRY_COMPARE(rx1->of(ILibRecv_RXB4470::CmdConfig, Reply).size(), 1);
    QTRY_COMPARE(rx2->of(ILibRecv_RXB4470::CmdConfig, Reply).size(), 1);
    runSounding(*tx, *rx0, 25.0f, 25, 0);
    QTRY_COMPARE(tx->of(iLibSend::PushWaveform, Push).size(), 1);
    QTRY_COMPARE(rx0->of(ILibRecv_RXB4470::PushData, Push).size(), 1);
    QTRY_COMPARE(rx1->of(ILibRecv_RXB4470::PushData, Push).size(), 1);

    // The waveform comes after the start reply, in its fixed layout.
    QVERIFY(tx->indexOf(iLibSend::CmdStart, Reply) < tx->indexOf(iLibSend::PushWaveform, Push));
    QCOMPARE(framePayload(tx->of(iLibSend::CmdStart, Reply).first()), SimPayloads::status(1));
    const QByteArray wave = framePayload(tx->of(iLibSend::PushWaveform, Push).first());
    QCOMPARE(wave.size(), 4024);
    QCOMPARE(u32(wave, 0), 500u);
    QCOMPARE(u32(wave, 4), 500u);
    const double current = m_config.earth.current;
    QVERIFY(std::fabs(f32(wave, 8) - current) < 0.01 * current);             // +I
    QVERIFY(std::fabs(f32(wave, 8 + 4 * 130)) < 0.01 * current);             // off
    QVERIFY(std::fabs(f32(wave, 8 + 4 * 260) + current) < 0.01 * current);   // -I
    // The turn-off: a linear ramp from I that ends before the 40 us it reads as.
    const SimTurnOff::Ramp ramp = m_sim->transmitter()->turnOff();
    QVERIFY(ramp.endSample > 40 && ramp.endSample < 80);
    QCOMPARE(ramp.offTimeUs, 40.0);
    QVERIFY(std::fabs(f32(wave, 2008) - current) < 0.01 * current);                        // ramp start
    QVERIFY(std::fabs(f32(wave, 2008 + 4 * (ramp.endSample / 2)) - current / 2) < 0.02 * current);  // halfway
    QVERIFY(std::fabs(f32(wave, 2008 + 4 * ramp.endSample)) < 0.01 * current);              // off
    QVERIFY(f32(wave, 4008 + 4) > 10.0f);                                    // monitor: device volts

    // TEM decay: one value per gate (656 at 25 Hz) and the 8 trailing bytes.
    const QByteArray decay = framePayload(rx0->of(ILibRecv_RXB4470::PushData, Push).first());
    QCOMPARE(m_sim->receiver(0)->gates().size(), 656);
    QCOMPARE(decay.size(), 656 * 4 + 8);
    QCOMPARE(framePayload(rx1->of(ILibRecv_RXB4470::PushData, Push).first()).size(), 100 * 4 + 8);
    QTRY_COMPARE(rx2->of(ILibRecv_RXB4470::PushData, Push).size(), 1);
    QCOMPARE(framePayload(rx2->of(ILibRecv_RXB4470::PushData, Push).first()).size(), 656 * 4 + 8);  // default gates

    // Single mode: one record per start, then silence until the next configuration.
    QTest::qWait(30);
    QCOMPARE(tx->of(iLibSend::PushWaveform, Push).size(), 1);
    QCOMPARE(rx0->of(ILibRecv_RXB4470::PushData, Push).size(), 1);
    QVERIFY(!m_sim->transmitter()->isRunning());
    QVERIFY(!m_sim->receiver(0)->isArmed());

    // The next repeat: configure again, start again.
    rx0->send(ILibRecv_RXB4470::CmdConfig, recvParam(25.0f, 25, 0, 0));
    QTRY_COMPARE(rx0->of(ILibRecv_RXB4470::CmdConfig, Reply).size(), 2);
    tx->send(iLibSend::CmdConfig, sendInfo(25.0f, 25, 0));
    tx->send(iLibSend::CmdStart);
    QTRY_COMPARE(rx0->of(ILibRecv_RXB4470::PushData, Push).size(), 2);
    QCOMPARE(tx->of(iLibSend::PushWaveform, Push).size(), 2);
    QCOMPARE(rx1->of(ILibRecv_RXB4470::PushData, Push).size(), 1);  // not configured again
}

void tst_DeviceSimulator::continuousUntilStopped()
{
    QVERIFY(startSim(1, 0.01));  // 5 periods at 25 Hz: 200 ms of device time, 2 ms real
    auto tx = client(m_sim->transmitter());
    auto rx = client(m_sim->receiver(0));
    QElapsedTimer clock;
    clock.start();
    runSounding(*tx, *rx, 25.0f, 5, 1);
    QTRY_VERIFY(rx->of(ILibRecv_RXB4470::PushData, Push).size() >= 4);
    QVERIFY(tx->of(iLibSend::PushWaveform, Push).size() >= 4);
    QVERIFY(clock.elapsed() >= 6);  // never faster than one repeat each

    rx->send(ILibRecv_RXB4470::CmdStop);
    tx->send(iLibSend::CmdStop);
    QTRY_COMPARE(tx->of(iLibSend::CmdStop, Reply).size(), 1);
    QTRY_COMPARE(rx->of(ILibRecv_RXB4470::CmdStop, Reply).size(), 1);
    const int waves = tx->of(iLibSend::PushWaveform, Push).size();
    const int decays = rx->of(ILibRecv_RXB4470::PushData, Push).size();
    QTest::qWait(20);
    QCOMPARE(tx->of(iLibSend::PushWaveform, Push).size(), waves);
    QCOMPARE(rx->of(ILibRecv_RXB4470::PushData, Push).size(), decays);
    QVERIFY(waves >= decays);  // the receiver was stopped first
}

void tst_DeviceSimulator::decayFollowsHalfSpace()
{
    m_config.earth.resistivity = 20.0;
    m_config.earth.current = 4.0;
    QVERIFY(startSim(1));
    auto tx = client(m_sim->transmitter());
    auto rx = client(m_sim->receiver(0));
    runSounding(*tx, *rx, 100.0f, 10, 0);
    QTRY_COMPARE(rx->of(ILibRecv_RXB4470::PushData, Push).size(), 1);
    const QByteArray decay = framePayload(rx->of(ILibRecv_RXB4470::PushData, Push).first());
    const auto gates = m_sim->receiver(0)->gates();
    QVERIFY(!gates.isEmpty());
    QCOMPARE(decay.size(), gates.size() * 4 + 8);

    // Gate times count from the start of the turn-off; the ground answers from its end, and
    // until then the loop's own field holds the receiver at the end of its range.
    const double offUs = m_sim->transmitter()->turnOff().offTimeUs;
    QVERIFY(std::fabs(offUs - 40.0) <= 0.5);
    HalfSpace::Loop loop;
    loop.current = 4.0;
    double previous = std::numeric_limits<double>::infinity();
    int saturated = 0;
    for (int j = 0; j < gates.size(); ++j) {
        const double centreUs = (gates[j].first + gates[j].second) / 2;
        const double value = f32(decay, 4 * j);
        if (centreUs <= offUs) {
            QCOMPARE(value, 10.0f);
            ++saturated;
            continue;
        }
        const double expected = -HalfSpace::dBzdt((centreUs - offUs) * 1e-6, 1.0 / 20.0, loop) * 15.024 * 11.0;
        QVERIFY2(std::fabs(value - std::min(expected, 10.0)) <= 1e-6 * expected, qPrintable(QString("gate %1").arg(j)));
        QVERIFY(value <= previous);
        previous = value;
    }
    QVERIFY(saturated > 0);
    // Plausible magnitudes for a small loop: millivolts after the turn-off, nanovolts by the
    // last gate.
    QVERIFY(f32(decay, 4 * saturated) > 1e-4f && f32(decay, 4 * saturated) < 10.0f);
    QVERIFY(f32(decay, 4 * (gates.size() - 1)) < 1e-7f);
}

void tst_DeviceSimulator::noiseIsSeeded()
{
    auto record = [this](uint64_t seed) {
        m_sim.reset(new DeviceSimulator);
        m_config.seed = seed;
        m_config.earth.noise = 1e-6;
        if (!startSim(1))
            return QByteArray();
        auto tx = client(m_sim->transmitter());
        auto rx = client(m_sim->receiver(0));
        runSounding(*tx, *rx, 25.0f, 4, 0);
        QElapsedTimer t;
        t.start();
        while (rx->of(ILibRecv_RXB4470::PushData, Push).isEmpty() && t.elapsed() < 3000)
            QTest::qWait(1);
        return rx->of(ILibRecv_RXB4470::PushData, Push).value(0);
    };
    const QByteArray a = framePayload(record(5));
    const QByteArray b = framePayload(record(5));
    const QByteArray c = framePayload(record(6));
    QCOMPARE(a.size(), 656 * 4 + 8);
    QCOMPARE(a, b);
    QVERIFY(a != c);

    // The noise falls with the stacking count: compare the late gates, where it dominates.
    auto spread = [](const QByteArray &payload, int from, int to) {
        double sum = 0;
        for (int j = from; j < to; ++j)
            sum += double(f32(payload, 4 * j)) * f32(payload, 4 * j);
        return std::sqrt(sum / (to - from));
    };
    m_config.earth.resistivity = 1e6;  // signal negligible at late time
    m_sim.reset(new DeviceSimulator);
    QVERIFY(startSim(1));
    auto tx = client(m_sim->transmitter());
    auto rx = client(m_sim->receiver(0));
    runSounding(*tx, *rx, 25.0f, 1, 0);
    QTRY_COMPARE(rx->of(ILibRecv_RXB4470::PushData, Push).size(), 1);
    rx->send(ILibRecv_RXB4470::CmdConfig, recvParam(25.0f, 400, 0, 0));
    QTRY_COMPARE(rx->of(ILibRecv_RXB4470::CmdConfig, Reply).size(), 2);
    tx->send(iLibSend::CmdConfig, sendInfo(25.0f, 400, 0));
    tx->send(iLibSend::CmdStart);
    QTRY_COMPARE(rx->of(ILibRecv_RXB4470::PushData, Push).size(), 2);
    const double one = spread(framePayload(rx->of(ILibRecv_RXB4470::PushData, Push)[0]), 400, 656);
    const double many = spread(framePayload(rx->of(ILibRecv_RXB4470::PushData, Push)[1]), 400, 656);
    QVERIFY2(many < one / 12 && many > one / 30, qPrintable(QString("%1 %2").arg(one).arg(many)));
}

void tst_DeviceSimulator::traceRecordsReceivedFrames()
{
    QVERIFY(startSim(2));
    auto tx = client(m_sim->transmitter());
    auto rx1 = client(m_sim->receiver(1));
    m_sim->trace()->clear();
    const uint32_t s1 = rx1->send(ILibRecv_RXB4470::CmdAutoChannel, autoChannel(25.0f, 1250));
    const uint32_t s2 = tx->send(iLibSend::CmdStop);
    // Garbage and a damaged frame are not frames: they leave no trace.
    QByteArray damaged = buildFrame(ILibRecv_RXB4470::CmdStop, QByteArray());
    damaged[16] = char(damaged[16] + 1);
    rx1->socket.write(QByteArray("\x01\x02\x03") + damaged);
    const uint32_t s3 = rx1->send(ILibRecv_RXB4470::CmdTimeSync, QByteArray(8, '\x07'));
    QTRY_COMPARE(m_sim->trace()->received().size(), 3);
    const auto rxFrames = m_sim->trace()->received("RX1");
    QCOMPARE(rxFrames.size(), 2);
    QCOMPARE(rxFrames[0].command, uint16_t(1001));
    QCOMPARE(rxFrames[0].sequence, s1);
    QCOMPARE(rxFrames[0].kind, uint16_t(0));
    QCOMPARE(framePayload(rxFrames[0].bytes), autoChannel(25.0f, 1250));
    QCOMPARE(rxFrames[1].command, uint16_t(2000));
    QCOMPARE(rxFrames[1].sequence, s3);
    QCOMPARE(m_sim->trace()->received("TX").first().sequence, s2);
    QCOMPARE(m_sim->trace()->received("TX").first().bytes.size(), 28);
    QTRY_COMPARE(rx1->frames.size(), 2);  // the damaged stop got no reply

    const auto all = m_sim->trace()->entries();
    m_sim->trace()->setLimit(2);
    QCOMPARE(m_sim->trace()->entries().size(), 2);
    QCOMPARE(m_sim->trace()->entries().last().bytes, all.last().bytes);  // the newest kept
    QCOMPARE(m_sim->trace()->entries().first().bytes, all.at(all.size() - 2).bytes);
}

void tst_DeviceSimulator::monitorPushes()
{
    QVERIFY(startSim(1, 0.01, 1500));  // every 15 ms
    auto tx = client(m_sim->transmitter());
    QTRY_VERIFY(tx->of(iLibSend::PushMonitor, Push).size() >= 3);
    const QByteArray m = framePayload(tx->of(iLibSend::PushMonitor, Push).first());
    QCOMPARE(m.size(), 16);
    QVERIFY(f32(m, 0) > 20.0f && f32(m, 4) > 10.0f && f32(m, 8) > 0.0f && f32(m, 8) < 80.0f);
    QCOMPARE(u32(m, 12), 0u);
}

void tst_DeviceSimulator::repeatsHoldTheirPace()
{
    // 375 Hz, stacking 1: a 2.667 ms repeat, which no whole-millisecond timer restarted
    // after each repeat can hold. In real time, so the pace is what the benchmark gets.
    QVERIFY(startSim(1, 1.0));
    SimTransmitter *sender = m_sim->transmitter();
    constexpr int Repeats = 300;
    constexpr int Window = 100;
    sender->setRepeatLimit(Repeats);
    QElapsedTimer clock;
    clock.start();
    QVector<double> endedMs;  // when each repeat ended
    connect(sender, &SimTransmitter::repeatCompleted, this,
            [&](quint32, int) { endedMs << double(clock.nsecsElapsed()) / 1e6; });
    auto tx = client(sender);
    auto rx = client(m_sim->receiver(0));
    runSounding(*tx, *rx, 375.0f, 1, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!sender->isRunning() && sender->repeatsDone() == Repeats, 10000);
    QCOMPARE(endedMs.size(), Repeats);
    const double nominal = 1000.0 / 375.0;
    // The last repeat did not end before it was due.
    QVERIFY2(sender->measuredRepeatMs() >= nominal, qPrintable(QString::number(sender->measuredRepeatMs())));
    // A busy machine makes a repeat late by as much as it likes, but costs no repeat: those
    // due meanwhile end at once, and the next ones are on time again. So the least late
    // repeat of the first hundred and that of the last hundred show the pace, however busy
    // the machine was between; a timer restarted after each repeat falls further behind
    // with every one.
    auto leastLate = [&](int from) {
        double least = std::numeric_limits<double>::max();
        for (int k = from; k < from + Window; ++k)
            least = std::min(least, endedMs[k] - (k + 1) * nominal);
        return least;
    };
    const double pace = nominal + (leastLate(Repeats - Window) - leastLate(0)) / (Repeats - Window);
    qDebug() << "repeat" << pace << "ms by the least late repeats," << sender->measuredRepeatMs()
             << "ms by the last one," << nominal << "ms nominal";
    QVERIFY2(pace > nominal * 0.95 && pace < nominal * 1.05, qPrintable(QString::number(pace)));
    QTRY_COMPARE(rx->of(ILibRecv_RXB4470::PushData, Push).size(), Repeats);
    QTRY_COMPARE(tx->of(iLibSend::PushWaveform, Push).size(), Repeats);
}

void tst_DeviceSimulator::taggedRecordsAndPushLag()
{
    m_config.tagRecords = true;
    QVERIFY(startSim(1, 0.01));  // 5 periods at 25 Hz: 2 ms a repeat
    m_sim->receiver(0)->faults().pushLagMs = 5;  // two repeats and a half behind
    auto tx = client(m_sim->transmitter());
    auto rx = client(m_sim->receiver(0));
    for (quint32 sounding = 1; sounding <= 2; ++sounding) {
        tx->frames.clear();
        rx->frames.clear();
        runSounding(*tx, *rx, 25.0f, 5, 1);
        QTRY_VERIFY(rx->of(ILibRecv_RXB4470::PushData, Push).size() >= 3);
        const QList<QByteArray> waves = tx->of(iLibSend::PushWaveform, Push);
        const QList<QByteArray> decays = rx->of(ILibRecv_RXB4470::PushData, Push);
        // Each record carries the repeat it was measured in, however late it leaves.
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(f32(framePayload(waves[k]), 8), float(sounding));
            QCOMPARE(f32(framePayload(waves[k]), 12), float(k + 1));
            QCOMPARE(f32(framePayload(decays[k]), 0), float(sounding));
            QCOMPARE(f32(framePayload(decays[k]), 4), float(k + 1));
        }
        tx->send(iLibSend::CmdStop);
        rx->send(ILibRecv_RXB4470::CmdStop);
        QTRY_COMPARE(tx->of(iLibSend::CmdStop, Reply).size(), 1);
        QTRY_COMPARE(rx->of(ILibRecv_RXB4470::CmdStop, Reply).size(), 1);
        QTest::qWait(20);  // the records still on their way
    }
    // Tags replace two values only: the rest of the decay is the earth's.
    QVERIFY(f32(framePayload(rx->of(ILibRecv_RXB4470::PushData, Push).first()), 8) > 0.0f);
}

void tst_DeviceSimulator::runsUnattendedWithoutController()
{
    QVERIFY(startSim(1, 0.01));
    DeviceFaults faults;
    faults.runsUnattended = true;
    m_sim->setFaults(faults);
    auto tx = client(m_sim->transmitter());
    auto rx = client(m_sim->receiver(0));
    runSounding(*tx, *rx, 25.0f, 5, 1);
    QTRY_VERIFY(m_sim->transmitter()->repeatsDone() >= 2);
    m_sim->transmitter()->dropConnection();
    m_sim->receiver(0)->dropConnection();
    const int repeats = m_sim->transmitter()->repeatsDone();
    QTRY_VERIFY(m_sim->transmitter()->repeatsDone() >= repeats + 3);
    QVERIFY(m_sim->transmitter()->isRunning());
    QVERIFY(m_sim->receiver(0)->isArmed());

    // The next controller hears the run still going, until it stops it.
    auto again = client(m_sim->transmitter());
    QTRY_VERIFY(!again->of(iLibSend::PushWaveform, Push).isEmpty());
    again->send(iLibSend::CmdStop);
    QTRY_VERIFY(!m_sim->transmitter()->isRunning());
}

void tst_DeviceSimulator::executableEndsCleanlyOnSignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QString>("line");
    QTest::newRow("SIGINT") << int(SIGINT) << "orvex-devsim: stopped by SIGINT";
    QTest::newRow("SIGTERM") << int(SIGTERM) << "orvex-devsim: stopped by SIGTERM";
}

void tst_DeviceSimulator::executableEndsCleanlyOnSignal()
{
    // Started as a script starts a background job: with SIGINT ignored, which the child
    // inherits. It must end on the signal all the same, its connections closed.
    QFETCH(int, signalNumber);
    QFETCH(QString, line);
    QProcess sim;
    sim.setProgram(QStringLiteral(ORVEX_DEVSIM_PATH));
    sim.setArguments({"--recv-num", "1", "--tx-address", "127.77.1.9", "--rx-address", "127.77.1.10", "--trace"});
    const auto previous = std::signal(SIGINT, SIG_IGN);
    sim.start();
    const bool started = sim.waitForStarted(5000);
    std::signal(SIGINT, previous);
    QVERIFY(started);
    QTRY_VERIFY(sim.bytesAvailable() > 0 || sim.state() != QProcess::Running);
    QTcpSocket controller;
    controller.connectToHost(QStringLiteral("127.77.1.9"), 12345);
    QVERIFY(controller.waitForConnected(5000));
    controller.write(buildFrame(iLibSend::CmdStop, QByteArray()));
    QVERIFY(controller.waitForReadyRead(5000));

    QCOMPARE(::kill(pid_t(sim.processId()), signalNumber), 0);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitStatus(), QProcess::NormalExit);
    QCOMPARE(sim.exitCode(), 0);
    const QStringList out = QString::fromLocal8Bit(sim.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(out.last(), line);
    QCOMPARE(out.filter(QStringLiteral("stopped")).size(), 1);
    // The trace ends with the frames it had: the request and its reply.
    const QString trace = QString::fromLocal8Bit(sim.readAllStandardError());
    QCOMPARE(trace.count('\n'), 2);
    QTRY_COMPARE(controller.state(), QAbstractSocket::UnconnectedState);
}

void tst_DeviceSimulator::executableFreezes()
{
    // Frozen 100 ms after the first start, for 700 ms: a stop sent meanwhile is answered
    // only once the devices thaw, over a connection that stayed open.
    QProcess bad;
    bad.start(QStringLiteral(ORVEX_DEVSIM_PATH), {"--freeze-after", "-2"});
    QVERIFY(bad.waitForFinished(5000));
    QCOMPARE(bad.exitCode(), 2);
    QVERIFY(bad.readAllStandardError().contains("--freeze-after must be"));

    QProcess sim;
    sim.start(QStringLiteral(ORVEX_DEVSIM_PATH),
              {"--recv-num", "1", "--tx-address", "127.77.2.9", "--rx-address", "127.77.2.10", "--time-scale", "0.01",
               "--monitor-interval", "0", "--freeze-after", "100", "--freeze-for", "700"});
    QVERIFY(sim.waitForStarted(5000));
    QString out;
    auto printed = [&](const QString &line) {
        out += QString::fromLocal8Bit(sim.readAllStandardOutput());
        return out.contains(line);
    };
    QTRY_VERIFY(printed(QStringLiteral("receiver 0")));
    Client tx(QStringLiteral("127.77.2.9"), 12345);
    QVERIFY(tx.connected);
    tx.send(iLibSend::CmdConfig, sendInfo(25.0f, 25, 1));
    tx.send(iLibSend::CmdStart);
    QTRY_VERIFY(!tx.of(iLibSend::PushWaveform, Push).isEmpty());
    QTRY_VERIFY(printed(QStringLiteral("orvex-devsim: devices frozen")));
    QTest::qWait(30);  // what was on its way
    const int frames = tx.frames.size();
    tx.send(iLibSend::CmdStop);
    QTest::qWait(300);
    QCOMPARE(tx.frames.size(), frames);
    QCOMPARE(tx.socket.state(), QAbstractSocket::ConnectedState);
    QTRY_VERIFY_WITH_TIMEOUT(printed(QStringLiteral("orvex-devsim: devices thawed")), 5000);
    QTRY_COMPARE(tx.of(iLibSend::CmdStop, Reply).size(), 1);

    QCOMPARE(::kill(pid_t(sim.processId()), SIGTERM), 0);
    QVERIFY(sim.waitForFinished(5000));
    QCOMPARE(sim.exitCode(), 0);
}

QTEST_GUILESS_MAIN(tst_DeviceSimulator)
#include "tst_devicesimulator.moc"
