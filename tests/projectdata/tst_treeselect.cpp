// The project tree's selection side: what a selected line, point or sample shows and
// announces, the line matrices (at once and on the thread pool), the map, and the edits
// of the selection and of the settings, read back from the file with plain SQL.
#include "DamagedFile.h"
#include "DataModel_Index.h"
#include "Data_Calc.h"
#include "NumericCompare.h"
#include "StoreFixture.h"
#include "TreeFixture.h"

#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtTest>
#include <ctime>

using namespace treefixture;

namespace {

QVector<double> doubles(const QVariant &v) { return v.value<QVector<double>>(); }

// The model index of an item, found through its rows.
QModelIndex indexOf(const QTreeWidget &tree, QTreeWidgetItem *item)
{
    if (!item->parent())
        return tree.model()->index(tree.indexOfTopLevelItem(item), 0);
    return tree.model()->index(item->parent()->indexOfChild(item), 0, indexOf(tree, item->parent()));
}

// The signals and properties a selection produces, as text, in order of checking.
struct Announced {
    QSignalSpy selectLine, selectPoint, curUse, loadLog, matrix;
    explicit Announced(DataModel_Index *tree)
        : selectLine(tree, &DataModel_Index::onSelectLine)
        , selectPoint(tree, &DataModel_Index::onSelectPoint)
        , curUse(tree, &DataModel_Index::onCurUse)
        , loadLog(tree, &DataModel_Index::onLoadLog)
        , matrix(tree, &DataModel_Index::onData_Recv_Line)
    {
    }
};

QString properties(const DataModel_Index &tree)
{
    return QStringLiteral("%1|%2|%3|%4|%5")
        .arg(tree.GetSendI())
        .arg(tree.GetSendOff())
        .arg(tree.GetParamFs())
        .arg(tree.GetParamPeriod())
        .arg(tree.GetParamRepeat());
}

}  // namespace

class tst_TreeSelect : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void selectLine();
    void onePointLineStillAnnouncesTheSelection();
    void selectPoint();
    void selectSample();
    void invalidIndicesFallBack();
    void doubleClickAndReturn();
    void mapMarkAndTrackOncePerLine();
    void towPointWindow_data();
    void towPointWindow();
    void channelLinesFoundByName();
    void typedLineNumber();
    void lineMatrixOnThePool();
    void towedLinesCarryTheirRepeatTimes();
    void closingWhileTheMatrixRuns();
    void matrixOfALineLeftMeanwhileIsDropped();
    void renamePoint();
    void renameOnlyPlainNumberedPoints();
    void renameRollsBackAndWarns();
    void notesAppendAndReachTheFile();
    void editsOfALightSampleKeepItsColumns();
    void useEditsAndTheirRollback();
    void editsNeedASelectionInThisProject();
    void settingsKeepTheWifiName();
    void itemsShowWhatTheFileHolds();
    void damagedSampleReportedWhenShown();
    void storedPointsShownAndExportedFromTheFile();

private:
    QString fixturePath();
    QString newPath() { return m_stage.newPath(QStringLiteral("s")); }

    TreeSuiteStage m_stage;
    ScriptedSeam &m_seam = m_stage.seam;
    FakeGPSMap &m_gps = m_stage.gps;
    std::unique_ptr<Data_Calc> &m_calc = m_stage.calc;
    std::unique_ptr<DataModel_Index> m_tree;
    QString m_path;
};

void tst_TreeSelect::initTestCase()
{
    qRegisterMetaType<st_ProjectConfig>();
    QVERIFY(m_stage.enter());
}

void tst_TreeSelect::cleanupTestCase() { m_stage.leave(); }

QString tst_TreeSelect::fixturePath()
{
    const QString path = newPath();
    return writeTreeFixture(path) ? path : QString();
}

void tst_TreeSelect::init()
{
    m_seam = ScriptedSeam();
    m_gps = FakeGPSMap();
    m_path = fixturePath();
    QVERIFY(!m_path.isEmpty());
    m_tree.reset(new DataModel_Index);
    m_tree->setDataCalc(m_calc.get());
    QVERIFY(m_tree->setHORM(m_path));
    QCOMPARE(m_tree->topLevelItemCount(), 4);
}

void tst_TreeSelect::cleanup()
{
    m_tree.reset();
    QVERIFY(QSqlDatabase::connectionNames().isEmpty());
}

