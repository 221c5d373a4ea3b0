// The controller's pieces that need no device: pairing records into repeats, progress
// arithmetic, receiver count and addresses, construction, properties and guards.
#include "ORVEX_Collector.h"
#include "RecvNum.h"
#include "RepeatAssembler.h"
#include "SilenceWatch.h"
#include "SoundingProgress.h"

#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <limits>

Q_DECLARE_METATYPE(RepeatAssembler::Verdict)

namespace {
st_TEMSendData sendRecord(double tag)
{
    st_TEMSendData r;
    r.SendData = {tag};
    return r;
}

st_RecvData_RXB4470 recvRecord(double tag)
{
    st_RecvData_RXB4470 r;
    r.RecvData = {tag};
    return r;
}

// Tokens with the arrival stamp (ns) of each; 0: unknown.
using Arrivals = QVector<QPair<QChar, qint64>>;

// Feeds "T" (transmitter) and "0".."4" (receiver) tokens, tagging each record with the
// device's running count, so a pairing shows which records ended up side by side. A "!"
// before a token makes that record a hole (a push the link threw away). *outOfStepAt, where
// given, gets the arrival at which the lists were first dropped as out of step (-1: never).
QList<RepeatAssembler::Check> feed(RepeatAssembler *a, const Arrivals &arrivals, int repeatsDone,
                                   QList<ORVEX_Data> *uploads, int *outOfStepAt = nullptr)
{
    if (outOfStepAt)
        *outOfStepAt = -1;
    QList<RepeatAssembler::Check> checks;
    QMap<QChar, int> counts;
    bool hole = false;
    for (int i = 0; i < arrivals.size(); ++i) {
        const auto &[t, stamp] = arrivals[i];
        if (t == QLatin1Char('!')) {
            hole = true;
            continue;
        }
        const int n = ++counts[t];
        if (t == QLatin1Char('T') && hole)
            a->addSendHole(stamp);
        else if (t == QLatin1Char('T'))
            a->addSend(sendRecord(n), stamp);
        else if (hole)
            a->addRecvHole(t.digitValue(), stamp);
        else
            a->addRecv(t.digitValue(), recvRecord(n), stamp);
        hole = false;
        ORVEX_Data upload;
        for (;;) {
            const RepeatAssembler::Check c = a->check(repeatsDone, &upload);
            checks << c;
            if (outOfStepAt && *outOfStepAt < 0 && c.verdict == RepeatAssembler::Verdict::Dropped && !c.hole)
                *outOfStepAt = i;
            if (c.verdict != RepeatAssembler::Verdict::Complete)
                break;
            uploads->append(upload);
            if (!a->continuous()) {
                ++repeatsDone;
                break;
            }
        }
    }
    return checks;
}

QList<RepeatAssembler::Check> feed(RepeatAssembler *a, const QString &tokens, int repeatsDone,
                                   QList<ORVEX_Data> *uploads)
{
    Arrivals arrivals;
    for (const QChar t : tokens)
        arrivals.append({t, 0});
    return feed(a, arrivals, repeatsDone, uploads);
}

// "T0x400@30+3": the tokens "T0" 400 times, the i-th time arriving at 30 + 3i ms; steps
// separated by blanks. Every stamp is 1 ns late, as a stamp of 0 stands for unknown.
Arrivals timedArrivals(const QString &steps)
{
    static const QRegularExpression step(QStringLiteral("^([T0-4!]+)x(\\d+)@(\\d+)\\+(\\d+)$"));
    Arrivals out;
    for (const QString &s : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = step.match(s);
        if (!m.hasMatch()) {
            qWarning() << "timedArrivals" << "bad step" << s;
            return {};
        }
        for (int i = 0; i < m.captured(2).toInt(); ++i) {
            const qint64 ms = m.captured(3).toLongLong() + qint64(i) * m.captured(4).toLongLong();
            for (const QChar t : m.captured(1))
                out.append({t, ms * 1000000 + 1});
        }
    }
    return out;
}
} // namespace

class TestCollectorParts : public QObject
{
    Q_OBJECT
private slots:
    void init() { RecvNum::set(RecvNum::Default); }

    void singleRepeats();
    void singleDisagreeDropsRepeat_data();
    void singleDisagreeDropsRepeat();
    void continuousPairsOldestFirst();
    void continuousBacklogDropped();
    void continuousStallJudgedByTime_data();
    void continuousStallJudgedByTime();
    void holeDropsOnlyItsRepeat_data();
    void holeDropsOnlyItsRepeat();
    void startDropsEarlierReceiverRecords_data();
    void startDropsEarlierReceiverRecords();

    void progress_data();
    void progress();
    void progressTicks();
    void silenceCountsListeningTime();

