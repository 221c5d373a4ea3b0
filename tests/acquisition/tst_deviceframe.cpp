/*
 * Tests the device frame codec. A frame is a 28-byte little-endian header that starts with AA 55,
 * followed by a payload covered by a 32-bit word XOR. buildFrame stamps each frame from a global
 * sequence counter, and parseFrame finds, checks and cuts frames out of a receive buffer. rawFrame
 * builds frames field by field so that each check can be broken on its own. drain repeats
 * parseFrame over a buffer, so the cases cover one call, a whole buffer and data arriving in
 * pieces. The sequence counter is shared state, so each test that reads it sets it first with
 * setFrameSequence.
 */
#include "DeviceFrame.h"

#include <QRandomGenerator>
#include <QtEndian>
#include <QtTest>

namespace {
QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

// A header with arbitrary fields; the sum and XOR are computed unless overridden.
QByteArray rawFrame(uint16_t command, uint16_t kind, uint32_t seq, const QByteArray &payload,
                    int64_t sumDelta = 0, uint32_t xorDelta = 0, uint16_t fixed = 0x8000,
                    uint32_t reserved = 0, int64_t lengthOverride = -1)
{
    // lengthOverride lets the header claim a length other than the payload's, for frames that say
    // more than they carry.
    const uint32_t length = lengthOverride >= 0 ? uint32_t(lengthOverride) : uint32_t(payload.size());
    uchar h[28] = {};
    h[0] = 0xAA;
    h[1] = 0x55;
    qToLittleEndian<quint16>(fixed, h + 2);
    qToLittleEndian<quint16>(command, h + 4);
    qToLittleEndian<quint16>(kind, h + 6);
    qToLittleEndian<quint32>(seq, h + 8);
    qToLittleEndian<quint32>(length, h + 12);
    // The sum adds command, kind, sequence and length in 32 bits and wraps. sumDelta shifts it so
    // that only this check fails. For command 3, kind 0, sequence 7 and a 5-byte payload the sum
    // is 15.
    qToLittleEndian<quint32>(uint32_t(command + kind + seq + length + sumDelta), h + 16);
    // xorDelta flips bits of the payload check alone and leaves the header sum valid.
    qToLittleEndian<quint32>(payloadXor(payload) ^ xorDelta, h + 20);
    qToLittleEndian<quint32>(reserved, h + 24);
    return QByteArray(reinterpret_cast<const char *>(h), 28) + payload;
}

// Runs the receive loop the way the link does: parse, drop consumed, repeat.
QList<QByteArray> drain(QByteArray *buffer)
{
    QList<QByteArray> frames;
    // The guard caps the loop if parseFrame keeps reporting progress. The loop also ends once the
    // buffer is empty.
    for (int guard = 0; guard < 10000 && !buffer->isEmpty(); ++guard) {
        QByteArray frame;
        uint32_t consumed = 0;
        // A false result with a nonzero count means damage or garbage to skip, not a frame.
        if (parseFrame(buffer, &frame, &consumed))
            frames << frame;
        // Zero consumed means parseFrame wants more bytes, so whatever is left stays for the next
        // read.
        if (consumed == 0)
            break;
        // parseFrame leaves the consumed bytes in place, so dropping them here is what moves the
        // loop forward.
        buffer->remove(0, int(consumed));
    }
    return frames;
}
} // namespace

class tst_DeviceFrame : public QObject
{
    Q_OBJECT
private slots:
    void payloadXorValues_data();
    void payloadXorValues();
    void buildFrameBytes();
    void sequenceCounter();
    void parseOneCall_data();
    void parseOneCall();
    void receiveLoop_data();
    void receiveLoop();
    void arrivalInPieces();
    void accessors();
    void fuzzNeverCrashesOrLoses();
};

void tst_DeviceFrame::payloadXorValues_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<quint32>("expected");
    QTest::newRow("empty") << QByteArray() << quint32(0);
    QTest::newRow("one word") << hex("01020304") << quint32(0x04030201);
    // 01 02 03 04 XOR 05 00 00 00 = 04 02 03 04 on the wire.
    QTest::newRow("five bytes") << hex("0102030405") << qFromLittleEndian<quint32>(hex("04020304").constData());
    // The three-byte tail 0a 0b 0c is padded with a zero byte and read little-endian as
    // 0x000C0B0A.
    QTest::newRow("tail of three") << hex("ffffffff0a0b0c") << quint32(0xFFFFFFFF ^ 0x000C0B0A);
    // Two identical words cancel, which gives the same check as an empty payload.
    QTest::newRow("equal words cancel") << hex("1234567812345678") << quint32(0);
}

