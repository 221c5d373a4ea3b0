/*
 * Exercises ProjectDb, ProjectTransaction and the sample-blob helpers against real SQLite files in
 * a temporary folder. init gives every test function a fresh file name, createNewFile opens it and
 * runs createTables and then upgrade, and cleanup closes the shared ProjectDb so the next test
 * starts without a connection. The blob tests compare vectorToSampleBlob and sampleBlobToVector
 * with a double-precision QDataStream. The database tests create, fetch, update and roll back rows
 * of the five entity types and check what SQLite actually stores. The last test covers entity
 * defaults and the copy between Data_Project and st_ProjectConfig.
 */
#include "ProjectDb.h"
#include "ProjectFixture.h"
#include "ProjectTransaction.h"
#include "SampleBlob.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <thread>

using fixture::masterRows;
using fixture::rowCount;

namespace {

// SHA-256 of the whole file, or an empty array when the file cannot be opened for reading, so a
// caller can tell an unreadable file from a real hash.
QByteArray fileHash(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// What a QDataStream at double precision reads from a blob: the reference the stored
// files were always read with.
QVector<double> readWithDataStream(const QByteArray &blob)
{
    QDataStream in(blob);
    // Double precision makes each operator>> consume eight bytes, in the big-endian order
    // QDataStream uses by default.
    in.setFloatingPointPrecision(QDataStream::DoublePrecision);
    QVector<double> out;
    while (!in.atEnd()) {
        // Starts at 0.0, so a short tail that cannot fill a whole value still appends 0.0, as the
        // "three bytes" row expects.
        double v = 0.0;
        in >> v;
        out << v;
    }
    return out;
}

// Returns SQLite's storage class for one cell ("null", "integer", "real", "text" or "blob"), or an
// empty string when no row has that ID. Table and column are spliced into the SQL text, so callers
// pass only fixed names.
QString storedType(const QSqlDatabase &db, const QString &table, const QString &column, int id)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT typeof(%1) FROM %2 WHERE ID = %3").arg(column, table).arg(id));
    return q.next() ? q.value(0).toString() : QString();
}

}  // namespace

class tst_ProjectFile : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void blobKnownBytes();
    void blobShortTailAndEmpty_data();
    void blobShortTailAndEmpty();
    void blobMatchesDataStreamOnRandomInput();

    void newFileSchema();
    void upgradeAddsWhatAnOlderFileLacks();
    void damagedFileIsReported();

    void roundTripEveryEntity();
    void emptyTextAndBlobsAreStoredAsNull();
    void fetchByIdWithColumnList();
    void updateNamedColumns();
    void unknownColumnsAndMissingRowsFail();
    void fetchLinesOrderedWithLightSamples();
    void fetchSamplesOfPointLightAndFull();
    void failedTransactionLeavesFileUnchanged();
    void transactionWithoutFileDoesNotBegin();
    void eachThreadGetsItsOwnConnection();

    void projectDefaultsAndConfig();

private:
    // One temporary folder for the whole run; every test function works in its own file inside it.
    QTemporaryDir m_dir;
    QString m_path;
    ProjectDb m_db;
    // Incremented by init, so the files are named p1.ORVEX, p2.ORVEX and so on, and no test
    // reopens another test's file.
    int m_fileSerial = 0;
    bool createNewFile();
};

void tst_ProjectFile::init()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("p%1.ORVEX").arg(++m_fileSerial));
}

// Closing here keeps a test that fails midway from leaving its connection open for the next one.
void tst_ProjectFile::cleanup() { m_db.close(); }

// Open, then create the tables, then upgrade; the chain stops at the first step that fails and
// returns false. Called twice on one file, it must leave the schema as it was (newFileSchema).
bool tst_ProjectFile::createNewFile()
{
    return m_db.open(m_path) && m_db.createTables().type() == QSqlError::NoError && m_db.upgrade();
}

void tst_ProjectFile::blobKnownBytes()
{
    // Two values give sixteen bytes: eight per value, in the layout a QDataStream writes.
    const QByteArray blob = vectorToSampleBlob({1.0, -2.5});
    QCOMPARE(blob.toHex(' ').toUpper(), QByteArray("3F F0 00 00 00 00 00 00 C0 04 00 00 00 00 00 00"));
    QCOMPARE(sampleBlobToVector(blob), (QVector<double>{1.0, -2.5}));
}

