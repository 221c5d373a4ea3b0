/*
 * Drives DataModel_Index::setHORM, which opens or creates a project file and fills the tree,
 * through new, older, damaged and contested files. RecordingSeam is installed as the MessageSeam
 * for the whole run, so every modal message lands in m_seam.shown, which init clears. cleanup
 * requires that no QSqlDatabase connection is left, so each test closes its project and drops its
 * handles. Files are prepared with ProjectDb and the fixture helpers and are often damaged on
 * disk. The tests then check the signals the tree emits, its items and properties, the warnings
 * logged and whether the file's bytes stayed the same.
 */
#include "DataModel_Index.h"
#include "DamagedFile.h"
#include "Data_Calc.h"
#include "MessageSeam.h"
#include "NewProjectFile.h"
#include "ProjectFixture.h"
#include "ProjectTransaction.h"
#include "SlowDisk.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <thread>

using namespace fixture;

namespace {

// Records every modal message instead of showing it.
class RecordingSeam : public MessageSeam
{
public:
    // One entry per message, "kind|title|text", so a test can compare the whole list at once.
    QStringList shown;
    void showMessage(Icon icon, QWidget *, const QString &title, const QString &text) override
    {
        const char *kind = icon == Icon::Critical ? "critical" : icon == Icon::Warning ? "warning" : "information";
        shown << QStringLiteral("%1|%2|%3").arg(QLatin1String(kind), title, text);
    }
};

// Lines given as "name/type:point,point,...;..." ("5/0:10,30" is single line 5 with the
// points 10 and 30, stored in that order); every point gets one sample. Lines and then
// points are stored in the order written, so the last point written is the most recent.
bool writeLines(ProjectDb &db, const QString &spec, double sendFs = 25.0, int period = 500)
{
    // Lines are split on ';' and the point list after ':' on ','. A line with nothing after ':'
    // ("4/0:") gets no points, and a missing type reads as 0.
    for (const QString &lineSpec : spec.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList head = lineSpec.section(QLatin1Char(':'), 0, 0).split(QLatin1Char('/'));
        const auto line = addLine(db, head.value(0).toDouble(), head.value(1).toInt());
        if (!line)
            return false;
        for (const QString &name : lineSpec.section(QLatin1Char(':'), 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const auto point = addPoint(db, line->ID, name.toDouble());
            SampleSpec sample;
            sample.sendFs = sendFs;
            sample.period = period;
            // Stops at the first line, point or sample that cannot be stored and returns false.
            if (!point || !addSample(db, point->ID, sample))
                return false;
        }
    }
    return true;
}

// As an older version wrote it: FLOAT columns, no SSID, no indexes, no work-set table;
// one project, line 3 with point 40 and its sample, and `moreLines` lines without points.
bool writeOlderFile(const QString &path, int moreLines = 0)
{
    // The tables are created directly, without createTables, so the file holds only what the older
    // version wrote.
    ProjectDb db;
    if (!db.open(path))
        return false;
    QSqlQuery q(db.database());
    for (const char *sql : {
             "CREATE TABLE Data_Project (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, WorkConfig INTEGER, "
             "LineNoStart FLOAT, LineNoSetp FLOAT, PointNoStart FLOAT, PointNoStep FLOAT, SendCoil_Len FLOAT, "
             "SendCoil_Width FLOAT, SendCoil_Turns FLOAT, RecvCoil_Size FLOAT, RecvCoil_Gain FLOAT, OffTime "
             "FLOAT, PointLen_D FLOAT, PointLen_R FLOAT, CreateTime FLOAT, NOTE TEXT)",
             "CREATE TABLE Data_Line (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, NAME FLOAT, TYPE INTEGER, "
             "USE INTEGER, NOTE TEXT)",
             "CREATE TABLE Data_Point (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, NAME FLOAT, USE INTEGER, "
             "NOTE TEXT, TYPE INTEGER, Data_LineID INTEGER)",
             "CREATE TABLE Data_Sample (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, StartTime INTEGER, "
             "DeviceType INTEGER, TYPE INTEGER, PERIOD INTEGER, DATA_RECV BLOB, DATA_RECV_POS BLOB, "
             "DATA_RECV_LEN BLOB, DATA_SEND BLOB, DATA_SOFF BLOB, SendFs FLOAT, SampleSendFs FLOAT, "
             "SampleOffFs FLOAT, RecvFs FLOAT, USE INTEGER, NOTE TEXT, Data_PointID INTEGER)",
             "INSERT INTO Data_Project (WorkConfig, PointNoStep, SendCoil_Turns, CreateTime, NOTE) "
             "VALUES (2, 5.0, 16.0, 1600000000, 'old project')",
             "INSERT INTO Data_Line (NAME, TYPE, USE) VALUES (3, 0, 1)",
             "INSERT INTO Data_Point (NAME, USE, TYPE, Data_LineID) VALUES (40, 1, 0, 1)",
             "INSERT INTO Data_Sample (StartTime, PERIOD, SendFs, USE, Data_PointID) "
             "VALUES (1600000000000, 250, 12.5, 1, 1)"}) {
        if (!q.exec(QLatin1String(sql))) {
            qWarning() << "writeOlderFile" << sql << q.lastError().text();
            return false;
        }
    }
    // The extra lines are written in one transaction. With 2000 of them the table spans many
    // pages, so a page inside it can be damaged.
    ProjectTransaction tx(db.database());
    for (int i = 0; i < moreLines; ++i) {
        // Prepared again for each row; the values bound are 100, 101 and so on.
        if (!q.prepare(QStringLiteral("INSERT INTO Data_Line (NAME, TYPE, USE, NOTE) VALUES (?, 0, 1, 'older')")))
            return false;
        q.addBindValue(100 + i);
        if (!q.exec())
            return false;
    }
    return tx.commit();
}

// n single lines of one point with one sample each, written in one transaction.
bool writeManyLines(ProjectDb &db, int n)
{
    // One transaction for all n lines; any failed add returns false before commit.
    ProjectTransaction tx(db.database());
    if (!tx.began())
        return false;
    for (int i = 1; i <= n; ++i) {
        // Line i gets one point named 10 with one default sample.
        const auto line = addLine(db, i);
        const auto point = line ? addPoint(db, line->ID, 10) : nullptr;
        if (!point || !addSample(db, point->ID, SampleSpec()))
            return false;
    }
    return tx.commit();
}

// Turns each onLoad_Param emission into "first/second/third" text, for example "12.5/250/0", so a
// run of emissions compares as one list.
QVariantList loadParams(const QSignalSpy &spy)
{
    QVariantList out;
    for (const QList<QVariant> &args : spy)
        out << QVariant(QStringLiteral("%1/%2/%3").arg(args[0].toDouble()).arg(args[1].toInt()).arg(args[2].toInt()));
    return out;
}

}  // namespace

class tst_ProjectOpen : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Uninstalls the recording seam before it is destroyed with the test object.
    void cleanupTestCase() { MessageSeam::install(nullptr); }
    void init();
    void cleanup();