void tst_TreeSelect::selectLine()
{
    Announced a(m_tree.get());
    m_tree->SetSendI(QStringLiteral("9"));
    m_tree->setIndex(0, -1, -1);

    QCOMPARE(a.selectLine.size(), 1);
    QCOMPARE(a.selectLine[0][0].toInt(), 0);
    QCOMPARE(a.curUse[0][0].toBool(), true);
    QCOMPARE(a.loadLog[0][0].toString(), QStringLiteral("line five"));
    QCOMPARE(properties(*m_tree), QStringLiteral("0|0|0|0|0"));
    QCOMPARE(a.selectPoint.size(), 0);

    // Five points, of which the self-check and the unused one have no column.
    QCOMPARE(a.matrix.size(), 1);
    const QList<QVariant> &m = a.matrix[0];
    QCOMPARE(m[0].toString(), QStringLiteral("5线"));
    COMPARE_VECTORS(doubles(m[1]), QVector<double>({10, 20, 50}));
    COMPARE_VECTORS(doubles(m[2]), QVector<double>({100, 1000, 10000}));
    const auto rows = m[3].value<QVector<QVector<double>>>();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].size(), 3);
    QVERIFY(qAbs(rows[0][0] - 1e-3) < 1e-12);
    QVERIFY(qAbs(rows[0][1] - 0.0505) < 1e-12);  // mean of 1e-3 and 0.1
    QVERIFY(qAbs(rows[2][2] - 1e-7) < 1e-18);
    QCOMPARE(m[4].toInt(), -1);
    QCOMPARE(m[5].toInt(), 0);
}

void tst_TreeSelect::onePointLineStillAnnouncesTheSelection()
{
    Announced a(m_tree.get());
    m_tree->setIndex(0, 1, -1);  // a point of line 5 first: the USE box shows it
    m_tree->setIndex(2, -1, -1);  // line 9: one point, USE 0
    QCOMPARE(a.matrix.size(), 0);
    QCOMPARE(a.selectLine.size(), 1);
    QCOMPARE(a.curUse.last()[0].toBool(), false);
    QCOMPARE(a.loadLog.last()[0].toString(), QString());
    QCOMPARE(properties(*m_tree), QStringLiteral("0|0|0|0|0"));

    // The USE box now edits line 9, not the point selected before.
    m_tree->onNewUse(true);
    QCOMPARE(storedValue(m_path, QStringLiteral("SELECT USE FROM Data_Line WHERE NAME = 9")).toInt(), 1);
    QCOMPARE(storedValue(m_path, QStringLiteral("SELECT USE FROM Data_Point WHERE NAME = 20")).toInt(), 1);
}

void tst_TreeSelect::selectPoint()
{
    Announced a(m_tree.get());
    QSignalSpy titles(m_calc.get(), &Data_Calc::setGraphTitle);
    QSignalSpy sends(m_calc.get(), &Data_Calc::newGraph_Send);
    QSignalSpy curves(m_calc.get(), &Data_Calc::newGraphData);
    m_tree->setIndex(0, 1, -1);  // point 20: samples A and B

    QCOMPARE(a.selectPoint.size(), 1);
    QCOMPARE(a.selectPoint[0][0].toInt(), 0);
    QCOMPARE(a.selectLine.size(), 0);
    QCOMPARE(a.curUse[0][0].toBool(), true);
    QCOMPARE(a.loadLog[0][0].toString(), QString());
    // 2 A; turn-off 0 and 1 us averaged; 25 Hz; stacking 500 per record, two records.
    QCOMPARE(properties(*m_tree), QStringLiteral("2|0.5|25|500|2"));
    QCOMPARE(titles.size(), 1);
    QCOMPARE(titles[0][0].toString(), QStringLiteral("5线 20点"));
    QCOMPARE(sends.size(), 1);
    QCOMPARE(curves.size(), 3);  // each sample and the average
    QCOMPARE(a.matrix.size(), 0);  // a single line's point has no window

    // A self-check point is shown in its own mode: linear axes.
    QSignalSpy axes(m_calc.get(), &Data_Calc::graphAxisScale_Log);
    m_tree->setIndex(0, 2, -1);
    QCOMPARE(axes.size(), 1);
    QCOMPARE(axes[0][0].toBool(), false);
    // A TYPE of 7 is TEM, and 0 from now on.
    m_tree->setIndex(0, 4, -1);
    QCOMPARE(m_tree->lines()[0]->list_Data_Point[4]->TYPE, 0);
    QCOMPARE(properties(*m_tree), QStringLiteral("2|0|25|500|1"));
}

void tst_TreeSelect::selectSample()
{
    Announced a(m_tree.get());
    QSignalSpy titles(m_calc.get(), &Data_Calc::setGraphTitle);
    QSignalSpy offs(m_calc.get(), &Data_Calc::newGraph_Off);
    m_tree->setIndex(0, 1, 1);  // sample B of point 20
    QCOMPARE(a.selectPoint.size(), 1);
    QCOMPARE(a.curUse[0][0].toBool(), true);
    QCOMPARE(titles[0][0].toString(), QStringLiteral("5线 20点 2采样"));
    QCOMPARE(offs.size(), 1);
    QCOMPARE(doubles(offs[0][1]).size(), 6);
    QCOMPARE(properties(*m_tree), QStringLiteral("2|1|25|500|1"));
}

void tst_TreeSelect::invalidIndicesFallBack()
{
    Announced a(m_tree.get());
    m_tree->setIndex(7, -1, -1);
    QCOMPARE(a.loadLog.size(), 1);
    QCOMPARE(a.loadLog[0][0].toString(), QString());
    QCOMPARE(a.selectLine.size() + a.selectPoint.size(), 0);

    m_tree->setIndex(0, 99, 0);  // no such point: the line
    QCOMPARE(a.selectLine.size(), 1);
    m_tree->setIndex(0, 0, 99);  // no such sample: the point
    QCOMPARE(a.selectPoint.size(), 1);
    QCOMPARE(properties(*m_tree), QStringLiteral("2|0|25|500|2"));
}

