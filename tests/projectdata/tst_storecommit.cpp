// Many stores in one commit: on a disk whose syncs are slow the writer takes the towed
// repeats waiting into one transaction. They end in order, numbered as one by one; a
// repeat the file refuses for a reason of its own leaves the others of its commit
// written; a disk that fills in the middle of a commit takes what fits of it in order,
// the rest refused and told once. The Wi-Fi network's name is written by the writer too,
// in order with the stores around it, and not again while it stays the same.
#include "SlowDisk.h"
#include "StoringRig.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtTest>

using namespace store;

namespace {

constexpr int Receivers = 3;
const QString TowedDiskFull = QStringLiteral("警告|数据添加失败,磁盘空间不足,采集已停止");

// Hands towed repeats first..first+count-1 on as the controller does, without running the
// event loop: they wait for the writer together.
void handOn(TreeRig &rig, int first, int count)
{
    for (int i = first; i < first + count; ++i) {
        rig.tree->dataUpload(continuousUpload(Receivers, i));
        rig.tree->dataSave(true);
    }
}

QList<double> numbered(int n)
{
    QList<double> out;
    for (int i = 0; i < n; ++i)
        out << i;
    return out;
}

// The receipt times of a line's samples, by point as written.
QVariantList startTimes(const FileView &file, double line)
{
    return file.column(QStringLiteral("SELECT s.StartTime FROM Data_Sample s JOIN Data_Point p ON s.Data_PointID = "
                                      "p.ID JOIN Data_Line l ON p.Data_LineID = l.ID WHERE l.NAME = ? ORDER BY p.ID"),
                       {line});
}

// The receipt times of the towed repeats first..first+count-1, but the one left out.
QVariantList repeatTimes(int first, int count, int leftOut = -1)
{
    QVariantList out;
    for (int i = first; i < first + count; ++i)
        if (i != leftOut)
            out << BaseTime + 10 * i;
    return out;
}

// Every channel of a towed line holds the same repeats, numbered from 0 without a gap:
// none was written in part.
void verifyWhole(const FileView &file, double line, const QVariantList &times)
{
    for (int ch = 0; ch < Receivers; ++ch) {
        const double name = line + 10000 * ch;
        QCOMPARE(file.pointNames(name), numbered(times.size()));
        QCOMPARE(file.samplesPerPoint(name), QList<int>(QVector<int>(times.size(), 1).toList()));
        QCOMPARE(startTimes(file, name), times);
    }
}

// A project tree on a new file over a disk whose syncs can be slowed, with the stops and
// the outcomes it tells recorded once open.
// The stand-ins come first and go last: the tree may still store, or warn, as it goes.
struct StandIns {
    Globals globals;
    RecordingSeam seam;
};
struct SlowRig : StandIns, TreeRig {
    SlowDisk disk;
    std::unique_ptr<QSignalSpy> stops;
    QList<bool> done;

    bool slowDiskWorks() { return disk.works(dir.filePath(QStringLiteral("probe.sqlite"))); }
    bool openOnLine(double line)
    {
        if (!open())
            return false;
        at(line, 0);
        stops = std::make_unique<QSignalSpy>(tree.get(), &DataModel_Index::stopSounding);
        QObject::connect(tree.get(), &DataModel_Index::storeDone, [this](bool committed) { done << committed; });
        return true;
    }
};

void verifyTreeIsFile(TreeRig &rig)
{
    DataModel_Index reopened;
    QVERIFY(reopened.setHORM(rig.path));
    QCOMPARE(memoryShape(*rig.tree), memoryShape(reopened));
    QCOMPARE(treeTexts(*rig.tree), treeTexts(reopened));
}

}  // namespace

class TestStoreCommit : public QObject
{
    Q_OBJECT
private slots:
    void init() { RecvNum::set(Receivers); }
    void cleanup() { RecvNum::set(RecvNum::Default); }
    void towedStreamInFewCommits();
    void refusedRepeatLeavesItsCommitWritten_data();
    void refusedRepeatLeavesItsCommitWritten();
    void fullDiskInTheMiddleOfACommit();
    void wifiNameInOrderWithTheStores_data();
    void wifiNameInOrderWithTheStores();
    void unchangedWifiNameIsNotWritten();
    void closingWaitsInViewForWhatComesMeanwhile();
};