void tst_DeviceFrame::payloadXorValues()
{
    QFETCH(QByteArray, payload);
    QFETCH(quint32, expected);
    QCOMPARE(payloadXor(payload), expected);
}

void tst_DeviceFrame::buildFrameBytes()
{
    // The counter is global, so setting it makes the sequence field, and with it the sum,
    // predictable.
    setFrameSequence(0x01020304);
    // command 1001 (0x03E9), kind 0, length 8: sum = 0x3E9 + 0x01020304 + 8 = 0x010206F5.
    const QByteArray payload = hex("0000c8410200e204");
    const QByteArray frame = buildFrame(1001, payload);
    const QByteArray expected = hex("aa55" "0080" "e903" "0000" "04030201" "08000000" "f5060201")
        + hex("00e22a45") + hex("00000000") + payload;
    // XOR: 41c80000 ^ 04e20002 = 452a0002 -> little-endian bytes 02 00 2a 45.
    QByteArray fixedExpected = expected;
    const quint32 x = 0x41C80000u ^ 0x04E20002u;
    // The four bytes at offset 20 are overwritten with the computed XOR, so the comparison rests
    // on that value rather than on the literal above.
    qToLittleEndian<quint32>(x, reinterpret_cast<uchar *>(fixedExpected.data()) + 20);
    QCOMPARE(frame.toHex(), fixedExpected.toHex());
    // 28 header bytes plus an 8-byte payload.
    QCOMPARE(frame.size(), 36);

    // Empty payload: 28 bytes, length 0, XOR 0.
    setFrameSequence(0);
    const QByteArray empty = buildFrame(2, QByteArray());
    // With kind, sequence and length all zero, the sum is just the command, 2. left(28) keeps the
    // header part of the literal.
    QCOMPARE(empty.toHex(), hex("aa55008002000000000000000000000002000000000000000000000000").left(28).toHex());
}

void tst_DeviceFrame::sequenceCounter()
{
    // Two below the 32-bit limit, so three frames walk through 0xFFFFFFFE, 0xFFFFFFFF and the wrap
    // to 0.
    setFrameSequence(4294967294u);
    const QByteArray a = buildFrame(1, {});
    const QByteArray b = buildFrame(3, hex("00"));
    const QByteArray c = buildFrame(2, {});
    // Each buildFrame takes the current value and advances it by one, whatever its command or
    // payload.
    QCOMPARE(frameSequence(a), 4294967294u);
    QCOMPARE(frameSequence(b), 4294967295u);
    QCOMPARE(frameSequence(c), 0u);
    // After the wrap, the next value to be used is 1.
    QCOMPARE(peekFrameSequence(), 1u);
}

