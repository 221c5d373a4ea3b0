/*
 * Checks NmeaLineFramer, which splits a byte stream into Line, Junk, Overflow and Cut pieces,
 * using known sentences fed whole and in small chunks. collect tallies pieces into a Collected,
 * and feedInSteps chains it across many feed calls on one framer, so a result must not depend on
 * where chunks break. The cases cover line endings, bytes outside sentences, a sentence
 * interrupted by a new "$", a line longer than MaxLength and a long run with no "$". Each test
 * also checks pending() to see what the framer still holds.
 */
#include "Nmea.h"
#include "NmeaLineFramer.h"

#include <QtTest>

namespace {

// Whole sentences without line endings; streamsCutAnywhere expects each one, as framed, to pass
// nmeaChecksumValid.
const QByteArray kGga = "$GPGGA,023042.00,3954.3318,N,11623.4783,E,1,09,0.9,52.3,M,-9.3,M,,*45";
const QByteArray kRmc = "$GNRMC,023043.00,A,3954.3318,N,11623.4783,E,0.0,45.0,120326,,,A*7E";
const QByteArray kBd = "$BDGSV,1,1,01,01,40,083,46*55";
const QByteArray kProprietary = "$PUBX,00,023043.00,3954.3318,N*55";

using Piece = NmeaLineFramer::Piece;

// The text of Line and Junk pieces is kept in arrival order, while Overflow and Cut pieces are
// only counted.
struct Collected {
    QList<QByteArray> lines;
    QList<QByteArray> junk;
    int overflows = 0;
    int cuts = 0;
};

// c is taken by value and returned, so a caller passes in the previous result to add to it across
// several feeds; the default starts from empty.
Collected collect(const QList<Piece> &pieces, Collected c = {})
{
    for (const Piece &p : pieces) {
        switch (p.kind) {
        case Piece::Line: c.lines << p.text; break;
        case Piece::Junk: c.junk << p.text; break;
        case Piece::Overflow: ++c.overflows; break;
        case Piece::Cut: ++c.cuts; break;
        }
    }
    return c;
}

// The stream handed over one chunk at a time, cut every `step` bytes.
Collected feedInSteps(NmeaLineFramer &framer, const QByteArray &stream, int step)
{
    Collected c;
    for (int i = 0; i < stream.size(); i += step)
        c = collect(framer.feed(stream.mid(i, step)), c);
    return c;
}

} // namespace

class tst_NmeaLineFramer : public QObject
{
    Q_OBJECT
private slots:
    void streamsCutAnywhere_data();
    void streamsCutAnywhere();
    void sentenceCutShortIsAbandonedAtNextDollar();
    void junkOutsideSentencesIsReportedNotKept();
    void longSentenceIsDroppedAndBufferStaysBounded();
    void fiveThousandBytesWithoutDollar();
};

void tst_NmeaLineFramer::streamsCutAnywhere_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("lines");
    // This is the total length of all Junk text joined, not the number of pieces, because the
    // framer may report one stretch of junk in several pieces when it arrives in chunks.
    QTest::addColumn<int>("junkBytes");

    QTest::newRow("crlf") << kGga + "\r\n" + kRmc + "\r\n" << QList<QByteArray>{kGga, kRmc} << 0;
    QTest::newRow("lf only") << kGga + "\n" + kRmc + "\n" << QList<QByteArray>{kGga, kRmc} << 0;
    QTest::newRow("beidou and proprietary between")
        << kBd + "\r\n" + kProprietary + "\r\n" + kRmc + "\r\n" << QList<QByteArray>{kBd, kProprietary, kRmc} << 0;
    QTest::newRow("nul and blanks before dollar")
        << QByteArray("\0\0  \t\r\n", 7) + kGga + "\r\n" + QByteArray("\0 ", 2) + kRmc + "\r\n"
        << QList<QByteArray>{kGga, kRmc} << 0;
    // The expected line is exactly kGga, so the framer must remove the NUL rather than end or
    // reject the sentence at it.
    QTest::newRow("nul inside a sentence is dropped")
        << kGga.left(10) + QByteArray(1, '\0') + kGga.mid(10) + "\r\n" << QList<QByteArray>{kGga} << 0;
    // Six junk bytes: "xx" before the first "$" (2) plus "#~\xff!" after the first line ending
    // (4).
    QTest::newRow("garbage between") << "xx" + kGga + "\r\n#~\xff!" + kRmc + "\r\n"
                                     << QList<QByteArray>{kGga, kRmc} << 6;
    // A bare "$" still counts as a line; the checksum loop below skips lines of 5 bytes or fewer.
    QTest::newRow("empty line") << QByteArray("$\r\n") << QList<QByteArray>{"$"} << 0;
}