// 375 repeats a second onto a disk that takes 20 ms a sync (a commit takes several): every
// repeat is written, in order, in far fewer commits than repeats, and nothing stops.
void TestStoreCommit::towedStreamInFewCommits()
{
    SlowRig rig;
    if (!rig.slowDiskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(rig.openOnLine(7));

    rig.disk.setSyncDelayMs(20);
    const int syncsBefore = SlowDisk::syncs();
    constexpr int Repeats = 750;
    constexpr qint64 PaceNs = 1000000000LL / 375;
    qint64 mostLagMs = 0;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < Repeats; ++i) {
        while (clock.nsecsElapsed() < i * PaceNs)
            QTest::qWait(1);
        handOn(rig, i, 1);
        mostLagMs = qMax(mostLagMs, rig.tree->storeLagMs());
    }
    rig.tree->finishStoring();
    const int syncs = SlowDisk::syncs() - syncsBefore;
    rig.disk.setSyncDelayMs(0);
    qInfo() << Repeats << "repeats in" << clock.elapsed() << "ms," << syncs << "syncs; the file at most" << mostLagMs
            << "ms behind";

    // One commit a repeat would take three syncs or more for each.
    QVERIFY2(syncs < Repeats, qPrintable(QString::number(syncs)));
    QCOMPARE(rig.stops->size(), 0);
    QCOMPARE(rig.seam.texts(), QStringList());
    QCOMPARE(rig.done, QList<bool>(QVector<bool>(Repeats, true).toList()));
    const FileView file(rig.path);
    QCOMPARE(file.lineNames(), (QList<double>{7, 10007, 20007}));
    verifyWhole(file, 7, repeatTimes(0, Repeats));
    QCOMPARE(file.orphans(), 0);
    verifyTreeIsFile(rig);
}

void TestStoreCommit::refusedRepeatLeavesItsCommitWritten_data()
{
    QTest::addColumn<int>("refused");       // the repeat the file refuses
    QTest::addColumn<QString>("raise");     // how: the statement alone, or the whole transaction
    QTest::newRow("a repeat in the middle") << 45 << "ABORT";
    QTest::newRow("the repeat that makes line 8") << 30 << "ABORT";
    QTest::newRow("a refusal that ends the whole transaction") << 45 << "ROLLBACK";
    QTest::newRow("the same of the repeat that makes line 8") << 30 << "ROLLBACK";
}

// Repeats 1 to 59 wait together while the disk syncs repeat 0: 1 to 29 on line 7, 30 to 59
// on line 8, which the first of them makes. The file refuses one of them: it alone is not
// written and the sounding is stopped for it, told once; the others are written, numbered
// without a gap, line 8 made by the next repeat when the one that made it was refused.
void TestStoreCommit::refusedRepeatLeavesItsCommitWritten()
{
    QFETCH(int, refused);
    QFETCH(QString, raise);
    SlowRig rig;
    if (!rig.slowDiskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(rig.openOnLine(7));
    {
        FileView file(rig.path);
        QSqlQuery q(file.db());
        QVERIFY2(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Data_Sample WHEN NEW.StartTime = %1 "
                                       "BEGIN SELECT RAISE(%2, 'refused'); END")
                            .arg(BaseTime + 10 * refused)
                            .arg(raise)),
                 qPrintable(q.lastError().text()));
    }
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*rolled back"));

    rig.disk.setSyncDelayMs(50);
    const int syncsBefore = SlowDisk::syncs();
    handOn(rig, 0, 30);
    rig.tree->dataSave(false);  // the sounding is over: the controller drops its records
    rig.at(8, 0);
    handOn(rig, 30, 30);
    rig.tree->finishStoring();
    const int syncs = SlowDisk::syncs() - syncsBefore;
    rig.disk.setSyncDelayMs(0);

    QCOMPARE(rig.stops->size(), 1);
    QCOMPARE(rig.seam.texts(), QStringList{TowedStoreFailed});
    const FileView file(rig.path);
    QCOMPARE(file.lineNames(), (QList<double>{7, 10007, 20007, 8, 10008, 20008}));
    verifyWhole(file, 7, repeatTimes(0, 30));
    verifyWhole(file, 8, repeatTimes(30, 30, refused));
    QCOMPARE(file.orphans(), 0);
    QCOMPARE(file.integrity(), QStringLiteral("ok"));
    verifyTreeIsFile(rig);
    // Written together (one by one it takes three syncs or more a repeat), or, when the
    // refusal ended the transaction, again one by one.
    if (raise == "ABORT")
        QVERIFY2(syncs < 30, qPrintable(QString::number(syncs)));
}

