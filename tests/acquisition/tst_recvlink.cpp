/*
 * Tests the receiver link ILibRecv_RXB4470 without a socket. A subclass exposes onResponse, so
 * tests inject replies and decay pushes exactly as the request engine would deliver them. Helpers
 * build four-byte little-endian status words and decay pushes made of float values plus eight
 * trailing bytes. The cases cover payload layout, keeping the configuration while disconnected,
 * reading status replies, deriving and clearing automatic gates, decoding by sample mode, keeping
 * values off zero, and a seeded fuzz round. The last test instead feeds raw frame bytes through
 * the link's device, to show how a damaged decay push is reported.
 */
#include "ComStatus.h"
#include "DeviceFrame.h"
#include "ILibRecv_RXB4470.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <limits>
#include <random>

namespace {
// Feeds replies and pushes straight into the link, as the request engine would.
class Receiver : public ILibRecv_RXB4470
{
public:
    using ILibRecv_RXB4470::onResponse;

    // Always reports the request as successful; tests of failed requests call onResponse directly
    // with false.
    void reply(unsigned command, const QByteArray &payload) { onResponse(command, true, payload); }
    void configure(int32_t sampleMode, float sendFs = 25.0f, int32_t rateCode = 0)
    {
        st_RecvParam p;
        p.SendFs = sendFs;
        p.SendPeriod = 16;
        p.SampleMode = sampleMode;
        p.RateCode = rateCode;
        // With no connection, RecvConfig only stores the record, as configKeptWhileDisconnected
        // confirms with a pending count of 0.
        RecvConfig(&p);  // disconnected: kept, not sent
    }
    void acceptGates(float sendFs = 25.0f, int32_t count = 1250)
    {
        st_ConfigAutoTimeChannel_RXB4470 a{sendFs, count};
        RecvConfig_AutoChannel(&a);
        // An accepting status reply; the link then derives gates from the request it kept.
        reply(CmdAutoChannel, QByteArray::fromHex("01000000"));
    }
};

QByteArray status(uint32_t value)
{
    QByteArray out(4, '\0');
    // Status words are four bytes, little-endian, matching how the link reads them.
    qToLittleEndian<quint32>(value, out.data());
    return out;
}

// A decay push: the values, then the 8 trailing bytes the link does not read.
QByteArray decayPush(const QVector<float> &values)
{
    // The 0x5a filler is left only in the eight trailing bytes. For example, {0.25f} gives 4 + 8 =
    // 12 bytes.
    QByteArray out(values.size() * 4 + 8, '\x5a');
    for (int i = 0; i < values.size(); ++i)
        qToLittleEndian<float>(values[i], out.data() + 4 * i);
    return out;
}

st_RecvData_RXB4470 onlyRecord(const QSignalSpy &spy)
{
    // Returns a default record unless exactly one record was emitted. Field comparisons then fail
    // on zero or several emissions rather than reading past the list.
    if (spy.count() != 1)
        return {};
    return spy.at(0).at(0).value<st_RecvData_RXB4470>();
}
} // namespace

class TestRecvLink : public QObject
{
    Q_OBJECT
private slots:
    void payloadBuilders();
    void configKeptWhileDisconnected();
    void statusReplies_data();
    void statusReplies();
    void otherRepliesAndFailures();
    void damagedPayloadOfADecayPushReported_data();
    void damagedPayloadOfADecayPushReported();
    void autoGatesAccepted();
    void autoGatesRefusedClearsOldGates();
    void autoGatesUncomputableAreAFailure();
    void temDecoding();
    void temPushesBeyondTheGatesDropped();
    void shortPushesGiveEmptyRecords_data();
    void shortPushesGiveEmptyRecords();
    void valuesKeptOffZero_data();
    void valuesKeptOffZero();
    void selfCheckTimes();
    void rawSamplingRates_data();
    void rawSamplingRates();
    void randomInputStaysConsistent();
};