    void recvNumClamped();
    void recvAddresses_data();
    void recvAddresses();

    void construction();
    void propertyNotify();
    void loadParam();
    void guardsOnlyTakeRepeatEvent();
    void invalidAddressNotConnected_data();
    void invalidAddressNotConnected();
    void wifiSignalParsing();
};

void TestCollectorParts::singleRepeats()
{
    // Three receivers, two repeats: the n-th upload carries n records per list.
    RepeatAssembler a;
    a.reset(3, false);
    QList<ORVEX_Data> uploads;
    const QList<RepeatAssembler::Check> checks = feed(&a, QStringLiteral("T012T102"), 0, &uploads);
    QCOMPARE(uploads.size(), 2);
    QCOMPARE(uploads[0].SendList.size(), 1);
    QCOMPARE(uploads[1].SendList.size(), 2);
    for (int k = 0; k < 3; ++k) {
        QCOMPARE(uploads[0].RecvList[k].size(), 1);
        QCOMPARE(uploads[1].RecvList[k].size(), 2);
        QCOMPARE(uploads[1].RecvList[k][1].RecvData.first(), 2.0);
    }
    QVERIFY(uploads[1].RecvList[3].isEmpty() && uploads[1].RecvList[4].isEmpty());
    // The transmitter's second record came first: S 2 against R 1 is the usual wait.
    QVERIFY(checks[4].sizeDiff());
    QCOMPARE(checks[4].sendCount, 2);
    QCOMPARE(checks[4].recvCounts.first(), 1);
    // Receiver 1 ahead of receiver 0: nothing happens until 0 catches up.
    QCOMPARE(checks[5].verdict, RepeatAssembler::Verdict::Waiting);
    QVERIFY(!checks[5].sizeDiff());
}

void TestCollectorParts::singleDisagreeDropsRepeat_data()
{
    QTest::addColumn<QString>("tokens");
    QTest::addColumn<int>("receivers");
    // After one repeat, a second transmitter record turns up for the second repeat.
    QTest::newRow("transmitter 3, receivers 2") << QStringLiteral("T0TT0") << 1;
    QTest::newRow("receiver 1 twice") << QStringLiteral("T01T110") << 2;
}

void TestCollectorParts::singleDisagreeDropsRepeat()
{
    QFETCH(QString, tokens);
    QFETCH(int, receivers);
    RepeatAssembler a;
    a.reset(receivers, false);
    QList<ORVEX_Data> uploads;
    const QList<RepeatAssembler::Check> checks = feed(&a, tokens, 0, &uploads);
    // Only the first repeat is handed on; the second is dropped, never cut to fit.
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(checks.last().verdict, RepeatAssembler::Verdict::Dropped);
    QCOMPARE(a.lists().SendList.size(), 1);
    for (int k = 0; k < receivers; ++k)
        QCOMPARE(a.lists().RecvList[k].size(), 1);
    QCOMPARE(a.lists().SendList.first().SendData.first(), 1.0);
}

void TestCollectorParts::continuousPairsOldestFirst()
{
    // The transmitter runs a repeat ahead of receiver 1: records wait for their partners
    // instead of being paired with the next repeat's or thrown away.
    RepeatAssembler a;
    a.reset(2, true);
    QList<ORVEX_Data> uploads;
    feed(&a, QStringLiteral("T0TT01T011T01"), 0, &uploads);
    QCOMPARE(uploads.size(), 4);
    for (int i = 0; i < uploads.size(); ++i) {
        QCOMPARE(uploads[i].SendList.size(), 1);
        QCOMPARE(uploads[i].SendList[0].SendData.first(), double(i + 1));
        QCOMPARE(uploads[i].RecvList[0].size(), 1);
        QCOMPARE(uploads[i].RecvList[0][0].RecvData.first(), double(i + 1));
        QCOMPARE(uploads[i].RecvList[1][0].RecvData.first(), double(i + 1));
        QVERIFY(uploads[i].RecvList[2].isEmpty());
    }
    // The fifth transmitter record waits for the receivers' fifth.
    QCOMPARE(a.lists().SendList.size(), 1);
}

void TestCollectorParts::continuousBacklogDropped()
{
    // Receiver 1 stopped delivering and no arrival times are known: what the others hold
    // is dropped at the cap rather than kept without bound or paired later with records
    // of other repeats.
    RepeatAssembler a;
    a.reset(2, true);
    QList<ORVEX_Data> uploads;
    QString tokens;
    for (int i = 0; i < RepeatAssembler::MaxBacklog; ++i)
        tokens += QStringLiteral("T0");
    tokens += QLatin1Char('T');
    const QList<RepeatAssembler::Check> checks = feed(&a, tokens, 0, &uploads);
    QVERIFY(uploads.isEmpty());
    QCOMPARE(checks.last().verdict, RepeatAssembler::Verdict::Dropped);
    QCOMPARE(a.lists().SendList.size(), 0);
    QCOMPARE(a.lists().RecvList[0].size(), 0);
    // An unused channel takes nothing.
    QVERIFY(!a.addRecv(2, recvRecord(1)));
    QVERIFY(!a.addRecv(-1, recvRecord(1)));
}