void tst_ProjectFile::blobShortTailAndEmpty_data()
{
    QTest::addColumn<QByteArray>("blob");
    QTest::addColumn<QVector<double>>("values");
    // Decoding yields one value per started eight bytes and turns a partial tail into 0.0. So
    // three bytes give one 0.0, and ten bytes give 1.0 followed by 0.0.
    QTest::newRow("empty") << QByteArray() << QVector<double>();
    QTest::newRow("three bytes") << QByteArray::fromHex("3FF000") << QVector<double>{0.0};
    QTest::newRow("one value and a tail")
        << QByteArray::fromHex("3FF0000000000000C004") << QVector<double>{1.0, 0.0};
}

void tst_ProjectFile::blobShortTailAndEmpty()
{
    QFETCH(QByteArray, blob);
    QFETCH(QVector<double>, values);
    // Both decoders must agree with the expected row, which ties sampleBlobToVector to what
    // QDataStream reads.
    QCOMPARE(sampleBlobToVector(blob), values);
    QCOMPARE(readWithDataStream(blob), values);
    // Encoding an empty vector yields an empty blob.
    QVERIFY(vectorToSampleBlob({}).isEmpty());
}

void tst_ProjectFile::blobMatchesDataStreamOnRandomInput()
{
    // A fixed seed makes every run draw the same 300 blobs, so a failure can be repeated.
    QRandomGenerator rng(20261212);
    for (int round = 0; round < 300; ++round) {
        // Lengths run from 0 to 199 and are mostly not a multiple of eight, so partial tails are
        // exercised too.
        QByteArray blob(int(rng.bounded(200)), Qt::Uninitialized);
        for (char &c : blob)
            c = char(rng.bounded(256));
        const QVector<double> mine = sampleBlobToVector(blob);
        const QVector<double> reference = readWithDataStream(blob);
        // Sizes must match at one value per started eight bytes. The re-encoding is compared only
        // over whole values, because a tail comes back as a zero value: a 13-byte blob is compared
        // on its first 8 bytes.
        QCOMPARE(mine.size(), reference.size());
        // Bitwise: NaN payloads from random bytes must survive as well.
        QCOMPARE(vectorToSampleBlob(mine).left(blob.size() / 8 * 8), blob.left(blob.size() / 8 * 8));
        // memcmp compares all eight bytes exactly, so NaN payloads and the sign of zero count as
        // well.
        for (int i = 0; i < mine.size(); ++i)
            QVERIFY(std::memcmp(&mine[i], &reference[i], 8) == 0);
    }
}

void tst_ProjectFile::newFileSchema()
{
    QVERIFY(createNewFile());
    // Rows as masterRows returns them, "type|name|sql": the five tables, then the five indexes, in
    // this order.
    const QStringList expected{
        "table|Data_Project|CREATE TABLE Data_Project (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, WorkConfig "
        "INTEGER, LineNoStart REAL, LineNoSetp REAL, PointNoStart REAL, PointNoStep REAL, SendCoil_Len REAL, "
        "SendCoil_Width REAL, SendCoil_Turns REAL, RecvCoil_Size REAL, RecvCoil_Gain REAL, OffTime REAL, PointLen_D "
        "REAL, PointLen_R REAL, CreateTime REAL, NOTE TEXT, SSID TEXT)",
        "table|Data_Line|CREATE TABLE Data_Line (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, NAME REAL, TYPE "
        "INTEGER, USE INTEGER, NOTE TEXT)",
        "table|Data_Point|CREATE TABLE Data_Point (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, NAME REAL, USE "
        "INTEGER, NOTE TEXT, TYPE INTEGER, Data_LineID INTEGER)",
        "table|Data_Sample|CREATE TABLE Data_Sample (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, StartTime "
        "INTEGER, DeviceType INTEGER, TYPE INTEGER, PERIOD INTEGER, DATA_RECV BLOB, DATA_RECV_POS BLOB, "
        "DATA_RECV_LEN BLOB, DATA_SEND BLOB, DATA_SOFF BLOB, SendFs REAL, SampleSendFs REAL, SampleOffFs REAL, "
        "RecvFs REAL, USE INTEGER, NOTE TEXT, Data_PointID INTEGER)",
        "table|Data_WorkSet|CREATE TABLE Data_WorkSet (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, WorkConfig "
        "INTEGER, SendCoil_Len REAL, SendCoil_Width REAL, SendCoil_Turns REAL, RecvCoil_Size REAL, RecvCoil_Gain "
        "REAL)",
        "index|IDX_Data_Point_Data_LineID_|CREATE INDEX IDX_Data_Point_Data_LineID_ ON Data_Point (Data_LineID)",
        "index|IDX_Data_Sample_Data_PointID_|CREATE INDEX IDX_Data_Sample_Data_PointID_ ON Data_Sample "
        "(Data_PointID)",
        "index|IDX_Data_Line_ID_|CREATE INDEX IDX_Data_Line_ID_ ON Data_Line (ID)",
        "index|IDX_Data_Point_ID_|CREATE INDEX IDX_Data_Point_ID_ ON Data_Point (ID)",
        "index|IDX_Data_Sample_ID_|CREATE INDEX IDX_Data_Sample_ID_ ON Data_Sample (ID)",
    };
    QCOMPARE(masterRows(m_db.database()), expected);

    // The file keeps SQLite's default journal: files move to installations that expect it.
    QSqlQuery q(m_db.database());
    QVERIFY(q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next());
    QCOMPARE(q.value(0).toString(), QStringLiteral("delete"));

    // Opening the same file again changes nothing.
    QVERIFY(createNewFile());
    QCOMPARE(masterRows(m_db.database()), expected);
}

