// Soundings of both sample modes at one point number, and single soundings next to towed
// repeats: none hides or joins another, in the file, the tree, the exports or the line
// matrix, before and after reopening.
#include "DataModel_Index.h"
#include "Data_Calc.h"
#include "StoringRig.h"

#include <QtTest>

using namespace store;

namespace {

// Per line, its label and each point's label with its number of sample items, the points
// sorted: an opening orders the points by number, storing appends them.
QStringList pointSummary(const QTreeWidget &tree)
{
    QStringList out;
    for (int l = 0; l < tree.topLevelItemCount(); ++l) {
        const QTreeWidgetItem *line = tree.topLevelItem(l);
        QStringList points;
        for (int p = 0; p < line->childCount(); ++p)
            points << QStringLiteral("%1/%2").arg(line->child(p)->text(0)).arg(line->child(p)->childCount());
        points.sort();
        out << line->text(0) + QStringLiteral(": ") + points.join(QLatin1Char(' '));
    }
    return out;
}

// What the exports and the first line's matrix make of a project.
struct Exported {
    QString usf;
    QString points;   // data export, point averages
    QString samples;  // data export, every sample
    QVector<double> matrixPoints;
    QVector<QVector<double>> matrix;
};

Exported exportsOf(DataModel_Index &tree)
{
    Data_Calc calc;
    tree.setDataCalc(&calc);
    Exported e;
    {
        QTextStream out(&e.usf);
        tree.onExportData_USF(out);
    }
    {
        QTextStream out(&e.points);
        tree.onExportData(out, 0, 0);
    }
    {
        QTextStream out(&e.samples);
        tree.onExportData(out, 0, 1);
    }
    // The columns the line plot gets; not its gate times, which a line whose first point is
    // no TEM sounding does not have.
    LineMatrix matrix;
    Data_Line &line = *tree.lines().first();
    computeLineMatrix(tree.projectDb(), line, 0, line.list_Data_Point.size() - 1, false, &matrix);
    e.matrixPoints = matrix.y;
    e.matrix = matrix.matrix;
    tree.setDataCalc(nullptr);
    return e;
}

int usfSoundings(const QString &usf)
{
    return usf.section(QLatin1Char('\n'), 1, 1).section(QLatin1Char(':'), 1).trimmed().toInt();
}

// The sample mode of the first sounding; the second is of the other mode.
void bothModeOrders()
{
    QTest::addColumn<int>("firstMode");
    QTest::newRow("TEM, then self-check") << 0;
    QTest::newRow("self-check, then TEM") << 1;
}

}  // namespace

class TestStoringModes : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void otherSampleModeIsAPointOfItsOwn_data();
    void otherSampleModeIsAPointOfItsOwn();
    void towedSelfCheckIsNoSounding_data();
    void towedSelfCheckIsNoSounding();
    void singleSoundingNeverJoinsATowedRepeat();
};

void TestStoringModes::initTestCase()
{
    g_BuildTime = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
}

// The operator stores a sounding at a point number that already holds one of the other
// sample mode: neither may hide or join the other, in the file, the tree or the exports.
void TestStoringModes::otherSampleModeIsAPointOfItsOwn_data() { bothModeOrders(); }

void TestStoringModes::otherSampleModeIsAPointOfItsOwn()
{
    QFETCH(int, firstMode);
    const int secondMode = 1 - firstMode;
    // Repeat counts tell the two soundings apart.
    const int firstRepeats = 2;
    const int secondRepeats = 3;
    const int temRepeats = firstMode == 0 ? firstRepeats : secondRepeats;
    RecvNum::set(2);
    RecordingSeam seam;

    // The TEM sounding stored alone: what every export must show of the point.
    TreeRig reference;
    QVERIFY(reference.open());
    reference.at(5, 10);
    reference.store(makeUpload(2, temRepeats, false, 0));
    const Exported expected = exportsOf(*reference.tree);
    QCOMPARE(usfSoundings(expected.usf), 2);
    QCOMPARE(expected.matrixPoints, QVector<double>{10});

    TreeRig rig;
    QVERIFY(rig.open());
    rig.at(5, 10);
    rig.store(makeUpload(2, firstRepeats, false, firstMode));
    rig.at(5, 10);
    rig.store(makeUpload(2, secondRepeats, false, secondMode));
    QVERIFY(seam.messages.isEmpty());
    QCOMPARE(rig.tree->property("PointNo").toDouble(), 20.0);

    {
        FileView file(rig.path);
        for (double line : {5.0, 10005.0}) {
            QCOMPARE(file.pointNames(line), (QList<double>{10, 10}));
            QCOMPARE(file.samplesPerPoint(line), (QList<int>{firstRepeats, secondRepeats}));
            QCOMPARE(file.column("SELECT p.TYPE FROM Data_Point p JOIN Data_Line l ON p.Data_LineID = l.ID WHERE "
                                 "l.NAME = ? ORDER BY p.ID",
                                 {line}),
                     (QVariantList{firstMode, secondMode}));
        }
        // Every sample stays with the sounding that recorded it.
        QCOMPARE(file.value("SELECT count(*) FROM Data_Sample s JOIN Data_Point p ON s.Data_PointID = p.ID WHERE "
                            "(p.TYPE = 1) <> (s.TYPE = 2)")
                     .toInt(),
                 0);
    }
    const QString shape =
        QStringLiteral(": 10/%1x%2 10/%3x%4").arg(firstMode).arg(firstRepeats).arg(secondMode).arg(secondRepeats);
    QCOMPARE(memoryShape(*rig.tree), (QStringList{"5" + shape, "10005" + shape}));
    const auto label = [](int mode) { return mode == 1 ? QStringLiteral("10(自检)") : QStringLiteral("10"); };
    QStringList points{label(firstMode) + "/" + QString::number(firstRepeats),
                       label(secondMode) + "/" + QString::number(secondRepeats)};
    points.sort();
    const QStringList summary{"5 (2点): " + points.join(' '), "10005 (2点): " + points.join(' ')};
    QCOMPARE(pointSummary(*rig.tree), summary);
    QCOMPARE(rig.tree->topLevelItem(0)->child(1)->text(0), label(secondMode));

    // The self-check point is in no export and no matrix; the TEM point is, with its own
    // samples only. A line of two points says so in the data export.
    const auto sameAsAlone = [&expected](const Exported &got) {
        QCOMPARE(got.usf, expected.usf);
        QCOMPARE(QString(got.points).replace("Point Number : 2", "Point Number : 1"), expected.points);
        QCOMPARE(QString(got.samples).replace("Point Number : 2", "Point Number : 1"), expected.samples);
        QCOMPARE(got.matrixPoints, expected.matrixPoints);
        QCOMPARE(got.matrix, expected.matrix);
    };
    sameAsAlone(exportsOf(*rig.tree));
    if (QTest::currentTestFailed())
        return;

    DataModel_Index reopened;
    QVERIFY(reopened.setHORM(rig.path));
    QCOMPARE(pointSummary(reopened), summary);
    sameAsAlone(exportsOf(reopened));
    if (QTest::currentTestFailed())
        return;
    // Saving at that number once more finds the point of its own mode, after a restart too.
    reopened.setProperty("LineNo", 5.0);
    reopened.setProperty("PointNo", 10.0);
    reopened.dataUpload(makeUpload(2, 1, false, 1));
    reopened.dataSave(true);
    reopened.finishStoring();
    FileView file(rig.path);
    QCOMPARE(file.column("SELECT count(*) FROM Data_Sample s JOIN Data_Point p ON s.Data_PointID = p.ID JOIN "
                         "Data_Line l ON p.Data_LineID = l.ID WHERE l.NAME = 5 GROUP BY p.ID ORDER BY p.TYPE"),
             (QVariantList{temRepeats, 5 - temRepeats + 1}));
    QCOMPARE(file.count("Data_Point"), 4);
}