void TestCollectorParts::continuousStallJudgedByTime_data()
{
    // Two receivers; steps as timedArrivals reads them (ms). stallAt: stamp (ms) of the
    // arrival at which the held records are dropped as a stalled device's, -1: never.
    QTest::addColumn<int>("repeatLengthMs");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("uploaded");
    QTest::addColumn<int>("stallAt");

    // 375 Hz: the reader was busy for 90 ms and reads the transmitter's connection first.
    QTest::newRow("reader late, transmitter read first") << 2 << "T01x5@0+3 Tx34@15+0 Tx45@105+0 0x79@105+0 1x79@105+0"
                                                         << 84 << -1;
    QTest::newRow("reader late, a receiver read first") << 2 << "T01x5@0+3 1x60@150+0 Tx60@151+0 0x60@151+0" << 65
                                                        << -1;
    // Longer than the stall limit: the record held from before still pairs.
    QTest::newRow("reader away 1.5 s") << 2 << "T01x5@0+3 Tx1@15+0 Tx560@1500+0 0x561@1501+0 1x561@1501+0" << 566 << -1;
    // Held 8 s: the receivers' connections read first bring more records than the untimed
    // backlog bound before the transmitter's is read.
    QTest::newRow("reader held 8 s, receivers read first")
        << 2 << "T01x5@0+3 0x3000@8000+0 1x3000@8000+0 Tx3000@8001+0" << 3005 << -1;
    QTest::newRow("receiver 1 stops") << 2 << "T01x10@0+3 T0x400@30+3" << 10 << 1032;
    QTest::newRow("receiver 1 never starts") << 2 << "T0x400@0+3" << 0 << 1002;
    QTest::newRow("transmitter stops") << 2 << "T01x3@0+3 01x400@9+3" << 3 << 1011;
    // A pause of the reader during a stall puts the verdict off, it does not prevent it.
    QTest::newRow("reader away during a stall") << 2 << "T0x200@0+3 T0x400@1400+3" << 0 << 2402;
    // 2 s repeats: the limit is 32 repeats (64 s), whatever the count.
    QTest::newRow("slow repeats, still in time") << 2000 << "T01x1@0+0 T0x33@2000+1900 1x33@63000+0" << 34 << -1;
    QTest::newRow("slow repeats, stalled") << 2000 << "T0x40@0+2000" << 0 << 66000;
}

void TestCollectorParts::continuousStallJudgedByTime()
{
    QFETCH(int, repeatLengthMs);
    QFETCH(QString, steps);
    QFETCH(int, uploaded);
    QFETCH(int, stallAt);
    const Arrivals arrivals = timedArrivals(steps);
    QVERIFY(!arrivals.isEmpty());
    RepeatAssembler a;
    a.reset(2, true, repeatLengthMs);
    QList<ORVEX_Data> uploads;
    int outOfStep = -1;
    feed(&a, arrivals, 0, &uploads, &outOfStep);
    QCOMPARE(outOfStep < 0 ? -1 : int(arrivals[outOfStep].second / 1000000), stallAt);
    QCOMPARE(uploads.size(), uploaded);
    // Every repeat handed on whole, in order, with the records of one repeat side by side.
    for (int i = 0; i < uploads.size(); ++i) {
        QCOMPARE(uploads[i].SendList.size(), 1);
        for (int k = 0; k < 2; ++k)
            QCOMPARE(uploads[i].RecvList[k].value(0).RecvData.value(0), double(i + 1));
        QCOMPARE(uploads[i].SendList[0].SendData.value(0), double(i + 1));
    }
    // Without a stall, nothing is left unpaired.
    if (stallAt < 0)
        QVERIFY(a.lists().SendList.isEmpty());
}

