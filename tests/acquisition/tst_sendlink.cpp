/*
 * Exercises iLibSend's handling of device replies and pushes by calling its response handler
 * directly through a small subclass, then reading what each signal carried through QSignalSpy. The
 * helpers build payloads in the fixed layout the link reads: a 16-byte monitor block, and a
 * 4024-byte waveform push that ends in that block. Each test uses a fresh link, except the random
 * test, which reuses one link over many rounds and clears its spies each time. The last test
 * instead feeds framed bytes to the link's device, so the frame check runs before the handler
 * does.
 */
#include "ComStatus.h"
#include "DeviceFrame.h"
#include "iLibSend.h"

#include <QSignalSpy>
#include <QtEndian>
#include <QtTest>
#include <random>

namespace {
// Exposes the protected handler so tests can pass a failure flag, and adds reply() as the
// successful case.
class Transmitter : public iLibSend
{
public:
    using iLibSend::onResponse;
    void reply(unsigned command, const QByteArray &payload) { onResponse(command, true, payload); }
};

QByteArray monitorBytes(float sendV, float deviceV, float temp)
{
    // Only three little-endian floats are written, at offsets 0, 4 and 8, so bytes 12 to 15 keep
    // the 0x33 filler.
    QByteArray out(16, '\x33');
    qToLittleEndian<float>(sendV, out.data());
    qToLittleEndian<float>(deviceV, out.data() + 4);
    qToLittleEndian<float>(temp, out.data() + 8);
    return out;
}

// A waveform push in the fixed layout: sample i of the current waveform is i + 0.5, of the
// turn-off waveform -i, in every one of the 500 slots whatever the counts say.
QByteArray waveformPush(int32_t sendCount, int32_t offCount)
{
    // The 4024 bytes hold two int32 counts at 0 and 4, 500 current-waveform floats at 8 to 2007,
    // 500 turn-off floats at 2008 to 4007, and the 16-byte monitor block at 4008 to 4023.
    QByteArray out(4024, '\0');
    qToLittleEndian<qint32>(sendCount, out.data());
    qToLittleEndian<qint32>(offCount, out.data() + 4);
    for (int i = 0; i < 500; ++i) {
        qToLittleEndian<float>(i + 0.5f, out.data() + 8 + 4 * i);
        qToLittleEndian<float>(-float(i), out.data() + 2008 + 4 * i);
    }
    // Exactly 16 bytes are swapped for 16, so the push stays 4024 bytes long.
    out.replace(4008, 16, monitorBytes(48.5f, 12.25f, 36.0f));
    return out;
}
} // namespace

class TestSendLink : public QObject
{
    Q_OBJECT
private slots:
    void payloadBuilder();
    void configKeepsFrequencyWhileDisconnected();
    void statusReplies_data();
    void statusReplies();
    void deviceInfoOnlyWhole_data();
    void deviceInfoOnlyWhole();
    void monitorPushes_data();
    void monitorPushes();
    void waveformCounts_data();
    void waveformCounts();
    void waveformShortPushesIgnored_data();
    void waveformShortPushesIgnored();
    void failuresAndOtherCommandsSilent();
    void damagedPayloadOfAWaveformPushReported_data();
    void damagedPayloadOfAWaveformPushReported();
    void randomInputStaysConsistent();
};

// The first four bytes follow SendFs and the next four are SendPeriod in little-endian order, so
// 0x01020304 comes out as 04030201. ContinueMode fills a four-byte field after an eight-byte block
// that is the same in both cases.
void TestSendLink::payloadBuilder()
{
    st_TEMSendInfo info;
    info.SendFs = 25.0f;
    info.SendPeriod = 16;
    info.ContinueMode = 1;
    QCOMPARE(iLibSend::sendInfoPayload(info).toHex(),
             QByteArray("0000c841" "10000000" "0101000000000000" "01000000" "00000000"));
    info.SendFs = 6.25f;
    info.SendPeriod = 0x01020304;
    info.ContinueMode = 0;
    QCOMPARE(iLibSend::sendInfoPayload(info).toHex(),
             QByteArray("0000c840" "04030201" "0101000000000000" "00000000" "00000000"));
}