    void constructionDefaultsAndTextProperties();
    void newFile();
    void olderFileGainsWhatItLacks();
    void unreadableFilesAreRefused_data();
    void unreadableFilesAreRefused();
    void damagedLineTableFailsTheOpening();
    void damagedDataPageRefused_data();
    void damagedDataPageRefused();
    void olderDamagedFileLeftAsItWas();
    void unopenablePathFails();
    void newProjectSyncsOnce();
    void nameMadeMeanwhileIsOpenedNotReplaced();
    void leftoversOfACreationAreRemoved();
    void newProjectOnAFullDisk();
    void refusedProjectRowsLeaveNoProject_data();
    void refusedProjectRowsLeaveNoProject();
    void randomlyDamagedFilesNeverCrash();
    void treeLabelsAndTooltips();
    void mostRecentPoint_data();
    void mostRecentPoint();
    void secondFileClosesTheFirst();

private:
    // Each call gives a new file name in the shared folder, so one test can use several files.
    QString newPath() { return m_dir.filePath(QStringLiteral("p%1.ORVEX").arg(++m_serial)); }

    QTemporaryDir m_dir;
    int m_serial = 0;
    RecordingSeam m_seam;
    std::unique_ptr<Data_Calc> m_calc;
};

void tst_ProjectOpen::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // Registered so that QSignalSpy can store the st_ProjectConfig carried by loadProjectConfig.
    qRegisterMetaType<st_ProjectConfig>();
    MessageSeam::install(&m_seam);
    m_calc.reset(new Data_Calc);
}

void tst_ProjectOpen::init() { m_seam.shown.clear(); }

// Every test must leave no connection open; a project left open or a QSqlDatabase copy still held
// fails here.
void tst_ProjectOpen::cleanup() { QVERIFY(QSqlDatabase::connectionNames().isEmpty()); }