void tst_TreeSelect::doubleClickAndReturn()
{
    QSignalSpy titles(m_calc.get(), &Data_Calc::setGraphTitle);
    QTreeWidgetItem *line5 = m_tree->topLevelItem(0);
    QTreeWidgetItem *line7 = m_tree->topLevelItem(1);
    line5->setExpanded(true);

    m_tree->onDoubleClicked(indexOf(*m_tree, line5->child(1)->child(0)));
    QCOMPARE(titles.last()[0].toString(), QStringLiteral("5线 20点 1采样"));
    QVERIFY(line5->isExpanded());

    // Another line: the previous one folds up.
    m_tree->onDoubleClicked(indexOf(*m_tree, line7->child(0)));
    QVERIFY(!line5->isExpanded());
    QVERIFY(titles.last()[0].toString().startsWith(QStringLiteral("7线 2025.12.12 04:15:06")));

    line5->setExpanded(true);
    m_tree->setCurrentItem(line5->child(0));
    QTest::keyClick(m_tree.get(), Qt::Key_Return);
    QCOMPARE(titles.last()[0].toString(), QStringLiteral("5线 10点"));
    m_tree->setCurrentItem(line5->child(1));
    QTest::keyClick(m_tree.get(), Qt::Key_Enter);
    QCOMPARE(titles.last()[0].toString(), QStringLiteral("5线 20点"));
    const int before = titles.size();
    QTest::keyClick(m_tree.get(), Qt::Key_Down);  // other keys only move
    QCOMPARE(titles.size(), before);
    QCOMPARE(m_tree->currentItem(), line5->child(2));
}

void tst_TreeSelect::mapMarkAndTrackOncePerLine()
{
    m_tree->setIndex(0, 0, -1);  // note "100.5,30.25,2"
    m_tree->setIndex(0, 1, -1);  // no note
    QCOMPARE(m_gps.marks, QVector<QPointF>({QPointF(100.5, 30.25), QPointF(0, 0)}));
    // The track of line 5 from 30 minutes before its first to 30 after its last point.
    QCOMPARE(m_gps.historyRequests.size(), 1);
    QCOMPARE(m_gps.historyRequests[0].first.toMSecsSinceEpoch(), kT0 - 1800 * 1000);
    QCOMPARE(m_gps.historyRequests[0].second.toMSecsSinceEpoch(), kT0 + (240 + 1800) * 1000);
    QCOMPARE(m_gps.tracks.size(), 1);

    m_tree->setIndex(1, 0, -1);
    QCOMPARE(m_gps.historyRequests.size(), 2);
    m_tree->setIndex(1, 2, -1);
    QCOMPARE(m_gps.historyRequests.size(), 2);

    // Notes without two leading numbers hide the mark.
    for (const QString &note : {QStringLiteral("100.5"), QStringLiteral("x,30.25,1"), QStringLiteral("100.5,,2")}) {
        m_tree->lines()[0]->list_Data_Point[0]->NOTE = note;
        m_tree->setIndex(0, 0, -1);
        QCOMPARE(m_gps.marks.last(), QPointF(0, 0));
    }
}

void tst_TreeSelect::towPointWindow_data()
{
    QTest::addColumn<int>("point");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("selected");
    QTest::newRow("p=3") << 3 << 0 << 34 << 3;
    QTest::newRow("p=90") << 90 << 40 << 60 << 50;
    QTest::newRow("p=50") << 50 << 21 << 60 << 29;
    QTest::newRow("last") << 99 << 40 << 60 << 59;
}

void tst_TreeSelect::towPointWindow()
{
    QFETCH(int, point);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(int, selected);
    const QString path = newPath();
    QVERIFY(writeLongLine(path, 3, 1, 100));
    QVERIFY(m_tree->setHORM(path));
    QCOMPARE(m_tree->towPoints(), 60);
    Announced a(m_tree.get());
    m_tree->setIndex(0, point, -1);
    QCOMPARE(a.matrix.size(), 1);
    const QVector<double> names = doubles(a.matrix[0][1]);
    QCOMPARE(names.size(), count);
    QCOMPARE(names.first(), double(first));
    QCOMPARE(a.matrix[0][4].toInt(), selected);
    QCOMPARE(a.matrix[0][0].toString(), QStringLiteral("3线"));
}