void TestSendLink::configKeepsFrequencyWhileDisconnected()
{
    Transmitter link;
    QSignalSpy data(&link, &iLibSend::TEM_NewSendData);
    link.reply(iLibSend::PushWaveform, waveformPush(1, 1));
    // Before any configuration the record reports a SendFs of 200.
    QCOMPARE(data.at(0).at(0).value<st_TEMSendData>().SendFs, 200.0);

    st_TEMSendInfo info;
    info.SendFs = 12.5f;
    // With no connected status set on the link, the configuration queues nothing, yet the new
    // frequency is kept and stamped on the next waveform record.
    link.TEM_Config(&info);
    QCOMPARE(link.pendingCount(), 0);
    link.reply(iLibSend::PushWaveform, waveformPush(1, 1));
    QCOMPARE(data.at(1).at(0).value<st_TEMSendData>().SendFs, 12.5);

    // A null configuration leaves the stored frequency as it was.
    link.TEM_Config(nullptr);
    QCOMPARE(link.sendFs(), 12.5);
}

// Each row's payload is sent as the config, start and stop reply. The config status is the payload
// read as a little-endian unsigned value over the bytes present, so 02 01 gives 0x0102 and an
// empty payload gives 0. Started follows the first byte: ff and 02 give true, while 00 01 gives
// false though its status is 256.
void TestSendLink::statusReplies_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<uint>("configStatus");
    QTest::addColumn<bool>("started");

    QTest::newRow("one") << QByteArray::fromHex("01000000") << 1u << true;
    QTest::newRow("zero") << QByteArray::fromHex("00000000") << 0u << false;
    // The start reply is read from its first byte only.
    QTest::newRow("second byte") << QByteArray::fromHex("00010000") << 256u << false;
    QTest::newRow("large") << QByteArray::fromHex("ffffffff") << 0xffffffffu << true;
    QTest::newRow("empty") << QByteArray() << 0u << false;
    QTest::newRow("two bytes") << QByteArray::fromHex("0201") << 0x0102u << true;
}

void TestSendLink::statusReplies()
{
    QFETCH(QByteArray, payload);
    QFETCH(uint, configStatus);
    QFETCH(bool, started);

    Transmitter link;
    QSignalSpy configed(&link, &iLibSend::TEM_Configed);
    QSignalSpy strated(&link, &iLibSend::TEM_Strated);
    QSignalSpy stoped(&link, &iLibSend::TEM_Stoped);
    link.reply(iLibSend::CmdConfig, payload);
    link.reply(iLibSend::CmdStart, payload);
    // The stop reply is reported once whatever its payload holds, even when it is empty.
    link.reply(iLibSend::CmdStop, payload);
    QCOMPARE(configed.count(), 1);
    QCOMPARE(configed.at(0).at(0).toUInt(), configStatus);
    QCOMPARE(strated.count(), 1);
    QCOMPARE(strated.at(0).at(0).toBool(), started);
    QCOMPARE(stoped.count(), 1);
}

// Device information is emitted only for a payload of exactly 24 bytes. One byte short, one byte
// long or empty gives nothing.
void TestSendLink::deviceInfoOnlyWhole_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("emitted");
    QTest::newRow("23") << 23 << false;
    QTest::newRow("24") << 24 << true;
    QTest::newRow("25") << 25 << false;
    QTest::newRow("0") << 0 << false;
}

