// Storing when the disk does not keep up: a file that fills (SQLite's "database or disk is
// full") told once as a full disk, a towed sounding stopped for it, also when the refusal
// comes after the sounding ended; a disk too slow for the rate, or one that stalls for
// good, lets the soundings waiting to be written pile up only to a bound, says so, stops
// the sounding there and still writes everything handed on; a disk that stalls for some
// seconds is ridden out; a wait for the writer keeps the event loop going and says how far
// it is.
#include "DataModel_Index.h"
#include "RecvNum.h"
#include "SlowDisk.h"
#include "StoringRig.h"

#include <QElapsedTimer>
#include <QTextStream>
#include <QtTest>

using namespace store;

namespace {

constexpr int Receivers = 3;
const QString DiskFull = QStringLiteral("警告|数据添加失败,磁盘空间不足");
const QString TowedDiskFull = QStringLiteral("警告|数据添加失败,磁盘空间不足,采集已停止");
const QString BacklogStopped = QStringLiteral("警告|磁盘写入太慢,采集已停止,已采集的数据继续写入工程文件");
const QString StatusDiskFull = QStringLiteral("<p style='color:red;'>磁盘空间不足, 采集已停止</p>");

// Points of the first channel's line in the tree and in the file, and whether the file is
// whole.
struct Stored {
    int shown = 0;
    int inFile = 0;
    QString integrity;
};

// Closes the rig's file and limits the connections opened from now on to `room` pages more
// than it has, as on a disk nearly full; null where no such limit can be set.
std::unique_ptr<PageLimit> leaveRoom(TreeRig &rig, int room)
{
    rig.tree->closeProject();
    return PageLimit::leavingRoom(rig.path, room);
}

Stored stored(const TreeRig &rig, double line)
{
    Stored s;
    for (const auto &l : rig.tree->lines())
        if (l->NAME == line)
            s.shown = l->list_Data_Point.size();
    FileView file(rig.path);
    s.inFile = file.pointNames(line).size();
    s.integrity = file.integrity();
    return s;
}

}  // namespace

class TestStorePressure : public QObject
{
    Q_OBJECT
private slots:
    void init() { RecvNum::set(Receivers); }
    void cleanup() { RecvNum::set(RecvNum::Default); }
    void fullDiskTowed();
    void fullDiskSingle();
    void slowDiskBacklog_data();
    void slowDiskBacklog();
    void stallRiddenOut();
    void lateRefusal_data();
    void lateRefusal();
};

// Towed repeats into a file that fills: the repeat that meets the full disk stops the
// sounding and is told once, as a full disk; the repeats still on their way fail quietly;
// what was written before stays, whole; the status says why the sounding stopped until
// the next one begins.
void TestStorePressure::fullDiskTowed()
{
    Globals globals;
    RecordingSeam seam;
    TreeRig rig;
    QVERIFY(rig.open());
    const auto limit = leaveRoom(rig, 60);
    if (!limit)
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no page limit");
    QVERIFY(rig.open());
    QSignalSpy stops(rig.tree.get(), &DataModel_Index::stopSounding);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*rolled back.*the disk is full"));
    const KeptLog kept;
    rig.at(7, 0);
    // Each repeat a few KB: the file fills after some dozens.
    constexpr int Repeats = 400;
    int handedOn = 0;
    while (handedOn < Repeats && stops.isEmpty()) {
        ORVEX_Data repeat = continuousUpload(Receivers, handedOn++);
        repeat.SendList[0].SendData = QVector<double>(1000, 1.0 + handedOn);
        rig.tree->dataUpload(repeat);
        rig.tree->dataSave(true);
        QTest::qWait(1);  // as the controller hands repeats on
    }
    QVERIFY2(handedOn < Repeats, "the file never filled");
    for (int i = 0; i < 20; ++i) {  // what the controller had handed on before it stopped
        rig.tree->dataUpload(continuousUpload(Receivers, Repeats + i));
        rig.tree->dataSave(true);
    }
    rig.tree->finishStoring();
    QCOMPARE(stops.size(), 1);
    QCOMPARE(seam.texts(), QStringList{TowedDiskFull});
    // SQLite rolled each refused repeat back itself: that is no second failure to log.
    QCOMPARE(KeptLog::warnings(QStringLiteral("ProjectTransaction rollback")), 0);
    QCOMPARE(rig.tree->storeStatus(), StatusDiskFull);
    const Stored s = stored(rig, 7);
    QVERIFY2(s.shown > 5, qPrintable(QString::number(s.shown)));
    QCOMPARE(s.inFile, s.shown);
    QCOMPARE(s.integrity, QStringLiteral("ok"));
    QCOMPARE(FileView(rig.path).orphans(), 0);

    // The sounding is over (the controller drops its records), the next one begins: the
    // status is clear again.
    rig.tree->dataSave(false);
    QCOMPARE(rig.tree->storeStatus(), StatusDiskFull);
    rig.tree->dataUpload(continuousUpload(Receivers, 10000));
    QCOMPARE(rig.tree->storeStatus(), QString());
    rig.tree->closeProject();
    DataModel_Index reopened;
    QVERIFY(reopened.setHORM(rig.path));
    QCOMPARE(reopened.lines().first()->list_Data_Point.size(), s.inFile);
}

