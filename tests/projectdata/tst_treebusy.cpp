// The project tree beside a writer that holds the file (a commit whose sync waits on a
// stalled disk): a selection or an edit waits for the file once, at most about a second
// while a sounding runs (the window goes on serving the devices) and as long as any other
// connection outside one; then it says that the disk is busy, never that the file is
// damaged, and gives up the rest of what it would have read. An edit the file did not
// take is told as not saved, and the file keeps what it held. When it is the storing
// thread's commit that holds the file, the action waits for it in the event loop, in view,
// and goes on as the project then stands: shown, written, exported, or nothing at all once
// the project was closed meanwhile.
#include "DataModel_Index.h"
#include "Data_Calc.h"
#include "SlowDisk.h"
#include "StoreFixture.h"
#include "TreeFixture.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>
#include <ctime>

using namespace treefixture;

Q_DECLARE_METATYPE(FileTurns::Way)

namespace {

const QString Busy = QStringLiteral("warning|警告|工程文件正忙(磁盘写入中),请稍后再试");
const QString EditBusy = QStringLiteral("warning|警告|工程文件正忙(磁盘写入中),修改未保存,请稍后再试");
const QString EditFailed = QStringLiteral("warning|警告|修改未保存,可能是工程文件损坏");

}  // namespace

class tst_TreeBusy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void busySelectionWaitsOnceAndSaysBusy_data();
    void busySelectionWaitsOnceAndSaysBusy();
    void busyLineMatrixOnThePoolSaysBusy();
    void busyExportWaitsOnceAndSaysBusy();
    void editsRefusedAreToldNotSaved_data();
    void editsRefusedAreToldNotSaved();
    void theWritersCommitIsWaitedForInView_data();
    void theWritersCommitIsWaitedForInView();

private:
    // The tree opened anew on the fixture, its connections made the way asked; a sounding
    // running when asked (an upload kept and not dropped).
    bool openTree(FileTurns::Way way, bool sounding);
    // The file held by another connection from now on (null when it cannot be); the reads
    // that meet it say so in the log.
    std::unique_ptr<FileHeld> holdFile();

    TreeSuiteStage m_stage;
    ScriptedSeam &m_seam = m_stage.seam;
    std::unique_ptr<Data_Calc> &m_calc = m_stage.calc;
    std::unique_ptr<DataModel_Index> m_tree;
    std::unique_ptr<ForcedWay> m_way;
    QString m_path;
};

void tst_TreeBusy::initTestCase() { QVERIFY(m_stage.enter()); }

void tst_TreeBusy::cleanupTestCase() { m_stage.leave(); }

void tst_TreeBusy::init()
{
    m_seam = ScriptedSeam();
    m_path = m_stage.newPath(QStringLiteral("b"));
    QVERIFY(writeTreeFixture(m_path));
}

void tst_TreeBusy::cleanup()
{
    m_tree.reset();
    m_way.reset();
    QVERIFY(QSqlDatabase::connectionNames().isEmpty());
}

bool tst_TreeBusy::openTree(FileTurns::Way way, bool sounding)
{
    m_way = std::make_unique<ForcedWay>(way);
    m_tree = std::make_unique<DataModel_Index>();
    m_tree->setDataCalc(m_calc.get());
    if (!m_tree->setHORM(m_path))
        return false;
    if (FileTurns::way(m_tree->projectDb().database().driver()) != way)
        return false;
    if (sounding)
        m_tree->dataUpload(store::makeUpload(2, 1, true));  // not saved: nothing is written
    return true;
}

std::unique_ptr<FileHeld> tst_TreeBusy::holdFile()
{
    auto held = std::make_unique<FileHeld>(m_path);
    if (!held->isHeld())
        return nullptr;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("database is locked")));
    return held;
}

void tst_TreeBusy::busySelectionWaitsOnceAndSaysBusy_data()
{
    QTest::addColumn<FileTurns::Way>("way");
    QTest::addColumn<bool>("sounding");
    QTest::addColumn<int>("point");
    QTest::addColumn<int>("sample");
    const auto handler = FileTurns::Way::Handler;
    // Point 101 of towed line 7 reads its samples, the matrix of the line around it, then
    // its receiver channel's point and matrix: a dozen reads, each of which waited its full
    // 5 s before giving up.
    QTest::newRow("towed point with its channel, sounding running") << handler << true << 1 << -1;
    QTest::newRow("towed point with its channel, no sounding") << handler << false << 1 << -1;
    QTest::newRow("sample, sounding running") << handler << true << 0 << 0;
    QTest::newRow("towed point, driver's timeout, sounding running")
        << FileTurns::Way::DriverTimeout << true << 1 << -1;
}