void TestCollectorParts::holeDropsOnlyItsRepeat_data()
{
    QTest::addColumn<QString>("tokens");
    QTest::addColumn<int>("receivers");
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<QList<int>>("uploaded");  // the newest tag of every upload, in order

    // Single mode: the repeat with the hole is dropped and run again (its records are the
    // devices' third).
    QTest::newRow("single, transmitter") << QStringLiteral("T0!T0T0") << 1 << false << QList<int>{1, 3};
    QTest::newRow("single, one receiver") << QStringLiteral("T01T!10T01") << 2 << false << QList<int>{1, 3};
    QTest::newRow("single, first repeat") << QStringLiteral("!T0T0") << 1 << false << QList<int>{2};
    QTest::newRow("single, hole last to come") << QStringLiteral("T01T0!1T10") << 2 << false << QList<int>{1, 3};
    // Continuous mode: only the repeat with the hole goes, the next pairs as usual.
    QTest::newRow("continuous, transmitter") << QStringLiteral("T0!T0T0") << 1 << true << QList<int>{1, 3};
    QTest::newRow("continuous, one receiver") << QStringLiteral("T01T0!1T01") << 2 << true << QList<int>{1, 3};
    QTest::newRow("continuous, while others wait") << QStringLiteral("TTT0!10101") << 2 << true << QList<int>{2, 3};
    QTest::newRow("continuous, hole waits its turn") << QStringLiteral("TT!1T00011") << 2 << true
                                                     << QList<int>{2, 3};
    QTest::newRow("continuous, two holes in one repeat") << QStringLiteral("!T0!1T01") << 2 << true << QList<int>{2};
}

void TestCollectorParts::holeDropsOnlyItsRepeat()
{
    QFETCH(QString, tokens);
    QFETCH(int, receivers);
    QFETCH(bool, continuous);
    QFETCH(QList<int>, uploaded);
    RepeatAssembler a;
    a.reset(receivers, continuous);
    QList<ORVEX_Data> uploads;
    const QList<RepeatAssembler::Check> checks = feed(&a, tokens, 0, &uploads);

    const int holeDrops = int(std::count_if(checks.cbegin(), checks.cend(), [](const RepeatAssembler::Check &c) {
        return c.verdict == RepeatAssembler::Verdict::Dropped && c.hole;
    }));
    QCOMPARE(holeDrops, 1);
    QList<int> newest;
    for (const ORVEX_Data &u : uploads) {
        // Every position of every list holds records of one repeat, never a hole.
        for (int i = 0; i < u.SendList.size(); ++i) {
            const double tag = u.SendList[i].SendData.value(0);
            QVERIFY(tag > 0);
            for (int k = 0; k < receivers; ++k)
                QCOMPARE(u.RecvList[k].value(i).RecvData.value(0), tag);
        }
        newest << int(u.SendList.last().SendData.value(0));
    }
    QCOMPARE(newest, uploaded);
    QVERIFY(std::all_of(checks.cbegin(), checks.cend(), [](const RepeatAssembler::Check &c) {
        return c.verdict != RepeatAssembler::Verdict::Dropped || c.hole;
    }));
    // Nothing is left over: every record was paired or dropped with its repeat.
    if (continuous) {
        QVERIFY(a.lists().SendList.isEmpty());
        for (int k = 0; k < receivers; ++k)
            QVERIFY(a.lists().RecvList[k].isEmpty());
    }
}