void tst_TreeSelect::channelLinesFoundByName()
{
    // Line 7 is the second loaded line and line 9 lies between it and its channel line.
    Announced a(m_tree.get());
    QSignalSpy curves(m_calc.get(), &Data_Calc::newGraphData);
    m_tree->setIndex(1, 1, -1);
    QCOMPARE(a.matrix.size(), 2);
    QCOMPARE(a.matrix[0][5].toInt(), 0);
    COMPARE_VECTORS(doubles(a.matrix[0][1]), QVector<double>({100, 101, 102}));
    QCOMPARE(a.matrix[1][5].toInt(), 1);
    QCOMPARE(a.matrix[1][0].toString(), QStringLiteral("7线"));
    COMPARE_VECTORS(doubles(a.matrix[1][1]), QVector<double>({0, 1, 2}));
    QCOMPARE(a.matrix[1][4].toInt(), 1);
    const auto rows = a.matrix[1][3].value<QVector<QVector<double>>>();
    QVERIFY(qAbs(rows[0][0] - 0.1) < 1e-12);  // channel 1 holds the B decays
    bool channelCurve = false;
    for (const QList<QVariant> &c : curves)
        channelCurve = channelCurve || c[4].toInt() == 1;
    QVERIFY(channelCurve);

    // The channel line itself has no channels of its own.
    a.matrix.clear();
    m_tree->setIndex(3, 1, -1);
    QCOMPARE(a.matrix.size(), 1);
    QCOMPARE(a.matrix[0][5].toInt(), 0);
    QCOMPARE(a.matrix[0][0].toString(), QStringLiteral("10007线"));
}

void tst_TreeSelect::typedLineNumber()
{
    QSignalSpy isNew(m_tree.get(), &DataModel_Index::isNewLineChanged);
    QSignalSpy params(m_tree.get(), &DataModel_Index::onLoad_Param);
    m_tree->slotLineNoChanged(5);
    QCOMPARE(m_tree->property("PointNo").toDouble(), 60.0);  // last point 50 plus the step 10
    QCOMPARE(isNew.last()[0].toBool(), false);
    QCOMPARE(params.last()[0].toDouble(), 25.0);
    m_tree->slotLineNoChanged(6);
    QCOMPARE(m_tree->property("PointNo").toDouble(), 0.0);
    QCOMPARE(isNew.last()[0].toBool(), true);
}

void tst_TreeSelect::lineMatrixOnThePool()
{
    const QString path = newPath();
    QVERIFY(writeLongLine(path, 12, 0, 601));
    QVERIFY(m_tree->setHORM(path));
    Announced a(m_tree.get());
    QThread *emittedOn = nullptr;
    connect(m_tree.get(), &DataModel_Index::onData_Recv_Line, this, [&] { emittedOn = QThread::currentThread(); });

    const Data_Point *loaded = m_tree->lines()[0]->list_Data_Point[0].get();
    QThreadPool *pool = QThreadPool::globalInstance();
    pool->waitForDone();
    const int idleThreads = pool->activeThreadCount();
    // The file kept from readers, as a commit's sync keeps it: whichever job takes the
    // turn waits for the file, so it still runs when the other one asks, however quick
    // a job would be on its own.
    FileHeld held(path);
    QVERIFY(held.isHeld());
    m_tree->setIndex(0, -1, -1);
    QCOMPARE(a.matrix.size(), 0);  // not on the GUI thread
    QCOMPARE(a.selectLine.size(), 1);
    // Asked again while the first still runs: dropped, its job ends at once.
    m_tree->setIndex(0, -1, -1);
    QTRY_COMPARE(pool->activeThreadCount(), idleThreads + 1);
    held.release();
    QVERIFY(a.matrix.wait(30000));
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(50);
    QCOMPARE(a.matrix.size(), 1);
    QCOMPARE(emittedOn, QThread::currentThread());
    QCOMPARE(doubles(a.matrix[0][1]).size(), 601);
    QCOMPARE(doubles(a.matrix[0][1]).last(), 600.0);
    COMPARE_VECTORS(doubles(a.matrix[0][2]), QVector<double>({100, 1000, 10000}));
    QCOMPARE(a.matrix[0][4].toInt(), -1);
    // The job worked on a copy: the loaded points are the ones loaded.
    QCOMPARE(m_tree->lines()[0]->list_Data_Point[0].get(), loaded);

    // Six hundred points are computed at once.
    m_tree->lines()[0]->list_Data_Point.removeLast();
    m_tree->setIndex(0, -1, -1);
    QCOMPARE(a.matrix.size(), 2);
    QCOMPARE(doubles(a.matrix[1][1]).size(), 600);
}