void tst_ProjectOpen::constructionDefaultsAndTextProperties()
{
    DataModel_Index tree;
    QVERIFY(tree.isHeaderHidden());
    QCOMPARE(tree.contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(tree.property("SendI").toString(), QStringLiteral("0"));
    QCOMPARE(tree.property("ParamFs").toString(), QStringLiteral("0"));
    QCOMPARE(tree.property("LineNo").toDouble(), 10.0);
    QCOMPARE(tree.property("PointNo").toDouble(), 0.0);
    QVERIFY(QMetaType::type("QVector<QVector<double> >") != QMetaType::UnknownType);

    QSignalSpy sendI(&tree, &DataModel_Index::onSendIChanged);
    // SetSendI announces its value as text: 2.05 as "2" and 2.5 as "2.5".
    for (double v : {2.05, 2.5, 2.5})
        tree.SetSendI(v);
    QCOMPARE(sendI.size(), 3);  // equal values are announced too
    QCOMPARE(sendI[0][0].toString(), QStringLiteral("2"));
    QCOMPARE(sendI[1][0].toString(), QStringLiteral("2.5"));
    const QVector<QPair<double, QString>> frequencies{{25.0, "25"}, {12.5, "12.5"}, {1.25, "1.25"}, {0.625, "0.625"}};
    // GetParamFs must return exactly the text paired with each frequency.
    for (const auto &f : frequencies) {
        tree.SetParamFs(f.first);
        QCOMPARE(tree.GetParamFs(), f.second);
    }
    QSignalSpy lineNo(&tree, &DataModel_Index::onLineNoChanged);
    // Setting LineNo to the value it already has emits nothing; a new value emits once.
    tree.setProperty("LineNo", 10.0);
    QCOMPARE(lineNo.size(), 0);  // member properties announce changes only
    tree.setProperty("LineNo", 11.0);
    QCOMPARE(lineNo.size(), 1);
}

void tst_ProjectOpen::newFile()
{
    const QString path = newPath();
    DataModel_Index tree;
    // Where the project open before left off; a new file numbers from 0 all the same.
    tree.setProperty("PointNo", 34550.0);
    QSignalSpy config(&tree, &DataModel_Index::loadProjectConfig);
    QSignalSpy isNew(&tree, &DataModel_Index::isNewLineChanged);
    QSignalSpy params(&tree, &DataModel_Index::onLoad_Param);
    // setHORM on a name that does not exist creates the file and opens it, with no lines in the
    // tree.
    QVERIFY(tree.setHORM(path));
    QVERIFY(tree.isProjectOpen());
    QCOMPARE(tree.topLevelItemCount(), 0);

    QSqlDatabase db = tree.projectDb().database();
    const QStringList master = masterRows(db);
    QStringList names;
    for (const QString &row : master)
        names << row.section(QLatin1Char('|'), 0, 1);
    // Only type and name are compared here; the full rows are kept in master for the reopening
    // below.
    QCOMPARE(names, (QStringList{"table|Data_Project", "table|Data_Line", "table|Data_Point", "table|Data_Sample",
                                 "table|Data_WorkSet", "index|IDX_Data_Point_Data_LineID_",
                                 "index|IDX_Data_Sample_Data_PointID_", "index|IDX_Data_Line_ID_",
                                 "index|IDX_Data_Point_ID_", "index|IDX_Data_Sample_ID_"}));
    // A new file gets one project row with ID 1 and one work-set row.
    QCOMPARE(rowCount(db, QStringLiteral("Data_Project")), 1);
    QCOMPARE(rowCount(db, QStringLiteral("Data_WorkSet")), 1);
    QCOMPARE(tree.project()->ID, 1);

    // loadProjectConfig fires once with the project defaults, and PointNoStep becomes the tree's
    // property.
    QCOMPARE(config.size(), 1);
    const auto sent = config[0][0].value<st_ProjectConfig>();
    QCOMPARE(sent.PointNoStep, 10.0);
    QCOMPARE(sent.SendCoil_Len, 0.8862);
    QCOMPARE(sent.SendCoil_Turns, 32.0);
    QCOMPARE(sent.RecvCoil_Size, 15.024);
    QCOMPARE(sent.RecvCoil_Gain, 11.0);
    QCOMPARE(tree.property("PointNoStep").toDouble(), 10.0);
    // A new file announces isNewLineChanged(true) once and emits no onLoad_Param. LineNo stays 10
    // and PointNo is reset from 34550 to 0.
    QCOMPARE(isNew.size(), 1);
    QCOMPARE(isNew[0][0].toBool(), true);
    QCOMPARE(params.size(), 0);
    QCOMPARE(tree.property("LineNo").toDouble(), 10.0);
    QCOMPARE(tree.property("PointNo").toDouble(), 0.0);
    QVERIFY(m_seam.shown.isEmpty());
    db = QSqlDatabase();  // the connection is the tree's to close

    // Opening it again changes nothing in the file, and finds the same project.
    tree.closeProject();
    // Bytes after the first close; the second opening must change none of them.
    const QByteArray before = fileBytes(path);
    QVERIFY(tree.setHORM(path));
    QCOMPARE(masterRows(tree.projectDb().database()), master);
    QCOMPARE(rowCount(tree.projectDb().database(), QStringLiteral("Data_WorkSet")), 1);
    QCOMPARE(config.size(), 2);
    // The second loadProjectConfig carries the same CreateTime, so the stored project was read
    // rather than a new one made.
    QCOMPARE(config[1][0].value<st_ProjectConfig>().CreateTime, sent.CreateTime);
    tree.closeProject();
    QCOMPARE(fileBytes(path), before);
}

void tst_ProjectOpen::olderFileGainsWhatItLacks()
{
    const QString path = newPath();
    QVERIFY(writeOlderFile(path));

    DataModel_Index tree;
    QSignalSpy config(&tree, &DataModel_Index::loadProjectConfig);
    QSignalSpy params(&tree, &DataModel_Index::onLoad_Param);
    QVERIFY(tree.setHORM(path));
    const QStringList master = masterRows(tree.projectDb().database());
    // The opening adds SSID at the end of Data_Project, the five indexes and the work-set table.
    QVERIFY2(master.filter(QStringLiteral("Data_Project")).first().endsWith(QStringLiteral(", SSID TEXT)")),
             qPrintable(master.first()));
    QCOMPARE(master.filter(QStringLiteral("index|")).size(), 5);
    QCOMPARE(master.filter(QStringLiteral("table|Data_WorkSet")).size(), 1);
    QVERIFY(master.first().contains(QStringLiteral("PointNoStep FLOAT")));  // kept as it was
    QCOMPARE(rowCount(tree.projectDb().database(), QStringLiteral("Data_Project")), 1);
    // Only a new project writes a work-set row.
    QCOMPARE(rowCount(tree.projectDb().database(), QStringLiteral("Data_WorkSet")), 0);

    QCOMPARE(config.size(), 1);
    const auto settings = config[0][0].value<st_ProjectConfig>();
    // The settings come from the stored project row, not from the defaults.
    QCOMPARE(settings.WorkConfig, 2);
    QCOMPARE(settings.PointNoStep, 5.0);
    QCOMPARE(settings.SendCoil_Turns, 16.0);
    QCOMPARE(settings.CreateTime, 1600000000.0);
    QCOMPARE(tree.project()->NOTE, QStringLiteral("old project"));
    QCOMPARE(tree.topLevelItemCount(), 1);
    // The line label is its name followed by its point count.
    QCOMPARE(tree.topLevelItem(0)->text(0), QStringLiteral("3 (1点)"));
    // onLoad_Param fires twice with the stored sample's frequency and period.
    QCOMPARE(loadParams(params), (QVariantList{"12.5/250/0", "12.5/250/0"}));
    QCOMPARE(tree.property("LineNo").toDouble(), 3.0);
    QCOMPARE(tree.property("PointNo").toDouble(), 45.0);
    tree.closeProject();

    // Once upgraded, a further opening leaves the file as it is.
    const QByteArray upgraded = fileBytes(path);
    QVERIFY(tree.setHORM(path));
    tree.closeProject();
    QCOMPARE(fileBytes(path), upgraded);
}

void tst_ProjectOpen::unreadableFilesAreRefused_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("warnings");

    // A healthy project file whose schema page is then overwritten.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("good.ORVEX"));
    {
        ProjectDb db;
        QVERIFY(createFile(db, path) && writeLines(db, QStringLiteral("5/0:10")));
    }
    QByteArray damaged = fileBytes(path);
    // Twelve 0xff bytes at offset 100, over the schema page header.
    damaged.replace(100, 12, QByteArray(12, '\xff'));
    QTest::newRow("malformed") << damaged << 5;
    // Every row expects five createTables warnings.
    QTest::newRow("not a database") << QByteArray(4096, 'x') << 5;
    QTest::newRow("text file") << QByteArray("Line,Point,Value\r\n5,10,1e-6\r\n") << 5;
}

