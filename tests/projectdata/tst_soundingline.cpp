// A line typed while a sounding's repeats are still coming in (a towed sounding stopped by
// storing goes on handing on what the devices sent before their stops; a single sounding
// waits for Save): every repeat is stored under the line and point the sounding was
// started on, and the typed line is the next sounding's, with the point number and the
// new-line state the panel was given for it when it was typed.
#include "DataModel_Index.h"
#include "StoringRig.h"

#include <QtTest>

using namespace store;

namespace {

constexpr int Receivers = 2;

// The operator types a line number and Return: the panel tells the tree, then the binding
// writes the tree's LineNo.
void typeLine(DataModel_Index &tree, double line)
{
    tree.slotLineNoChanged(line);
    tree.setProperty("LineNo", line);
}

}  // namespace

class TestSoundingLine : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void towedRepeatsKeepTheirLine_data();
    void towedRepeatsKeepTheirLine();
    void singleSoundingKeepsItsLine_data();
    void singleSoundingKeepsItsLine();
};

void TestSoundingLine::initTestCase()
{
    g_BuildTime = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
    RecvNum::set(Receivers);
}

void TestSoundingLine::towedRepeatsKeepTheirLine_data()
{
    QTest::addColumn<double>("typed");
    QTest::addColumn<bool>("typedIsNew");
    QTest::addColumn<double>("typedPointNo");  // what the panel shows for it
    QTest::newRow("a new line") << 301.0 << true << 0.0;
    QTest::newRow("a stored single line") << 5.0 << false << 30.0;
}

// Three repeats of a towed sounding on line 300, a line typed, three more repeats of the same
// sounding, then the sounding is over (its records dropped) and a fixed-point sounding is
// stored on the typed line.
void TestSoundingLine::towedRepeatsKeepTheirLine()
{
    QFETCH(double, typed);
    QFETCH(bool, typedIsNew);
    QFETCH(double, typedPointNo);
    RecordingSeam seam;
    TreeRig rig;
    QVERIFY(rig.open());
    DataModel_Index &tree = *rig.tree;
    tree.setProperty("PointNoStep", 10.0);
    // A single line 5 of points 10 and 20, stored before.
    for (const double point : {10.0, 20.0}) {
        rig.at(5, point);
        rig.store(makeUpload(Receivers, 1, false));
        tree.dataSave(false);
    }

    rig.at(300, 0);
    for (int i = 0; i < 3; ++i) {
        tree.dataUpload(continuousUpload(Receivers, i));
        tree.dataSave(true);
    }
    typeLine(tree, typed);
    rig.newLine.clear();
    for (int i = 3; i < 6; ++i) {
        tree.dataUpload(continuousUpload(Receivers, i));
        tree.dataSave(true);
    }
    tree.finishStoring();
    FileView file(rig.path);
    const QList<double> repeats{0, 1, 2, 3, 4, 5};
    QCOMPARE(file.pointNames(300), repeats);
    QCOMPARE(file.pointNames(10300), repeats);
    QCOMPARE(file.pointNames(5), (QList<double>{10, 20}));
    QCOMPARE(file.pointNames(10005), (QList<double>{10, 20}));
    QVERIFY(!file.lineNames().contains(301));
    QVERIFY(!file.lineNames().contains(10301));
    // The panel still shows the typed line as it was told when it was typed.
    QCOMPARE(tree.property("LineNo").toDouble(), typed);
    QCOMPARE(tree.property("PointNo").toDouble(), typedPointNo);
    QCOMPARE(rig.newLine, QList<bool>{});
    tree.dataSave(false);

    // The next sounding is stored on the typed line, as the panel showed it.
    rig.newLine.clear();
    rig.store(makeUpload(Receivers, 1, false));
    tree.dataSave(false);
    QCOMPARE(rig.newLine, QList<bool>{false});
    QCOMPARE(file.pointNames(typed), typedIsNew ? QList<double>{0} : (QList<double>{10, 20, 30}));
    QCOMPARE(file.value(QStringLiteral("SELECT TYPE FROM Data_Line WHERE NAME = ?"), {typed}).toInt(), 0);
    QCOMPARE(file.pointNames(300), repeats);
    QCOMPARE(tree.property("PointNo").toDouble(), typedPointNo + 10);
    QCOMPARE(file.orphans(), 0);
    QVERIFY(seam.messages.isEmpty());
}

void TestSoundingLine::singleSoundingKeepsItsLine_data()
{
    QTest::addColumn<int>("repeats");
    QTest::newRow("one repeat") << 1;
    QTest::newRow("two repeats, typed between them") << 2;
}

// A single sounding on line 300 point 10: a line typed after its first repeat, before Save
// (the field is closed meanwhile, but nothing else may decide where it goes), does not take
// it.
void TestSoundingLine::singleSoundingKeepsItsLine()
{
    QFETCH(int, repeats);
    RecordingSeam seam;
    TreeRig rig;
    QVERIFY(rig.open());
    DataModel_Index &tree = *rig.tree;
    tree.setProperty("PointNoStep", 10.0);
    rig.at(300, 10);
    // The n-th upload of a single sounding carries its first n repeats.
    const ORVEX_Data upload = makeUpload(Receivers, repeats, false);
    for (int n = 1; n <= repeats; ++n) {
        ORVEX_Data first = upload;
        first.SendList = first.SendList.mid(0, n);
        for (auto &list : first.RecvList)
            list = list.mid(0, n);
        tree.dataUpload(first);
        if (n == 1)
            typeLine(tree, 301);
    }
    rig.newLine.clear();
    tree.dataSave(true);
    tree.finishStoring();
    QCOMPARE(rig.saveOvers, 1);
    FileView file(rig.path);
    QCOMPARE(file.lineNames(), (QList<double>{300, 10300}));
    QCOMPARE(file.samplesPerPoint(300), QList<int>{repeats});
    QCOMPARE(file.pointNames(300), QList<double>{10});
    QCOMPARE(tree.property("LineNo").toDouble(), 301.0);
    QCOMPARE(tree.property("PointNo").toDouble(), 0.0);
    QCOMPARE(rig.newLine, QList<bool>{});
    tree.dataSave(false);

    // The next one goes where the panel shows.
    rig.store(makeUpload(Receivers, 1, false));
    QCOMPARE(file.pointNames(301), QList<double>{0});
    QCOMPARE(tree.property("PointNo").toDouble(), 10.0);
    QVERIFY(seam.messages.isEmpty());
}

QTEST_MAIN(TestSoundingLine)
#include "tst_soundingline.moc"
