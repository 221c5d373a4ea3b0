// Commits that go wrong under the writer. A commit of many stores that the file drops (I/O
// errors at its syncs, one or a few in a row; a trigger that ends the whole transaction) is
// written again, whole, its towed points numbered as if nothing had happened; a commit that
// a reader holds up past the writer's wait is committed once the reader lets go; a commit
// a full disk refuses leaves in the file what fits of it. A disk whose every sync fails,
// and a file another program holds for good, are given up after a few seconds: every store
// from then on is refused at once, for that reason, none tried alone.
#include "FileTurns.h"
#include "ProjectDb.h"
#include "SlowDisk.h"
#include "StoringRig.h"

#include <QtTest>
#include <functional>

using namespace store;

namespace {

constexpr int Channels = 2;
constexpr double Line = 7;
// Repeats 0..10 go first; then 11, whose commit waits for a reader; then the commit of
// 12..20 that the failure meets.
constexpr int Before = 11;
constexpr int Repeats = 21;

// What the tree had taken in when it planned a repeat: nothing (applied 0, no line
// loaded), or the outcomes up to that serial, with the lines and their points.
struct Plan {
    quint64 applied = 0;
    int lineIds[Channels] = {0, 0};
    int points = 0;
};

// Towed repeat `index` on line 7 and its second channel's line, planned as the tree plans
// it.
StoreJob towedRepeat(int index, const Plan &plan, int sendValues = 0)
{
    const ORVEX_Data upload = continuousUpload(Channels, index);
    StoreJob job;
    job.appliedSerial = plan.applied;
    job.period = upload.ParamPeriod;
    job.sendFs = double(upload.ParamFs);
    job.sends = upload.SendList;
    if (sendValues > 0)
        job.sends[0].SendData = QVector<double>(sendValues, 1.0 + index);
    for (int c = 0; c < Channels; ++c) {
        StoreJob::Channel channel;
        channel.lineId = plan.lineIds[c];
        channel.lineName = Line + 10000 * c;
        channel.lineType = 1;
        channel.linePoints = plan.points;
        channel.numbered = true;
        channel.records = {upload.RecvList[size_t(c)].first()};
        job.channels << channel;
    }
    return job;
}

// A writer on a new project file over a disk that can fail, with its outcomes taken.
struct WriterRig {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("project.orvex"));
    SlowDisk disk;
    ProjectDb db;
    std::unique_ptr<StoreWriter> writer;
    QList<StoreOutcome> outcomes;

    bool diskWorks() { return disk.works(dir.filePath(QStringLiteral("probe.sqlite"))); }
    bool open()
    {
        if (!db.open(path) || db.createTables().isValid())
            return false;
        writer = std::make_unique<StoreWriter>(db);
        return true;
    }
    void finish()
    {
        writer->finish();
        StoreOutcome outcome;
        while (writer->takeOutcome(&outcome))
            outcomes << outcome;
    }
    // Writes towed repeats 0 and 1, each in a commit of its own; the syncs of the second,
    // which are those of any commit however many repeats it holds.
    int syncsOfACommit()
    {
        const Plan unplanned;
        writer->submit(towedRepeat(0, unplanned));
        finish();
        const int syncs = SlowDisk::syncs();
        writer->submit(towedRepeat(1, unplanned));
        finish();
        return SlowDisk::syncs() - syncs;
    }
    QList<bool> committed() const
    {
        QList<bool> out;
        for (const StoreOutcome &o : outcomes)
            out << o.committed;
        return out;
    }
    ~WriterRig()
    {
        writer.reset();
        db.close();
    }
};

QVariantList repeatTimes(int count, int leftOut = -1)
{
    QVariantList out;
    for (int i = 0; i < count; ++i)
        if (i != leftOut)
            out << BaseTime + 10 * i;
    return out;
}