void tst_TreeSelect::towedLinesCarryTheirRepeatTimes()
{
    // Line 7 is towed: its columns come with their times; line 5 was walked point by point.
    Announced a(m_tree.get());
    m_tree->setIndex(1, -1, -1);
    QCOMPARE(a.matrix.size(), 1);
    COMPARE_VECTORS(doubles(a.matrix[0][6]), QVector<double>({kT0 + 600000.0, kT0 + 601000.0, kT0 + 602000.0}));
    m_tree->setIndex(0, -1, -1);
    QVERIFY(doubles(a.matrix[1][6]).isEmpty());

    // Repeats missing for a minute before point 300: the times of the window around a
    // point, and of the whole line from the pool, show the gap.
    const QString path = newPath();
    QVERIFY(writeLongLine(path, 12, 1, 601));
    QVERIFY(execPlain(path, QStringLiteral("UPDATE Data_Sample SET StartTime = StartTime + 60000 WHERE StartTime >= %1")
                                .arg(kT0 + 300000)));
    QVERIFY(m_tree->setHORM(path));
    a.matrix.clear();
    m_tree->setIndex(0, 300, -1);
    QCOMPARE(a.matrix.size(), 1);
    QVector<double> times = doubles(a.matrix[0][6]);
    QCOMPARE(times.size(), 60);
    QCOMPARE(times[28], kT0 + 299000.0);  // the window starts at point 271
    QCOMPARE(times[29], kT0 + 360000.0);

    m_tree->setIndex(0, -1, -1);
    QVERIFY(a.matrix.wait(30000));
    QThreadPool::globalInstance()->waitForDone();
    times = doubles(a.matrix.last()[6]);
    QCOMPARE(times.size(), 601);
    QCOMPARE(times[299], kT0 + 299000.0);
    QCOMPARE(times[300], kT0 + 360000.0);
    QCOMPARE(times[600], kT0 + 660000.0);
}

void tst_TreeSelect::closingWhileTheMatrixRuns()
{
    const QString path = newPath();
    QVERIFY(writeLongLine(path, 12, 0, 2000));
    QVERIFY(m_tree->setHORM(path));
    Announced a(m_tree.get());

    // Closed while the job runs: the job stops, nothing arrives later.
    m_tree->setIndex(0, -1, -1);
    QThread::msleep(50);
    m_tree->closeProject();
    QTest::qWait(200);
    QCOMPARE(a.matrix.size(), 0);

    // Done before the close, delivered after it: dropped as well.
    QVERIFY(m_tree->setHORM(path));
    m_tree->setIndex(0, -1, -1);
    QThreadPool::globalInstance()->waitForDone();
    m_tree->closeProject();
    QTest::qWait(100);
    QCOMPARE(a.matrix.size(), 0);

    // And a tree destroyed while its job runs.
    QVERIFY(m_tree->setHORM(path));
    m_tree->setIndex(0, -1, -1);
    m_tree.reset();
    QTest::qWait(100);
    QCOMPARE(a.matrix.size(), 0);
}

void tst_TreeSelect::matrixOfALineLeftMeanwhileIsDropped()
{
    const QString path = newPath();
    QVERIFY(writeLongLine(path, 12, 0, 2000));
    QVERIFY(m_tree->setHORM(path));
    Announced a(m_tree.get());

    // A point chosen while the line's matrix is computed: the late matrix must not
    // replace the point's decay in the graph.
    m_tree->setIndex(0, -1, -1);
    m_tree->setIndex(0, 5, -1);
    QCOMPARE(a.selectPoint.size(), 1);
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(100);
    QCOMPARE(a.matrix.size(), 0);

    // The line still selected when the matrix arrives: shown.
    m_tree->setIndex(0, -1, -1);
    QThreadPool::globalInstance()->waitForDone();
    QTest::qWait(100);
    QCOMPARE(a.matrix.size(), 1);
    QCOMPARE(a.matrix[0][4].toInt(), -1);
}

void tst_TreeSelect::renamePoint()
{
    m_tree->resize(400, 600);
    m_tree->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_tree.get()));
    QTreeWidgetItem *point20 = m_tree->topLevelItem(0)->child(1);
    m_tree->topLevelItem(0)->setExpanded(true);
    m_seam.answer = true;
    m_seam.value = 25.5;
    emit m_tree->customContextMenuRequested(m_tree->visualItemRect(point20).center());

    QCOMPARE(m_seam.asked, QStringList(QStringLiteral("修改点号|请输入新的点号:|20|-99999999|99999999|1")));
    QCOMPARE(point20->text(0), QStringLiteral("25.5"));
    QCOMPARE(m_tree->lines()[0]->list_Data_Point[1]->NAME, 25.5);
    const QVariant stored = storedValue(m_path, QStringLiteral("SELECT count(*) FROM Data_Point WHERE NAME = 25.5"));
    QCOMPARE(stored.toInt(), 1);
    QVERIFY(m_seam.shown.isEmpty());

    // Cancel changes nothing.
    m_seam.answer = false;
    emit m_tree->customContextMenuRequested(m_tree->visualItemRect(point20).center());
    QCOMPARE(m_seam.asked.size(), 2);
    QCOMPARE(point20->text(0), QStringLiteral("25.5"));
}

void tst_TreeSelect::renameOnlyPlainNumberedPoints()
{
    m_tree->resize(400, 600);
    m_tree->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_tree.get()));
    m_tree->topLevelItem(0)->setExpanded(true);
    m_tree->topLevelItem(1)->setExpanded(true);
    m_tree->topLevelItem(0)->child(1)->setExpanded(true);
    m_seam.answer = true;
    for (QTreeWidgetItem *item : {m_tree->topLevelItem(0)->child(2),              // "30(自检)"
                                  m_tree->topLevelItem(1)->child(0),              // a time
                                  m_tree->topLevelItem(0),                        // a line
                                  m_tree->topLevelItem(0)->child(1)->child(0)}) { // a sample
        m_tree->scrollToItem(item);
        emit m_tree->customContextMenuRequested(m_tree->visualItemRect(item).center());
    }
    emit m_tree->customContextMenuRequested(QPoint(5, 590));  // nothing there
    QVERIFY(m_seam.asked.isEmpty());
}