void TestRecvLink::payloadBuilders()
{
    st_RecvParam p;
    p.SendFs = 25.0f;
    p.SendPeriod = 16;
    p.ContinueMode = 1;
    p.SampleMode = 1;
    p.StartTime = 0x0102030405060708LL;
    p.RateCode = 2;
    // Four four-byte fields, 56 zero bytes, the eight-byte start time, rate code, then four zero
    // bytes, for 16 + 56 + 8 + 4 + 4 = 88. The start time constant appears byte-reversed, which
    // shows it is written little-endian.
    const QByteArray expected = QByteArray::fromHex("0000c841" "10000000" "01000000" "01000000")
                                + QByteArray(56, '\0') + QByteArray::fromHex("0807060504030201" "02000000")
                                + QByteArray(4, '\0');
    QCOMPARE(expected.size(), 88);
    QCOMPARE(ILibRecv_RXB4470::recvParamPayload(p).toHex(), expected.toHex());

    const st_ConfigAutoTimeChannel_RXB4470 a{25.0f, 1250};
    QCOMPARE(ILibRecv_RXB4470::autoChannelPayload(a).toHex(), QByteArray("0000c841e2040000"));
}

void TestRecvLink::configKeptWhileDisconnected()
{
    Receiver link;
    st_RecvParam p;
    p.SendFs = 12.5f;
    p.SampleMode = 2;
    p.RateCode = 3;
    p.StartTime = 5;
    // The kept copy's start time is replaced by the current time, which must be at least this
    // value.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    link.RecvConfig(&p);
    QCOMPARE(link.pendingCount(), 0);
    QCOMPARE(link.recvParam().SendFs, 12.5f);
    QCOMPARE(link.recvParam().RateCode, 3);
    QVERIFY(link.recvParam().StartTime >= before);
    QCOMPARE(p.StartTime, int64_t(5));  // the caller's record is not touched

    // A null record is ignored, and the previous configuration stays.
    link.RecvConfig(nullptr);
    QCOMPARE(link.recvParam().SendFs, 12.5f);
}

void TestRecvLink::statusReplies_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("expected");

    // A reply counts as success when any of its first four bytes is nonzero. 0x01000000 is
    // therefore true, and bytes after the fourth are ignored.
    QTest::newRow("one") << status(1) << true;
    QTest::newRow("zero") << status(0) << false;
    QTest::newRow("high byte only") << status(0x01000000) << true;
    QTest::newRow("longer, status zero") << (status(0) + status(7)) << false;
    // Bytes a short reply lacks read as 0.
    QTest::newRow("empty") << QByteArray() << false;
    QTest::newRow("one byte set") << QByteArray(1, '\x01') << true;
    QTest::newRow("three zero bytes") << QByteArray(3, '\0') << false;
}

void TestRecvLink::statusReplies()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, expected);

    Receiver link;
    QSignalSpy configed(&link, &ILibRecv_RXB4470::onRecvConfiged);
    QSignalSpy timeChannel(&link, &ILibRecv_RXB4470::onRecvConfigTimeChannel);
    QSignalSpy sync(&link, &ILibRecv_RXB4470::onRecvTimeSync);
    QSignalSpy autoChannel(&link, &ILibRecv_RXB4470::onRecvAutoChannel);
    // Builds gates first, so gatesBuilt starts at 1 and a refusing auto-channel reply must bring
    // it to 0.
    link.acceptGates();  // so that a refusal below has gates to clear
    autoChannel.clear();

    link.reply(ILibRecv_RXB4470::CmdConfig, payload);
    link.reply(ILibRecv_RXB4470::CmdConfigTimeChannel, payload);
    link.reply(ILibRecv_RXB4470::CmdTimeSync, payload);
    link.reply(ILibRecv_RXB4470::CmdAutoChannel, payload);
    for (QSignalSpy *spy : {&configed, &timeChannel, &sync, &autoChannel}) {
        QCOMPARE(spy->count(), 1);
        QCOMPARE(spy->at(0).at(0).toBool(), expected);
    }
    // gatesBuilt follows the auto-channel answer: 1 on acceptance, 0 after a refusal.
    QCOMPARE(link.gatesBuilt(), expected ? 1 : 0);
}