void tst_TreeBusy::busySelectionWaitsOnceAndSaysBusy()
{
    QFETCH(FileTurns::Way, way);
    QFETCH(bool, sounding);
    QFETCH(int, point);
    QFETCH(int, sample);
    if (!openTree(way, sounding))
        QSKIP("Qt's SQLite driver here has a SQLite of its own: its connections cannot take our busy handler");
    const int line = 1;  // line 7, towed, with its channel line 10007
    QSignalSpy curves(m_calc.get(), &Data_Calc::newGraphData);
    QSignalSpy matrices(m_tree.get(), &DataModel_Index::onData_Recv_Line);

    std::unique_ptr<FileHeld> held = holdFile();
    QVERIFY(held);
    QElapsedTimer took;
    took.start();
    m_tree->setIndex(line, point, sample);
    const qint64 ms = took.elapsed();
    const int waitMs = sounding ? DataModel_Index::SoundingFileWaitMs : FileTurns::OtherLimitMs;
    qInfo() << "the selection held the window" << ms << "ms";
    // One wait, not one per read; room for a loaded machine.
    QVERIFY2(ms >= waitMs - 50 && ms < waitMs + 1000, qPrintable(QString::number(ms)));
    QCOMPARE(m_seam.shown, QStringList{Busy});
    QCOMPARE(curves.size(), 0);
    QCOMPARE(matrices.size(), 0);
    QCOMPARE(m_tree->GetParamRepeat(), 0);  // nothing of an earlier selection left shown

    // The file free again, the same selection shows it all without a word.
    held.reset();
    m_seam.shown.clear();
    m_tree->setIndex(line, point, sample);
    QVERIFY(m_seam.shown.isEmpty());
    QVERIFY(!curves.isEmpty());
    QCOMPARE(matrices.size(), sample < 0 ? 2 : 0);
}

// A line of 601 points has its matrix made on the pool: a file held past the job's wait is
// told as busy there too.
void tst_TreeBusy::busyLineMatrixOnThePoolSaysBusy()
{
    m_path = m_stage.newPath(QStringLiteral("long"));
    QVERIFY(writeLongLine(m_path, 12, 0, 601));
    if (!openTree(FileTurns::Way::Handler, false))
        QSKIP("Qt's SQLite driver here has a SQLite of its own: its connections cannot take our busy handler");
    QSignalSpy matrices(m_tree.get(), &DataModel_Index::onData_Recv_Line);
    const std::unique_ptr<FileHeld> held = holdFile();
    QVERIFY(held);
    QElapsedTimer took;
    took.start();
    m_tree->setIndex(0, -1, -1);
    QVERIFY2(m_seam.shown.isEmpty(), qPrintable(m_seam.shown.join('\n')));  // the job still waits
    QTRY_COMPARE_WITH_TIMEOUT(m_seam.shown, QStringList{Busy}, 3 * FileTurns::OtherLimitMs);
    QVERIFY2(took.elapsed() < FileTurns::OtherLimitMs + 1500, qPrintable(QString::number(took.elapsed())));
    QCOMPARE(matrices.size(), 0);
}

// The USF export reads every used sounding: the file held while a sounding runs, it waits
// once, about a second, says that the disk is busy and keeps no file.
void tst_TreeBusy::busyExportWaitsOnceAndSaysBusy()
{
    if (!openTree(FileTurns::Way::Handler, true))
        QSKIP("Qt's SQLite driver here has a SQLite of its own: its connections cannot take our busy handler");
    const std::unique_ptr<FileHeld> held = holdFile();
    QVERIFY(held);
    QString text;
    QTextStream out(&text);
    QElapsedTimer took;
    took.start();
    m_tree->onExportData_USF(out);
    const qint64 ms = took.elapsed();
    qInfo() << "the export held the window" << ms << "ms";
    QVERIFY2(ms >= DataModel_Index::SoundingFileWaitMs - 50 && ms < DataModel_Index::SoundingFileWaitMs + 1000,
             qPrintable(QString::number(ms)));
    QCOMPARE(m_seam.shown, QStringList{Busy});
    QCOMPARE(out.status(), QTextStream::ReadCorruptData);  // not a whole export: the caller keeps no file
}

void tst_TreeBusy::editsRefusedAreToldNotSaved_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<bool>("held");  // else a trigger refuses the write
    for (const char *edit : {"USE", "note", "sample note", "point number", "settings"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, file held").arg(QLatin1String(edit)))) << QString(edit) << true;
        QTest::newRow(qPrintable(QStringLiteral("%1, refused").arg(QLatin1String(edit)))) << QString(edit) << false;
    }
}