void TestSendLink::deviceInfoOnlyWhole()
{
    QFETCH(int, size);
    QFETCH(bool, emitted);
    Transmitter link;
    QSignalSpy info(&link, &iLibSend::TEM_SendDeviceInfo);
    QByteArray payload(size, '\0');
    // A distinct value at each position (0xa0 + i) lets the check tell the first byte from the
    // last in the emitted record.
    for (int i = 0; i < size; ++i)
        payload[i] = char(0xa0 + i);
    link.reply(iLibSend::CmdDeviceInfo, payload);
    QCOMPARE(info.count(), emitted ? 1 : 0);
    if (emitted) {
        const st_DeviceInfo d = info.at(0).at(0).value<st_DeviceInfo>();
        QCOMPARE(d.Bytes[0], uint8_t(0xa0));
        QCOMPARE(d.Bytes[23], uint8_t(0xa0 + 23));
    }
}

// A monitor push needs at least 16 bytes. A longer payload is read from its first 16, and the rest
// is ignored.
void TestSendLink::monitorPushes_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("emitted");
    const QByteArray whole = monitorBytes(48.5f, 12.25f, -3.0f);
    QTest::newRow("15 bytes") << whole.left(15) << false;
    QTest::newRow("16 bytes") << whole << true;
    QTest::newRow("20 bytes") << (whole + QByteArray(4, '\x7f')) << true;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestSendLink::monitorPushes()
{
    QFETCH(QByteArray, payload);
    QFETCH(bool, emitted);
    Transmitter link;
    QSignalSpy monitor(&link, &iLibSend::TEM_SendMonitor);
    QSignalSpy dropped(&link, &iLibSend::TEM_SendDataDropped);
    link.reply(iLibSend::PushMonitor, payload);
    QCOMPARE(monitor.count(), emitted ? 1 : 0);
    QCOMPARE(dropped.count(), 0);  // a monitor push carries no repeat's record
    if (emitted) {
        const auto m = monitor.at(0).at(0).value<st_TEMSendMonitor>();
        QCOMPARE(m.SendV, 48.5f);
        QCOMPARE(m.DeviceV, 12.25f);
        QCOMPARE(m.DeviceTemp, -3.0f);
    }
}

// Counts from 0 to 500 are used as given. Any count below 0 or above 500 sets both lengths to 500,
// so 300 with 600 reads 500 and 500.
void TestSendLink::waveformCounts_data()
{
    QTest::addColumn<int>("sendCount");
    QTest::addColumn<int>("offCount");
    QTest::addColumn<int>("sendRead");
    QTest::addColumn<int>("offRead");

    QTest::newRow("both 0") << 0 << 0 << 0 << 0;
    QTest::newRow("ordinary") << 3 << 2 << 3 << 2;
    QTest::newRow("both 500") << 500 << 500 << 500 << 500;
    // One count out of range makes both full length.
    QTest::newRow("send 501") << 501 << 4 << 500 << 500;
    QTest::newRow("send 300, off 600") << 300 << 600 << 500 << 500;
    QTest::newRow("negative") << -1 << 5 << 500 << 500;
    // The most negative 32-bit count still falls back to 500 samples for both waveforms.
    QTest::newRow("most negative") << int(0x80000000) << 0 << 500 << 500;
}