void TestCollectorParts::startDropsEarlierReceiverRecords_data()
{
    // Events: "A@t" a start request goes out, "S@t" a push is refused as outside a
    // sounding, "R@t" the start reply arrives, "T@t" a transmitter record and "0@t" /
    // "1@t" receiver records arriving (each record tagged with t). Times in ms. Uploads
    // are written "transmitter/receiver 0/receiver 1" with the tags of each list.
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<int>("repeatMs");
    QTest::addColumn<QString>("events");
    QTest::addColumn<QStringList>("uploads");
    QTest::addColumn<int>("dropped");
    // Devices seen pushing outside a sounding: records read before the middle between
    // the reply and the transmitter's first record are an earlier sounding's.
    QTest::newRow("earlier sounding's, before the start reply")
        << true << 0 << "S@1 A@2 0@5 1@6 R@10 T@20 0@21 1@22" << QStringList{"20/21/22"} << 2;
    QTest::newRow("earlier sounding's, late, in the first half")
        << true << 0 << "S@1 A@2 R@10 0@12 1@14 T@20 0@21 1@22" << QStringList{"20/21/22"} << 2;
    QTest::newRow("this start's, ahead of the transmitter's")
        << true << 0 << "S@1 A@2 R@10 0@17 1@19 T@20 T@30 0@31 1@32" << QStringList{"20/17/19", "30/31/32"} << 0;
    QTest::newRow("both at once") << true << 0 << "S@1 A@2 0@3 R@10 0@18 1@13 T@20 1@21" << QStringList{"20/18/21"}
                                  << 2;
    QTest::newRow("stray after the request (the transmitter's, before its reply)")
        << true << 0 << "A@2 S@5 0@6 1@7 R@10 T@20 0@21 1@22" << QStringList{"20/21/22"} << 2;
    QTest::newRow("stray a second before the request")
        << true << 0 << "S@1000 A@2000 R@2010 0@2012 1@2014 T@2020 0@2021 1@2022" << QStringList{"2020/2021/2022"} << 2;
    QTest::newRow("stray within four repeats of a slow sounding")
        << true << 500 << "S@1 A@1100 0@1105 1@1106 R@1110 T@1610 0@1611 1@1612" << QStringList{"1610/1611/1612"}
        << 2;
    // Single mode: a start per repeat; the repeats already handed on stay.
    QTest::newRow("single, second start")
        << false << 0 << "A@1 R@10 T@20 0@21 1@22 S@23 A@24 0@25 R@40 1@44 T@50 0@51 1@52"
        << QStringList{"20/21/22", "20,50/21,51/22,52"} << 2;
    // Devices quiet when the start went out: every record after the request is this
    // start's, however late the reader took it in.
    QTest::newRow("no stray, read before the middle") << true << 0 << "A@2 R@10 0@12 1@14 T@20 0@21 1@22"
                                                      << QStringList{"20/12/14"} << 0;
    QTest::newRow("no stray, one late burst, receivers read first")
        << true << 0 << "A@2 0@11 1@11 0@11 1@11 R@12 T@12 T@12" << QStringList{"12/11/11", "12/11/11"} << 0;
    QTest::newRow("stray more than a second before the request")
        << true << 0 << "S@1 A@1100 R@1110 0@1112 1@1114 T@1120" << QStringList{"1120/1112/1114"} << 0;
    QTest::newRow("stray beyond four repeats of a slow sounding")
        << true << 500 << "S@1 A@2100 0@2105 1@2106 R@2110 T@2610" << QStringList{"2610/2105/2106"} << 0;
    QTest::newRow("single, second start, no stray")
        << false << 0 << "A@1 R@10 T@20 0@21 1@22 A@24 0@25 R@40 1@44 T@50"
        << QStringList{"20/21/22", "20,50/21,25/22,44"} << 0;
    QTest::newRow("stray of an earlier sounding, next sounding quiet")
        << true << 0 << "S@1 A@2 0@5 1@6 R@10 T@20 0@21 1@22 X A@1500 R@1510 0@1512 1@1514 T@1520"
        << QStringList{"20/21/22", "1520/1512/1514"} << 2;
}

void TestCollectorParts::startDropsEarlierReceiverRecords()
{
    QFETCH(bool, continuous);
    QFETCH(int, repeatMs);
    QFETCH(QString, events);
    QFETCH(QStringList, uploads);
    QFETCH(int, dropped);
    RepeatAssembler a;
    a.reset(2, continuous, repeatMs);
    int repeatsDone = 0;
    int droppedSeen = 0;
    QStringList got;
    auto tags = [](const auto &list, auto value) {
        QStringList out;
        for (const auto &r : list)
            out << QString::number((r.*value).value(0));
        return out.join(QLatin1Char(','));
    };
    for (const QString &e : events.split(QLatin1Char(' '))) {
        const qint64 ms = e.mid(2).toLongLong();
        const qint64 t = ms * 1000000;
        if (e == QLatin1String("X"))  // a new sounding: the stray pushes seen stay known
            a.reset(2, continuous, repeatMs);
        else if (e.startsWith(QLatin1Char('A')))
            a.awaitStart(t);
        else if (e.startsWith(QLatin1Char('S')))
            a.strayPush(t);
        else if (e.startsWith(QLatin1Char('R')))
            a.startReplied(t);
        else if (e.startsWith(QLatin1Char('T')))
            droppedSeen += a.addSend(sendRecord(double(ms)), t);
        else
            QVERIFY(a.addRecv(e.left(1).toInt(), recvRecord(double(ms)), t));
        ORVEX_Data upload;
        if (a.check(repeatsDone, &upload).verdict != RepeatAssembler::Verdict::Complete)
            continue;
        got << tags(upload.SendList, &st_TEMSendData::SendData) + QLatin1Char('/')
                   + tags(upload.RecvList[0], &st_RecvData_RXB4470::RecvData) + QLatin1Char('/')
                   + tags(upload.RecvList[1], &st_RecvData_RXB4470::RecvData);
        if (!continuous)
            ++repeatsDone;
    }
    QCOMPARE(got, uploads);
    QCOMPARE(droppedSeen, dropped);
}