// Both channels' lines, once each, hold the repeats numbered 0..n-1 in order, one sample
// a point.
void verifyNumbered(const QString &path, const QVariantList &times)
{
    const FileView file(path);
    QCOMPARE(file.lineNames(), (QList<double>{Line, Line + 10000}));
    QList<double> numbers;
    for (int i = 0; i < times.size(); ++i)
        numbers << i;
    for (int c = 0; c < Channels; ++c) {
        const double line = Line + 10000 * c;
        QCOMPARE(file.pointNames(line), numbers);
        QCOMPARE(file.column(QStringLiteral("SELECT s.StartTime FROM Data_Sample s JOIN Data_Point p ON "
                                            "s.Data_PointID = p.ID JOIN Data_Line l ON p.Data_LineID = l.ID WHERE "
                                            "l.NAME = ? ORDER BY p.ID"),
                             {line}),
                 times);
    }
    QCOMPARE(file.orphans(), 0);
    QCOMPARE(file.integrity(), QStringLiteral("ok"));
}

}  // namespace

class TestStoreAgain : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { FileTurns::limitWriterWait(0); }
    void droppedCommitKeepsTheNumbering_data();
    void droppedCommitKeepsTheNumbering();
    void fullDiskTakesWhatFits();
    void failingDiskIsGivenUp();
    void heldFileIsWaitedFor_data();
    void heldFileIsWaitedFor();
};

void TestStoreAgain::droppedCommitKeepsTheNumbering_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("lost");       // the repeat that is not stored, -1 none
    QTest::addColumn<int>("syncsFail");  // in a row, from the commit's first
    QTest::newRow("the sync of the commit fails with an I/O error") << "eio" << -1 << 1;
    QTest::newRow("two syncs in a row fail") << "eio" << -1 << 2;
    QTest::newRow("three syncs in a row fail") << "eio" << -1 << 3;
    QTest::newRow("ten syncs in a row fail") << "eio" << -1 << 10;
    QTest::newRow("a trigger ends the whole transaction") << "rollback" << 18 << 0;
    QTest::newRow("a reader holds the file past the writer's wait") << "busy" << -1 << 0;
}