void tst_ProjectOpen::unreadableFilesAreRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(int, warnings);
    const QString path = newPath();
    {
        // The bytes are written under a new name, so setHORM finds an existing file and must not
        // create one.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(content) == content.size());
    }
    DataModel_Index tree;
    QSignalSpy config(&tree, &DataModel_Index::loadProjectConfig);
    // One ignoreMessage per expected warning; a missing warning fails the test.
    for (int i = 0; i < warnings; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ProjectDb createTables"));
    QVERIFY(!tree.setHORM(path));
    // Exactly one modal warning and no signal: the file is refused before any project data reaches
    // the tree.
    QCOMPARE(m_seam.shown, QStringList{"warning|警告|工程文件损坏"});
    QVERIFY(!tree.isProjectOpen());
    QCOMPARE(tree.topLevelItemCount(), 0);
    QCOMPARE(config.size(), 0);
    // A refused file keeps its bytes.
    QCOMPARE(fileBytes(path), content);
}

void tst_ProjectOpen::damagedLineTableFailsTheOpening()
{
    // The schema reads, the line table does not: the tree must not open empty.
    const QString path = newPath();
    int rootPage = 0;
    {
        ProjectDb db;
        QVERIFY(createFile(db, path) && writeLines(db, QStringLiteral("5/0:10,20;6/0:10")));
        QSqlQuery q(db.database());
        // rootpage is the page number of the root of Data_Line's b-tree.
        QVERIFY(q.exec(QStringLiteral("SELECT rootpage FROM sqlite_master WHERE name = 'Data_Line'")) && q.next());
        rootPage = q.value(0).toInt();
    }
    QByteArray bytes = fileBytes(path);
    // The offsets assume 4096-byte pages counted from 1, so root page 3 would start at byte 8192.
    QVERIFY(rootPage > 1 && bytes.size() >= rootPage * 4096);
    // Eight 0xff bytes over the start of that page.
    bytes.replace((rootPage - 1) * 4096, 8, QByteArray(8, '\xff'));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }

    DataModel_Index tree;
    QSignalSpy isNew(&tree, &DataModel_Index::isNewLineChanged);
    // The only expected warning comes from reading Data_Line, and isNewLineChanged must never
    // fire: nothing reached the tree.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^ProjectDb fetchRows \"Data_Line\".*malformed"));
    QVERIFY(!tree.setHORM(path));
    QCOMPARE(m_seam.shown, QStringList{"warning|警告|工程文件损坏"});
    QVERIFY(!tree.isProjectOpen());
    QCOMPARE(tree.topLevelItemCount(), 0);
    QCOMPARE(isNew.size(), 0);
}

void tst_ProjectOpen::unopenablePathFails()
{
    // No message of the tree's own: the main window reports a failed opening.
    DataModel_Index tree;
    // Making the file fails in NewProjectFile, with the system's error text in the warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^NewProjectFile make .*/no/such/folder.*No such file"));
    QVERIFY(!tree.setHORM(QStringLiteral("/no/such/folder/p.ORVEX")));
    QVERIFY(!tree.isProjectOpen());
    QVERIFY(m_seam.shown.isEmpty());
}

void tst_ProjectOpen::newProjectSyncsOnce()
{
    // A second each on a slow card: the creation syncs its file once, not a journal first.
    store::SlowDisk disk;
    // works probes whether SQLite goes through SlowDisk. If it does not, counting syncs means
    // nothing and the test is skipped.
    if (!disk.works(newPath()))
        QSKIP("the SQLite driver does not use the linked library");
    disk.setSyncDelayMs(200);
    DataModel_Index tree;
    // Syncs are counted across the whole creation. The elapsed time is only logged; the count must
    // be exactly one.
    const int before = store::SlowDisk::syncs();
    QElapsedTimer made;
    made.start();
    QVERIFY(tree.setHORM(newPath()));
    qInfo() << "made in" << made.elapsed() << "ms on syncs of 200 ms";
    QCOMPARE(store::SlowDisk::syncs() - before, 1);
    tree.closeProject();
}