void TestRecvLink::otherRepliesAndFailures()
{
    Receiver link;
    link.configure(0);
    link.acceptGates();
    QSignalSpy stop(&link, &ILibRecv_RXB4470::onRecvStop);
    QSignalSpy configed(&link, &ILibRecv_RXB4470::onRecvConfiged);
    QSignalSpy autoChannel(&link, &ILibRecv_RXB4470::onRecvAutoChannel);
    QSignalSpy data(&link, &ILibRecv_RXB4470::onRecvData);
    QSignalSpy dropped(&link, &ILibRecv_RXB4470::onRecvDataDropped);

    // A stop reply needs no status; even an empty payload emits onRecvStop.
    link.reply(ILibRecv_RXB4470::CmdStop, QByteArray());
    QCOMPARE(stop.count(), 1);

    // A request lost after every re-send: no signal, the gates stay.
    link.onResponse(ILibRecv_RXB4470::CmdConfig, false, QByteArray(28, '\0'));
    link.onResponse(ILibRecv_RXB4470::CmdAutoChannel, false, QByteArray(36, '\0'));
    link.onResponse(ILibRecv_RXB4470::PushData, false, decayPush({1.0f}));
    link.reply(4711, status(1));
    QCOMPARE(configed.count() + autoChannel.count() + data.count() + dropped.count(), 0);
    QCOMPARE(link.gateCount(), 656);
}

void TestRecvLink::autoGatesAccepted()
{
    Receiver link;
    QSignalSpy autoChannel(&link, &ILibRecv_RXB4470::onRecvAutoChannel);
    QCOMPARE(link.gateCount(), 0);
    QCOMPARE(link.gatesBuilt(), 0);

    link.acceptGates(25.0f, 1250);
    QCOMPARE(autoChannel.count(), 1);
    QCOMPARE(autoChannel.at(0).at(0).toBool(), true);
    QCOMPARE(link.gatesBuilt(), 1);
    QCOMPARE(link.gateCount(), 656);
    const auto gates = link.gates();
    QCOMPARE(gates.size(), 656);
    // Gate 0 starts and ends at 1.6. Gate 189 spans 304 to 305.6, and the last gate spans 9928 to
    // 10000.
    QCOMPARE(gates[0], qMakePair(1.6, 1.6));
    QCOMPARE(gates[1], qMakePair(3.2, 3.2));
    QCOMPARE(gates[189].first, 304.0);
    QCOMPARE(gates[189].second, 305.6);
    QCOMPARE(gates[655].first, 9928.0);
    QCOMPARE(gates[655].second, 10000.0);

    // A new accepted request replaces the gates.
    link.acceptGates(100.0f, 1250);
    QCOMPARE(link.gateCount(), 525);
    QCOMPARE(link.gates().last().second, 2499.2);
}

void TestRecvLink::autoGatesRefusedClearsOldGates()
{
    Receiver link;
    link.configure(0);
    link.acceptGates(25.0f, 1250);
    QSignalSpy autoChannel(&link, &ILibRecv_RXB4470::onRecvAutoChannel);
    QSignalSpy data(&link, &ILibRecv_RXB4470::onRecvData);
    QSignalSpy dropped(&link, &ILibRecv_RXB4470::onRecvDataDropped);

    st_ConfigAutoTimeChannel_RXB4470 a{100.0f, 1250};
    link.RecvConfig_AutoChannel(&a);
    // A refusal clears the old gates rather than leaving the 25 Hz list in place.
    link.reply(ILibRecv_RXB4470::CmdAutoChannel, status(0));
    QCOMPARE(autoChannel.count(), 1);
    QCOMPARE(autoChannel.at(0).at(0).toBool(), false);
    QCOMPARE(link.gatesBuilt(), 0);
    QCOMPARE(link.gateCount(), 0);
    QVERIFY(link.gates().isEmpty());

    // The 25 Hz gates must not label what the receiver now measures.
    link.reply(ILibRecv_RXB4470::PushData, decayPush({1e-3f, 1e-4f}));
    QCOMPARE(data.count(), 0);
    QCOMPARE(dropped.count(), 1);
}