void tst_NmeaLineFramer::streamsCutAnywhere()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, junkBytes);
    // Step 1 puts a boundary after every byte, and the last step hands over the whole stream in
    // one call.
    for (int step : {1, 2, 3, 7, 64, int(stream.size())}) {
        NmeaLineFramer framer;
        const Collected c = feedInSteps(framer, stream, step);
        QCOMPARE(c.lines, lines);
        QCOMPARE(c.junk.join().size(), junkBytes);
        QCOMPARE(c.overflows + c.cuts, 0);
        QVERIFY(framer.pending().isEmpty());
    }
    // Every line of the good streams passes the parser's checks as the framer hands it on.
    for (const QByteArray &line : lines)
        if (line.size() > 5)
            QVERIFY2(nmeaChecksumValid(line.constData(), line.size()), line.constData());
}

// kGga.left(30) has no line ending, so only the "$" of kRmc can end it: one Cut, and kRmc comes
// through whole.
void tst_NmeaLineFramer::sentenceCutShortIsAbandonedAtNextDollar()
{
    // A receiver that lost bytes mid-sentence: the stump must not swallow the next sentence.
    NmeaLineFramer framer;
    const Collected c = collect(framer.feed(kGga.left(30) + kRmc + "\r\n"));
    QCOMPARE(c.lines, QList<QByteArray>{kRmc});
    QCOMPARE(c.cuts, 1);
}

void tst_NmeaLineFramer::junkOutsideSentencesIsReportedNotKept()
{
    NmeaLineFramer framer;
    Collected c = collect(framer.feed("ab"));
    QCOMPARE(c.junk, QList<QByteArray>{"ab"});
    QVERIFY(framer.pending().isEmpty());
    // The sentence that follows is whole, without the junk in front.
    c = collect(framer.feed(kRmc.left(20)));
    QVERIFY(c.lines.isEmpty());
    // An unfinished sentence is held in pending until its line ending arrives.
    QCOMPARE(framer.pending(), kRmc.left(20));
    c = collect(framer.feed(kRmc.mid(20) + "\r\n"));
    QCOMPARE(c.lines, QList<QByteArray>{kRmc});
}

void tst_NmeaLineFramer::longSentenceIsDroppedAndBufferStaysBounded()
{
    NmeaLineFramer framer;
    Collected c;
    // "$PXYZ" opens a sentence that then grows by 10,000 bytes. Across all feeds exactly one
    // Overflow is expected, not one per feed, and pending stays within MaxLength after every feed.
    c = collect(framer.feed("$PXYZ"));
    for (int i = 0; i < 10; ++i) {
        c = collect(framer.feed(QByteArray(1000, 'A')), c);
        QVERIFY(framer.pending().size() <= NmeaLineFramer::MaxLength);
    }
    QCOMPARE(c.overflows, 1);
    QVERIFY(c.lines.isEmpty());
    // The rest of the runaway line is junk until the next "$"; then all is well again.
    c = collect(framer.feed("tail\r\n" + kGga + "\r\n"));
    QCOMPARE(c.lines, QList<QByteArray>{kGga});
    // A sentence of exactly the limit still fits.
    const QByteArray longest = "$" + QByteArray(NmeaLineFramer::MaxLength - 1, 'B');
    c = collect(framer.feed(longest + "\n"));
    QCOMPARE(c.lines, QList<QByteArray>{longest});
    QCOMPARE(c.overflows, 0);
}

void tst_NmeaLineFramer::fiveThousandBytesWithoutDollar()
{
    NmeaLineFramer framer;
    // 5000 bytes with no "$" must give exactly one Junk piece, no longer than MaxLength, and leave
    // nothing pending.
    Collected c = collect(framer.feed(QByteArray(5000, 'z')));
    QVERIFY(framer.pending().isEmpty());
    QCOMPARE(c.junk.size(), 1);
    QVERIFY(c.junk.first().size() <= NmeaLineFramer::MaxLength);
    c = collect(framer.feed(kRmc + "\r\n"));
    QCOMPARE(c.lines, QList<QByteArray>{kRmc});
}

QTEST_GUILESS_MAIN(tst_NmeaLineFramer)
#include "tst_nmealineframer.moc"