void tst_ProjectOpen::nameMadeMeanwhileIsOpenedNotReplaced()
{
    // Another copy of the program puts its project under the name while this one writes the
    // new file: that project is opened as it is, not a byte of it replaced.
    const QString theirs = newPath();
    {
        ProjectDb db;
        QVERIFY(createFile(db, theirs) && writeLines(db, QStringLiteral("5/0:10")));
    }
    {
        DataModel_Index opened;  // brought up to date, so that a further opening changes nothing
        QVERIFY(opened.setHORM(theirs));
    }
    const QString path = newPath();
    // Prefix of the hidden files that the creation writes beside the final name.
    const QString prefix = NewProjectFile::hiddenPrefix(path);
    store::SlowDisk disk;
    if (!disk.works(newPath()))
        QSKIP("the SQLite driver does not use the linked library");
    // 500 ms per sync keeps the hidden file around long enough for the other thread to see it.
    disk.setSyncDelayMs(500);
    // The other copy of the program: it polls the folder every millisecond, for at most 10
    // seconds, until a hidden file with the prefix appears, then copies theirs to the final name.
    std::thread another([&] {
        QElapsedTimer waited;
        waited.start();
        auto writing = [&] {
            const QStringList hidden = QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden);
            return std::any_of(hidden.begin(), hidden.end(), [&](const QString &n) { return n.startsWith(prefix); });
        };
        while (!writing() && waited.elapsed() < 10000)
            QThread::msleep(1);
        QFile::copy(theirs, path);
    });
    DataModel_Index tree;
    const bool opened = tree.setHORM(path);
    another.join();
    // The opening still succeeds, without a message, and shows the copied project's single line.
    QVERIFY(opened);
    QVERIFY(m_seam.shown.isEmpty());
    QCOMPARE(tree.topLevelItemCount(), 1);
    tree.closeProject();
    // After closing, the file under the name is byte for byte theirs, and no hidden file of the
    // creation is left.
    QCOMPARE(fileBytes(path), fileBytes(theirs));
    for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden))
        QVERIFY2(!name.startsWith(prefix), qPrintable(name));

    // The move itself never replaces.
    const QString mine = m_dir.filePath(QStringLiteral("mine"));
    QFile f(mine);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("mine") == 4);
    f.close();
    // moveWithoutReplacing returns EEXIST when the target exists and leaves both files as they
    // were.
    QCOMPARE(NewProjectFile::moveWithoutReplacing(mine, theirs), EEXIST);
    QCOMPARE(fileBytes(mine), QByteArray("mine"));
    QCOMPARE(fileBytes(theirs), fileBytes(path));
}

void tst_ProjectOpen::leftoversOfACreationAreRemoved()
{
    // A crash while a project is made leaves its hidden file beside the name; making the name
    // again removes it, unless another copy holds it (it is making the same name now).
    const QString flock = QStandardPaths::findExecutable(QStringLiteral("flock"));
    if (flock.isEmpty())
        QSKIP("no flock program to hold a file with");
    const QString path = newPath();
    const QString hidden = m_dir.filePath(NewProjectFile::hiddenPrefix(path));
    // Two leftovers for this name and one for another name; only held will be locked.
    const QString crashed = hidden + QStringLiteral("1f2e3d");
    const QString held = hidden + QStringLiteral("4c5b6a");
    const QString otherName = m_dir.filePath(QStringLiteral(".other.ORVEX.new-1f2e3d"));
    for (const QString &file : {crashed, otherName}) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(4096, 'x')) == 4096);
    }
    QProcess holder;
    // flock opens held, locks it and keeps the lock while sleep runs for 60 seconds.
    holder.start(flock, {held, QStringLiteral("sleep"), QStringLiteral("60")});
    QVERIFY(holder.waitForStarted());
    // Waits up to 5 seconds until held exists and a probe finds it locked elsewhere, so setHORM
    // never runs before the lock is taken.
    QVERIFY(QTest::qWaitFor(
        [&] {
            FileLock probe;
            return QFile::exists(held) && probe.lock(held, false) == FileLock::HeldElsewhere;
        },
        5000));

    DataModel_Index tree;
    QVERIFY(tree.setHORM(path));
    tree.closeProject();
    holder.kill();
    holder.waitForFinished();
    // The crashed leftover is gone, while the locked one and the other name's leftover remain.
    QVERIFY(!QFile::exists(crashed));
    QVERIFY(QFile::exists(held));
    QVERIFY(QFile::exists(otherName));
}

void tst_ProjectOpen::refusedProjectRowsLeaveNoProject_data()
{
    QTest::addColumn<QString>("table");
    // A table of the file that refuses the new row (a column the program does not fill).
    QTest::newRow("project row refused")
        << "CREATE TABLE Data_Project (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, WorkConfig INTEGER, "
           "Extra INTEGER NOT NULL)";
    QTest::newRow("work-set row refused after the project row")
        << "CREATE TABLE Data_WorkSet (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, WorkConfig INTEGER, "
           "Extra INTEGER NOT NULL)";
}

namespace {
// Messages collected by openCollectingWarnings, cleared at each call.
QStringList g_warnings;
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    // Debug and info messages are dropped; warnings, critical and fatal ones are kept.
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << text;
}

// Opens with the warnings collected in g_warnings instead of printed.
bool openCollectingWarnings(DataModel_Index &tree, const QString &path)
{
    g_warnings.clear();
    // The handler is installed only around setHORM and the previous one is restored, so the test's
    // other output is unaffected.
    const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    const bool opened = tree.setHORM(path);
    qInstallMessageHandler(previous);
    return opened;
}
}  // namespace