// A single sounding that does not fit: told once, as a full disk, nothing of it in the
// file, the controller's save state ended; nothing stops.
void TestStorePressure::fullDiskSingle()
{
    Globals globals;
    RecordingSeam seam;
    TreeRig rig;
    QVERIFY(rig.open());
    rig.at(5, 10);
    rig.store(makeUpload(Receivers, 2, false));
    const auto limit = leaveRoom(rig, 8);
    if (!limit)
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no page limit");
    QVERIFY(rig.open());
    const QStringList before = treeTexts(*rig.tree);
    QSignalSpy stops(rig.tree.get(), &DataModel_Index::stopSounding);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*rolled back.*the disk is full"));
    rig.at(5, 20);
    rig.saveOvers = 0;
    ORVEX_Data big = makeUpload(Receivers, 50, false);
    for (st_TEMSendData &send : big.SendList)
        send.SendData = QVector<double>(2000, 1.0);
    rig.store(big);
    QCOMPARE(seam.texts(), QStringList{DiskFull});
    QCOMPARE(rig.saveOvers, 1);
    QCOMPARE(stops.size(), 0);
    QCOMPARE(rig.tree->storeStatus(), QString());
    QCOMPARE(treeTexts(*rig.tree), before);
    FileView file(rig.path);
    QCOMPARE(file.integrity(), QStringLiteral("ok"));
    QCOMPARE(file.pointNames(5), QList<double>{10});
    QCOMPARE(file.count("Data_Sample"), Receivers * 2);
}

void TestStorePressure::slowDiskBacklog_data()
{
    QTest::addColumn<QString>("disk");     // "thin": writes at little bandwidth; "stall": no sync ends
    QTest::addColumn<int>("stopLagMs");    // the bound on how far the file lags
    QTest::addColumn<int>("stopRepeats");  // the bound on the memory waiting, in repeats
    QTest::addColumn<int>("slowStopMs");   // how long the backlog may grow while the disk writes
    QTest::addColumn<QString>("why");      // the stop's reason in the log
    QTest::addColumn<QString>("then");     // what waits for the writer afterwards
    QTest::newRow("too slow for the rate, then a save")
        << "thin" << 60000 << 100000 << 200 << "too slow for the rate" << "save";
    QTest::newRow("a stall up to the memory bound, then an export")
        << "stall" << 60000 << 40 << 60000 << "the memory bound is reached" << "export";
    QTest::newRow("a stall up to the lag bound, then a save")
        << "stall" << 300 << 100000 << 60000 << "the file is too far behind" << "save";
}