void TestCollectorParts::progress_data()
{
    QTest::addColumn<double>("fs");
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("repeats");
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("max");
    QTest::newRow("25 Hz x 25, 2 repeats") << 25.0 << 25 << 2 << false << 1000 << 2000;
    QTest::newRow("continuous: one repeat") << 25.0 << 25 << 3 << true << 1000 << 1000;
    QTest::newRow("truncated") << 375.0 << 1 << 10 << false << 2 << 20;
    QTest::newRow("length overflows int") << 0.25 << std::numeric_limits<int>::max() << 1 << false
                                          << std::numeric_limits<int>::max() << std::numeric_limits<int>::max();
    QTest::newRow("max overflows int") << 1.0 << 100000 << 100000 << false << 100000000
                                       << std::numeric_limits<int>::max();
    QTest::newRow("zero frequency") << 0.0 << 25 << 2 << false << 0 << 0;
    QTest::newRow("NaN frequency") << std::nan("") << 25 << 2 << false << 0 << 0;
    QTest::newRow("zero stacking") << 25.0 << 0 << 2 << false << 0 << 0;
}

void TestCollectorParts::progress()
{
    QFETCH(double, fs);
    QFETCH(int, period);
    QFETCH(int, repeats);
    QFETCH(bool, continuous);
    QFETCH(int, length);
    QFETCH(int, max);
    QCOMPARE(SoundingProgress::repeatLengthMs(fs, period), length);
    QCOMPARE(SoundingProgress::progressMax(length, repeats, continuous), max);
}

void TestCollectorParts::progressTicks()
{
    // 1000 ms repeats: 200, 400, ... then it stops at 999 until the repeat's data are in.
    QList<int> seen;
    int p = 0;
    for (;;) {
        const SoundingProgress::Tick t = SoundingProgress::tick(p, 0, 1000);
        p = t.progress;
        seen << p;
        if (t.stop)
            break;
    }
    QCOMPARE(seen, (QList<int>{200, 400, 600, 800, 999}));
    QCOMPARE(SoundingProgress::tick(1000, 1, 1000).progress, 1200);
    QCOMPARE(SoundingProgress::tick(std::numeric_limits<int>::max() - 100, 5, std::numeric_limits<int>::max()).progress,
             std::numeric_limits<int>::max());
    QCOMPARE(SoundingProgress::tick(0, 0, 0).progress, 0);
    QCOMPARE(SoundingProgress::repeatEnd(3, std::numeric_limits<int>::max()), std::numeric_limits<int>::max());
}

void TestCollectorParts::silenceCountsListeningTime()
{
    // Looks every 250 ms, a step counting 500 ms at most; receiver 0 and the transmitter
    // owe something with 1000 ms allowed, the other receivers nothing.
    constexpr qint64 Ms = 1000000;
    const int tx = SilenceWatch::Transmitter;
    SilenceWatch watch(500);
    SilenceWatch::Limits limits;
    limits.fill(SilenceWatch::NotOwing);
    limits[0] = limits[size_t(tx)] = 1000;
    qint64 now = 0;
    QVERIFY(watch.look(now, limits).isEmpty());
    for (int i = 0; i < 4; ++i)
        QVERIFY(watch.look(now += 250 * Ms, limits).isEmpty());
    QCOMPARE(watch.silentMs(0), 1000);
    // Heard since the last look: silent for no time. Receiver 0 has passed its limit.
    watch.heard(tx);
    QCOMPARE(watch.look(now += 250 * Ms, limits), QVector<int>{0});
    QCOMPARE(watch.silentMs(tx), 0);
    // A pause of our own (the bytes wait unread meanwhile) counts as one step of 500 ms.
    watch.heard(0);
    QVERIFY(watch.look(now += 60000 * Ms, limits).isEmpty());
    QCOMPARE(watch.silentMs(0), 0);
    QCOMPARE(watch.silentMs(tx), 500);
    // A device that stops owing and owes again starts from 0.
    limits[size_t(tx)] = SilenceWatch::NotOwing;
    QVERIFY(watch.look(now += 250 * Ms, limits).isEmpty());
    limits[size_t(tx)] = 1000;
    QVERIFY(watch.look(now += 250 * Ms, limits).isEmpty());
    QCOMPARE(watch.silentMs(0), 500);
    QCOMPARE(watch.silentMs(tx), 0);
    QCOMPARE(watch.silentMs(1), 0);
    // Receiver 0 passes its limit while the transmitter is 250 ms short of it: within 300 ms
    // the transmitter is found with it, within 200 ms it is not.
    QVERIFY(watch.look(now += 250 * Ms, limits).isEmpty());
    QVERIFY(watch.look(now += 250 * Ms, limits).isEmpty());
    SilenceWatch copy = watch;
    QCOMPARE(watch.look(now + 250 * Ms, limits, 300), (QVector<int>{0, tx}));
    QCOMPARE(copy.look(now + 250 * Ms, limits, 200), QVector<int>{0});
    // After a reset nothing is counted across the time the watch was off.
    watch.reset();
    QVERIFY(watch.look(now += 60000 * Ms, limits).isEmpty());
    QCOMPARE(watch.silentMs(0), 0);
}

