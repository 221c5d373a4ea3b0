// Storing on the writer's own thread: towed repeats planned while earlier ones are still
// being written, a failure among them, a single sounding after them, closing with stores
// on their way, and when the controller hears that saving is over.
#include "Data_Calc.h"
#include "StoringRig.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace store;

namespace {

constexpr int Receivers = 3;

ORVEX_Data towedRepeat(int index)
{
    ORVEX_Data d = makeUpload(Receivers, 1, true);
    for (auto &list : d.RecvList)
        for (auto &r : list)
            r.StartTime = BaseTime + 10 * index;
    return d;
}

// Hands the repeats on as the controller does, without running the event loop: every one
// is planned while the ones before it are still being written.
void handOn(DataModel_Index &tree, int from, int count)
{
    for (int i = from; i < from + count; ++i) {
        tree.dataUpload(towedRepeat(i));
        tree.dataSave(true);
    }
}

void refuseSampleAt(const QString &path, qint64 startTime)
{
    FileView file(path);
    QSqlQuery q(file.db());
    QVERIFY2(q.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Data_Sample WHEN NEW.StartTime = %1 "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                        .arg(startTime)),
             qPrintable(q.lastError().text()));
}

// A project tree on a new file, with the stand-ins of the GPS panel, the note buttons and
// the message boxes.
struct Rig {
    Globals globals;
    RecordingSeam seam;
    QTemporaryDir dir;
    QString path;
    std::unique_ptr<DataModel_Index> tree = std::make_unique<DataModel_Index>();

    explicit Rig(const QString &file) : path(dir.filePath(file)) {}
    bool open(double line)
    {
        tree->setProperty("LineNo", line);
        return tree->setHORM(path);
    }
};

QList<double> count(int n)
{
    QList<double> out;
    for (int i = 0; i < n; ++i)
        out << i;
    return out;
}

}  // namespace

class TestStoreWriter : public QObject
{
    Q_OBJECT
private slots:
    void init() { RecvNum::set(Receivers); }
    void towedRepeatsInFlight_data();
    void towedRepeatsInFlight();
    void singleSoundingAfterTowedRepeatsInFlight();
    void closingWritesEveryStoreOnItsWay_data();
    void closingWritesEveryStoreOnItsWay();
    void saveIsOverWhenTheControllerMayGoOn();
    void exportsTakeInEveryStoreOnItsWay();
    void treeFollowsTheFileWhileAWarningIsUp();
};

void TestStoreWriter::towedRepeatsInFlight_data()
{
    QTest::addColumn<int>("refused");  // the repeat the file refuses, -1 none
    QTest::newRow("all written") << -1;
    QTest::newRow("the repeat that makes the lines refused") << 0;
    QTest::newRow("a repeat in the middle refused") << 57;
}