void TestSendLink::waveformCounts()
{
    QFETCH(int, sendCount);
    QFETCH(int, offCount);
    QFETCH(int, sendRead);
    QFETCH(int, offRead);

    Transmitter link;
    QSignalSpy data(&link, &iLibSend::TEM_NewSendData);
    QSignalSpy monitor(&link, &iLibSend::TEM_SendMonitor);
    QSignalSpy dropped(&link, &iLibSend::TEM_SendDataDropped);
    QList<int> order;
    // The lambdas record emission order: the waveform record comes before the monitor reading
    // taken from the same push.
    connect(&link, &iLibSend::TEM_NewSendData, this, [&order] { order << 6; });
    connect(&link, &iLibSend::TEM_SendMonitor, this, [&order] { order << 240; });

    link.reply(iLibSend::PushWaveform, waveformPush(sendCount, offCount));
    QCOMPARE(order, (QList<int>{6, 240}));
    QCOMPARE(dropped.count(), 0);
    const st_TEMSendData rec = data.at(0).at(0).value<st_TEMSendData>();
    // Both waveforms carry a 2 MHz sample rate whatever the counts.
    QCOMPARE(rec.SampleSendFs, 2000000.0);
    QCOMPARE(rec.SampleOffFs, 2000000.0);
    QCOMPARE(rec.SendData.size(), sendRead);
    QCOMPARE(rec.OffData.size(), offRead);
    // Samples come back as doubles equal to the floats written, i + 0.5 and -i, both exact in
    // float.
    for (int i = 0; i < sendRead; ++i)
        QCOMPARE(rec.SendData[i], i + 0.5);
    for (int i = 0; i < offRead; ++i)
        QCOMPARE(rec.OffData[i], -double(i));
    const auto m = monitor.at(0).at(0).value<st_TEMSendMonitor>();
    QCOMPARE(m.SendV, 48.5f);
    QCOMPARE(m.DeviceV, 12.25f);
    QCOMPARE(m.DeviceTemp, 36.0f);
}

// Each size cuts the 4024-byte push short: nothing at all, only the two counts, or everything but
// the last monitor byte.
void TestSendLink::waveformShortPushesIgnored_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("empty") << 0;
    QTest::newRow("counts only") << 8;
    QTest::newRow("monitor cut") << 4023;
}

void TestSendLink::waveformShortPushesIgnored()
{
    QFETCH(int, size);
    Transmitter link;
    QSignalSpy data(&link, &iLibSend::TEM_NewSendData);
    QSignalSpy monitor(&link, &iLibSend::TEM_SendMonitor);
    QSignalSpy dropped(&link, &iLibSend::TEM_SendDataDropped);
    // A short push emits neither a record nor a monitor reading, only one drop notice.
    link.reply(iLibSend::PushWaveform, waveformPush(2, 2).left(size));
    QCOMPARE(data.count(), 0);
    QCOMPARE(monitor.count(), 0);
    // The repeat's waveform is lost: said, so the controller keeps its pairing in step.
    QCOMPARE(dropped.count(), 1);

    // Bytes beyond the fixed layout are not read.
    link.reply(iLibSend::PushWaveform, waveformPush(2, 2) + QByteArray(size, '\x11'));
    // A whole push with extra bytes after it yields one record and no further drop notice.
    QCOMPARE(data.count(), 1);
    QCOMPARE(dropped.count(), 1);
}

// A reply flagged as failed emits nothing, not even the drop notice for a waveform push. A command
// number the link does not handle is ignored.
void TestSendLink::failuresAndOtherCommandsSilent()
{
    Transmitter link;
    QSignalSpy configed(&link, &iLibSend::TEM_Configed);
    QSignalSpy strated(&link, &iLibSend::TEM_Strated);
    QSignalSpy data(&link, &iLibSend::TEM_NewSendData);
    QSignalSpy dropped(&link, &iLibSend::TEM_SendDataDropped);
    link.onResponse(iLibSend::CmdConfig, false, QByteArray(52, '\0'));
    link.onResponse(iLibSend::CmdStart, false, QByteArray(28, '\0'));
    link.onResponse(iLibSend::PushWaveform, false, waveformPush(1, 1));
    link.reply(3, QByteArray::fromHex("01000000"));
    QCOMPARE(configed.count() + strated.count() + data.count() + dropped.count(), 0);
}