// A disk that does not keep up with repeats handed on every 2 ms (each with a 16 KB
// waveform), however the writer groups them: the status panel tells it past the first
// bound, and the sounding is stopped, once, with one box, for the rule's own reason: a disk
// too slow for the rate while its backlog grows, a stalled one at the memory bound or at
// the lag bound. The backlog never grows much past the memory bound, and a save or an
// export that waits for the writer runs the event loop and counts down to the last repeat
// handed on, which is in the file with the save's own sounding.
void TestStorePressure::slowDiskBacklog()
{
    QFETCH(QString, disk);
    QFETCH(int, stopLagMs);
    QFETCH(int, stopRepeats);
    QFETCH(int, slowStopMs);
    QFETCH(QString, why);
    QFETCH(QString, then);
    Globals globals;
    RecordingSeam seam;
    QStringList statuses;          // every status text shown
    QList<QPair<int, int>> waits;  // every storeWait
    qint64 lagAtStop = -1;
    TreeRig rig;
    SlowDisk slowDisk;
    if (!slowDisk.works(rig.dir.filePath(QStringLiteral("probe.sqlite"))))
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(rig.open());
    rig.at(7, 0);
    const auto repeat = [](int index) {
        ORVEX_Data d = continuousUpload(Receivers, index);
        d.SendList[0].SendData = QVector<double>(2000, 1.0 + index);
        return d;
    };
    const qint64 job = towedRepeatWeight(repeat(0), Receivers);
    rig.tree->setStoreBacklogBounds(30, stopLagMs, stopRepeats * job, slowStopMs);
    QSignalSpy stops(rig.tree.get(), &DataModel_Index::stopSounding);
    connect(rig.tree.get(), &DataModel_Index::stopSounding, [&] { lagAtStop = rig.tree->storeLagMs(); });
    connect(rig.tree.get(), &DataModel_Index::storeStatusChanged, [&](const QString &t) { statuses << t; });
    connect(rig.tree.get(), &DataModel_Index::storeWait, [&](int written, int total) { waits << qMakePair(written, total); });
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("DataModel_Index.*soundings waiting to be written, .*" + why + ".*stopped"));
    // Half of what comes in, were every byte written once.
    if (disk == "thin")
        slowDisk.setWriteBytesPerSecond(job * 250);
    else
        slowDisk.setStalled(true);

    qint64 most = 0;
    int handedOn = 0;
    while (stops.isEmpty() && handedOn < 5000) {
        rig.tree->dataUpload(repeat(handedOn++));
        rig.tree->dataSave(true);
        most = qMax(most, rig.tree->pendingStoreBytes());
        QTest::qWait(2);  // as the controller hands repeats on
    }
    QCOMPARE(stops.size(), 1);
    QCOMPARE(seam.texts(), QStringList{BacklogStopped});
    QVERIFY2(statuses.value(0).startsWith(QStringLiteral("<p style='color:#d35400;'>磁盘写入慢, 待写入")),
             qPrintable(statuses.join('\n')));
    QVERIFY(rig.tree->storeStatus().contains(QStringLiteral("磁盘写入太慢, 采集已停止, 待写入")));
    // A stalled disk has written nothing: every repeat handed on waits, and the status
    // counts its points, one on every receiver's line, as it says.
    if (disk == "stall")
        QCOMPARE(rig.tree->storeStatus(), QStringLiteral("<p style='color:red;'>磁盘写入太慢, 采集已停止, 待写入%1个测点…</p>")
                                              .arg(handedOn * Receivers));
    QVERIFY2(most <= (stopRepeats + 1) * job, qPrintable(QStringLiteral("%1 bytes waiting, a repeat %2").arg(most).arg(job)));
    // (The writer may have finished the oldest repeat by the time the stop goes out.)
    QVERIFY2(lagAtStop > 0 && lagAtStop <= qMin(stopLagMs, 5000) + 1000,
             qPrintable(QStringLiteral("%1 ms behind").arg(lagAtStop)));
    qInfo() << "handed on" << handedOn << "repeats of" << job << "bytes; most waiting" << most << "bytes; the file"
            << lagAtStop << "ms behind at the stop," << rig.tree->pendingStores() << "repeats waiting";
    QVERIFY(rig.tree->pendingStores() > 5);
    // A stall ends while the save or the export below waits for it.
    QTimer::singleShot(300, [&slowDisk] { slowDisk.setStalled(false); });

    // Waiting for the writer: the event loop goes on (a 10 ms timer ticks), the count goes
    // up to what was handed on.
    QTimer ticker;
    int ticks = 0;
    connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QElapsedTimer waited;
    waited.start();
    rig.saveOvers = 0;
    if (then == "save") {
        rig.at(8, 10);
        rig.tree->dataUpload(makeUpload(Receivers, 2, false));
        rig.tree->dataSave(true);  // waits for the backlog, then hands the sounding on
    } else {
        QString usf;
        QTextStream out(&usf);
        rig.tree->onExportData_USF(out);
        out.flush();
        QCOMPARE(usf.count(QStringLiteral("/POINTS:")), Receivers * handedOn);
    }
    const qint64 ms = waited.elapsed();
    QVERIFY2(waits.size() >= 2, qPrintable(QString::number(waits.size())));
    QCOMPARE(waits.first().first, 0);
    QVERIFY(waits.first().second > 5);
    if (disk == "stall")
        QCOMPARE(waits.first().second, handedOn * Receivers);
    QCOMPARE(waits.last().first, waits.last().second);
    QVERIFY2(ticks >= ms / 10 / 3, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(ms)));
    rig.tree->finishStoring();
    QCOMPARE(rig.tree->pendingStores(), 0);
    QCOMPARE(rig.saveOvers, then == "save" ? 1 : 0);
    QCOMPARE(rig.tree->storeStatus(), QStringLiteral("<p style='color:red;'>磁盘写入太慢, 采集已停止</p>"));
    slowDisk.setWriteBytesPerSecond(0);
    const Stored s = stored(rig, 7);
    QCOMPARE(s.inFile, handedOn);
    QCOMPARE(s.shown, handedOn);
    QCOMPARE(s.integrity, QStringLiteral("ok"));
    if (then == "save")
        QCOMPARE(FileView(rig.path).samplesPerPoint(8), QList<int>{2});
    QCOMPARE(seam.messages.size(), 1);
}