void tst_ProjectFile::upgradeAddsWhatAnOlderFileLacks()
{
    // Opens without createTables so that the file can first be given the older Data_Project, which
    // lacks SSID, and one row in it.
    QVERIFY(m_db.open(m_path));
    {
        QSqlQuery q(m_db.database());
        QVERIFY(q.exec(QStringLiteral(
            "CREATE TABLE Data_Project (ID INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT, WorkConfig INTEGER, "
            "LineNoStart REAL, LineNoSetp REAL, PointNoStart REAL, PointNoStep REAL, SendCoil_Len REAL, "
            "SendCoil_Width REAL, SendCoil_Turns REAL, RecvCoil_Size REAL, RecvCoil_Gain REAL, OffTime REAL, "
            "PointLen_D REAL, PointLen_R REAL, CreateTime REAL, NOTE TEXT)")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO Data_Project (PointNoStep, NOTE) VALUES (5.0, 'old')")));
    }
    // createTables on a file that already has Data_Project keeps the existing row, and upgrade
    // adds SSID. The fetched row keeps PointNoStep 5.0 and NOTE, with SSID empty.
    QCOMPARE(m_db.createTables().type(), QSqlError::NoError);
    QVERIFY(m_db.upgrade());

    Data_Project project(1);
    QVERIFY(m_db.fetchById(project));
    QCOMPARE(project.PointNoStep, 5.0);
    QCOMPARE(project.NOTE, QStringLiteral("old"));
    QVERIFY(project.SSID.isEmpty());
    project.SSID = QStringLiteral("field-net");
    // Writing and reading back only SSID shows that the column added by upgrade can be used.
    QVERIFY(m_db.update(project, {QStringLiteral("SSID")}));
    Data_Project again(1);
    QVERIFY(m_db.fetchById(again, {QStringLiteral("SSID")}));
    QCOMPARE(again.SSID, QStringLiteral("field-net"));
    // The upgrade also creates all five indexes on the older file.
    QCOMPARE(masterRows(m_db.database()).filter(QStringLiteral("index|")).size(), 5);
}

void tst_ProjectFile::damagedFileIsReported()
{
    QVERIFY(createNewFile());
    m_db.close();
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek(100));  // the header of the schema page
    // Twelve 0xff bytes over that header, so that reading the schema reports the file as
    // malformed.
    file.write(QByteArray(12, '\xff'));
    file.close();

    QVERIFY(m_db.open(m_path));
    // Each ignoreMessage consumes one matching warning, and the test fails if one of them is not
    // emitted. createTables is therefore expected to log five warnings mentioning the malformed
    // file.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ProjectDb.*createTables.*malformed"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ProjectDb.*createTables.*malformed"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ProjectDb.*createTables.*malformed"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ProjectDb.*createTables.*malformed"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ProjectDb.*createTables.*malformed"));
    // The returned error carries SQLite's text as well, which must contain "malformed".
    const QSqlError error = m_db.createTables();
    QVERIFY(error.type() != QSqlError::NoError);
    QVERIFY2(error.text().contains(QStringLiteral("malformed")), qPrintable(error.text()));
}

void tst_ProjectFile::roundTripEveryEntity()
{
    QVERIFY(createNewFile());
    // Quotes, a semicolon, an SQL statement, a comment marker, CR LF and non-ASCII text. Every
    // field holding this string must come back unchanged, and the Data_Line count checked at the
    // end shows that the embedded DROP never ran.
    const QString awkward = QStringLiteral("it's \"quoted\"; DROP TABLE Data_Line; --\r\nsecond line 测线");

    Data_Project project;
    project.WorkConfig = 3;
    // 0.1 + 0.2 is not exactly 0.3, so only a value stored as a full REAL compares equal
    // afterwards.
    project.LineNoSetp = 0.1 + 0.2;
    project.PointNoStep = 12.5;
    project.CreateTime = 1765000000.0;
    project.NOTE = awkward;
    project.SSID = QStringLiteral("ORVEX-'5'");
    Data_WorkSet workSet;
    workSet.RecvCoil_Gain = 7.25;
    {
        // Project and work set are inserted inside one transaction. insert fills in ID, which is 1
        // for each on a new file.
        ProjectTransaction tx(m_db.database());
        QVERIFY(tx.began());
        QVERIFY(m_db.insert(project));
        QVERIFY(m_db.insert(workSet));
        QVERIFY(tx.commit());
    }
    QCOMPARE(project.ID, 1);
    QCOMPARE(workSet.ID, 1);

    auto line = std::make_shared<Data_Line>();
    line->NAME = 10005.0;
    line->TYPE = 1;
    line->USE = 1;
    line->NOTE = awkward;
    QVERIFY(m_db.insert(*line));
    auto point = std::make_shared<Data_Point>();
    point->NAME = 7.04;
    point->USE = 1;
    point->TYPE = 1;
    point->NOTE = QStringLiteral("116.39748123,39.908692345,2");
    // Data_LineID is a Data_Line that carries only the key of the line just inserted; the fetch
    // below must return that key.
    point->Data_LineID = std::make_shared<Data_Line>(line->ID);
    QVERIFY(m_db.insert(*point));
    Data_Sample sample;
    sample.StartTime = Q_INT64_C(1765512345678);
    sample.TYPE = 2;
    sample.PERIOD = 500;
    sample.DATA_RECV = vectorToSampleBlob({1e-7, -3.5e-9, 0.0});
    sample.DATA_RECV_POS = vectorToSampleBlob({82.54042, 90.85176, 100.0});
    sample.DATA_RECV_LEN = vectorToSampleBlob({1.6, 1.6, 3.2});
    sample.DATA_SEND = vectorToSampleBlob({2.0, -2.0});
    sample.DATA_SOFF = vectorToSampleBlob({0.5});
    sample.SendFs = 25.0;
    sample.SampleSendFs = 2000000.0;
    sample.SampleOffFs = 2000000.0;
    sample.RecvFs = 625000.0;
    sample.USE = 1;
    sample.NOTE = awkward;
    sample.Data_PointID = std::make_shared<Data_Point>(point->ID);
    QVERIFY(m_db.insert(sample));
    QVERIFY(sample.ID > 0);

    Data_Project p2(1);
    QVERIFY(m_db.fetchById(p2));
    QCOMPARE(p2.WorkConfig, 3);
    QCOMPARE(p2.LineNoSetp, 0.1 + 0.2);  // bit-exact
    QCOMPARE(p2.PointNoStep, 12.5);
    // 32.0 was never set: it is the construction default, written by insert.
    QCOMPARE(p2.SendCoil_Turns, 32.0);
    QCOMPARE(p2.CreateTime, 1765000000.0);
    QCOMPARE(p2.NOTE, awkward);
    QCOMPARE(p2.SSID, project.SSID);
    Data_WorkSet w2;
    w2.ID = 1;
    // Zeroed first, so the 7.25 compared next can only come from the fetch.
    w2.RecvCoil_Gain = 0;
    QVERIFY(m_db.fetchById(w2));
    QCOMPARE(w2.RecvCoil_Gain, 7.25);
    QCOMPARE(w2.SendCoil_Len, 0.8862);
    Data_Line l2(line->ID);
    QVERIFY(m_db.fetchById(l2));
    QCOMPARE(l2.NAME, 10005.0);
    QCOMPARE(l2.TYPE, 1);
    QCOMPARE(l2.USE, 1);
    QCOMPARE(l2.NOTE, awkward);
    Data_Point pt2(point->ID);
    QVERIFY(m_db.fetchById(pt2));
    QCOMPARE(pt2.NAME, 7.04);
    QCOMPARE(pt2.TYPE, 1);
    QCOMPARE(pt2.NOTE, point->NOTE);
    QVERIFY(pt2.Data_LineID);
    QCOMPARE(pt2.Data_LineID->ID, line->ID);
    Data_Sample s2(sample.ID);
    QVERIFY(m_db.fetchById(s2));
    QCOMPARE(s2.StartTime, sample.StartTime);
    // DeviceType was never set; 1 is the Data_Sample default.
    QCOMPARE(s2.DeviceType, 1);
    QCOMPARE(s2.TYPE, 2);
    QCOMPARE(s2.PERIOD, 500);
    QCOMPARE(s2.DATA_RECV, sample.DATA_RECV);
    QCOMPARE(s2.DATA_RECV_POS, sample.DATA_RECV_POS);
    QCOMPARE(s2.DATA_RECV_LEN, sample.DATA_RECV_LEN);
    QCOMPARE(s2.DATA_SEND, sample.DATA_SEND);
    QCOMPARE(s2.DATA_SOFF, sample.DATA_SOFF);
    QCOMPARE(s2.SendFs, 25.0);
    QCOMPARE(s2.SampleSendFs, 2000000.0);
    QCOMPARE(s2.SampleOffFs, 2000000.0);
    QCOMPARE(s2.RecvFs, 625000.0);
    QCOMPARE(s2.USE, 1);
    QCOMPARE(s2.NOTE, awkward);
    QVERIFY(s2.Data_PointID);
    QCOMPARE(s2.Data_PointID->ID, point->ID);
    // Still one line: the awkward NOTE text did not run as SQL.
    QCOMPARE(rowCount(m_db.database(), QStringLiteral("Data_Line")), 1);
}

void tst_ProjectFile::emptyTextAndBlobsAreStoredAsNull()
{
    QVERIFY(createNewFile());
    Data_Sample sample;
    // An empty vector encodes to an empty blob. The unset blobs, the empty NOTE and the null
    // Data_PointID must all reach SQLite as NULL, while RecvFs (default 1.0) is stored as a real
    // and StartTime as an integer.
    sample.DATA_SEND = vectorToSampleBlob({});
    QVERIFY(m_db.insert(sample));
    const QSqlDatabase db = m_db.database();
    for (const char *column : {"DATA_RECV", "DATA_SEND", "NOTE", "Data_PointID"})
        QCOMPARE(storedType(db, QStringLiteral("Data_Sample"), QLatin1String(column), sample.ID),
                 QStringLiteral("null"));
    QCOMPARE(storedType(db, QStringLiteral("Data_Sample"), QStringLiteral("RecvFs"), sample.ID),
             QStringLiteral("real"));
    QCOMPARE(storedType(db, QStringLiteral("Data_Sample"), QStringLiteral("StartTime"), sample.ID),
             QStringLiteral("integer"));

    Data_Sample back(sample.ID);
    // Stale values that fetchById must overwrite: NULL reads back as empty text, an empty blob and
    // a reset Data_PointID.
    back.NOTE = QStringLiteral("stale");
    back.DATA_SEND = "stale";
    back.Data_PointID = std::make_shared<Data_Point>(9);
    QVERIFY(m_db.fetchById(back));
    QVERIFY(back.NOTE.isEmpty());
    QVERIFY(back.DATA_SEND.isEmpty());
    // A default Data_Sample holds an empty blob, and decoding an empty blob gives no values.
    QVERIFY(Data_Sample().DATA_SEND.isEmpty() && sampleBlobToVector(back.DATA_SEND).isEmpty());
    QVERIFY(!back.Data_PointID);
}

void tst_ProjectFile::fetchByIdWithColumnList()
{
    QVERIFY(createNewFile());
    Data_Sample sample;
    sample.SendFs = 6.25;
    sample.StartTime = 42;
    sample.DATA_RECV = vectorToSampleBlob({1.0});
    QVERIFY(m_db.insert(sample));

    Data_Sample partial(sample.ID);
    // Only the listed column is selected and copied into the object.
    QVERIFY(m_db.fetchById(partial, {QStringLiteral("SendFs")}));
    QCOMPARE(partial.SendFs, 6.25);
    QCOMPARE(partial.StartTime, qint64(0));  // not asked for: untouched
    QVERIFY(partial.DATA_RECV.isEmpty());

    Data_Project project;
    QVERIFY(m_db.insert(project));
    Data_Project light(1);
    light.SSID = QStringLiteral("kept");
    // columnsExcept lists every Data_Project column except SSID. SSID therefore keeps "kept",
    // while the other fields, CreateTime among them, are replaced from the file.
    QVERIFY(m_db.fetchById(light, ProjectSchema::columnsExcept(QStringLiteral("Data_Project"), {"SSID"})));
    QCOMPARE(light.SSID, QStringLiteral("kept"));
    QCOMPARE(light.CreateTime, project.CreateTime);
}

void tst_ProjectFile::updateNamedColumns()
{
    QVERIFY(createNewFile());
    Data_Line line;
    line.NAME = 5;
    line.USE = 1;
    line.NOTE = QStringLiteral("v1");
    QVERIFY(m_db.insert(line));

    // A copy with two changes, only one of which, NOTE, is named in the update below.
    Data_Line changed = line;
    changed.NAME = 99;
    changed.NOTE = QStringLiteral("log\r\n'entry'");
    QVERIFY(m_db.update(changed, {QStringLiteral("NOTE")}));
    Data_Line back(line.ID);
    QVERIFY(m_db.fetchById(back));
    QCOMPARE(back.NOTE, changed.NOTE);
    QCOMPARE(back.NAME, 5.0);  // not named, not written

    // Without a column list every column is written, so NAME 99 now lands too.
    QVERIFY(m_db.update(changed));
    QVERIFY(m_db.fetchById(back));
    QCOMPARE(back.NAME, 99.0);
}

void tst_ProjectFile::unknownColumnsAndMissingRowsFail()
{
    QVERIFY(createNewFile());
    Data_Line line;
    QVERIFY(m_db.insert(line));
    // An unknown column name fails the call with a warning that quotes it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown column.*NAME; DROP"));
    QVERIFY(!m_db.fetchById(line, {QStringLiteral("NAME; DROP TABLE Data_Line")}));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown column"));
    // SSID is a Data_Project column, not a Data_Line one, so it counts as unknown here.
    QVERIFY(!m_db.update(line, {QStringLiteral("SSID")}));

    Data_Line ghost(777);
    // A missing row fails fetchById. An update of a missing row fails with a warning naming the
    // ID.
    QVERIFY(!m_db.fetchById(ghost));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no row with ID 777"));
    QVERIFY(!m_db.update(ghost));
    // Still the single row: neither the column text nor the failed update changed the table.
    QCOMPARE(rowCount(m_db.database(), QStringLiteral("Data_Line")), 1);
}

void tst_ProjectFile::fetchLinesOrderedWithLightSamples()
{
    QVERIFY(createNewFile());
    // Line 1 gets points 30, 10, 20 (stored in that order); line 2 has no point; line 3 one.
    QVector<Data_Line> lines(3);
    for (int i = 0; i < 3; ++i) {
        lines[i].NAME = 100 + i;
        lines[i].USE = 1;
        QVERIFY(m_db.insert(lines[i]));
    }
    // Inserts one point on the given line and returns its new ID, or -1 when insert fails.
    auto addPoint = [this](int lineId, double name) {
        Data_Point p;
        p.NAME = name;
        p.USE = 1;
        p.Data_LineID = std::make_shared<Data_Line>(lineId);
        return m_db.insert(p) ? p.ID : -1;
    };
    const int p30 = addPoint(lines[0].ID, 30);
    QVERIFY(addPoint(lines[0].ID, 10) > 0);
    QVERIFY(addPoint(lines[0].ID, 20) > 0);
    QVERIFY(addPoint(lines[2].ID, 1) > 0);
    for (int k = 0; k < 2; ++k) {
        Data_Sample s;
        // USE is 0 for one sample and 1 for the other, and both are loaded: fetchLines does not
        // filter on USE.
        s.USE = k;
        s.PERIOD = 500 + k;
        s.SendFs = 25;
        s.RecvFs = 625000;
        s.StartTime = 1000 + k;
        s.DATA_RECV = vectorToSampleBlob({1.0, 2.0});
        s.Data_PointID = std::make_shared<Data_Point>(p30);
        QVERIFY(m_db.insert(s));
    }

    QVector<std::shared_ptr<Data_Line>> loaded;
    // With true, the lines come back as 101 (no points), 100 and 102, and the points of each line
    // are sorted by NAME.
    QVERIFY(m_db.fetchLines(&loaded, true));
    QCOMPARE(loaded.size(), 3);
    QCOMPARE(loaded[0]->NAME, 101.0);  // without points: ahead
    QCOMPARE(loaded[1]->NAME, 100.0);
    QCOMPARE(loaded[2]->NAME, 102.0);
    QCOMPARE(loaded[1]->list_Data_Point.size(), 3);
    QCOMPARE(loaded[1]->list_Data_Point[0]->NAME, 10.0);
    QCOMPARE(loaded[1]->list_Data_Point[1]->NAME, 20.0);
    QCOMPARE(loaded[1]->list_Data_Point[2]->NAME, 30.0);
    // Samples light: key and receipt time, in stored order.
    const auto &samples = loaded[1]->list_Data_Point[2]->list_Data_Sample;
    QCOMPARE(samples.size(), 2);
    QVERIFY(samples[0].ID < samples[1].ID);
    QCOMPARE(samples[0].StartTime, qint64(1000));
    QCOMPARE(samples[1].StartTime, qint64(1001));
    // The point named 10 has no samples and comes back with an empty list.
    QVERIFY(loaded[1]->list_Data_Point[0]->list_Data_Sample.isEmpty());

    // A loaded point refers to its line by key only, one key shared by the line's points:
    // no ownership cycle.
    const std::shared_ptr<Data_Point> &point = loaded[1]->list_Data_Point[0];
    QCOMPARE(point->Data_LineID->ID, loaded[1]->ID);
    // The key object is a separate Data_Line, not the loaded one, and the next check shows that
    // the line's points share it.
    QVERIFY(point->Data_LineID.get() != loaded[1].get());
    QCOMPARE(loaded[1]->list_Data_Point[2]->Data_LineID, point->Data_LineID);
    // Once the vector lets go, the line must be freed; a point that held the loaded line itself
    // would keep it alive.
    std::weak_ptr<Data_Line> watch = loaded[1];
    loaded.clear();
    QVERIFY(watch.expired());

    QVERIFY(m_db.fetchLines(&loaded, false));
    QCOMPARE(loaded[0]->NAME, 100.0);
    QCOMPARE(loaded[0]->list_Data_Point[0]->NAME, 30.0);
}

void tst_ProjectFile::fetchSamplesOfPointLightAndFull()
{
    QVERIFY(createNewFile());
    // Four samples: IDs 1, 3 and 4 belong to point 4 and ID 2 to point 5, each with PERIOD ten
    // times its point.
    for (int point : {4, 5, 4, 4}) {
        Data_Sample s;
        s.PERIOD = point * 10;
        s.USE = 1;
        s.DATA_SEND = vectorToSampleBlob({double(point)});
        s.DATA_RECV_LEN = vectorToSampleBlob({1.6});
        s.NOTE = QStringLiteral("n%1").arg(point);
        s.Data_PointID = std::make_shared<Data_Point>(point);
        QVERIFY(m_db.insert(s));
    }
    QSqlQuery q(m_db.database());
    // ID 3 is marked unused so that the used-only call can be told apart from the default one.
    QVERIFY(q.exec(QStringLiteral("UPDATE Data_Sample SET USE = 0 WHERE ID = 3")));
    // By default the columns the data methods read: not the gate widths nor the link.
    QVector<Data_Sample> samples;
    // The default call returns all three samples of point 4 in ID order, the unused one included.
    QVERIFY(m_db.fetchSamplesOfPoint(4, &samples));
    QCOMPARE(samples.size(), 3);
    QVERIFY(samples[0].ID < samples[1].ID && samples[1].ID < samples[2].ID);
    QCOMPARE(samples[0].PERIOD, 40);
    QCOMPARE(samples[0].NOTE, QStringLiteral("n4"));
    QCOMPARE(sampleBlobToVector(samples[1].DATA_SEND), QVector<double>{4.0});
    QVERIFY(samples[0].DATA_RECV_LEN.isEmpty());
    QVERIFY(!samples[0].Data_PointID);
    // The used ones only, with a list of columns.
    QVERIFY(m_db.fetchSamplesOfPoint(4, &samples, true, {QStringLiteral("NOTE")}));
    QCOMPARE(samples.size(), 2);
    QCOMPARE(samples[1].NOTE, QStringLiteral("n4"));
    QCOMPARE(samples[1].PERIOD, 0);
    QVERIFY(samples[1].DATA_SEND.isEmpty());
    // A point without samples succeeds with an empty vector.
    QVERIFY(m_db.fetchSamplesOfPoint(6, &samples));
    QVERIFY(samples.isEmpty());
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("unknown column"));
    QVERIFY(!m_db.fetchSamplesOfPoint(4, &samples, false, {QStringLiteral("NAME; DROP TABLE Data_Sample")}));
}

