// Storing when the disk does not keep up: a file that fills (SQLite's "database or disk is
// full") told once as a full disk, a towed sounding stopped for it; a disk whose syncs are
// slow lets the soundings waiting to be written pile up only to a bound, says so, stops
// the sounding there and still writes everything handed on; a wait for the writer keeps
// the event loop going and says how far it is.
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

int pageCount(const QString &path)
{
    return FileView(path).value(QStringLiteral("PRAGMA page_count")).toInt();
}

// Points of the first channel's line in the tree and in the file, and whether the file is
// whole.
struct Stored {
    int shown = 0;
    int inFile = 0;
    QString integrity;
};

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

// Counts the warnings of failed rollbacks, from any thread, while it lives.
class RollbackWarnings
{
public:
    RollbackWarnings() { s_previous = qInstallMessageHandler(handler); }
    ~RollbackWarnings() { qInstallMessageHandler(s_previous); }
    RollbackWarnings(const RollbackWarnings &) = delete;
    RollbackWarnings &operator=(const RollbackWarnings &) = delete;
    int count() const { return s_count.loadAcquire(); }

private:
    static void handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (type == QtWarningMsg && text.startsWith(QLatin1String("ProjectTransaction rollback")))
            s_count.fetchAndAddOrdered(1);
        s_previous(type, context, text);
    }
    static QtMessageHandler s_previous;
    static QAtomicInt s_count;
};
QtMessageHandler RollbackWarnings::s_previous = nullptr;
QAtomicInt RollbackWarnings::s_count;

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
    const int pages = pageCount(rig.path);
    rig.tree->closeProject();
    PageLimit limit(pages + 60);
    if (!PageLimit::works(rig.path))
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no page limit");
    QVERIFY(rig.open());
    QSignalSpy stops(rig.tree.get(), &DataModel_Index::stopSounding);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*rolled back.*the disk is full"));
    const RollbackWarnings rollbackWarnings;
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
    QCOMPARE(rollbackWarnings.count(), 0);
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
    const int pages = pageCount(rig.path);
    rig.tree->closeProject();
    PageLimit limit(pages + 8);
    if (!PageLimit::works(rig.path))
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
    QTest::addColumn<int>("syncMs");      // each sync of the file (three or so per commit)
    QTest::addColumn<int>("paceMs");      // between two repeats handed on
    QTest::addColumn<int>("stopLagMs");   // the bound on how far the file lags
    QTest::addColumn<int>("stopRepeats"); // the bound on the memory waiting, in repeats
    QTest::addColumn<QString>("then");    // what waits for the writer afterwards
    // The writer takes every repeat waiting into one commit: its few syncs alone must take
    // longer than a bound to reach it.
    QTest::newRow("the file lags too far, then a save") << 100 << 1 << 150 << 100000 << "save";
    QTest::newRow("too much waits in memory, then an export") << 60 << 2 << 60000 << 40 << "export";
}

// A disk whose syncs are slow against repeats handed on faster than it writes them: the
// status panel tells it past the first bound, the sounding is stopped at the second (once,
// with one box), the backlog never grows much past it, and a save or an export that
// waits for the writer runs the event loop and counts down to the last repeat handed on,
// which is in the file with the save's own sounding.
void TestStorePressure::slowDiskBacklog()
{
    QFETCH(int, syncMs);
    QFETCH(int, paceMs);
    QFETCH(int, stopLagMs);
    QFETCH(int, stopRepeats);
    QFETCH(QString, then);
    Globals globals;
    RecordingSeam seam;
    QStringList statuses;          // every status text shown
    QList<QPair<int, int>> waits;  // every storeWait
    qint64 lagAtStop = -1;
    TreeRig rig;
    SlowDisk disk;
    if (!disk.works(rig.dir.filePath(QStringLiteral("probe.sqlite"))))
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(rig.open());
    rig.at(7, 0);
    const qint64 job = towedRepeatWeight(continuousUpload(Receivers, 0), Receivers);
    rig.tree->setStoreBacklogBounds(30, stopLagMs, stopRepeats * job);
    QSignalSpy stops(rig.tree.get(), &DataModel_Index::stopSounding);
    connect(rig.tree.get(), &DataModel_Index::stopSounding, [&] { lagAtStop = rig.tree->storeLagMs(); });
    connect(rig.tree.get(), &DataModel_Index::storeStatusChanged, [&](const QString &t) { statuses << t; });
    connect(rig.tree.get(), &DataModel_Index::storeWait, [&](int written, int total) { waits << qMakePair(written, total); });
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*soundings waiting to be written, .*stopped"));
    disk.setSyncDelayMs(syncMs);

    qint64 most = 0;
    int handedOn = 0;
    while (stops.isEmpty() && handedOn < 5000) {
        rig.tree->dataUpload(continuousUpload(Receivers, handedOn++));
        rig.tree->dataSave(true);
        most = qMax(most, rig.tree->pendingStoreBytes());
        QTest::qWait(paceMs);  // as the controller hands repeats on
    }
    QCOMPARE(stops.size(), 1);
    QCOMPARE(seam.texts(), QStringList{BacklogStopped});
    QVERIFY2(statuses.value(0).startsWith(QStringLiteral("<p style='color:#d35400;'>磁盘写入慢, 待写入")),
             qPrintable(statuses.join('\n')));
    QVERIFY(rig.tree->storeStatus().contains(QStringLiteral("磁盘写入太慢, 采集已停止, 待写入")));
    QVERIFY2(most <= (stopRepeats + 1) * job, qPrintable(QStringLiteral("%1 bytes waiting, a repeat %2").arg(most).arg(job)));
    // (The writer may have finished the oldest repeat by the time the stop goes out.)
    QVERIFY2(lagAtStop > 0 && lagAtStop <= qMin(stopLagMs, 5000) + 1000,
             qPrintable(QStringLiteral("%1 ms behind").arg(lagAtStop)));
    qInfo() << "handed on" << handedOn << "repeats of" << job << "bytes; most waiting" << most << "bytes; the file"
            << lagAtStop << "ms behind at the stop," << rig.tree->pendingStores() << "repeats waiting";
    QVERIFY(rig.tree->pendingStores() > 5);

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
    QCOMPARE(waits.last().first, waits.last().second);
    QVERIFY2(ticks >= ms / 10 / 3, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(ticks).arg(ms)));
    rig.tree->finishStoring();
    QCOMPARE(rig.tree->pendingStores(), 0);
    QCOMPARE(rig.saveOvers, then == "save" ? 1 : 0);
    QCOMPARE(rig.tree->storeStatus(), QStringLiteral("<p style='color:red;'>磁盘写入太慢, 采集已停止</p>"));
    disk.setSyncDelayMs(0);
    const Stored s = stored(rig, 7);
    QCOMPARE(s.inFile, handedOn);
    QCOMPARE(s.shown, handedOn);
    QCOMPARE(s.integrity, QStringLiteral("ok"));
    if (then == "save")
        QCOMPARE(FileView(rig.path).samplesPerPoint(8), QList<int>{2});
    QCOMPARE(seam.messages.size(), 1);
}

QTEST_MAIN(TestStorePressure)
#include "tst_storepressure.moc"