void tst_DeviceFrame::parseOneCall_data()
{
    QTest::addColumn<QByteArray>("buffer");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("consumed");
    QTest::addColumn<QByteArray>("bufferAfter");  // before the caller drops `consumed`

    // Command 3, kind 0, sequence 7 and length 5 give a sum of 15, and the payload XOR is
    // 0x04030201 ^ 0x00000005.
    const QByteArray good = rawFrame(3, 0, 7, hex("0102030405"));
    const QByteArray badSum = rawFrame(3, 0, 7, hex("0102030405"), 1);
    QTest::newRow("empty") << QByteArray() << false << 0u << QByteArray();
    // With no magic anywhere, every byte is counted as consumed, but the buffer itself is left for
    // the caller to trim.
    QTest::newRow("no magic") << hex("001122") << false << 3u << hex("001122");
    // A trailing AA could be the first half of a magic split across reads, so only the two bytes
    // before it are consumed.
    QTest::newRow("no magic, trailing AA kept") << hex("0011aa") << false << 2u << hex("0011aa");
    QTest::newRow("lone AA") << hex("aa") << false << 0u << hex("aa");
    QTest::newRow("valid") << good << true << quint32(good.size()) << good;
    // parseFrame removes the bytes before a found magic from the buffer itself, and the count then
    // starts at the magic.
    QTest::newRow("garbage then valid") << hex("001122") + good << true << quint32(good.size()) << good;
    // The leading garbage goes, but 20 bytes cannot hold a 28-byte header, so nothing is consumed
    // and parsing waits.
    QTest::newRow("short header") << hex("ff") + good.left(20) << false << 0u << good.left(20);
    // A header that fails a check costs only its two magic bytes, so a real frame starting inside
    // it can still be found.
    QTest::newRow("bad header sum") << badSum << false << 2u << badSum;
    QTest::newRow("bad fixed word") << rawFrame(3, 0, 7, {}, 0, 0, 0x8001) << false << 2u
                                    << rawFrame(3, 0, 7, {}, 0, 0, 0x8001);
    // The header is whole and valid, but only 2 of its 5 payload bytes are here, so parsing waits
    // and consumes nothing.
    QTest::newRow("payload incomplete") << good.left(30) << false << 0u << good.left(30);
    QTest::newRow("bad payload xor") << rawFrame(3, 0, 7, hex("0102030405"), 0, 1) << false << 2u
                                     << rawFrame(3, 0, 7, hex("0102030405"), 0, 1);
    // The reserved word is left out of the checks, so any value passes.
    QTest::newRow("reserved ignored, length 0") << rawFrame(9, 1, 1, {}, 0, 0, 0x8000, 0xDEADBEEF) << true << 28u
                                                << rawFrame(9, 1, 1, {}, 0, 0, 0x8000, 0xDEADBEEF);
    // A header whose sum checks out but whose length no device sends: damaged, not waited for.
    const QByteArray absurd = rawFrame(3, 0, 7, {}, 0, 0, 0x8000, 0, 0x7FFFFFF0);
    QTest::newRow("absurd length") << absurd << false << 2u << absurd;
    // 65536 is still waited for, while 0x7FFFFFF0 above is rejected as damage.
    QTest::newRow("largest allowed length waits") << rawFrame(3, 0, 7, {}, 0, 0, 0x8000, 0, 65536) << false << 0u
                                                  << rawFrame(3, 0, 7, {}, 0, 0, 0x8000, 0, 65536);
    // Sequence and length of 0xFFFFFFFF make the sum 3 + 2 × 0xFFFFFFFF, which wraps to 1 and
    // matches. Meanwhile 28 plus the length wraps past 32 bits to 27.
    const QByteArray wrap = rawFrame(3, 0, 0xFFFFFFFF, {}, 0, 0, 0x8000, 0, 0xFFFFFFFF);
    QTest::newRow("length that overflows 32 bits") << wrap << false << 2u << wrap;
}

void tst_DeviceFrame::parseOneCall()
{
    QFETCH(QByteArray, buffer);
    QFETCH(bool, ok);
    QFETCH(quint32, consumed);
    QFETCH(QByteArray, bufferAfter);
    // Both outputs start with junk, so the test sees that every call overwrites them.
    QByteArray frame("stale");
    uint32_t got = 12345;
    QCOMPARE(parseFrame(&buffer, &frame, &got), ok);
    QCOMPARE(got, consumed);
    QCOMPARE(buffer.toHex(), bufferAfter.toHex());
    // A returned frame is the whole frame, header included, as it sits at the front of the buffer.
    if (ok)
        QCOMPARE(frame.toHex(), buffer.left(int(consumed)).toHex());
    else
        QVERIFY(frame.isEmpty());
}

void tst_DeviceFrame::receiveLoop_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("frames");
    QTest::addColumn<QByteArray>("left");

    const QByteArray a = rawFrame(1, 1, 10, hex("01000000"));
    const QByteArray b = rawFrame(3, 0, 11, QByteArray(2700, 'x'));
    const QByteArray damaged = rawFrame(6, 0, 12, hex("aabbcc"), 0, 0x10);
    QTest::newRow("two frames in one read") << a + b << QList<QByteArray>{a, b} << QByteArray();
    // AA 00 is no magic. The AA 55 FF that follows makes a false header whose fixed word reads
    // 0xAAFF and fails, so only those two bytes go and b is found behind them.
    QTest::newRow("garbage between frames") << hex("0102") + a + hex("aa00aa55ff") + b + hex("33")
                                            << QList<QByteArray>{a, b} << QByteArray();
    // The damaged frame fails only its payload XOR. Once its magic is dropped, the rest of it
    // holds no AA 55 and is skipped as garbage.
    QTest::newRow("damaged frame between good ones") << a + damaged + b << QList<QByteArray>{a, b} << QByteArray();
    // Only magic has a bad sum: the magic is dropped, then everything else goes.
    QTest::newRow("bad sum then nothing") << rawFrame(3, 0, 7, QByteArray(4, 'z'), 5) << QList<QByteArray>{}
                                          << QByteArray();
    // The incomplete tail is kept as it is for the next read.
    QTest::newRow("frame then a partial one") << a + b.left(100) << QList<QByteArray>{a} << b.left(100);
    QTest::newRow("frame then AA") << a + hex("aa") << QList<QByteArray>{a} << hex("aa");
}