void tst_ProjectFile::failedTransactionLeavesFileUnchanged()
{
    QVERIFY(createNewFile());
    Data_Line kept;
    kept.NAME = 1;
    QVERIFY(m_db.insert(kept));
    // Hash of the file on disk before the transaction; it must be identical after closing.
    const QByteArray before = fileHash(m_path);
    QVERIFY(!before.isEmpty());
    {
        // tx is never committed. Leaving the block ends it, and the line and point inserted inside
        // must not survive.
        ProjectTransaction tx(m_db.database());
        QVERIFY(tx.began());
        Data_Line line;
        line.NAME = 2;
        QVERIFY(m_db.insert(line));
        Data_Point point;
        point.Data_LineID = std::make_shared<Data_Line>(line.ID);
        QVERIFY(m_db.insert(point));
        Data_Sample ghost(12345);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("no row with ID 12345"));
        QVERIFY(!m_db.update(ghost));  // the operation fails here and is not committed
    }
    QCOMPARE(rowCount(m_db.database(), QStringLiteral("Data_Line")), 1);
    // Only the row from before remains, and after close the bytes match the earlier hash exactly.
    QCOMPARE(rowCount(m_db.database(), QStringLiteral("Data_Point")), 0);
    m_db.close();
    QCOMPARE(fileHash(m_path), before);
}

