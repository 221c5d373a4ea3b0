// A towed sounding whose project file the writer has to give up: a disk whose every sync
// fails from some moment on (a card that has failed), or a file another program holds for
// good. The sounding is stopped once, within seconds of the first failure, and told so by
// one box that names what happened and how many points were not written (never as a
// damaged file); the status row keeps that count, growing with the repeats still on their
// way, until the next start; waiting for the writer (closing) takes no time and tells the
// points not written in all. Every repeat told as stored is in the file; a single sounding
// saved afterwards is refused at once on the failed disk and told with its own count, and
// stored in the file the other program has let go of. A refusal that comes
// while another box is up is told after it.
#include "DataModel_Index.h"
#include "FileTurns.h"
#include "RecvNum.h"
#include "SlowDisk.h"
#include "StoringRig.h"

#include <QElapsedTimer>
#include <QtTest>

using namespace store;

namespace {

constexpr int Receivers = 3;
const QString BacklogStopped = QStringLiteral("警告|磁盘写入太慢,采集已停止,已采集的数据继续写入工程文件");
const QString Damaged = QStringLiteral("可能是工程文件损坏");

// What the box, the box at the end and the status row say, %1 the points not written.
struct Texts {
    QString stopped;
    QString single;
    QString inAll;
    QString status;
};

Texts textsFor(const QString &trouble)
{
    if (trouble == QLatin1String("held"))
        return {QStringLiteral("警告|数据添加失败,工程文件被其他程序占用,%1个测点未保存,采集已停止"),
                QStringLiteral("警告|数据添加失败,工程文件被其他程序占用,%1个测点未保存"),
                QStringLiteral("警告|数据添加失败,工程文件被其他程序占用,共%1个测点未保存"),
                QStringLiteral("<p style='color:red;'>工程文件被占用, %1个测点未保存, 采集已停止</p>")};
    return {QStringLiteral("警告|数据添加失败,磁盘无法写入,%1个测点未保存,采集已停止"),
            QStringLiteral("警告|数据添加失败,磁盘无法写入,%1个测点未保存"),
            QStringLiteral("警告|数据添加失败,磁盘无法写入,共%1个测点未保存"),
            QStringLiteral("<p style='color:red;'>磁盘无法写入, %1个测点未保存, 采集已停止</p>")};
}

// A project tree on a new file over a disk that can be made to fail.
struct FailingDiskRig : TreeRig {
    SlowDisk disk;
    bool diskWorks() { return disk.works(dir.filePath(QStringLiteral("probe.sqlite"))); }
};

// Towed repeat `index` of the rig's receivers, as the controller hands it on.
void handOn(TreeRig &rig, int index)
{
    rig.tree->dataUpload(continuousUpload(Receivers, index));
    rig.tree->dataSave(true);
}

}  // namespace

class TestStoreTrouble : public QObject
{
    Q_OBJECT
private slots:
    void init() { RecvNum::set(Receivers); }
    void cleanup()
    {
        RecvNum::set(RecvNum::Default);
        FileTurns::limitWriterWait(0);
    }
    void givenUpFileStopsAndTells_data();
    void givenUpFileStopsAndTells();
    void closedWhileTheFileIsTried();
    void refusalToldAfterTheBoxUp();
};

void TestStoreTrouble::givenUpFileStopsAndTells_data()
{
    QTest::addColumn<QString>("trouble");
    QTest::newRow("every sync fails from some moment on") << "disk";
    QTest::newRow("another program holds the file for good") << "held";
}