void TestRecvLink::autoGatesUncomputableAreAFailure()
{
    Receiver link;
    link.acceptGates(25.0f, 1250);
    QSignalSpy autoChannel(&link, &ILibRecv_RXB4470::onRecvAutoChannel);
    // The device's acceptance alone is not enough: when the link derives no gates, it reports
    // failure and clears the previous list.
    link.acceptGates(25.0f, 1);  // accepted by the device, but no gates can be derived
    QCOMPARE(autoChannel.count(), 1);
    QCOMPARE(autoChannel.at(0).at(0).toBool(), false);
    QCOMPARE(link.gatesBuilt(), 0);
    QCOMPARE(link.gateCount(), 0);
}

void TestRecvLink::temDecoding()
{
    Receiver link;
    link.configure(0, 25.0f);
    link.acceptGates(25.0f, 1250);
    QSignalSpy data(&link, &ILibRecv_RXB4470::onRecvData);

    // One value: gate 0 has zero width and so counts as one sample.
    const qint64 before = QDateTime::currentMSecsSinceEpoch();
    link.reply(ILibRecv_RXB4470::PushData, decayPush({0.25f}));
    st_RecvData_RXB4470 rec = onlyRecord(data);
    QCOMPARE(rec.Type, 1);
    QCOMPARE(rec.SendFs, 25.0);
    QCOMPARE(rec.RecvFs, 625000.0);
    QCOMPARE(rec.TimePos, QVector<double>{1.6});
    QCOMPARE(rec.TimeLen, QVector<double>{1.6});
    QCOMPARE(rec.RecvData, QVector<double>{0.25});
    QVERIFY(rec.StartTime >= before && rec.StartTime <= QDateTime::currentMSecsSinceEpoch());

    // Every gate: centres and widths from the gate list.
    data.clear();
    QVector<float> values(656);
    for (int i = 0; i < values.size(); ++i)
        values[i] = 1.0f / (i + 1);
    link.reply(ILibRecv_RXB4470::PushData, decayPush(values));
    rec = onlyRecord(data);
    QCOMPARE(rec.RecvData.size(), 656);
    QCOMPARE(rec.TimePos.size(), 656);
    QCOMPARE(rec.TimeLen.size(), 656);
    // Worked values: gate 189 gives (304 + 305.6) / 2 = 304.8 and width 1.6, and gate 655 gives
    // 9964 and width 72.
    QCOMPARE(rec.TimePos[189], (304.0 + 305.6) * 0.5);
    QCOMPARE(rec.TimeLen[189], 305.6 - 304.0);
    QCOMPARE(rec.TimePos[655], (9928.0 + 10000.0) * 0.5);
    QCOMPARE(rec.TimeLen[655], 72.0);
    // Values are widened from float to double without rescaling.
    QCOMPARE(rec.RecvData[655], double(1.0f / 656));
}