void tst_ProjectOpen::refusedProjectRowsLeaveNoProject()
{
    QFETCH(QString, table);
    const QString path = newPath();
    {
        // The file holds only this one table, made so that the program's own insert into it fails.
        ProjectDb db;
        QVERIFY(db.open(path));
        QSqlQuery q(db.database());
        QVERIFY2(q.exec(table), qPrintable(q.lastError().text()));
    }
    // Hash before the opening; it must still match after the failed opening.
    const QByteArray sha = damage::sha256(path);
    DataModel_Index tree;
    QVERIFY(!openCollectingWarnings(tree, path));
    QVERIFY(!tree.isProjectOpen());
    QVERIFY(m_seam.shown.isEmpty());  // the main window reports a failed opening
    // The one refused insert is the one failure worth a line.
    QCOMPARE(g_warnings.size(), 1);
    QVERIFY2(g_warnings.first().startsWith(QLatin1String("ProjectDb insert")), qPrintable(g_warnings.first()));

    // The whole opening is undone: neither rows nor the tables it created stay behind.
    QCOMPARE(damage::sha256(path), sha);
    ProjectDb db;
    QVERIFY(db.open(path));
    // One master row: the table made above, and nothing that the opening created.
    QCOMPARE(masterRows(db.database()).size(), 1);
}

void tst_ProjectOpen::newProjectOnAFullDisk()
{
    // Nothing is left of a creation the disk has no room for, under the name or beside it;
    // once there is room, the name is made.
    store::SlowDisk disk;
    if (!disk.works(newPath()))
        QSKIP("the SQLite driver does not use the linked library");
    const QString path = newPath();
    const QString prefix = NewProjectFile::hiddenPrefix(path);
    DataModel_Index tree;
    disk.setFull(true);
    // Two attempts in a row, each refused with a warning containing "full", with no file under the
    // name and no hidden file beside it. A failed attempt leaves nothing in the way of the next.
    for (int attempt = 0; attempt < 2; ++attempt) {
        QVERIFY(!openCollectingWarnings(tree, path));
        QVERIFY2(!g_warnings.filter(QStringLiteral("full")).isEmpty(), qPrintable(g_warnings.join('\n')));
        QVERIFY(!tree.isProjectOpen());
        QVERIFY(!QFile::exists(path));
        for (const QString &name : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden))
            QVERIFY2(!name.startsWith(prefix), qPrintable(name));
    }
    disk.setFull(false);
    // With room again, the same name is created and opened without a message.
    QVERIFY(tree.setHORM(path));
    QVERIFY(m_seam.shown.isEmpty());
    tree.closeProject();
}

void tst_ProjectOpen::randomlyDamagedFilesNeverCrash()
{
    const QString good = newPath();
    {
        ProjectDb db;
        QVERIFY(createFile(db, good) && writeLines(db, QStringLiteral("5/0:10,20;7/1:0,1;20005/0:10")));
    }
    const QByteArray original = fileBytes(good);
    // Fixed seed: every run damages the files the same way.
    QRandomGenerator rng(20261212);
    // The failures are logged by design; keep them out of the test log.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    int refused = 0;
    for (int round = 0; round < 40; ++round) {
        QByteArray bytes = original;
        // 24 random bytes at random offsets; a position may be hit twice.
        for (int k = 0; k < 24; ++k)
            bytes[int(rng.bounded(bytes.size()))] = char(rng.bounded(256));
        const QString path = newPath();
        QFile f(path);
        // A failed write ends the loop instead of testing a short file.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            break;
        f.close();
        m_seam.shown.clear();
        DataModel_Index tree;
        if (!tree.setHORM(path)) {
            ++refused;
            QVERIFY(!tree.isProjectOpen());
            // A refused file leaves the tree closed and shows at most one message.
            QVERIFY(m_seam.shown.size() <= 1);
        }
        // closeProject is called after refused openings as well.
        tree.closeProject();
    }
    qInstallMessageHandler(previous);
    // The number refused is only logged; the test passes as long as no opening crashes or fails
    // the checks.
    qDebug() << "refused" << refused << "of 40";
}