// Repeats 0..10 are written, their lines made by repeat 0. Then a reader holds the file
// while repeat 11 is committed, and the repeats 12..20 wait together: 12..15 planned, as 11
// was, before the tree had any outcome, 16..20 after the outcomes of 0..10. The failure
// meets the commit of 12..20 and the Wi-Fi name handed on among them (or, for the reader,
// the commit of 11, which waits past the writer's wait). Every repeat but the one a trigger
// refuses is stored once, numbered without a duplicate or a gap on one line per number; a
// run of I/O errors costs a try of the commit each, not one commit a repeat. The name,
// which adds nothing to number by, is written too.
void TestStoreAgain::droppedCommitKeepsTheNumbering()
{
    QFETCH(QString, failure);
    QFETCH(int, lost);
    QFETCH(int, syncsFail);
    const KeptLog kept;
    WriterRig rig;
    if (!rig.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no failing disk");
    if (failure == "busy")
        FileTurns::limitWriterWait(300);
    QVERIFY(rig.open());
    {
        FileView file(rig.path);
        QSqlQuery q(file.db());
        QVERIFY2(q.exec(QStringLiteral("INSERT INTO Data_Project (ID) VALUES (1)")), qPrintable(q.lastError().text()));
    }
    if (failure == "rollback") {
        FileView file(rig.path);
        QSqlQuery q(file.db());
        QVERIFY2(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Data_Sample WHEN NEW.StartTime = %1 "
                                       "BEGIN SELECT RAISE(ROLLBACK, 'refused'); END")
                            .arg(BaseTime + 10 * lost)),
                 qPrintable(q.lastError().text()));
    }

    const Plan unplanned;
    const int perCommit = rig.syncsOfACommit();
    QVERIFY(perCommit > 0);
    for (int i = 2; i < Before; ++i)
        rig.writer->submit(towedRepeat(i, unplanned));
    rig.finish();
    QCOMPARE(rig.committed(), QList<bool>(QVector<bool>(Before, true).toList()));
    Plan applied;
    applied.applied = rig.outcomes.last().serial;
    applied.points = Before;
    for (int c = 0; c < Channels; ++c)
        applied.lineIds[c] = rig.outcomes.first().channels.at(c).line.ID;

    HeldRead reader(rig.path);
    QVERIFY(reader.held());
    const int refusals = SlowDisk::writersRefused();
    rig.writer->submit(towedRepeat(Before, unplanned));
    QVERIFY(QTest::qWaitFor([&] { return SlowDisk::writersRefused() > refusals; }, 5000));
    for (int i = Before + 1; i < Repeats; ++i) {
        rig.writer->submit(towedRepeat(i, i < 16 ? unplanned : applied));
        if (i == 15) {
            // The Wi-Fi name among them: a job that adds no line and no point.
            StoreJob name;
            name.appliedSerial = applied.applied;
            name.setsWifiName = true;
            name.projectId = 1;
            name.wifiName = QStringLiteral("van 3");
            rig.writer->submit(name);
        }
    }
    const int syncs = SlowDisk::syncs();
    if (failure == "eio") {
        // From the first sync of the commit after repeat 11's: the writer has not synced
        // since the reader kept it out.
        rig.disk.failSyncs(syncs + perCommit + 1, syncsFail);
    } else if (failure == "busy") {
        // Past the writer's wait, for less than three of them.
        QTest::qWait(500);
    }
    reader.letGo();
    rig.finish();
    const int syncsAfter = SlowDisk::syncs() - syncs;

    QList<bool> expected = QVector<bool>(Repeats, true).toList();
    if (lost >= 0)
        expected[lost] = false;
    expected.insert(16, true);  // the name
    QCOMPARE(rig.committed(), expected);
    verifyNumbered(rig.path, repeatTimes(Repeats, lost));
    QCOMPARE(FileView(rig.path).value(QStringLiteral("SELECT SSID FROM Data_Project WHERE ID = 1")).toString(),
             QStringLiteral("van 3"));
    if (failure == "eio") {
        QVERIFY(KeptLog::any(QStringLiteral("dropped a commit of %1 stores").arg(Repeats - Before)));
        // Repeat 11, the tries that failed, and 12..20 again together (one commit a repeat
        // would take a commit's syncs for each).
        QVERIFY2(syncsAfter <= 2 * perCommit + 2 * syncsFail,
                 qPrintable(QStringLiteral("%1 syncs, %2 a commit").arg(syncsAfter).arg(perCommit)));
    }
}