// A file that fills in the middle of a commit of many repeats: the repeats that fit go in,
// in order, the rest are refused and told once as a full disk, the sounding stopped; no
// repeat is in the file in part.
void TestStoreCommit::fullDiskInTheMiddleOfACommit()
{
    SlowRig rig;
    QVERIFY(rig.open());
    rig.tree->closeProject();
    const auto limit = PageLimit::leavingRoom(rig.path, 60);
    if (!limit)
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no page limit");
    if (!rig.slowDiskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(rig.openOnLine(7));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*rolled back.*the disk is full"));

    // The first repeat written, then some hundred of about 10 KB each, while the disk syncs
    // slowly: far more than the 60 pages left, in one commit or few.
    rig.disk.setSyncDelayMs(50);
    handOn(rig, 0, 1);
    rig.tree->finishStoring();
    constexpr int Repeats = 300;
    for (int i = 1; i < Repeats; ++i) {
        ORVEX_Data repeat = continuousUpload(Receivers, i);
        repeat.SendList[0].SendData = QVector<double>(1000, 1.0 + i);
        rig.tree->dataUpload(repeat);
        rig.tree->dataSave(true);
    }
    rig.tree->finishStoring();
    rig.disk.setSyncDelayMs(0);

    QCOMPARE(rig.stops->size(), 1);
    QCOMPARE(rig.seam.texts(), QStringList{TowedDiskFull});
    QCOMPARE(rig.done.size(), Repeats);
    QVariantList written;
    for (int i = 0; i < rig.done.size(); ++i)
        if (rig.done.at(i))
            written << BaseTime + 10 * i;
    QVERIFY2(!written.isEmpty() && written.size() < Repeats / 2, qPrintable(QString::number(written.size())));
    QVERIFY(rig.done.first());
    const FileView file(rig.path);
    QCOMPARE(file.integrity(), QStringLiteral("ok"));
    QCOMPARE(file.orphans(), 0);
    verifyWhole(file, 7, written);
    verifyTreeIsFile(rig);
}

void TestStoreCommit::wifiNameInOrderWithTheStores_data()
{
    QTest::addColumn<bool>("refused");  // the file refuses the name
    QTest::addColumn<bool>("closed");   // the project is closed while the name waits to be written
    QTest::newRow("written") << false << false;
    QTest::newRow("refused by the file") << true << false;
    QTest::newRow("project closed meanwhile") << false << true;
}

// The devices come online while towed repeats wait for a stalled disk: the name is written
// after the repeats handed on before it and before those after it, in their commit. A name
// the file refuses is that write's alone: the repeats are written, nothing stops and no box
// comes up. Closing the project writes it into the file it was asked for, as every store.
void TestStoreCommit::wifiNameInOrderWithTheStores()
{
    QFETCH(bool, refused);
    QFETCH(bool, closed);
    SlowRig rig;
    if (!rig.slowDiskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(rig.openOnLine(7));
    if (refused) {
        FileView file(rig.path);
        QSqlQuery q(file.db());
        QVERIFY2(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE OF SSID ON Data_Project "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")),
                 qPrintable(q.lastError().text()));
    }
    // Each store as it is taken in, and whether the name was taken in before it.
    QStringList told;
    QObject::connect(rig.tree.get(), &DataModel_Index::storeDone, [&] {
        told << (rig.tree->project()->SSID.isEmpty() ? QStringLiteral("store") : QStringLiteral("store after the name"));
    });
    rig.tree->setWifiReportProvider([] { return QStringLiteral("SSID : van 3\n"); });
    if (refused)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("DataModel_Index applyWifiName name \"van 3\" not recorded"));

    rig.disk.setStalled(true);
    handOn(rig, 0, 10);
    rig.tree->setWifiName();
    QTRY_COMPARE(rig.tree->pendingStores(), 11);
    handOn(rig, 10, 10);
    QVERIFY(told.isEmpty());
    QTimer::singleShot(300, [&rig] { rig.disk.setStalled(false); });
    if (closed) {
        rig.tree->closeProject();
    } else {
        QVERIFY(QTest::qWaitFor([&rig] { return rig.tree->pendingStores() == 0; }, 10000));
        rig.tree->finishStoring();
    }

    QStringList expected = QVector<QString>(10, QStringLiteral("store")).toList();
    expected << QVector<QString>(10, refused ? QStringLiteral("store") : QStringLiteral("store after the name")).toList();
    QCOMPARE(told, expected);
    QCOMPARE(rig.done, QList<bool>(QVector<bool>(20, true).toList()));
    QCOMPARE(rig.stops->size(), 0);
    QCOMPARE(rig.seam.texts(), QStringList());
    const FileView file(rig.path);
    QCOMPARE(file.value("SELECT SSID FROM Data_Project WHERE ID = 1").toString(), refused ? QString() : "van 3");
    verifyWhole(file, 7, repeatTimes(0, 20));
    QCOMPARE(file.integrity(), QStringLiteral("ok"));
    if (!closed)
        QCOMPARE(rig.tree->project()->SSID, refused ? QString() : QStringLiteral("van 3"));
}