void tst_ProjectOpen::treeLabelsAndTooltips()
{
    const QString path = newPath();
    // Local time of the first sample, with 65 milliseconds so that the continuous line's labels
    // show them.
    const qint64 t0 = QDateTime(QDate(2026, 5, 4), QTime(9, 8, 7, 65)).toMSecsSinceEpoch();
    {
        ProjectDb db;
        QVERIFY(createFile(db, path));
        const auto single = addLine(db, 5, 0);
        const auto continuous = addLine(db, 7, 1);
        struct P { double name; int type; int samples; };
        for (const P &p : {P{7.04, 0, 2}, P{7.5, 0, 1}, P{3, 1, 1}, P{8, 5, 1}, P{-0.05, 0, 1}, P{9, 0, 0}}) {
            const auto point = addPoint(db, single->ID, p.name, p.type, QStringLiteral("116.5,39.25,2"));
            for (int k = 0; k < p.samples; ++k) {
                SampleSpec s;
                s.startTime = t0 + k * 1000;
                QVERIFY(addSample(db, point->ID, s));
            }
        }
        for (int k = 0; k < 2; ++k) {
            const auto point = addPoint(db, continuous->ID, k, 0, QStringLiteral("note %1").arg(k));
            SampleSpec s;
            s.startTime = t0 + 60000 * k;
            QVERIFY(addSample(db, point->ID, s));
        }
    }
    DataModel_Index tree;
    QVERIFY(tree.setHORM(path));
    QCOMPARE(tree.topLevelItemCount(), 2);
    const QTreeWidgetItem *line5 = tree.topLevelItem(0);
    QCOMPARE(line5->text(0), QStringLiteral("5 (6点)"));
    // Points by ascending NAME.
    QStringList labels, tooltips;
    for (int i = 0; i < line5->childCount(); ++i) {
        labels << line5->child(i)->text(0);
        tooltips << line5->child(i)->toolTip(0);
    }
    // Labels as the tree shows them: -0.05 as "0", 7.04 as "7", and the type-1 point with a "(自检)"
    // suffix.
    QCOMPARE(labels, (QStringList{"0", "3(自检)", "7", "7.5", "8", "9"}));
    const QString tip = QStringLiteral("2026.05.04 09:08:07 116.5,39.25,2");
    // A tooltip is the first sample's time, to the second, followed by the point's NOTE. The point
    // without samples has none.
    QCOMPARE(tooltips, (QStringList{tip, tip, tip, tip, tip, QString()}));
    // Point 7.04 has two sample items, numbered from 1.
    QCOMPARE(line5->child(2)->childCount(), 2);
    QCOMPARE(line5->child(2)->child(0)->text(0), QStringLiteral("1"));
    QCOMPARE(line5->child(2)->child(1)->text(0), QStringLiteral("2"));
    QCOMPARE(line5->child(5)->childCount(), 0);
    QCOMPARE(tree.lines()[0]->list_Data_Point[4]->TYPE, 0);  // stored 5, read as TEM

    const QTreeWidgetItem *line7 = tree.topLevelItem(1);
    QCOMPARE(line7->text(0), QStringLiteral("7 (2点)"));
    // Points of a continuous line are labelled with their sample's time to the millisecond and use
    // the point's NOTE as tooltip.
    QCOMPARE(line7->child(0)->text(0), QStringLiteral("2026.05.04 09:08:07.065"));
    QCOMPARE(line7->child(1)->text(0), QStringLiteral("2026.05.04 09:09:07.065"));
    QCOMPARE(line7->child(1)->toolTip(0), QStringLiteral("note 1"));
    QCOMPARE(line7->child(0)->childCount(), 0);  // continuous lines show no sample items
    tree.closeProject();
}

void tst_ProjectOpen::mostRecentPoint_data()
{
    QTest::addColumn<QString>("lines");
    QTest::addColumn<double>("lineNo");
    QTest::addColumn<double>("pointNo");
    QTest::addColumn<QVariantList>("params");
    QTest::addColumn<QVariantList>("isNew");

    // Step 10 throughout; onLoad_Param of the opening, then that of the typed line.
    QTest::newRow("lines without points") << "4/0:;6/0:" << 0.0 << 0.0 << QVariantList{"25/500/0"}
                                          << QVariantList{true};
    QTest::newRow("point 30 of line 5, highest 50") << "5/0:10,50,30" << 5.0 << 60.0
                                                    << QVariantList{"12.5/250/0", "12.5/250/0"}
                                                    << QVariantList{false};
    QTest::newRow("channel line 20005") << "5/0:10;20005/0:10" << 5.0 << 20.0
                                        << QVariantList{"12.5/250/0", "12.5/250/0"} << QVariantList{false};
    QTest::newRow("line 10000 stays") << "10000/0:10" << 10000.0 << 20.0
                                      << QVariantList{"12.5/250/0", "12.5/250/0"} << QVariantList{false};
    QTest::newRow("line 10000.5") << "0.5/0:3;10000.5/0:10" << 0.5 << 13.0
                                  << QVariantList{"12.5/250/0", "12.5/250/0"} << QVariantList{false};
    // A continuous line (type 1) shows as 1 in the third field of onLoad_Param, and its points 0
    // to 3 lead to PointNo 13.
    QTest::newRow("continuous line") << "8/1:0,1,2,3" << 8.0 << 13.0 << QVariantList{"12.5/250/1", "12.5/250/1"}
                                     << QVariantList{false};
    QTest::newRow("channel line of no sounding line") << "30005/0:7" << 5.0 << 0.0 << QVariantList{"12.5/250/0"}
                                                      << QVariantList{true};
    QTest::newRow("enormous line name ends") << "1000000000000005/0:7" << 5.0 << 0.0
                                             << QVariantList{"12.5/250/0"} << QVariantList{true};
}

void tst_ProjectOpen::mostRecentPoint()
{
    QFETCH(QString, lines);
    QFETCH(double, lineNo);
    QFETCH(double, pointNo);
    QFETCH(QVariantList, params);
    QFETCH(QVariantList, isNew);
    const QString path = newPath();
    {
        ProjectDb db;
        // Samples are written at 12.5 and 250, so emissions from them differ from the 25/500 of a
        // file without points.
        QVERIFY(createFile(db, path) && writeLines(db, lines, 12.5, 250));
    }
    DataModel_Index tree;
    QSignalSpy paramSpy(&tree, &DataModel_Index::onLoad_Param);
    QSignalSpy isNewSpy(&tree, &DataModel_Index::isNewLineChanged);
    QSignalSpy pointNoSpy(&tree, &DataModel_Index::onPointNoChanged);
    QVERIFY(tree.setHORM(path));
    QCOMPARE(tree.property("LineNo").toDouble(), lineNo);
    QCOMPARE(tree.property("PointNo").toDouble(), pointNo);
    QCOMPARE(loadParams(paramSpy), params);
    // Only the flag of each isNewLineChanged emission is compared.
    QVariantList newFlags;
    for (const QList<QVariant> &args : isNewSpy)
        newFlags << args[0];
    QCOMPARE(newFlags, isNew);
    tree.closeProject();
}