void TestRecvLink::temPushesBeyondTheGatesDropped()
{
    Receiver link;
    link.configure(0);
    QSignalSpy data(&link, &ILibRecv_RXB4470::onRecvData);
    // Every push thrown away is announced, so the controller can keep its pairing in step.
    QSignalSpy dropped(&link, &ILibRecv_RXB4470::onRecvDataDropped);
    // In TEM mode with no gates, every push is dropped and announced.
    link.reply(ILibRecv_RXB4470::PushData, decayPush({1.0f}));  // no gates yet
    QCOMPARE(data.count(), 0);
    QCOMPARE(dropped.count(), 1);

    // At 500 Hz there are 290 gates: a 291-value push is dropped whole, while exactly 290 values
    // are accepted.
    link.acceptGates(500.0f, 1250);  // 290 gates
    link.reply(ILibRecv_RXB4470::PushData, decayPush(QVector<float>(291, 1.0f)));
    QCOMPARE(data.count(), 0);
    QCOMPARE(dropped.count(), 2);
    link.reply(ILibRecv_RXB4470::PushData, decayPush(QVector<float>(290, 1.0f)));
    QCOMPARE(data.count(), 1);
    QCOMPARE(dropped.count(), 2);
}

void TestRecvLink::shortPushesGiveEmptyRecords_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("size");
    for (int mode : {0, 1, 2}) {
        // Every size is below 12 bytes, the length of one value plus the eight trailing bytes, so
        // no value can be read.
        for (int size : {0, 3, 8, 11}) {
            QTest::addRow("mode %d, %d bytes", mode, size) << mode << size;
        }
    }
}

void TestRecvLink::shortPushesGiveEmptyRecords()
{
    QFETCH(int, mode);
    QFETCH(int, size);
    Receiver link;
    link.configure(mode);
    QSignalSpy data(&link, &ILibRecv_RXB4470::onRecvData);
    QSignalSpy dropped(&link, &ILibRecv_RXB4470::onRecvDataDropped);
    // Even in TEM mode without gates, too short a push gives an empty record instead of a drop
    // notice.
    link.reply(ILibRecv_RXB4470::PushData, QByteArray(size, '\x7f'));
    const st_RecvData_RXB4470 rec = onlyRecord(data);
    QCOMPARE(data.count(), 1);
    QCOMPARE(dropped.count(), 0);
    QVERIFY(rec.TimePos.isEmpty() && rec.TimeLen.isEmpty() && rec.RecvData.isEmpty());
    // An empty record is Type 0 in mode 0 and Type 2 in the other modes.
    QCOMPARE(rec.Type, mode == 0 ? 0 : 2);
}

void TestRecvLink::valuesKeptOffZero_data()
{
    QTest::addColumn<float>("value");
    QTest::addColumn<double>("expected");

    // Magnitudes below 1e-9 become 1e-9 with the value's sign. Zero and negative zero both go to
    // +1e-9, while 2e-9 and infinity pass through unchanged.
    QTest::newRow("zero") << 0.0f << 1e-9;
    QTest::newRow("negative zero") << -0.0f << 1e-9;
    QTest::newRow("tiny positive") << 1e-12f << 1e-9;
    QTest::newRow("tiny negative") << -0.5e-9f << -1e-9;
    QTest::newRow("2e-9") << 2e-9f << double(2e-9f);
    QTest::newRow("-2e-9") << -2e-9f << double(-2e-9f);
    QTest::newRow("ordinary") << -3.5f << -3.5;
    QTest::newRow("infinite") << std::numeric_limits<float>::infinity() << std::numeric_limits<double>::infinity();
}

void TestRecvLink::valuesKeptOffZero()
{
    QFETCH(float, value);
    QFETCH(double, expected);
    // The clamping is checked in each of modes 0, 1 and 2.
    for (int mode : {0, 1, 2}) {
        Receiver link;
        link.configure(mode);
        link.acceptGates();
        QSignalSpy data(&link, &ILibRecv_RXB4470::onRecvData);
        link.reply(ILibRecv_RXB4470::PushData, decayPush({value}));
        QCOMPARE(onlyRecord(data).RecvData.value(0), expected);
    }

    Receiver link;  // NaN is passed on as it is
    link.configure(1);
    QSignalSpy data(&link, &ILibRecv_RXB4470::onRecvData);
    link.reply(ILibRecv_RXB4470::PushData, decayPush({std::numeric_limits<float>::quiet_NaN()}));
    QVERIFY(std::isnan(onlyRecord(data).RecvData.value(0)));
}