void TestStoreTrouble::givenUpFileStopsAndTells()
{
    QFETCH(QString, trouble);
    const Texts texts = textsFor(trouble);
    Globals globals;
    RecordingSeam seam;
    FailingDiskRig rig;
    SlowDisk &disk = rig.disk;
    if (!rig.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no failing disk");
    if (trouble == "held")
        FileTurns::limitWriterWait(300);
    QVERIFY(rig.open());
    rig.at(7, 0);
    QSignalSpy stops(rig.tree.get(), &DataModel_Index::stopSounding);
    const KeptLog kept;

    // Some repeats written; then the trouble, while repeats come every 2 ms.
    int handedOn = 0;
    while (handedOn < 50)
        handOn(rig, handedOn++);
    rig.tree->finishStoring();
    disk.setSyncDelayMs(20);
    std::unique_ptr<HeldRead> reader;
    if (trouble == "held") {
        reader = std::make_unique<HeldRead>(rig.path);
        QVERIFY(reader->held());
    } else {
        disk.failSyncsFrom(SlowDisk::syncs() + 1);
    }
    QElapsedTimer sinceTrouble;
    sinceTrouble.start();
    while (stops.isEmpty() && sinceTrouble.elapsed() < 20000) {
        handOn(rig, handedOn++);
        QTest::qWait(2);
    }
    const qint64 stopMs = sinceTrouble.elapsed();
    QCOMPARE(stops.size(), 1);
    qInfo() << "stopped" << stopMs << "ms after the trouble began;" << handedOn << "repeats handed on; told"
            << seam.texts();
    QVERIFY2(stopMs < StoreWriter::RetryForMs + 3000, qPrintable(QString::number(stopMs)));
    QCOMPARE(seam.messages.size(), 1);
    const int toldAtStop = countIn(seam.texts().first(), texts.stopped);
    QVERIFY2(toldAtStop > 0 && toldAtStop % Receivers == 0, qPrintable(seam.texts().first()));
    QCOMPARE(countIn(rig.tree->storeStatus(), texts.status), toldAtStop);

    // The repeats on their way while the stop reaches the devices: refused as they come,
    // counted on the status row; waiting for the writer takes no time and tells them all.
    for (int i = 0; i < 20; ++i)
        handOn(rig, handedOn++);
    QElapsedTimer waited;
    waited.start();
    rig.tree->finishStoring();
    const qint64 waitMs = waited.elapsed();
    QVERIFY2(waitMs < 1000, qPrintable(QString::number(waitMs)));
    QCOMPARE(seam.messages.size(), 2);
    const int lost = countIn(seam.texts().last(), texts.inAll);
    QVERIFY2(lost >= toldAtStop + 20 * Receivers, qPrintable(seam.texts().last()));
    QCOMPARE(countIn(rig.tree->storeStatus(), texts.status), lost);
    QCOMPARE(stops.size(), 1);

    // A single sounding saved now. A failed disk refuses it at once, told with its own
    // points. A file held by another program that has let go meanwhile is tried again by
    // the new sounding, and takes it.
    seam.messages.clear();
    rig.tree->dataSave(false);
    reader.reset();
    rig.at(8, 10);
    rig.saveOvers = 0;
    waited.restart();
    rig.store(makeUpload(Receivers, 2, false));
    QVERIFY2(waited.elapsed() < 1000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(seam.texts(), trouble == "held" ? QStringList() : QStringList{texts.single.arg(Receivers)});
    QCOMPARE(rig.saveOvers, 1);
    QCOMPARE(rig.tree->storeStatus(), QString());
    for (const QString &text : seam.texts())
        QVERIFY2(!text.contains(Damaged), qPrintable(text));

    // Every repeat told as stored is in the file, whole; the rest were told as not written.
    disk.failSyncs(0, 0);
    disk.setSyncDelayMs(0);
    const int shown = rig.tree->lines().first()->list_Data_Point.size();
    waited.restart();
    rig.tree->closeProject();
    QVERIFY2(waited.elapsed() < 1000, qPrintable(QString::number(waited.elapsed())));
    QCOMPARE(seam.texts().size(), trouble == "held" ? 0 : 1);  // nothing more to tell
    const FileView file(rig.path);
    QCOMPARE(file.integrity(), QStringLiteral("ok"));
    QCOMPARE(file.pointNames(7).size(), shown);
    QCOMPARE(file.pointNames(10007).size(), shown);
    QCOMPARE(lost, (handedOn - shown) * Receivers);
    QCOMPARE(file.pointNames(8).size(), trouble == "held" ? 1 : 0);
    QVERIFY(!KeptLog::any(QStringLiteral("writing them one by one")));
}

// The operator stops a towed sounding and closes the project while the writer still tries
// a commit on a disk whose every sync has begun to fail: closing waits for those tries
// (seconds), then says how many points were not written, and the project is closed. The
// file opens again with what was written before.
void TestStoreTrouble::closedWhileTheFileIsTried()
{
    Globals globals;
    RecordingSeam seam;
    FailingDiskRig rig;
    SlowDisk &disk = rig.disk;
    if (!rig.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no failing disk");
    QVERIFY(rig.open());
    rig.at(7, 0);
    constexpr int Written = 10;
    constexpr int Failing = 100;
    for (int i = 0; i < Written; ++i)
        handOn(rig, i);
    rig.tree->finishStoring();
    disk.failSyncsFrom(SlowDisk::syncs() + 1);
    for (int i = Written; i < Written + Failing; ++i)
        handOn(rig, i);
    rig.tree->dataSave(false);  // the controller stopped
    QElapsedTimer closing;
    closing.start();
    rig.tree->closeProject();
    const qint64 closeMs = closing.elapsed();
    QVERIFY2(closeMs < StoreWriter::RetryForMs + 3000, qPrintable(QString::number(closeMs)));
    QCOMPARE(seam.texts(), QStringList{textsFor("disk").single.arg(Failing * Receivers)});
    QVERIFY(!rig.tree->isProjectOpen());
    QCOMPARE(rig.tree->storeStatus(), QString());
    disk.failSyncs(0, 0);
    QVERIFY(rig.open());
    QCOMPARE(rig.tree->lines().first()->list_Data_Point.size(), Written);
}

// The disk stalls under a towed sounding (the file's lag bound shortened to 0.3 s): the
// sounding is stopped for its backlog and a box says so. While it is up the disk comes back
// failing every sync: the file is given up and its refusal, which names the failing disk,
// is shown once the first box is closed.
void TestStoreTrouble::refusalToldAfterTheBoxUp()
{
    Globals globals;
    ReenteringSeam seam;
    FailingDiskRig rig;
    SlowDisk &disk = rig.disk;
    if (!rig.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no failing disk");
    QVERIFY(rig.open());
    rig.at(7, 0);
    rig.tree->setStoreBacklogBounds(30, 300, DataModel_Index::StoreBacklogStopBytes, 60000);
    QSignalSpy stops(rig.tree.get(), &DataModel_Index::stopSounding);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*the file is too far behind.*stopped"));
    seam.whileShown = [&] {
        disk.failSyncsFrom(SlowDisk::syncs() + 1);
        disk.setStalled(false);
        QVERIFY(QTest::qWaitFor([&] { return rig.tree->pendingStores() == 0; }, StoreWriter::RetryForMs + 5000));
        QTest::qWait(3 * DataModel_Index::StoresShownMs);  // taken in while the box is up
    };
    disk.setStalled(true);
    int handedOn = 0;
    while (stops.isEmpty() && handedOn < 2000) {
        handOn(rig, handedOn++);
        QTest::qWait(2);
    }
    rig.tree->dataSave(false);  // the controller stopped
    QTRY_COMPARE_WITH_TIMEOUT(seam.messages.size(), 2, StoreWriter::RetryForMs + 8000);
    rig.tree->finishStoring();
    QCOMPARE(seam.texts().value(0), BacklogStopped);
    QCOMPARE(countIn(seam.texts().value(1), textsFor("disk").stopped), handedOn * Receivers);
    QCOMPARE(seam.messages.size(), 2);
    disk.failSyncs(0, 0);
}

QTEST_MAIN(TestStoreTrouble)
#include "tst_storetrouble.moc"