void TestCollectorParts::recvNumClamped()
{
    QCOMPARE(RecvNum::value(), 5);
    QCOMPARE(RecvNum::set(3), 3);
    QCOMPARE(RecvNum::value(), 3);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("RecvNum.*set.*9"));
    QCOMPARE(RecvNum::set(9), 5);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("RecvNum.*set.*0"));
    QCOMPARE(RecvNum::set(0), 1);
    QCOMPARE(RecvNum::value(), 1);
}

void TestCollectorParts::recvAddresses_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("derived");
    QTest::newRow("default 0") << "192.168.0.10" << 0 << "192.168.0.10";
    QTest::newRow("default 4") << "192.168.0.10" << 4 << "192.168.0.14";
    QTest::newRow("up to 255") << "127.0.44.251" << 4 << "127.0.44.255";
    QTest::newRow("past 255") << "127.0.44.252" << 4 << "";
    QTest::newRow("three fields") << "127.0.10" << 1 << "";
    QTest::newRow("text") << "receiver" << 0 << "";
    QTest::newRow("IPv6") << "::1" << 0 << "";
}

void TestCollectorParts::recvAddresses()
{
    QFETCH(QString, first);
    QFETCH(int, index);
    QFETCH(QString, derived);
    QCOMPARE(ORVEX_Collector::DeriveRecvAddress(first, index), derived);
    QCOMPARE(ORVEX_Collector::isValidIp(derived), !derived.isEmpty());
}

void TestCollectorParts::construction()
{
    ORVEX_Collector c;
    QVERIFY2(c.BuildErrors().isEmpty(), qPrintable(c.BuildErrors().join('\n')));
    QCOMPARE(c.DeviceIP_Send(), QStringLiteral("192.168.0.9"));
    QCOMPARE(c.DeviceIP_Recv(), QStringLiteral("192.168.0.10"));
    QCOMPARE(c.RecvAddress(4), QStringLiteral("192.168.0.14"));
    QCOMPARE(c.StatusConnect(), QStringLiteral("<p style='color:red;'>未连接</p>"));
    QCOMPARE(c.ParamFs(), 25.0);
    QCOMPARE(c.ParamPeriod(), 25);
    QCOMPARE(c.ParamRepeat(), 2);
    QCOMPARE(c.SampleStatus(), ORVEX_Collector::DISCONN);
    QCOMPARE(c.SampleMode(), ORVEX_Collector::TEM);
    QCOMPARE(c.ContinueMode(), ORVEX_Collector::Single);
    QCOMPARE(c.StateTimeout("DeviceConnecting"), 10000);
    QCOMPARE(c.Progress(), 0);
    QCOMPARE(c.ProgressMax(), 0);
    // The panels compare the status by its key name.
    const QMetaProperty status = c.metaObject()->property(c.metaObject()->indexOfProperty("SampleStatus"));
    QCOMPARE(QString(status.enumerator().valueToKey(ORVEX_Collector::UPLOAD)), QStringLiteral("UPLOAD"));
    // Property order as the panels' binding table lists them.
    QStringList names;
    for (int i = c.metaObject()->propertyOffset(); i < c.metaObject()->propertyCount(); ++i)
        names << c.metaObject()->property(i).name();
    QCOMPARE(names, (QStringList{"DeviceIP_Send", "DeviceIP_Recv", "StatusConnect", "ParamFs", "ParamPeriod",
                                 "ParamRepeat", "SampleMode", "SampleStatus", "SendV", "DeviceV", "DeviceTemp",
                                 "Progress", "ProgressMax", "ContinueMode"}));
}

void TestCollectorParts::propertyNotify()
{
    ORVEX_Collector c;
    QSignalSpy repeat(&c, &ORVEX_Collector::onParamRepeatChanged);
    QSignalSpy fs(&c, &ORVEX_Collector::onParamFsChanged);
    QSignalSpy period(&c, &ORVEX_Collector::onParamPeriodChanged);
    QSignalSpy ip(&c, &ORVEX_Collector::sendIPChanged);
    QVERIFY(c.setProperty("ParamRepeat", 2));
    QCOMPARE(repeat.count(), 0);
    QVERIFY(c.setProperty("ParamRepeat", 4));
    QCOMPARE(repeat.count(), 1);
    QVERIFY(c.setProperty("ParamFs", 25.0));
    QCOMPARE(fs.count(), 1);
    QVERIFY(c.setProperty("ParamPeriod", 25));
    QCOMPARE(period.count(), 1);
    QVERIFY(c.setProperty("DeviceIP_Send", "192.168.0.9"));
    QCOMPARE(ip.count(), 0);
    QVERIFY(c.setProperty("DeviceIP_Send", "127.0.44.9"));
    QCOMPARE(ip.count(), 1);
    QCOMPARE(ip.at(0).at(0).toString(), QStringLiteral("127.0.44.9"));
    QVERIFY(c.setProperty("SampleMode", ORVEX_Collector::SelfCheck));
    QCOMPARE(c.SampleMode(), ORVEX_Collector::SelfCheck);
}