// A healthy disk that stalls for 8 s in a towed sounding at 375 Hz with five receivers
// (some 50 KB a repeat, 150 MB waiting at the stall's end, far under the memory bound): the
// status panel tells it, the sounding runs on, nothing is refused or stopped, the file
// catches up (the lag back under a second, the status clear) and holds every repeat.
void TestStorePressure::stallRiddenOut()
{
    constexpr int FiveReceivers = 5;
    constexpr double RateHz = 375.0;
    RecvNum::set(FiveReceivers);
    Globals globals;
    RecordingSeam seam;
    QStringList statuses;  // every status text shown
    TreeRig rig;
    SlowDisk disk;
    if (!disk.works(rig.dir.filePath(QStringLiteral("probe.sqlite"))))
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(rig.open());
    rig.at(7, 0);
    ORVEX_Data repeat = continuousUpload(FiveReceivers, 0);
    for (auto &list : repeat.RecvList)
        for (auto &r : list) {
            r.RecvData = ramp(1000, 1e-3, -1e-7);
            r.TimePos = ramp(100, 100.0, 40.0);
            r.TimeLen = ramp(100, 1.6, 0.8);
        }
    repeat.SendList[0].SendData = ramp(800, 1.0, 0.5);
    const qint64 job = towedRepeatWeight(repeat, FiveReceivers);
    QSignalSpy stops(rig.tree.get(), &DataModel_Index::stopSounding);
    connect(rig.tree.get(), &DataModel_Index::storeStatusChanged, [&](const QString &t) { statuses << t; });

    // Handed on at the rate by the clock, as the controller does; the disk stalls from 2 s
    // to 10 s, and the sounding goes on to 15 s, or on until the file has caught up where
    // the machine writes slowly (a sanitized build), at most to 45 s.
    QElapsedTimer clock;
    clock.start();
    int handedOn = 0;
    qint64 mostLag = 0;
    qint64 mostBytes = 0;
    qint64 lag = 0;
    bool stalled = false;
    const auto goesOn = [&] {
        const qint64 now = clock.elapsed();
        return now < 15000 || (now < 45000 && lag >= 1000);
    };
    while (goesOn() && stops.isEmpty()) {
        const qint64 now = clock.elapsed();
        if (now >= 2000 && now < 10000 && !stalled) {
            stalled = true;
            disk.setStalled(true);
        } else if (now >= 10000 && stalled) {
            stalled = false;
            disk.setStalled(false);
        }
        while (handedOn < int(now * RateHz / 1000.0)) {
            for (auto &list : repeat.RecvList)
                for (auto &r : list)
                    r.StartTime = BaseTime + 3 * handedOn;
            rig.tree->dataUpload(repeat);
            rig.tree->dataSave(true);
            ++handedOn;
        }
        lag = rig.tree->storeLagMs();
        mostLag = qMax(mostLag, lag);
        mostBytes = qMax(mostBytes, rig.tree->pendingStoreBytes());
        QTest::qWait(1);
    }
    disk.setStalled(false);
    qInfo() << "handed on" << handedOn << "repeats of" << job << "bytes; the file at most" << mostLag
            << "ms behind, holding at most" << mostBytes / (1 << 20) << "MB; at the end" << lag << "ms behind,"
            << clock.elapsed() << "ms in";
    QCOMPARE(stops.size(), 0);
    QVERIFY(seam.texts().isEmpty());
    QVERIFY2(mostLag >= 7000, qPrintable(QString::number(mostLag)));  // the stall was met
    QVERIFY2(mostBytes < DataModel_Index::StoreBacklogStopBytes, qPrintable(QString::number(mostBytes)));
    QVERIFY2(statuses.value(0).startsWith(QStringLiteral("<p style='color:#d35400;'>磁盘写入慢, 待写入")),
             qPrintable(statuses.join('\n')));
    QVERIFY2(lag < 1000, qPrintable(QStringLiteral("%1 ms behind at the end").arg(lag)));
    QCOMPARE(rig.tree->storeStatus(), QString());
    rig.tree->finishStoring();
    const Stored s = stored(rig, 7);
    QCOMPARE(s.inFile, handedOn);
    QCOMPARE(s.shown, handedOn);
    QCOMPARE(s.integrity, QStringLiteral("ok"));
}