// A towed sounding in self-check mode on a towed line: its repeats are points of their own
// already, and must not be taken for TEM soundings.
void TestStoringModes::towedSelfCheckIsNoSounding_data() { bothModeOrders(); }

void TestStoringModes::towedSelfCheckIsNoSounding()
{
    QFETCH(int, firstMode);
    RecvNum::set(1);
    TreeRig rig;
    QVERIFY(rig.open());
    QVariantList types;
    QVector<double> temPoints;
    for (int i = 0; i < 5; ++i) {
        const int mode = i < 2 ? firstMode : 1 - firstMode;
        rig.at(7, 0);
        rig.store(continuousUpload(1, i, mode));
        types << mode;
        if (mode == 0)
            temPoints << i;
    }
    FileView file(rig.path);
    QCOMPARE(file.column("SELECT TYPE FROM Data_Point ORDER BY ID"), types);

    const Exported before = exportsOf(*rig.tree);
    QCOMPARE(usfSoundings(before.usf), temPoints.size());
    QCOMPARE(before.points.count("\tPoint : "), temPoints.size());
    QCOMPARE(before.matrixPoints, temPoints);

    DataModel_Index reopened;
    QVERIFY(reopened.setHORM(rig.path));
    QCOMPARE(treeTexts(reopened), treeTexts(*rig.tree));
    const Exported after = exportsOf(reopened);
    QCOMPARE(after.usf, before.usf);
    QCOMPARE(after.samples, before.samples);
    QCOMPARE(after.matrixPoints, temPoints);
}

// A receiver channel's line of a single sounding may be a towed line (its number typed
// for a towed sounding before): the sounding then never lands in a towed repeat's point.
void TestStoringModes::singleSoundingNeverJoinsATowedRepeat()
{
    RecvNum::set(2);
    RecordingSeam seam;
    TreeRig rig;
    QVERIFY(rig.open());
    for (int i = 0; i < 3; ++i) {
        rig.at(10005, 0);
        rig.store(continuousUpload(2, i));
    }
    rig.at(5, 1);
    rig.store(makeUpload(2, 2, false));
    QVERIFY(seam.messages.isEmpty());

    FileView file(rig.path);
    QCOMPARE(file.lineNames(), (QList<double>{10005, 20005, 5}));
    QCOMPARE(file.pointNames(10005), (QList<double>{0, 1, 2, 1}));
    QCOMPARE(file.samplesPerPoint(10005), (QList<int>{1, 1, 1, 2}));
    QCOMPARE(file.samplesPerPoint(20005), (QList<int>{1, 1, 1}));
    QCOMPARE(file.samplesPerPoint(5), QList<int>{2});
    // On the towed line the new point looks as an opening shows it: its time, no sample items.
    QTreeWidgetItem *added = rig.tree->topLevelItem(0)->child(3);
    QCOMPARE(added->text(0), QDateTime::fromMSecsSinceEpoch(BaseTime + 1).toString("yyyy.MM.dd hh:mm:ss.zzz"));
    QCOMPARE(added->childCount(), 0);
    DataModel_Index reopened;
    QVERIFY(reopened.setHORM(rig.path));
    QCOMPARE(pointSummary(reopened), pointSummary(*rig.tree));
}

QTEST_MAIN(TestStoringModes)
#include "tst_storing_modes.moc"