void tst_TreeSelect::renameRollsBackAndWarns()
{
    QVERIFY(execPlain(m_path, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Data_Point "
                                             "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ProjectDb.*update.*refused")));
    m_tree->changePointName(0, 1, 21);
    QCOMPARE(m_seam.shown, QStringList(QStringLiteral("warning|警告|点号修改失败,可能是工程文件损坏")));
    QCOMPARE(storedValue(m_path, QStringLiteral("SELECT count(*) FROM Data_Point WHERE NAME = 20")).toInt(), 1);
    // Memory and tree keep what the file holds, and so does what the exports read.
    QCOMPARE(m_tree->lines()[0]->list_Data_Point[1]->NAME, 20.0);
    QCOMPARE(m_tree->topLevelItem(0)->child(1)->text(0), QStringLiteral("20"));
    QString text;
    QTextStream out(&text);
    m_tree->onExportPointTime(out);
    QVERIFY(text.contains(QLatin1String("\n    20 , ")));
}

void tst_TreeSelect::notesAppendAndReachTheFile()
{
    QSignalSpy log(m_tree.get(), &DataModel_Index::onLoadLog);
    m_tree->setIndex(0, 1, -1);
    m_tree->onNewLog(QStringLiteral("first"));
    m_tree->onNewLog(QStringLiteral("second"));
    const QString both = QStringLiteral("first\r\n\r\nsecond");
    QCOMPARE(log.last()[0].toString(), both);
    QCOMPARE(storedValue(m_path, QStringLiteral("SELECT NOTE FROM Data_Point WHERE NAME = 20")).toString(), both);

    m_tree->setIndex(0, -1, -1);
    m_tree->onNewLog(QStringLiteral("wind"));
    QCOMPARE(storedValue(m_path, QStringLiteral("SELECT NOTE FROM Data_Line WHERE NAME = 5")).toString(),
             QStringLiteral("line five\r\n\r\nwind"));

    // A failed write is told as not saved; memory, log view and file keep the stored note.
    QVERIFY(execPlain(m_path, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Data_Line "
                                             "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ProjectDb.*update.*refused")));
    m_tree->onNewLog(QStringLiteral("rain"));
    const QString stored = QStringLiteral("line five\r\n\r\nwind");
    QCOMPARE(log.last()[0].toString(), stored);
    QCOMPARE(m_tree->lines()[0]->NOTE, stored);
    QCOMPARE(storedValue(m_path, QStringLiteral("SELECT NOTE FROM Data_Line WHERE NAME = 5")).toString(), stored);
    QCOMPARE(m_seam.shown, QStringList(QStringLiteral("warning|警告|修改未保存,可能是工程文件损坏")));
}

void tst_TreeSelect::editsOfALightSampleKeepItsColumns()
{
    const QString blob = QStringLiteral("SELECT hex(DATA_RECV) || hex(DATA_SEND) || RecvFs FROM Data_Sample WHERE ID = %1");
    m_tree->setIndex(0, 1, 1);
    const int id = m_tree->lines()[0]->list_Data_Point[1]->list_Data_Sample[1].ID;
    m_tree->onNewLog(QStringLiteral("spike"));
    const QString columns = storedValue(m_path, blob.arg(id)).toString();
    QVERIFY(columns.size() > 20);

    // An export between the edits reads every sample; the selection stays.
    QString text;
    QTextStream sink(&text);
    m_tree->onExportData_USF(sink);
    m_tree->onNewLog(QStringLiteral("again"));
    m_tree->onNewUse(false);
    const QString note = QStringLiteral("SELECT NOTE || '|' || USE FROM Data_Sample WHERE ID = %1").arg(id);
    QCOMPARE(storedValue(m_path, note).toString(), QStringLiteral("spike\r\n\r\nagain|0"));
    QCOMPARE(storedValue(m_path, blob.arg(id)).toString(), columns);
}

void tst_TreeSelect::useEditsAndTheirRollback()
{
    m_tree->setIndex(0, 0, 0);
    m_tree->onNewUse(false);
    m_tree->setIndex(0, 0, -1);
    m_tree->onNewUse(false);
    m_tree->setIndex(1, -1, -1);
    m_tree->onNewUse(false);
    QCOMPARE(storedValue(m_path, QStringLiteral("SELECT group_concat(USE) FROM (SELECT USE FROM Data_Sample "
                                                "WHERE Data_PointID = (SELECT ID FROM Data_Point WHERE NOTE <> '') "
                                                "ORDER BY ID)")).toString(), QStringLiteral("0,1"));
    QCOMPARE(storedValue(m_path, QStringLiteral("SELECT USE FROM Data_Point WHERE NAME = 10 AND NOTE <> ''")).toInt(), 0);
    QCOMPARE(storedValue(m_path, QStringLiteral("SELECT USE FROM Data_Line WHERE NAME = 7")).toInt(), 0);

    QVERIFY(execPlain(m_path, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Data_Line "
                                             "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ProjectDb.*update.*refused")));
    QSignalSpy shown(m_tree.get(), &DataModel_Index::onCurUse);
    m_tree->onNewUse(true);
    QCOMPARE(m_tree->lines()[1]->USE, 0);  // as the file holds it: the exports leave the line out
    QCOMPARE(shown.count(), 1);            // and the box shows it so
    QCOMPARE(shown.first().first().toBool(), false);
    QCOMPARE(storedValue(m_path, QStringLiteral("SELECT USE FROM Data_Line WHERE NAME = 7")).toInt(), 0);
    QCOMPARE(m_seam.shown, QStringList(QStringLiteral("warning|警告|修改未保存,可能是工程文件损坏")));
}