void tst_ProjectFile::transactionWithoutFileDoesNotBegin()
{
    // open reports the missing folder with a warning and leaves no valid connection behind.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ProjectDb.*database.*/no/such/folder"));
    QVERIFY(!m_db.open(QStringLiteral("/no/such/folder/p.ORVEX")));
    QVERIFY(!m_db.isOpen());
    QVERIFY(!m_db.database().isValid());
    // A transaction on an invalid database warns and never begins, and commit then returns false.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ProjectTransaction.*begin"));
    ProjectTransaction tx(m_db.database());
    QVERIFY(!tx.began());
    QVERIFY(!tx.commit());
    Data_Line line;
    // insert without an open file also fails with a warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ProjectDb.*insert"));
    QVERIFY(!m_db.insert(line));
}

void tst_ProjectFile::eachThreadGetsItsOwnConnection()
{
    QVERIFY(createNewFile());
    Data_Line line;
    line.NAME = 8;
    QVERIFY(m_db.insert(line));
    // Connection name used by this thread; the worker must get a different one from the same
    // ProjectDb.
    const QString mine = m_db.database().connectionName();
    QString theirs;
    double name = 0;
    // The worker reads the row through its own connection. The captured variables are read only
    // after join.
    std::thread worker([&] {
        theirs = m_db.database().connectionName();
        Data_Line back(line.ID);
        if (m_db.fetchById(back))
            name = back.NAME;
    });
    worker.join();
    QVERIFY(!theirs.isEmpty());
    QVERIFY(theirs != mine);
    QCOMPARE(name, 8.0);
    // close removes the connections of both threads from QSqlDatabase's registry, the worker's
    // included.
    m_db.close();
    QVERIFY(!QSqlDatabase::contains(mine));
    QVERIFY(!QSqlDatabase::contains(theirs));
}