void TestSendLink::randomInputStaysConsistent()
{
    // A fixed seed makes the 2000 rounds the same on every run.
    std::mt19937 rng(1212);
    // Repeated entries make that command more likely to be drawn. The list mixes handled and
    // unhandled commands.
    const unsigned commands[] = {0, 1, 2, 5, 6, 6, 6, 240, 9};
    Transmitter link;
    QSignalSpy data(&link, &iLibSend::TEM_NewSendData);
    QSignalSpy dropped(&link, &iLibSend::TEM_SendDataDropped);
    for (int round = 0; round < 2000; ++round) {
        // Sizes run from 0 to 4199, so both short pushes and whole 4024-byte ones occur.
        QByteArray payload(int(rng() % 4200), '\0');
        for (char &c : payload)
            c = char(rng());
        // Counts that mostly lie in range, so that the sample reading itself is exercised.
        if (payload.size() >= 8 && rng() % 2) {
            // rng() % 502 gives 0 to 501, so the out-of-range count 501 also comes up.
            qToLittleEndian<qint32>(qint32(rng() % 502), payload.data());
            qToLittleEndian<qint32>(qint32(rng() % 502), payload.data() + 4);
        }
        // The spies are cleared each round, so the counts checked below refer to this round only.
        data.clear();
        dropped.clear();
        const unsigned command = commands[rng() % (sizeof commands / sizeof commands[0])];
        link.reply(command, payload);
        // A waveform push gives a record or the notice that it was thrown away, never both.
        QCOMPARE(data.count() + dropped.count(), command == iLibSend::PushWaveform ? 1 : 0);
        for (const QList<QVariant> &args : data) {
            const auto rec = args.at(0).value<st_TEMSendData>();
            // A record may only come from a payload that holds the whole fixed layout, with at
            // most 500 samples per waveform.
            QVERIFY(payload.size() >= 4024);
            QVERIFY(rec.SendData.size() <= 500 && rec.OffData.size() <= 500);
        }
    }
}

QTEST_GUILESS_MAIN(TestSendLink)
#include "tst_sendlink.moc"

void TestSendLink::damagedPayloadOfAWaveformPushReported_data()
{
    // Each row pairs a command with a frame kind. Only a waveform push sent as a request reports a
    // drop when its payload is damaged.
    QTest::addColumn<int>("command");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("dropped");
    QTest::newRow("waveform push") << int(iLibSend::PushWaveform) << int(DeviceFrame::KindRequest) << 1;
    QTest::newRow("start reply") << int(iLibSend::CmdStart) << int(DeviceFrame::KindReply) << 0;
    QTest::newRow("monitor push") << int(iLibSend::PushMonitor) << int(DeviceFrame::KindRequest) << 0;
}

void TestSendLink::damagedPayloadOfAWaveformPushReported()
{
    // Bytes as they come off the socket: a sound header whose payload fails its XOR.
    QFETCH(int, command);
    QFETCH(int, kind);
    QFETCH(int, dropped);
    Transmitter link;
    QSignalSpy data(&link, &iLibSend::TEM_NewSendData);
    QSignalSpy lost(&link, &iLibSend::TEM_SendDataDropped);
    // Frames a whole two-sample waveform push under the row's command and kind, with sequence
    // number 7.
    QByteArray damaged = buildFrameWithSequence(uint16_t(command), waveformPush(2, 2), uint16_t(kind), 7);
    // Flips one bit 100 bytes past the header, so the payload's XOR check fails while the header
    // stays sound.
    damaged[DeviceFrame::HeaderSize + 100] = char(damaged[DeviceFrame::HeaderSize + 100] ^ 0x01);
    link.device()->status()->setFlag(ComStatus::Connected);  // as a connected socket would be
    if (dropped)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^iLibSend onPushDamaged"));
    // The damaged frame and an intact three-sample push arrive in one buffer, so the receiver must
    // skip the bad frame and still decode the next one.
    link.device()->receiveBytes(damaged + buildFrame(iLibSend::PushWaveform, waveformPush(3, 3)));
    QCOMPARE(lost.count(), dropped);
    // The stream goes on with the next frame.
    QCOMPARE(data.count(), 1);
    // The surviving record belongs to the second frame, with its three current samples.
    QCOMPARE(data.at(0).at(0).value<st_TEMSendData>().SendData.size(), 3);
}