void tst_TreeSelect::editsNeedASelectionInThisProject()
{
    m_tree->setIndex(0, 0, -1);
    QVERIFY(m_tree->setHORM(m_path));  // reopened: nothing selected
    m_tree->onNewUse(false);
    m_tree->onNewLog(QStringLiteral("lost"));
    QCOMPARE(storedValue(m_path, QStringLiteral("SELECT sum(USE) FROM Data_Point")).toInt(), 11);
    QCOMPARE(storedValue(m_path, QStringLiteral("SELECT count(*) FROM Data_Line WHERE NOTE LIKE '%lost%'")).toInt(), 0);
}

void tst_TreeSelect::settingsKeepTheWifiName()
{
    m_tree->closeProject();
    QVERIFY(execPlain(m_path, QStringLiteral("UPDATE Data_Project SET SSID = 'crew-net', NOTE = 'kept' WHERE ID = 1")));
    QVERIFY(m_tree->setHORM(m_path));
    QCOMPARE(m_tree->project()->SSID, QString());  // not read at opening

    QSignalSpy step(m_tree.get(), &DataModel_Index::onPointNoStepChanged);
    st_ProjectConfig config = m_tree->projectConfig();
    config.PointNoStep = 5;
    config.SendCoil_Len = 2.5;
    config.RecvCoil_Gain = 7;
    m_tree->setProjectConfig(config);
    QCOMPARE(storedValue(m_path, QStringLiteral("SELECT PointNoStep || '|' || SendCoil_Len || '|' || RecvCoil_Gain "
                                                "|| '|' || SSID || '|' || NOTE FROM Data_Project")).toString(),
             QStringLiteral("5.0|2.5|7.0|crew-net|kept"));
    QCOMPARE(m_tree->projectConfig().SendCoil_Len, 2.5);
    QCOMPARE(step.size(), 0);
    QCOMPARE(m_tree->property("PointNoStep").toDouble(), 10.0);
}

void tst_TreeSelect::itemsShowWhatTheFileHolds()
{
    // Labels and tooltips are made from the point when shown: a note added, a rename
    // refused, a new point stored, each shows as the file holds it.
    QTreeWidgetItem *point10 = m_tree->topLevelItem(0)->child(0);
    const QString start = QDateTime::fromMSecsSinceEpoch(kT0).toString(QStringLiteral("yyyy.MM.dd hh:mm:ss "));
    QCOMPARE(point10->toolTip(0), start + QStringLiteral("100.5,30.25,2"));
    m_tree->setIndex(0, 0, -1);
    m_tree->onNewLog(QStringLiteral("wet"));
    QCOMPARE(point10->toolTip(0), start + QStringLiteral("100.5,30.25,2\r\n\r\nwet"));

    QVERIFY(execPlain(m_path, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Data_Point "
                                             "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("ProjectDb.*update.*refused")));
    m_tree->onNewLog(QStringLiteral("lost"));
    QCOMPARE(point10->toolTip(0), start + QStringLiteral("100.5,30.25,2\r\n\r\nwet"));
    // A continuous line's point shows its receipt time to the millisecond, its note as tooltip.
    QCOMPARE(m_tree->topLevelItem(1)->child(1)->text(0),
             QDateTime::fromMSecsSinceEpoch(kT0 + 601000).toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz")));

    // What the view draws is those texts.
    m_tree->resize(400, 300);
    m_tree->expandAll();
    QCOMPARE(m_tree->model()->index(0, 0, m_tree->model()->index(0, 0)).data().toString(), QStringLiteral("10"));
    QVERIFY(!m_tree->grab().isNull());
}

void tst_TreeSelect::damagedSampleReportedWhenShown()
{
    // The opening reads no waveform: damage among them is found when a point is shown,
    // then reported, never drawn as zeros nor left under the earlier point's curves.
    const QString path = newPath();
    QVERIFY(writeFieldFixture(path));
    const QString firstOf20 = QStringLiteral("SELECT min(s.ID) FROM Data_Sample s JOIN Data_Point p ON "
                                             "s.Data_PointID = p.ID WHERE p.NAME = 20");
    QVERIFY(damage::zeroFirstOverflowPage(path, QStringLiteral("Data_Sample"), storedValue(path, firstOf20).toLongLong()));
    QVERIFY(m_tree->setHORM(path));

    QSignalSpy curves(m_calc.get(), &Data_Calc::newGraphData);
    QSignalSpy clears(m_calc.get(), &Data_Calc::graphClear);
    QSignalSpy titles(m_calc.get(), &Data_Calc::setGraphTitle);
    QSignalSpy sends(m_calc.get(), &Data_Calc::newGraph_Send);
    QSignalSpy offs(m_calc.get(), &Data_Calc::newGraph_Off);
    m_tree->setIndex(0, 0, -1);  // point 10: whole
    QVERIFY(m_seam.shown.isEmpty());
    QCOMPARE(curves.size(), 4);  // three samples and their mean
    curves.clear();
    clears.clear();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ProjectDb fetchSamplesOfPoint .*malformed")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^DataModel_Index showPoint .*point 20")));
    m_tree->setIndex(0, 1, -1);
    QCOMPARE(m_seam.shown, QStringList(QStringLiteral("warning|警告|工程文件损坏")));
    QCOMPARE(curves.size(), 0);
    QCOMPARE(clears.size(), 1);
    QCOMPARE(titles.last()[0].toString(), QStringLiteral("3线 20点"));
    QCOMPARE(properties(*m_tree), QStringLiteral("0|0|0|0|0"));
    // The waveforms of point 10 are replaced by none.
    QVERIFY(!sends.isEmpty() && !offs.isEmpty());
    QVERIFY(sends.last()[1].value<QVector<double>>().isEmpty());
    QVERIFY(offs.last()[1].value<QVector<double>>().isEmpty());

    m_seam.shown.clear();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^ProjectDb fetchById .*malformed")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^DataModel_Index showSample .*point 20")));
    m_tree->setIndex(0, 1, 0);
    QCOMPARE(m_seam.shown, QStringList(QStringLiteral("warning|警告|工程文件损坏")));
    QCOMPARE(curves.size(), 0);
    QCOMPARE(titles.last()[0].toString(), QStringLiteral("3线 20点 1采样"));
    // The other sample of the point is whole.
    m_seam.shown.clear();
    m_tree->setIndex(0, 1, 2);
    QVERIFY(m_seam.shown.isEmpty());
    QCOMPARE(curves.size(), 1);
}