void tst_DeviceFrame::receiveLoop()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, frames);
    QFETCH(QByteArray, left);
    QCOMPARE(drain(&stream), frames);
    QCOMPARE(stream.toHex(), left.toHex());
}

void tst_DeviceFrame::arrivalInPieces()
{
    const QByteArray a = rawFrame(1, 1, 10, hex("01000000"));
    const QByteArray b = rawFrame(3, 0, 11, QByteArray(300, 'q'));
    // The 55 AA before b puts an AA right ahead of b's AA 55, so a lone AA must not hide the magic
    // that follows it.
    const QByteArray stream = hex("0707") + a + hex("55aa") + b;
    // Every split point, including right after the AA of each frame, and byte by byte.
    for (int cut = 0; cut <= stream.size(); ++cut) {
        QByteArray buffer;
        QList<QByteArray> got;
        // Two reads split at cut. Bytes held over from the first drain must join the second to
        // give exactly the two frames.
        buffer += stream.left(cut);
        got += drain(&buffer);
        buffer += stream.mid(cut);
        got += drain(&buffer);
        QCOMPARE(got, (QList<QByteArray>{a, b}));
    }
    QByteArray buffer;
    QList<QByteArray> got;
    // One byte per read, so every frame must complete on its last byte and nothing may be left
    // over.
    for (char c : stream) {
        buffer.append(c);
        got += drain(&buffer);
    }
    QCOMPARE(got, (QList<QByteArray>{a, b}));
    QVERIFY(buffer.isEmpty());
}

void tst_DeviceFrame::accessors()
{
    const QByteArray f = rawFrame(0x1234, 1, 99, hex("deadbeef01"));
    QCOMPARE(frameCommand(f), uint16_t(0x1234));
    QCOMPARE(frameKind(f), uint16_t(1));
    QCOMPARE(frameSequence(f), 99u);
    QCOMPARE(framePayload(f).toHex(), QByteArray("deadbeef01"));
    // Accessors never read past a short array.
    QCOMPARE(framePayload(f.left(30)).toHex(), QByteArray("dead"));
    // Three bytes cannot hold the command field, which then reads as 0.
    QCOMPARE(frameCommand(QByteArray(3, 'a')), uint16_t(0));
}

void tst_DeviceFrame::fuzzNeverCrashesOrLoses()
{
    // Random bytes and mutated frames: the parser must neither read out of bounds
    // (the sanitizer build checks that) nor lose a good frame that follows the damage.
    QRandomGenerator rng(20261212);
    const QByteArray good = rawFrame(3, 0, 5, QByteArray(64, 'g'));
    for (int round = 0; round < 3000; ++round) {
        QByteArray junk(int(rng.bounded(200)), '\0');
        for (char &c : junk)
            c = char(rng.bounded(256));
        // Every third round with enough junk carries a planted frame.
        if (round % 3 == 0 && junk.size() > 40) {
            // Plant a damaged frame inside the junk.
            QByteArray damaged = rawFrame(3, 0, 5, QByteArray(16, 'd'));
            { const int at = int(rng.bounded(damaged.size())); damaged[at] = char(damaged.at(at) ^ char(1 + rng.bounded(255))); }
            // The position is kept at least 20 bytes before the end of the junk.
            junk.replace(int(rng.bounded(junk.size() - 20)), damaged.size(), damaged);
        }
        // The junk may end in an incomplete header that swallows part of the good frame;
        // a separator of 80 non-magic bytes after it bounds what the junk can claim.
        QByteArray stream = junk + QByteArray(80, '\x11') + good;
        const QList<QByteArray> frames = drain(&stream);
        QVERIFY(!frames.isEmpty());
        // Only the last frame is checked, because a planted frame whose change hit the reserved
        // word still parses and comes before it.
        QCOMPARE(frames.last(), good);
    }
}

// The tests run without an application object.
QTEST_APPLESS_MAIN(tst_DeviceFrame)
#include "tst_deviceframe.moc"