void TestStorePressure::lateRefusal_data()
{
    QTest::addColumn<bool>("afterTheEnd");  // the refusal comes after dataSave(false)
    QTest::newRow("refused while the sounding runs") << false;
    QTest::newRow("refused after the sounding ended") << true;
}

// A towed repeat that the full disk refuses, told once whether its refusal comes before
// the sounding's end or after it (the operator stopped while it waited for the file): only
// a sounding that still runs is stopped for it. The next sounding begins clean: its
// refused repeats stop it and are told again, as the first time.
void TestStorePressure::lateRefusal()
{
    QFETCH(bool, afterTheEnd);
    Globals globals;
    RecordingSeam seam;
    TreeRig rig;
    QVERIFY(rig.open());
    const auto limit = leaveRoom(rig, 5);
    if (!limit)
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no page limit");
    QVERIFY(rig.open());
    QSignalSpy stops(rig.tree.get(), &DataModel_Index::stopSounding);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*rolled back.*the disk is full"));
    rig.at(7, 0);
    // Larger than the room left.
    const auto repeat = [](int index) {
        ORVEX_Data d = continuousUpload(Receivers, index);
        d.SendList[0].SendData = QVector<double>(8000, 1.0 + index);
        return d;
    };

    rig.tree->dataUpload(repeat(0));
    rig.tree->dataSave(true);
    if (!afterTheEnd)
        rig.tree->finishStoring();
    rig.tree->dataSave(false);  // the controller is idle from here on
    rig.tree->finishStoring();
    QCOMPARE(seam.texts(), QStringList{afterTheEnd ? DiskFull : TowedDiskFull});
    QCOMPARE(stops.size(), afterTheEnd ? 0 : 1);
    QCOMPARE(rig.tree->storeStatus(), StatusDiskFull);

    // The next sounding on the still full disk.
    seam.messages.clear();
    stops.clear();
    rig.tree->dataUpload(repeat(1));
    QCOMPARE(rig.tree->storeStatus(), QString());
    rig.tree->dataSave(true);
    rig.tree->finishStoring();
    QCOMPARE(stops.size(), 1);
    QCOMPARE(seam.texts(), QStringList{TowedDiskFull});
    QCOMPARE(rig.tree->storeStatus(), StatusDiskFull);
    // Its repeats still on their way fail quietly.
    for (int i = 2; i < 5; ++i) {
        rig.tree->dataUpload(repeat(i));
        rig.tree->dataSave(true);
    }
    rig.tree->finishStoring();
    QCOMPARE(stops.size(), 1);
    QCOMPARE(seam.messages.size(), 1);
    const Stored s = stored(rig, 7);
    QCOMPARE(s.inFile, 0);
    QCOMPARE(s.shown, 0);
    QCOMPARE(s.integrity, QStringLiteral("ok"));
}

QTEST_MAIN(TestStorePressure)
#include "tst_storepressure.moc"