// A disk that fills in the middle of a commit of many stores: the stores of that commit go
// into the file in order until one does not fit; it and those after it are refused for
// the full disk. The file is left with less room than one store takes.
void TestStoreAgain::fullDiskTakesWhatFits()
{
    const KeptLog kept;
    constexpr int Room = 200;  // pages of 4 KB
    WriterRig rig;
    std::unique_ptr<PageLimit> limit;
    {
        // The tables first, then a limit on the file: the writer's connection keeps it.
        ProjectDb db;
        QVERIFY(db.open(rig.path));
        QVERIFY(!db.createTables().isValid());
        db.close();
        limit = PageLimit::leavingRoom(rig.path, Room);
    }
    if (!limit)
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no page limit");
    if (!rig.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(rig.open());

    // About 20 KB a repeat, ten pages: some 20 fit, 60 wait together behind a reader.
    constexpr int SendValues = 1200;
    const Plan unplanned;
    rig.writer->submit(towedRepeat(0, unplanned, SendValues));
    rig.finish();
    QCOMPARE(rig.committed(), QList<bool>{true});
    const FileView file(rig.path);
    const int pagesBefore = file.value(QStringLiteral("PRAGMA page_count")).toInt();
    {
        HeldRead reader(rig.path);
        QVERIFY(reader.held());
        const int refusals = SlowDisk::writersRefused();
        rig.writer->submit(towedRepeat(1, unplanned, SendValues));
        QVERIFY(QTest::qWaitFor([&] { return SlowDisk::writersRefused() > refusals; }, 5000));
        for (int i = 2; i < 62; ++i)
            rig.writer->submit(towedRepeat(i, unplanned, SendValues));
    }
    rig.finish();

    QCOMPARE(rig.outcomes.size(), 62);
    int written = 0;
    while (written < rig.outcomes.size() && rig.outcomes.at(written).committed)
        ++written;
    for (int i = written; i < rig.outcomes.size(); ++i) {
        QVERIFY2(!rig.outcomes.at(i).committed, qPrintable(QString::number(i)));
        QVERIFY2(rig.outcomes.at(i).why == StoreOutcome::Why::DiskFull, qPrintable(QString::number(i)));
    }
    QVERIFY2(written > 2 && written < 62, qPrintable(QString::number(written)));
    const int pages = file.value(QStringLiteral("PRAGMA page_count")).toInt();
    const int pagesPerRepeat = (pages - pagesBefore) / (written - 1);
    const int left = file.value(QStringLiteral("PRAGMA max_page_count")).toInt() - pages;
    qInfo() << written << "repeats written," << pagesPerRepeat << "pages each," << left << "pages left";
    QVERIFY2(left < 2 * pagesPerRepeat, qPrintable(QStringLiteral("%1 pages left").arg(left)));
    verifyNumbered(rig.path, repeatTimes(written));
}

// A disk whose every sync fails from some moment on (a card that has failed), each after
// a while: the commit that meets it is tried for about StoreWriter::RetryForMs, then its
// stores, those waiting and every later one are refused for the failing disk, at once and
// without a sync; none is tried alone. What was committed before is in the file, whole.
void TestStoreAgain::failingDiskIsGivenUp()
{
    const KeptLog kept;
    WriterRig rig;
    if (!rig.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no failing disk");
    QVERIFY(rig.open());
    constexpr int Written = 5;
    constexpr int Failing = 20;
    const Plan unplanned;
    for (int i = 0; i < Written; ++i)
        rig.writer->submit(towedRepeat(i, unplanned));
    rig.finish();
    QCOMPARE(rig.committed(), QList<bool>(QVector<bool>(Written, true).toList()));

    rig.disk.setSyncDelayMs(20);
    rig.disk.failSyncsFrom(SlowDisk::syncs() + 1);
    QElapsedTimer took;
    took.start();
    for (int i = Written; i < Written + Failing; ++i)
        rig.writer->submit(towedRepeat(i, unplanned));
    rig.finish();
    const qint64 givenUpMs = took.elapsed();
    // Then more, as a towed sounding hands them on until it is stopped.
    const int syncs = SlowDisk::syncs();
    took.restart();
    for (int i = Written + Failing; i < Written + 10 * Failing; ++i)
        rig.writer->submit(towedRepeat(i, unplanned));
    rig.finish();
    const qint64 laterMs = took.elapsed();
    qInfo() << "given up after" << givenUpMs << "ms; the next" << 9 * Failing << "stores refused in" << laterMs << "ms";

    QCOMPARE(rig.outcomes.size(), Written + 10 * Failing);
    for (int i = Written; i < rig.outcomes.size(); ++i) {
        const StoreOutcome &o = rig.outcomes.at(i);
        QVERIFY2(!o.committed && o.why == StoreOutcome::Why::DiskFailed, qPrintable(QString::number(i)));
    }
    QVERIFY2(givenUpMs >= StoreWriter::RetryForMs - StoreWriter::RetryPauseMaxMs
                 && givenUpMs < StoreWriter::RetryForMs + 3000,
             qPrintable(QString::number(givenUpMs)));
    QVERIFY2(laterMs < 1000, qPrintable(QString::number(laterMs)));
    QCOMPARE(SlowDisk::syncs(), syncs);
    QVERIFY(KeptLog::any(QStringLiteral("nothing more is written into it")));
    rig.disk.failSyncs(0, 0);
    rig.disk.setSyncDelayMs(0);
    verifyNumbered(rig.path, repeatTimes(Written));
}

void TestStoreAgain::heldFileIsWaitedFor_data()
{
    QTest::addColumn<int>("holdMs");  // -1: for good
    QTest::newRow("a reader that lets go after a few of the writer's waits") << 2500;
    QTest::newRow("a reader that holds the file for good") << -1;
}

// Another program reads the project file and holds it (the writer's wait shortened to
// 300 ms). Held for some of the writer's waits, the stores waiting go in once it lets go,
// in a commit or two, not one a store. Held for good, the commit is tried for about
// StoreWriter::RetryForMs, then it and every store after it are refused as held by another
// program, never for themselves, and none tried alone.
void TestStoreAgain::heldFileIsWaitedFor()
{
    QFETCH(int, holdMs);
    const KeptLog kept;
    WriterRig rig;
    if (!rig.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no lock watch");
    constexpr int WaitMs = 300;
    FileTurns::limitWriterWait(WaitMs);
    QVERIFY(rig.open());
    constexpr int Held = 40;
    const Plan unplanned;
    const int perCommit = rig.syncsOfACommit();

    HeldRead reader(rig.path);
    QVERIFY(reader.held());
    const int syncs = SlowDisk::syncs();
    QElapsedTimer took;
    took.start();
    for (int i = 2; i < 2 + Held; ++i)
        rig.writer->submit(towedRepeat(i, unplanned));
    if (holdMs > 0) {
        QTest::qWait(holdMs);
        reader.letGo();
    }
    rig.finish();
    const qint64 ms = took.elapsed();
    const int syncsAfter = SlowDisk::syncs() - syncs;
    qInfo() << Held << "stores done in" << ms << "ms," << rig.committed().count(true) - 2 << "of them committed;"
            << syncsAfter << "syncs," << perCommit << "a commit";
    QCOMPARE(rig.outcomes.size(), 2 + Held);
    if (holdMs > 0) {
        QCOMPARE(rig.committed(), QList<bool>(QVector<bool>(2 + Held, true).toList()));
        QVERIFY2(syncsAfter <= 2 * perCommit, qPrintable(QString::number(syncsAfter)));
        verifyNumbered(rig.path, repeatTimes(2 + Held));
        return;
    }
    for (int i = 2; i < rig.outcomes.size(); ++i) {
        const StoreOutcome &o = rig.outcomes.at(i);
        QVERIFY2(!o.committed && o.why == StoreOutcome::Why::FileHeld, qPrintable(QString::number(i)));
    }
    QCOMPARE(syncsAfter, 0);
    QVERIFY2(ms < StoreWriter::RetryForMs + StoreWriter::BusyCommitTries * WaitMs + 2000,
             qPrintable(QString::number(ms)));
    // Given up: what comes later is refused at once, the reader gone or not, until a new
    // sounding asks for the file again; then it is written.
    reader.letGo();
    took.restart();
    rig.writer->submit(towedRepeat(2 + Held, unplanned));
    rig.finish();
    QVERIFY2(took.elapsed() < 500, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(rig.outcomes.last().why, StoreOutcome::Why::FileHeld);
    rig.writer->tryHeldFileAgain();
    rig.writer->submit(towedRepeat(2, unplanned));
    rig.finish();
    QVERIFY(rig.outcomes.last().committed);
    verifyNumbered(rig.path, repeatTimes(3));
}

QTEST_MAIN(TestStoreAgain)
#include "tst_storeagain.moc"
