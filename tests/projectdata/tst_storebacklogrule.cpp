// When a towed sounding stops for a disk that does not keep up, judged on a model of the
// storing thread on simulated time (no disk, no clock): repeats handed on at a steady rate,
// a writer that commits one job or a group of jobs at a time, each commit taking so long,
// stalls that hold a commit. The rule looks whenever a repeat is handed on, as the tree does.
// A stall of a healthy disk is ridden out however the writer groups its commits; a disk
// too slow for the rate is stopped before the memory bound; one that stops writing at all
// ends at the memory bound or, at a low rate, at the lag bound.
#include "StoreBacklogRule.h"

#include <QtTest>
#include <deque>

namespace {

using Verdict = StoreBacklogRule::Verdict;
constexpr qint64 KB = 1024;

struct Disk {
    double rateHz = 375.0;     // repeats handed on
    qint64 repeatBytes = 50 * KB;
    double commitMs = 2.0;     // a commit's own cost (its syncs)
    double perJobMs = 0.05;    // and each job's in it
    int batch = 1;             // jobs one commit takes at most
    double jitter = 0.0;       // a commit takes up to this share longer, now and then
    qint64 stallAtMs = -1;     // a commit that would end in [stallAt, stallAt + stall) ends after it
    qint64 stallMs = 0;
    qint64 runMs = 30000;
};

}  // namespace
Q_DECLARE_METATYPE(Disk)
namespace {

struct Run {
    Verdict verdict = Verdict::GoOn;
    qint64 atMs = -1;         // when the first verdict other than GoOn came
    qint64 bytesAtStop = 0;
    qint64 mostLagMs = 0;
    qint64 lastLagMs = 0;     // at the end of the run
    qint64 lastPending = 0;
};

// The writer and the hand-on on one simulated clock, in 0.1 ms ticks.
Run simulate(const Disk &disk)
{
    StoreBacklogRule rule;
    std::deque<double> waiting;  // when each job not yet done was handed on
    quint64 done = 0;
    double commitEnd = -1.0;
    int inCommit = 0;
    double nextRepeat = 0.0;
    quint32 noise = 12345;
    Run run;
    const double tick = 0.1;
    for (double now = 0.0; now < double(disk.runMs); now += tick) {
        if (commitEnd >= 0.0 && now >= commitEnd) {
            for (int i = 0; i < inCommit; ++i)
                waiting.pop_front();
            done += quint64(inCommit);
            inCommit = 0;
            commitEnd = -1.0;
        }
        if (commitEnd < 0.0 && !waiting.empty()) {
            inCommit = qMin(int(waiting.size()), disk.batch);
            noise = noise * 1103515245u + 12345u;
            const double slower = 1.0 + disk.jitter * double((noise >> 16) % 1000) / 1000.0;
            commitEnd = now + (disk.commitMs + disk.perJobMs * inCommit) * slower;
            const double stallEnd = double(disk.stallAtMs + disk.stallMs);
            if (disk.stallAtMs >= 0 && commitEnd >= double(disk.stallAtMs) && commitEnd < stallEnd)
                commitEnd = stallEnd;
            if (disk.stallAtMs >= 0 && now >= double(disk.stallAtMs) && now < stallEnd)
                commitEnd = qMax(commitEnd, stallEnd);
        }
        if (now >= nextRepeat) {
            nextRepeat += 1000.0 / disk.rateHz;
            waiting.push_back(now);
            StoreBacklogRule::Look look;
            look.nowMs = qint64(now);
            look.lagMs = qint64(now - waiting.front());
            look.pending = int(waiting.size());
            look.bytes = look.pending * disk.repeatBytes;
            look.doneSerial = done;
            run.mostLagMs = qMax(run.mostLagMs, look.lagMs);
            run.lastLagMs = look.lagMs;
            run.lastPending = look.pending;
            const Verdict verdict = rule.look(look);
            if (verdict != Verdict::GoOn && run.atMs < 0) {
                run.verdict = verdict;
                run.atMs = look.nowMs;
                run.bytesAtStop = look.bytes;
                return run;
            }
        }
    }
    return run;
}

}  // namespace

class TestStoreBacklogRule : public QObject
{
    Q_OBJECT
private slots:
    void verdicts_data();
    void verdicts();
};