// The devices come online again on the same network while the disk is stalled in a
// commit of towed repeats: the name is done at once, nothing waits behind the stall for it.
// A new name is written after the repeats.
void TestStoreCommit::unchangedWifiNameIsNotWritten()
{
    SlowRig rig;
    if (!rig.slowDiskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(rig.openOnLine(7));
    QString network = QStringLiteral("van 3");
    rig.tree->setWifiReportProvider([&network] { return QStringLiteral("SSID : %1\n").arg(network); });
    rig.tree->setWifiName();
    QVERIFY(wifiNameHandled());
    rig.tree->finishStoring();
    QCOMPARE(rig.tree->project()->SSID, network);

    rig.disk.setStalled(true);
    handOn(rig, 0, 1);
    rig.tree->setWifiName();
    QVERIFY(wifiNameHandled());
    QCOMPARE(rig.tree->pendingStores(), 1);  // nothing behind the stall for the same name
    network = QStringLiteral("van 4");
    rig.tree->setWifiName();
    QVERIFY(wifiNameHandled());
    QCOMPARE(rig.tree->pendingStores(), 2);
    QCOMPARE(rig.tree->project()->SSID, QStringLiteral("van 3"));
    rig.disk.setStalled(false);
    rig.tree->finishStoring();

    QCOMPARE(rig.done, QList<bool>{true});
    QCOMPARE(rig.tree->project()->SSID, network);
    const FileView file(rig.path);
    QCOMPARE(file.value("SELECT SSID FROM Data_Project WHERE ID = 1").toString(), network);
}

// The project is closed while towed repeats wait for a slow disk, and the Wi-Fi name asked
// just before comes back during the close's wait: the name is written into the file it was
// asked for, within the wait that the window shows, not after it where nothing is shown.
void TestStoreCommit::closingWaitsInViewForWhatComesMeanwhile()
{
    SlowRig rig;
    if (!rig.slowDiskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(rig.openOnLine(7));
    rig.tree->setWifiReportProvider([] {
        QThread::msleep(300);
        return QStringLiteral("SSID : van 5\n");
    });
    QElapsedTimer clock;
    qint64 overMs = -1;
    int lastTotal = -1;
    QObject::connect(rig.tree.get(), &DataModel_Index::storeWait, [&](int, int total) { lastTotal = total; });
    QObject::connect(rig.tree.get(), &DataModel_Index::storeWaitOver, [&] { overMs = clock.elapsed(); });
    rig.disk.setSyncDelayMs(400);
    handOn(rig, 0, 5);
    rig.tree->setWifiName();
    clock.start();
    rig.tree->closeProject();
    const qint64 closedMs = clock.elapsed();
    rig.disk.setSyncDelayMs(0);
    qInfo() << "closing took" << closedMs << "ms, its wait over at" << overMs << "ms, counting" << lastTotal << "points";

    QVERIFY(overMs >= 0);
    QVERIFY2(closedMs - overMs < 200, qPrintable(QStringLiteral("%1 ms after the wait").arg(closedMs - overMs)));
    QCOMPARE(lastTotal, 5 * Receivers);
    const FileView file(rig.path);
    QCOMPARE(file.value("SELECT SSID FROM Data_Project WHERE ID = 1").toString(), QStringLiteral("van 5"));
    verifyWhole(file, 7, repeatTimes(0, 5));
}

QTEST_MAIN(TestStoreCommit)
#include "tst_storecommit.moc"