void tst_ProjectOpen::secondFileClosesTheFirst()
{
    const QString first = newPath();
    {
        ProjectDb db;
        QVERIFY(createFile(db, first) && writeLines(db, QStringLiteral("5/0:10")));
    }
    DataModel_Index tree;
    QVERIFY(tree.setHORM(first));
    QCOMPARE(tree.topLevelItemCount(), 1);
    // A second setHORM on a new name closes the first project: no items, no lines and a single
    // connection left.
    QVERIFY(tree.setHORM(newPath()));
    QCOMPARE(tree.topLevelItemCount(), 0);
    QVERIFY(tree.lines().isEmpty());
    QCOMPARE(QSqlDatabase::connectionNames().size(), 1);
    tree.closeProject();
    QVERIFY(!tree.isProjectOpen());
}

QTEST_MAIN(tst_ProjectOpen)
#include "tst_projectopen.moc"

void tst_ProjectOpen::damagedDataPageRefused_data()
{
    QTest::addColumn<QString>("table");
    // Each row damages a page inside a different b-tree; the last row damages an index.
    QTest::newRow("lines") << "Data_Line";
    QTest::newRow("points") << "Data_Point";
    QTest::newRow("samples") << "Data_Sample";
    // The samples of each point are listed from this index.
    QTest::newRow("samples by point") << "IDX_Data_Sample_Data_PointID_";
}

void tst_ProjectOpen::damagedDataPageRefused()
{
    // The schema and the first rows of every table read: only the rows behind the damaged
    // page are missing. Opening what could be read would hide them, and new soundings
    // would store second copies of lines the file already has.
    QFETCH(QString, table);
    const QString path = newPath();
    {
        ProjectDb db;
        // 2000 lines, each with one point and one sample, so every table and index spans many
        // pages.
        QVERIFY(createFile(db, path) && writeManyLines(db, 2000));
    }
    // zeroLeafInside damages a page within the named b-tree. The hash taken after it must still
    // match once the opening is refused.
    QVERIFY(damage::zeroLeafInside(path, table));
    const QByteArray sha = damage::sha256(path);

    DataModel_Index tree;
    QSignalSpy config(&tree, &DataModel_Index::loadProjectConfig);
    QSignalSpy isNew(&tree, &DataModel_Index::isNewLineChanged);
    QSignalSpy params(&tree, &DataModel_Index::onLoad_Param);
    QVERIFY(!openCollectingWarnings(tree, path));
    QCOMPARE(m_seam.shown, QStringList{"warning|警告|工程文件损坏"});
    QVERIFY(!tree.isProjectOpen());
    QCOMPARE(tree.topLevelItemCount(), 0);
    QVERIFY(tree.lines().isEmpty());
    // Nothing may reach the tree: no config, no new-line flag and no parameters.
    QCOMPARE(config.size() + isNew.size() + params.size(), 0);
    // SQLite's malformed error appears in the collected warnings, none come from
    // ProjectTransaction, and no journal is left beside the file.
    QVERIFY2(!g_warnings.filter(QStringLiteral("malformed")).isEmpty(), qPrintable(g_warnings.join('\n')));
    QVERIFY2(g_warnings.filter(QStringLiteral("ProjectTransaction")).isEmpty(), qPrintable(g_warnings.join('\n')));
    QCOMPARE(damage::sha256(path), sha);
    QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
}

void tst_ProjectOpen::olderDamagedFileLeftAsItWas()
{
    // The upgrade of an older file is kept only once the whole project has been read: a
    // damaged one is refused without a byte of it changed (no SSID column, no index, no
    // work-set table added, no journal left behind).
    const QString path = newPath();
    // An older file with 2000 extra lines, so a page inside Data_Line can be damaged.
    QVERIFY(writeOlderFile(path, 2000));
    QVERIFY(damage::zeroLeafInside(path, QStringLiteral("Data_Line")));
    const QByteArray sha = damage::sha256(path);

    DataModel_Index tree;
    QSignalSpy config(&tree, &DataModel_Index::loadProjectConfig);
    // Refused with the one modal warning and no config signal.
    QVERIFY(!openCollectingWarnings(tree, path));
    QCOMPARE(m_seam.shown, QStringList{"warning|警告|工程文件损坏"});
    QVERIFY(!tree.isProjectOpen());
    QCOMPARE(tree.topLevelItemCount(), 0);
    QCOMPARE(config.size(), 0);
    QVERIFY2(g_warnings.filter(QStringLiteral("ProjectTransaction")).isEmpty(), qPrintable(g_warnings.join('\n')));
    QCOMPARE(damage::sha256(path), sha);
    QVERIFY(!QFile::exists(path + QStringLiteral("-journal")));
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    // Still the older file: nothing of the upgrade was kept.
    ProjectDb db;
    QVERIFY(db.open(path));
    const QStringList master = masterRows(db.database());
    // No index, no work-set table and no SSID: nothing of the upgrade was kept.
    QCOMPARE(master.filter(QStringLiteral("index|")).size(), 0);
    QCOMPARE(master.filter(QStringLiteral("table|Data_WorkSet")).size(), 0);
    QVERIFY(!master.filter(QStringLiteral("table|Data_Project")).first().contains(QStringLiteral("SSID")));
}