void TestStoreWriter::towedRepeatsInFlight()
{
    QFETCH(int, refused);
    Rig rig(QStringLiteral("towed.orvex"));
    QVERIFY(rig.open(7.0));
    DataModel_Index &tree = *rig.tree;
    const QString &path = rig.path;
    if (refused >= 0) {
        refuseSampleAt(path, BaseTime + 10 * refused);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*rolled back"));
    }
    // The tree never shows more than the file holds.
    QStringList ahead;
    connect(&tree, &DataModel_Index::storeDone, &tree, [&] {
        FileView file(path);
        for (const auto &line : tree.lines()) {
            const int inFile = file.pointNames(line->NAME).size();
            if (line->list_Data_Point.size() > inFile)
                ahead << QStringLiteral("line %1: %2 shown, %3 written")
                             .arg(line->NAME)
                             .arg(line->list_Data_Point.size())
                             .arg(inFile);
        }
    });

    constexpr int Repeats = 100;
    handOn(tree, 0, Repeats);
    QTest::qWait(50);  // some of them written and shown, the next ones planned on top
    handOn(tree, Repeats, Repeats);
    tree.finishStoring();
    QVERIFY2(ahead.isEmpty(), qPrintable(ahead.mid(0, 3).join('\n')));

    // Each channel's line made once, its repeats numbered 0, 1, 2, ... in the order they
    // came, a refused one leaving no gap; the tree as a reopening shows the file.
    const int stored = 2 * Repeats - (refused >= 0 ? 1 : 0);
    FileView file(path);
    QCOMPARE(file.lineNames(), (QList<double>{7, 10007, 20007}));
    QCOMPARE(file.column("SELECT DISTINCT TYPE FROM Data_Line"), QVariantList{1});
    for (int ch = 0; ch < Receivers; ++ch) {
        QCOMPARE(file.pointNames(7 + 10000 * ch), count(stored));
        QCOMPARE(file.samplesPerPoint(7 + 10000 * ch), QList<int>(QVector<int>(stored, 1).toList()));
    }
    QVariantList times = file.column("SELECT s.StartTime FROM Data_Sample s JOIN Data_Point p ON s.Data_PointID = "
                                     "p.ID JOIN Data_Line l ON p.Data_LineID = l.ID WHERE l.NAME = 7 ORDER BY p.ID");
    QVariantList expected;
    for (int i = 0; i < 2 * Repeats; ++i)
        if (i != refused)
            expected << BaseTime + 10 * i;
    QCOMPARE(times, expected);
    QCOMPARE(file.orphans(), 0);
    QCOMPARE(rig.seam.texts(), refused >= 0 ? QStringList{TowedStoreFailed} : QStringList());

    DataModel_Index reopened;
    QVERIFY(reopened.setHORM(path));
    QCOMPARE(memoryShape(tree), memoryShape(reopened));
    QCOMPARE(treeTexts(tree), treeTexts(reopened));
}

// A single sounding joins a point of its number that towed repeats still on their way
// have made, as it would have once they were written.
void TestStoreWriter::singleSoundingAfterTowedRepeatsInFlight()
{
    Rig rig(QStringLiteral("mixed.orvex"));
    QVERIFY(rig.open(5.0));
    DataModel_Index &tree = *rig.tree;
    const QString &path = rig.path;
    tree.setProperty("PointNo", 0.0);
    tree.dataUpload(makeUpload(Receivers, 2, false));
    tree.dataSave(true);
    tree.finishStoring();

    handOn(tree, 0, 2);  // points 1 and 2 of line 5, numbered by the line's points
    tree.setProperty("PointNo", 2.0);
    tree.dataUpload(makeUpload(Receivers, 2, false));
    tree.dataSave(true);
    tree.finishStoring();

    FileView file(path);
    QCOMPARE(file.pointNames(5), (QList<double>{0, 1, 2}));
    QCOMPARE(file.samplesPerPoint(5), (QList<int>{2, 1, 3}));
    DataModel_Index reopened;
    QVERIFY(reopened.setHORM(path));
    QCOMPARE(memoryShape(tree), memoryShape(reopened));
    QVERIFY(rig.seam.messages.isEmpty());
}

void TestStoreWriter::closingWritesEveryStoreOnItsWay_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("project closed") << "close";
    QTest::newRow("another project opened") << "open";
    QTest::newRow("program ends") << "destroy";
}

void TestStoreWriter::closingWritesEveryStoreOnItsWay()
{
    QFETCH(QString, how);
    Rig rig(QStringLiteral("towed.orvex"));
    QVERIFY(rig.open(7.0));
    std::unique_ptr<DataModel_Index> &tree = rig.tree;
    constexpr int Repeats = 150;
    handOn(*tree, 0, Repeats);
    if (how == "close") {
        tree->closeProject();
    } else if (how == "open") {
        QVERIFY(tree->setHORM(rig.dir.filePath(QStringLiteral("next.orvex"))));
        QVERIFY(tree->lines().isEmpty());
    } else {
        tree.reset();
    }
    FileView file(rig.path);
    QCOMPARE(file.integrity(), QStringLiteral("ok"));
    for (int ch = 0; ch < Receivers; ++ch)
        QCOMPARE(file.pointNames(7 + 10000 * ch), count(Repeats));
    QVERIFY(rig.seam.messages.isEmpty());
}