// Each edit while a sounding runs (so each wait is short); the whole file is compared before
// and after.
void tst_TreeBusy::editsRefusedAreToldNotSaved()
{
    QFETCH(QString, edit);
    QFETCH(bool, held);
    const QString dump = QStringLiteral(
        "SELECT (SELECT group_concat(NAME || '/' || USE || '/' || ifnull(NOTE, ''), ';') FROM Data_Line) || '|' || "
        "(SELECT group_concat(NAME || '/' || USE || '/' || ifnull(NOTE, ''), ';') FROM Data_Point) || '|' || "
        "(SELECT group_concat(USE || '/' || ifnull(NOTE, ''), ';') FROM Data_Sample) || '|' || "
        "ifnull((SELECT PointNoStep || '/' || SendCoil_Len FROM Data_Project), '')");
    if (!held) {
        for (const char *table : {"Data_Line", "Data_Point", "Data_Sample", "Data_Project"})
            QVERIFY(execPlain(m_path, QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE UPDATE ON %1 "
                                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                                          .arg(QLatin1String(table))));
    }
    if (!openTree(FileTurns::Way::Handler, true))
        QSKIP("Qt's SQLite driver here has a SQLite of its own: its connections cannot take our busy handler");
    const QString before = storedValue(m_path, dump).toString();
    QVERIFY(!before.isEmpty());
    m_tree->setIndex(0, 1, edit == "sample note" ? 0 : -1);  // point 20 of line 5 (or its sample)
    QVERIFY(m_seam.shown.isEmpty());
    QSignalSpy use(m_tree.get(), &DataModel_Index::onCurUse);

    std::unique_ptr<FileHeld> hold;
    if (held) {
        hold = holdFile();
        QVERIFY(hold);
    } else {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("refused")));
    }
    QElapsedTimer took;
    took.start();
    if (edit == "USE") {
        m_tree->onNewUse(false);
        QCOMPARE(use.size(), 1);  // the box back to what the file holds
        QCOMPARE(use.first().first().toBool(), true);
        QCOMPARE(m_tree->lines()[0]->list_Data_Point[1]->USE, 1);
    } else if (edit == "note" || edit == "sample note") {
        m_tree->onNewLog(QStringLiteral("lost?"));
    } else if (edit == "point number") {
        m_tree->changePointName(0, 1, 21);
        QCOMPARE(m_tree->lines()[0]->list_Data_Point[1]->NAME, 20.0);
    } else {
        st_ProjectConfig config = m_tree->projectConfig();
        config.SendCoil_Len = 9.5;
        m_tree->setProjectConfig(config);
    }
    const qint64 ms = took.elapsed();
    // A number refused by the file keeps its own words.
    const QString renameFailed = QStringLiteral("warning|警告|点号修改失败,可能是工程文件损坏");
    QCOMPARE(m_seam.shown, QStringList{held ? EditBusy : edit == "point number" ? renameFailed : EditFailed});
    QVERIFY2(ms < DataModel_Index::SoundingFileWaitMs + 1000, qPrintable(QString::number(ms)));
    hold.reset();
    QCOMPARE(storedValue(m_path, dump).toString(), before);
}

void tst_TreeBusy::theWritersCommitIsWaitedForInView_data()
{
    QTest::addColumn<FileTurns::Way>("way");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("closed");  // the project closed during the wait, else the commit ends
    const auto handler = FileTurns::Way::Handler;
    for (const char *action : {"selection", "edit", "export"}) {
        QTest::addRow("%s, the commit ends", action) << handler << QString(action) << false;
        QTest::addRow("%s, the project closed meanwhile", action) << handler << QString(action) << true;
    }
    QTest::newRow("selection, driver's timeout") << FileTurns::Way::DriverTimeout << "selection" << false;
    QTest::newRow("export, driver's timeout") << FileTurns::Way::DriverTimeout << "export" << false;
}