void tst_ProjectFile::projectDefaultsAndConfig()
{
    // The construction time is taken between these two clock reads, so CreateTime must fall
    // between them and be a whole number of seconds.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    Data_Project project;
    const qint64 after = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(project.PointNoStep, 10.0);
    QCOMPARE(project.SendCoil_Len, 0.8862);
    QCOMPARE(project.SendCoil_Width, 0.8862);
    QCOMPARE(project.SendCoil_Turns, 32.0);
    QCOMPARE(project.RecvCoil_Size, 15.024);
    QCOMPARE(project.RecvCoil_Gain, 11.0);
    QVERIFY(project.CreateTime >= before && project.CreateTime <= after);
    QCOMPARE(project.CreateTime, std::floor(project.CreateTime));
    QCOMPARE(Data_Project(7).ID, 7);
    // Defaults of the other entities: an unset line NAME is -1, RecvFs is 1 and DeviceType is 1.
    QCOMPARE(Data_Line().NAME, -1.0);
    QCOMPARE(Data_Sample().RecvFs, 1.0);
    QCOMPARE(Data_Sample().DeviceType, 1);

    using C = st_ProjectConfig;
    // Pointers to thirteen double fields of st_ProjectConfig, so that one loop can fill them and
    // another can compare them.
    const QVector<double C::*> doubles{&C::LineNoStart, &C::LineNoSetp, &C::PointNoStart, &C::PointNoStep,
                                       &C::SendCoil_Len, &C::SendCoil_Width, &C::SendCoil_Turns,
                                       &C::RecvCoil_Size, &C::RecvCoil_Gain, &C::OffTime, &C::PointLen_D,
                                       &C::PointLen_R, &C::CreateTime};
    st_ProjectConfig config;
    config.WorkConfig = 2;
    double v = 1.5;
    // Each field gets a distinct value (2.75, 4.0, 5.25 and so on), so a value copied into the
    // wrong member would show.
    for (double C::*field : doubles)
        config.*field = (v += 1.25);
    project.ID = 1;
    project.NOTE = QStringLiteral("note");
    project.SSID = QStringLiteral("ssid");
    // setProjectConfig copies the settings into the project but leaves ID, NOTE and SSID as they
    // were, as the checks after it require.
    project.setProjectConfig(&config);
    const st_ProjectConfig back = project.getProjectConfig();
    QCOMPARE(back.WorkConfig, 2);
    for (double C::*field : doubles)
        QCOMPARE(back.*field, config.*field);
    QCOMPARE(project.SendCoil_Turns, config.SendCoil_Turns);
    QCOMPARE(project.CreateTime, config.CreateTime);
    QCOMPARE(project.ID, 1);
    QCOMPARE(project.NOTE, QStringLiteral("note"));
    QCOMPARE(project.SSID, QStringLiteral("ssid"));
}

QTEST_GUILESS_MAIN(tst_ProjectFile)
#include "tst_projectfile.moc"