void TestStoreBacklogRule::verdicts_data()
{
    QTest::addColumn<Disk>("disk");
    QTest::addColumn<int>("verdict");   // Verdict
    QTest::addColumn<int>("withinMs");  // a stop comes by then; the lag of a run that goes on
                                        // is back under it at the end
    Disk disk;
    // A healthy disk (this machine's: 375 Hz is written with room to spare) that stalls for
    // 8 s, 15 s in, with 150 MB waiting at its end.
    disk.stallAtMs = 15000;
    disk.stallMs = 8000;
    disk.runMs = 40000;
    disk.batch = 1000;
    QTest::newRow("stall of 8 s, group commit") << disk << int(Verdict::GoOn) << 1000;
    // The same stall with one job a commit, able to write a little more than the rate: it
    // takes a minute and a half to catch up, the backlog coming down all the while.
    Disk single = disk;
    single.batch = 1;
    single.commitMs = 2.4;
    single.perJobMs = 0.0;
    single.runMs = 130000;
    QTest::newRow("stall of 8 s, one job a commit") << single << int(Verdict::GoOn) << 1000;
    // A disk that keeps up with the rate, some two seconds behind: every commit (its syncs
    // alone take over a second) takes what waits, its length varying.
    Disk behind;
    behind.commitMs = 1100.0;
    behind.perJobMs = 0.0;
    behind.batch = 100000;
    behind.jitter = 0.3;
    behind.runMs = 60000;
    QTest::newRow("keeps up, two seconds behind") << behind << int(Verdict::GoOn) << 3000;

    // Disks too slow for the rate, found within seconds and far from the memory bound.
    Disk slow;
    slow.commitMs = 4.0;  // 250 a second of the 375
    slow.perJobMs = 0.0;
    QTest::newRow("one job a commit, two thirds of the rate") << slow << int(Verdict::TooSlow) << 13000;
    Disk slower = slow;
    slower.commitMs = 2.8;  // 357 a second: 95 % of the rate
    slower.runMs = 120000;
    QTest::newRow("one job a commit, 95 % of the rate") << slower << int(Verdict::TooSlow) << 70000;
    Disk thin;
    thin.commitMs = 40.0;
    thin.perJobMs = 4.0;  // little bandwidth: grouping helps little
    thin.batch = 100;
    QTest::newRow("group commit, little bandwidth") << thin << int(Verdict::TooSlow) << 13000;
    Disk capped;
    capped.commitMs = 200.0;  // slow syncs, and commits of 50 jobs at most
    capped.perJobMs = 0.0;
    capped.batch = 50;
    QTest::newRow("group commit capped, two thirds of the rate") << capped << int(Verdict::TooSlow) << 15000;

    // A disk that stops writing: at the memory bound, at a low rate at the lag bound.
    Disk hang = disk;
    hang.stallMs = 100000;
    QTest::newRow("no commit any more, 375 Hz") << hang << int(Verdict::MemoryFull) << 15000 + 15000;
    Disk lowRate = hang;
    lowRate.rateHz = 25.0;
    lowRate.repeatBytes = 4 * KB;
    lowRate.runMs = 60000;
    QTest::newRow("no commit any more, 25 Hz") << lowRate << int(Verdict::TooFarBehind) << 15000 + 31000;
}

void TestStoreBacklogRule::verdicts()
{
    QFETCH(Disk, disk);
    QFETCH(int, verdict);
    QFETCH(int, withinMs);
    const Run run = simulate(disk);
    const QString what = QStringLiteral("verdict %1 at %2 ms with %3 MB waiting; the lag at most %4 ms, at the end %5 "
                                        "ms, %6 waiting")
                             .arg(int(run.verdict))
                             .arg(run.atMs)
                             .arg(run.bytesAtStop / (KB * KB))
                             .arg(run.mostLagMs)
                             .arg(run.lastLagMs)
                             .arg(run.lastPending);
    qInfo() << qPrintable(what);
    QVERIFY2(int(run.verdict) == verdict, qPrintable(what));
    if (run.verdict == Verdict::GoOn) {
        QVERIFY2(run.lastLagMs < withinMs, qPrintable(what));
        return;
    }
    QVERIFY2(run.atMs <= withinMs, qPrintable(what));
    if (run.verdict != Verdict::MemoryFull)
        QVERIFY2(run.bytesAtStop < StoreBacklogRule::Bounds().stopBytes, qPrintable(what));
}

QTEST_APPLESS_MAIN(TestStoreBacklogRule)
#include "tst_storebacklogrule.moc"