void TestRecvLink::selfCheckTimes()
{
    Receiver link;
    link.configure(1, 25.0f);
    link.acceptGates();  // gates play no part outside TEM mode
    QSignalSpy data(&link, &ILibRecv_RXB4470::onRecvData);
    link.reply(ILibRecv_RXB4470::PushData, decayPush(QVector<float>(100, 1.0f)));
    const st_RecvData_RXB4470 rec = onlyRecord(data);
    // Mode 1 records are Type 2 and carry the code 0 rate of 625000.
    QCOMPARE(rec.Type, 2);
    QCOMPARE(rec.RecvFs, 625000.0);
    QCOMPARE(rec.SendFs, 25.0);
    QCOMPARE(rec.TimePos.size(), 100);
    // The 100 centres step by 0.0001, starting at 0.00005, and each length is 0.01.
    QVERIFY(qFuzzyCompare(rec.TimePos[0], 0.00005));
    QVERIFY(qFuzzyCompare(rec.TimePos[1], 0.00015));
    QVERIFY(qFuzzyCompare(rec.TimePos[99], 0.00995));
    for (double len : rec.TimeLen)
        QVERIFY(qFuzzyCompare(len, 0.01));
}

void TestRecvLink::rawSamplingRates_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("rateCode");
    QTest::addColumn<double>("recvFs");

    // Rate codes 0 to 3 select the rates shown. Unknown code 9 falls back to the code 0 rate, and
    // modes 3 and -1 are decoded like mode 2.
    QTest::newRow("code 0") << 2 << 0 << 625000.0;
    QTest::newRow("code 1") << 2 << 1 << 78125.0;
    QTest::newRow("code 2") << 2 << 2 << 9765.0;
    QTest::newRow("code 3") << 3 << 3 << 1220.0;
    QTest::newRow("unknown code") << 2 << 9 << 625000.0;
    QTest::newRow("negative mode") << -1 << 1 << 78125.0;
}

void TestRecvLink::rawSamplingRates()
{
    QFETCH(int, mode);
    QFETCH(int, rateCode);
    QFETCH(double, recvFs);

    Receiver link;
    link.configure(mode, 25.0f, rateCode);
    QSignalSpy data(&link, &ILibRecv_RXB4470::onRecvData);
    link.reply(ILibRecv_RXB4470::PushData, decayPush({1.0f, 2.0f, 3.0f}));
    const st_RecvData_RXB4470 rec = onlyRecord(data);
    // Example: code 1 gives step 100000 / 78125 = 1.28, so centres are 0.64, 1.92 and 3.2.
    const double step = 100000.0 / recvFs;
    QCOMPARE(rec.Type, 2);
    QCOMPARE(rec.RecvFs, recvFs);
    QCOMPARE(rec.TimePos, (QVector<double>{0.5 * step, 1.5 * step, 2.5 * step}));
    QCOMPARE(rec.TimeLen, (QVector<double>{step, step, step}));
    QCOMPARE(rec.RecvData, (QVector<double>{1.0, 2.0, 3.0}));
}