void tst_TreeSelect::storedPointsShownAndExportedFromTheFile()
{
    // Points stored while the project is open keep only their light samples too: shown
    // and exported, they are read from the file like the points it was opened with.
    const int receivers = RecvNum::value();
    RecvNum::set(2);
    m_tree->setDataCalc(nullptr);  // the upload is not drawn: only what is shown counts
    m_tree->setProperty("LineNo", 7.0);
    for (int repeat = 0; repeat < 2; ++repeat) {
        ORVEX_Data upload = store::makeUpload(2, 1, true);
        upload.RecvList[0][0].StartTime += 1000 * repeat;
        m_tree->dataUpload(upload);
        m_tree->dataSave(true);
    }
    m_tree->finishStoring();  // written on the writer's thread, then shown
    RecvNum::set(receivers);
    m_tree->setDataCalc(m_calc.get());
    const Data_Point &stored = *m_tree->lines()[1]->list_Data_Point[4];
    QCOMPARE(stored.NAME, 4.0);
    QCOMPARE(stored.list_Data_Sample.size(), 1);
    QCOMPARE(stored.list_Data_Sample[0].StartTime, store::BaseTime + 1000);
    QCOMPARE(storedValue(m_path, QStringLiteral("SELECT max(ID) FROM Data_Sample WHERE Data_PointID = %1").arg(stored.ID))
                 .toInt(),
             stored.list_Data_Sample[0].ID);

    QSignalSpy curves(m_calc.get(), &Data_Calc::newGraphData);
    QSignalSpy titles(m_calc.get(), &Data_Calc::setGraphTitle);
    m_tree->setIndex(1, 4, -1);
    QVERIFY(m_seam.shown.isEmpty());
    QCOMPARE(titles[0][0].toString(), QStringLiteral("7线 ")
                                          + QDateTime::fromMSecsSinceEpoch(store::BaseTime + 1000)
                                                .toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz")));
    QCOMPARE(curves[0][0].toString(), titles[0][0].toString());  // the mean of its one record
    QVERIFY(!doubles(curves[0][1]).isEmpty());
    QCOMPARE(properties(*m_tree).section(QLatin1Char('|'), 2), QStringLiteral("62.5|128|1"));
    // The second channel's point of the same repeat, drawn beside it.
    QCOMPARE(curves.last()[4].toInt(), 1);

    QString text;
    QTextStream out(&text);
    m_tree->onExportData_USF(out);
    QCOMPARE(text.count(QStringLiteral("/LOCATION:       7,")), 5);
    QVERIFY(text.contains(QLatin1String("/LOCATION:       7,      4,      0.00\n")));
    QVERIFY(text.contains(QLatin1String("/FREQUENCY:      62.5\n")));
}

QTEST_MAIN(tst_TreeSelect)
#include "tst_treeselect.moc"