// The Wi-Fi name's commit stalls on the disk; no sounding runs. The selection of point 101 of
// towed line 7, the USE of point 20 of line 5 (selected before), or the USF export (the name
// asked for once line 5 is written) meets it. 600 ms on the disk recovers, or recovers and the
// project is closed at once. The event loop runs all the while.
void tst_TreeBusy::theWritersCommitIsWaitedForInView()
{
    QFETCH(FileTurns::Way, way);
    QFETCH(QString, action);
    QFETCH(bool, closed);
    store::SlowDisk disk;
    if (!disk.works(m_stage.newPath(QStringLiteral("probe"))))
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    const auto treeFirst = qScopeGuard([this] { m_tree.reset(); });  // its connections before the disk
    if (!openTree(way, false))
        QSKIP("Qt's SQLite driver here has a SQLite of its own: its connections cannot take our busy handler");
    m_tree->setWifiReportProvider([] { return QStringLiteral("SSID : van 9\n"); });
    if (action == "edit")
        m_tree->setIndex(0, 1, -1);
    QVERIFY(m_seam.shown.isEmpty());
    QSignalSpy curves(m_calc.get(), &Data_Calc::newGraphData);
    QSignalSpy waits(m_tree.get(), &DataModel_Index::commitWait);
    QSignalSpy overs(m_tree.get(), &DataModel_Index::storeWaitOver);
    QSignalSpy uses(m_tree.get(), &DataModel_Index::onCurUse);
    const auto recovered = qScopeGuard([&disk] { disk.setStalled(false); });
    // The name goes to the writer, whose commit stalls; 600 ms later the disk recovers.
    QElapsedTimer clock;
    qint64 recoveredMs = -1;
    const auto nameInTheCommit = [&] {
        const int syncs = store::SlowDisk::syncs();
        disk.setStalled(true);
        m_tree->setWifiName();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(5000));
        QCoreApplication::processEvents();  // the name, handed to the writer
        QVERIFY(QTest::qWaitFor([syncs] { return store::SlowDisk::syncs() > syncs; }, 5000));
        QVERIFY(m_tree->projectDb().turns().keepsOut(false));
        clock.start();
        QTimer::singleShot(600, m_tree.get(), [&] {
            recoveredMs = clock.elapsed();
            disk.setStalled(false);
            if (closed)
                m_tree->closeProject();
        });
    };
    // How long the event loop stood still at most, from a timer every 10 ms.
    qint64 still = 0;
    QElapsedTimer sinceTick;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { still = qMax(still, sinceTick.restart()); });

    QString text;
    QTextStream out(&text);
    if (action == "export") {
        // Once line 5 is written, before the statement of towed line 7.
        QObject::connect(m_tree.get(), &DataModel_Index::onExport, m_tree.get(), [&](int done) {
            if (done == 3 && !clock.isValid())
                nameInTheCommit();
        });
    } else {
        nameInTheCommit();
    }
    sinceTick.start();
    ticker.start(10);
    if (action == "selection")
        m_tree->setIndex(1, 1, -1);
    else if (action == "edit")
        m_tree->onNewUse(false);
    else
        m_tree->onExportData_USF(out);
    const qint64 tookMs = clock.elapsed();
    still = qMax(still, sinceTick.elapsed());
    qInfo() << action << "took" << tookMs << "ms, the disk recovered at" << recoveredMs << "ms; the event loop stood still"
            << still << "ms at most;" << waits.size() << "wait signals; told" << m_seam.shown;

    QVERIFY(recoveredMs >= 0);
    QVERIFY(!waits.isEmpty());
    QCOMPARE(overs.size(), 1);
    QVERIFY2(still < 250, qPrintable(QStringLiteral("the loop stood still %1 ms").arg(still)));
    QVERIFY2(tookMs >= recoveredMs && tookMs < recoveredMs + 500, qPrintable(QString::number(tookMs)));
    // Nothing told either way: the file was held, then free, or gone.
    QVERIFY2(m_seam.shown.isEmpty(), qPrintable(m_seam.shown.join('\n')));
    const QString use = QStringLiteral("SELECT USE FROM Data_Point WHERE NAME = 20");
    if (closed) {
        QVERIFY(!m_tree->isProjectOpen());
        if (action == "selection")
            QCOMPARE(curves.size(), 0);
        else if (action == "edit")
            QCOMPARE(uses.size(), 0);
        else
            QCOMPARE(out.status(), QTextStream::WriteFailed);  // not the whole project: no file kept
        QCOMPARE(storedValue(m_path, use).toInt(), 1);
    } else if (action == "selection") {
        QVERIFY(!curves.isEmpty());
    } else if (action == "edit") {
        QCOMPARE(uses.size(), 0);  // the box stays as ticked
        QCOMPARE(storedValue(m_path, use).toInt(), 0);
    } else {
        QCOMPARE(out.status(), QTextStream::Ok);
        QVERIFY(text.contains(QStringLiteral("101")));  // towed line 7's points, after the wait
    }
}

QTEST_MAIN(tst_TreeBusy)
#include "tst_treebusy.moc"