void TestRecvLink::randomInputStaysConsistent()
{
    // Whatever the device sends, nothing is read outside the payload, every emitted
    // record has vectors of one length, within the gates in TEM mode, and every decay push
    // gives either a record or the notice that it was thrown away, never both.
    std::mt19937 rng(20261212);
    // Repeated entries make that command three times as likely to be drawn as the others.
    const unsigned commands[] = {1, 2, 3, 3, 3, 1000, 1001, 2000, 77};
    for (int round = 0; round < 2000; ++round) {
        Receiver link;
        // Mode 0 to 3, send frequency 1 to 2000, and rate code 0 to 4; half the rounds also accept
        // gates at up to 5000.
        link.configure(int(rng() % 4), float(1 + rng() % 2000), int32_t(rng() % 5));
        if (rng() % 2)
            link.acceptGates(float(1 + rng() % 5000), 1250);
        QSignalSpy data(&link, &ILibRecv_RXB4470::onRecvData);
        QSignalSpy dropped(&link, &ILibRecv_RXB4470::onRecvDataDropped);
        // Payloads of 0 to 5999 random bytes, so both short and misaligned lengths occur.
        QByteArray payload(int(rng() % 6000), '\0');
        for (char &c : payload)
            c = char(rng());
        const unsigned command = commands[rng() % (sizeof commands / sizeof commands[0])];
        link.reply(command, payload);
        // Every push gives exactly one of a record or a drop notice; any other command gives
        // neither.
        QCOMPARE(data.count() + dropped.count(), command == ILibRecv_RXB4470::PushData ? 1 : 0);
        for (const QList<QVariant> &args : data) {
            const auto rec = args.at(0).value<st_RecvData_RXB4470>();
            QCOMPARE(rec.TimePos.size(), rec.RecvData.size());
            QCOMPARE(rec.TimeLen.size(), rec.RecvData.size());
            // Values exclude the eight trailing bytes. For example, 12 bytes allow at most 12 / 4
            // - 2 = 1 value.
            QVERIFY(rec.RecvData.size() <= qMax(0, payload.size() / 4 - 2));
            if (link.recvParam().SampleMode == 0)
                QVERIFY(rec.RecvData.size() <= link.gateCount());
        }
    }
}

QTEST_GUILESS_MAIN(TestRecvLink)
#include "tst_recvlink.moc"

void TestRecvLink::damagedPayloadOfADecayPushReported_data()
{
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("dropped");
    // Only a damaged decay push sent as KindRequest is announced as dropped. A damaged reply or
    // other push is skipped without notice.
    QTest::newRow("decay push") << int(ILibRecv_RXB4470::PushData) << int(DeviceFrame::KindRequest) << 1;
    QTest::newRow("reply") << int(ILibRecv_RXB4470::CmdConfig) << int(DeviceFrame::KindReply) << 0;
    QTest::newRow("other push") << int(ILibRecv_RXB4470::CmdConfigTimeChannel) << int(DeviceFrame::KindRequest) << 0;
}

void TestRecvLink::damagedPayloadOfADecayPushReported()
{
    // Bytes as they come off the socket: a sound header whose payload fails its XOR.
    QFETCH(int, command);
    QFETCH(int, kind);
    QFETCH(int, dropped);
    Receiver link;
    link.configure(0);
    link.acceptGates();
    QSignalSpy data(&link, &ILibRecv_RXB4470::onRecvData);
    QSignalSpy lost(&link, &ILibRecv_RXB4470::onRecvDataDropped);
    // A complete frame with sequence 7 around a two-value decay push, as the device would send it.
    QByteArray damaged = buildFrameWithSequence(uint16_t(command), decayPush({1e-3f, 1e-4f}), uint16_t(kind), 7);
    // Flips one bit in the third payload byte; the header stays intact, so only the payload check
    // fails.
    damaged[DeviceFrame::HeaderSize + 2] = char(damaged[DeviceFrame::HeaderSize + 2] ^ 0x10);
    // The device's status is marked Connected before the bytes are handed to it, as it would be
    // for a connected socket.
    link.device()->status()->setFlag(ComStatus::Connected);  // as a connected socket would be
    if (dropped)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ILibRecv_RXB4470 onPushDamaged"));
    // The damaged frame and a good push arrive in one buffer, so the good frame must still be
    // parsed after the damaged one.
    link.device()->receiveBytes(damaged + buildFrame(ILibRecv_RXB4470::PushData, decayPush({2e-3f})));
    QCOMPARE(lost.count(), dropped);
    // The stream goes on with the next frame.
    QCOMPARE(data.count(), 1);
    QCOMPARE(onlyRecord(data).RecvData, QVector<double>{double(2e-3f)});
}