// The controller waits in its save state for a single sounding until it is written; a
// towed repeat never holds it up.
void TestStoreWriter::saveIsOverWhenTheControllerMayGoOn()
{
    Rig rig(QStringLiteral("project.orvex"));
    QVERIFY(rig.open(3.0));
    DataModel_Index &tree = *rig.tree;
    const QString &path = rig.path;
    int overs = 0;
    int samplesWhenOver = -1;
    connect(&tree, &DataModel_Index::onSaveOver, &tree, [&] {
        ++overs;
        samplesWhenOver = FileView(path).count("Data_Sample");
    });

    tree.setProperty("PointNo", 10.0);
    tree.dataUpload(makeUpload(Receivers, 4, false));
    tree.dataSave(true);
    QVERIFY(QTest::qWaitFor([&] { return overs == 1; }, 5000));
    QCOMPARE(samplesWhenOver, Receivers * 4);
    QCOMPARE(memoryShape(tree).size(), Receivers);

    tree.setProperty("LineNo", 4.0);
    tree.dataUpload(towedRepeat(0));
    tree.dataSave(true);
    QCOMPARE(overs, 2);
    tree.finishStoring();
    QCOMPARE(overs, 2);
    QCOMPARE(FileView(path).count("Data_Sample"), Receivers * 5);
}

// An export asked for right after the last repeats were handed on has them all, as one
// asked for once they are written.
void TestStoreWriter::exportsTakeInEveryStoreOnItsWay()
{
    Rig rig(QStringLiteral("towed.orvex"));
    QVERIFY(rig.open(7.0));
    DataModel_Index &tree = *rig.tree;
    Data_Calc calc;
    tree.setDataCalc(&calc);
    const auto exports = [&] {
        QString usf, samples;
        QTextStream toUsf(&usf);
        tree.onExportData_USF(toUsf);
        toUsf.flush();
        QTextStream toSamples(&samples);
        tree.onExportData(toSamples, 0, 1);
        toSamples.flush();
        return QStringList{usf, samples};
    };
    constexpr int Repeats = 150;
    handOn(tree, 0, Repeats);
    const QStringList right = exports();
    tree.finishStoring();
    const QStringList later = exports();
    tree.setDataCalc(nullptr);
    QVERIFY(right.at(0).contains(QStringLiteral("/POINTS:")));
    QCOMPARE(right.at(0).count(QStringLiteral("/POINTS:")), Receivers * Repeats);
    QCOMPARE(right, later);
    QVERIFY(rig.seam.messages.isEmpty());
}

// A refused repeat's warning stays up while the crew reads it: the repeats written after
// it come into the tree meanwhile, as they come into the file.
void TestStoreWriter::treeFollowsTheFileWhileAWarningIsUp()
{
    Rig rig(QStringLiteral("towed.orvex"));
    QVERIFY(rig.open(7.0));
    DataModel_Index &tree = *rig.tree;
    refuseSampleAt(rig.path, BaseTime + 10 * 5);
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*rolled back"));
    ReenteringSeam seam;
    constexpr int Repeats = 400;
    int shownWhileUp = -1;
    seam.whileShown = [&] {
        // The box's own event loop, until every repeat is written and a little after.
        const bool written = QTest::qWaitFor([&] { return tree.pendingStores() == 0; }, 10000);
        QTest::qWait(3 * DataModel_Index::StoresShownMs);
        shownWhileUp = written ? tree.lines().first()->list_Data_Point.size() : 0;
    };
    handOn(tree, 0, Repeats);
    QVERIFY(QTest::qWaitFor([&] { return shownWhileUp >= 0; }, 10000));
    QCOMPARE(shownWhileUp, Repeats - 1);
    tree.finishStoring();
    QCOMPARE(seam.texts(), QStringList{TowedStoreFailed});
    QCOMPARE(FileView(rig.path).pointNames(7), count(Repeats - 1));
}

QTEST_MAIN(TestStoreWriter)
#include "tst_storewriter.moc"