void TestCollectorParts::loadParam()
{
    ORVEX_Collector c;
    QSignalSpy mode(&c, &ORVEX_Collector::onContinueModeChanged);
    QSignalSpy fs(&c, &ORVEX_Collector::onParamFsChanged);
    c.onLoad_Param(12.5, 64, 1);
    QCOMPARE(c.ParamFs(), 12.5);
    QCOMPARE(c.ParamPeriod(), 64);
    QCOMPARE(c.ContinueMode(), ORVEX_Collector::Continue);
    c.onLoad_Param(12.5, 64);
    QCOMPARE(c.ContinueMode(), ORVEX_Collector::Single);
    QCOMPARE(mode.count(), 2);
    QCOMPARE(fs.count(), 2);
}

void TestCollectorParts::guardsOnlyTakeRepeatEvent()
{
    ORVEX_Collector c;
    QEvent repeat(ORVEX_Collector::RepeatEvent);
    QEvent other(QEvent::Type(1001));
    bool result = true;
    QVERIFY(QMetaObject::invokeMethod(&c, "HSample_UploadToSet", Q_RETURN_ARG(bool, result), Q_ARG(QEvent *, &other)));
    QVERIFY(!result);
    QVERIFY(QMetaObject::invokeMethod(&c, "HSample_UploadToWaitsave", Q_RETURN_ARG(bool, result), Q_ARG(QEvent *, &other)));
    QVERIFY(!result);
    // No sounding taken: zero repeats asked, zero done.
    QVERIFY(QMetaObject::invokeMethod(&c, "HSample_UploadToWaitsave", Q_RETURN_ARG(bool, result), Q_ARG(QEvent *, &repeat)));
    QVERIFY(result);
}

void TestCollectorParts::invalidAddressNotConnected_data()
{
    QTest::addColumn<QString>("send");
    QTest::addColumn<QString>("recv");
    QTest::addColumn<int>("receivers");
    QTest::newRow("transmitter .300") << "127.0.44.300" << "127.0.44.10" << 1;
    QTest::newRow("transmitter IPv6") << "::1" << "127.0.44.10" << 1;
    QTest::newRow("receiver 0 invalid") << "127.0.44.9" << "127.0.44" << 1;
    QTest::newRow("receiver 4 past .255") << "127.0.44.9" << "127.0.44.252" << 5;
}

void TestCollectorParts::invalidAddressNotConnected()
{
    QFETCH(QString, send);
    QFETCH(QString, recv);
    QFETCH(int, receivers);
    RecvNum::set(receivers);
    ORVEX_Collector c;
    c.SetWifiReportProvider([] { return QString(); });
    c.setProperty("DeviceIP_Send", send);
    c.setProperty("DeviceIP_Recv", recv);
    QSignalSpy tryConnect(&c, &ORVEX_Collector::tryConnect);
    c.Start();
    QTRY_VERIFY(c.IsActive("DeviceWaitSet"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ORVEX_Collector.*OnEntry_DeviceInit.*invalid device address"));
    emit c.onBtnConnect();
    QTRY_VERIFY(c.IsActive("DeviceInit"));
    QTest::qWait(50);
    QCOMPARE(c.StatusConnect(), QStringLiteral("<p style='color:red;'>IP不合规</p>"));
    QCOMPARE(tryConnect.count(), 0);
    QVERIFY(c.IsActive("DeviceInit"));
    emit c.onBtnDisconn();
    QTRY_VERIFY(c.IsActive("DeviceWaitSet"));
    QCOMPARE(c.StatusConnect(), QStringLiteral("<p style='color:red;'>未连接</p>"));
}

void TestCollectorParts::wifiSignalParsing()
{
    QCOMPARE(ORVEX_Collector::getWifiSignal([] { return QStringLiteral("    SSID : crew\r\n    Signal : 87%\r\n"); }), 87);
    QCOMPARE(ORVEX_Collector::getWifiSignal([] { return QStringLiteral("    信号 : 0%\r\n"); }), 0);
    QCOMPARE(ORVEX_Collector::getWifiSignal([] { return QString(); }), -1);
}

QTEST_GUILESS_MAIN(TestCollectorParts)
#include "tst_collector_parts.moc"
