// The project tree's exports: USF against a hand-written file and read back by a reader
// of its own, the layout's edge cases, and the three text exports.
#include "DamagedFile.h"
#include "DataModel_Index.h"
#include "Data_Calc.h"
#include "FileTurns.h"
#include "LocalTimes.h"
#include "RecvNum.h"
#include "StoringRig.h"
#include "TreeFixture.h"
#include "UsfWriter.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <ctime>

using namespace treefixture;

namespace {

// A USF file as its rules describe it, read without the writer's help.
struct UsfBlock {
    int points = -1;
    int name = -1;
    QString location;
    QVector<double> times, voltages, errors;
};

struct UsfFile {
    int soundings = -1;
    QVector<UsfBlock> blocks;
    QString error;  // empty when the file follows the rules
};

UsfFile readUsf(const QString &text)
{
    UsfFile file;
    const QStringList lines = text.split(QLatin1Char('\n'));
    const auto fail = [&file](int at, const QString &why) {
        file.error = QStringLiteral("line %1: %2").arg(at + 1).arg(why);
        return file;
    };
    if (lines.value(0) != QLatin1String("//USF: Universal Sounding Format"))
        return fail(0, QStringLiteral("no USF header"));
    bool ok = false;
    file.soundings = lines.value(1).mid(QStringLiteral("//SOUNDINGS:").size()).trimmed().toInt(&ok);
    if (!lines.value(1).startsWith(QLatin1String("//SOUNDINGS:")) || !ok || lines.value(2) != QLatin1String("//END"))
        return fail(1, QStringLiteral("bad sounding count"));
    int i = 3;
    while (i < lines.size()) {
        if (lines[i].isEmpty()) {
            ++i;
            continue;
        }
        if (!lines[i].startsWith(QLatin1String("/ARRAY:")))
            return fail(i, QStringLiteral("expected a block"));
        UsfBlock block;
        // Keyword lines up to the table header.
        for (; i < lines.size() && !lines[i].trimmed().startsWith(QLatin1String("INDEX,")); ++i) {
            const QString key = lines[i].section(QLatin1Char(':'), 0, 0);
            const QString value = lines[i].section(QLatin1Char(':'), 1).trimmed();
            if (key == QLatin1String("/POINTS")) {
                block.points = value.toInt(&ok);
                if (!ok)
                    return fail(i, QStringLiteral("bad point count"));
            } else if (key == QLatin1String("/SOUNDING_NAME")) {
                block.name = value.toInt();
            } else if (key == QLatin1String("/LOCATION")) {
                block.location = value.simplified();
            }
        }
        if (i >= lines.size())
            return fail(i, QStringLiteral("block without table"));
        for (++i; i < lines.size() && lines[i] != QLatin1String("/END"); ++i) {
            const QStringList f = lines[i].split(QLatin1Char(','));
            bool okIndex = false, okTime = false, okVolt = false, okErr = false, okMask = false;
            const int index = f.value(0).trimmed().toInt(&okIndex);
            const double time = f.value(1).trimmed().toDouble(&okTime);
            const double volt = f.value(2).trimmed().toDouble(&okVolt);
            const double err = f.value(3).trimmed().toDouble(&okErr);
            const int mask = f.value(4).trimmed().toInt(&okMask);
            if (f.size() != 5 || !okIndex || !okTime || !okVolt || !okErr || !okMask || mask != 1
                || index != block.times.size() + 1)
                return fail(i, QStringLiteral("bad row \"%1\"").arg(lines[i]));
            block.times << time;
            block.voltages << volt;
            block.errors << err;
        }
        if (i >= lines.size())
            return fail(i, QStringLiteral("table without end"));
        ++i;
        file.blocks << block;
    }
    return file;
}

QString fileText(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll()) : QString();
}

QStringList progress(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << QStringLiteral("%1/%2").arg(args[0].toInt()).arg(args[1].toInt());
    return out;
}

// A file that takes `room` bytes, then no more (a disk that fills).
class FillingFile : public QIODevice
{
public:
    explicit FillingFile(qint64 room) : m_room(room) { open(QIODevice::WriteOnly); }
    QByteArray taken;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (taken.size() + size > m_room)
            return -1;
        taken.append(data, int(size));
        return size;
    }

private:
    qint64 m_room;
};

UsfSounding gates(int count)
{
    UsfSounding s;
    s.current = 2.0;
    s.number = 1;
    for (int k = 0; k < count; ++k) {
        s.times << 10.0 * (k + 1);
        s.values << 1e-3 / (k + 1);
        s.rsd << 0.5;
    }
    return s;
}

}  // namespace

class tst_TreeExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase() { MessageSeam::install(nullptr); }
    void cleanup();

    void usfMatchesTheHandWrittenFile();
    void usfReadsBackByItsRules_data();
    void usfReadsBackByItsRules();
    void usfWithoutSoundings_data();
    void usfWithoutSoundings();
    void usfRowPaddingAndNumbers();
    void usfUnequalVectorsWriteTheShortest();
    void soundingReadMatchesTheSeparateReads_data();
    void soundingReadMatchesTheSeparateReads();
    void dataExportPointAverages();
    void dataExportSamples();
    void dataExportNeedsTheDecayProcessor();
    void logExport();
    void pointTimeExport();
    void fieldExportsUnchanged_data();
    void fieldExportsUnchanged();
    void soundingsReadLineByLineOrPointByPoint();
    void numberTextsWriteWhatTheNumbersWrite();
    void damagedSampleStopsTheExport_data();
    void damagedSampleStopsTheExport();
    void projectClosedByAProgressReceiver();
    void usfStopsWhenTheFileFills();
    void usfLeavesOutWhatIsStoredMeanwhile();
    void progressReceiverWaitingForTheWriter();
    void startTimesAcrossChangesOfOffset_data();
    void startTimesAcrossChangesOfOffset();

private:
    // The fixture, changed by the given statements, opened in a new tree.
    bool open(const QStringList &sql = QStringList());
    // A new file's path in the suite's folder.
    QString newPath() { return m_dir.filePath(QStringLiteral("e%1.ORVEX").arg(++m_serial)); }
    // The file at path opened in a new tree.
    bool openTree(const QString &path);
    QString usf();

    QTemporaryDir m_dir;
    int m_serial = 0;
    ScriptedSeam m_seam;
    std::unique_ptr<Data_Calc> m_calc;
    std::unique_ptr<DataModel_Index> m_tree;
};

void tst_TreeExport::initTestCase()
{
    qputenv("TZ", "UTC");
    tzset();
    QVERIFY(m_dir.isValid());
    qRegisterMetaType<st_ProjectConfig>();
    MessageSeam::install(&m_seam);
    m_calc.reset(new Data_Calc);
}

void tst_TreeExport::cleanup()
{
    m_tree.reset();
    QVERIFY(QSqlDatabase::connectionNames().isEmpty());
}

bool tst_TreeExport::open(const QStringList &sql)
{
    const QString path = newPath();
    if (!writeTreeFixture(path))
        return false;
    for (const QString &s : sql)
        if (!execPlain(path, s))
            return false;
    return openTree(path);
}

bool tst_TreeExport::openTree(const QString &path)
{
    m_tree.reset(new DataModel_Index);
    m_tree->setDataCalc(m_calc.get());
    return m_tree->setHORM(path);
}

QString tst_TreeExport::usf()
{
    QString text;
    QTextStream out(&text);
    out.setRealNumberPrecision(2);  // the export starts from the stream's defaults
    m_tree->onExportData_USF(out);
    return text;
}

void tst_TreeExport::usfMatchesTheHandWrittenFile()
{
    QVERIFY(open());
    QSignalSpy spy(m_tree.get(), &DataModel_Index::onExport);
    const QString golden = fileText(QStringLiteral(ORVEX_TEST_DATA "/tree_fixture.usf"));
    QVERIFY(!golden.isEmpty());
    const QStringList got = usf().split(QLatin1Char('\n'));
    const QStringList want = golden.split(QLatin1Char('\n'));
    for (int i = 0; i < std::min(got.size(), want.size()); ++i)
        QVERIFY2(got[i] == want[i], qPrintable(QStringLiteral("line %1: \"%2\", expected \"%3\"")
                                                   .arg(i + 1).arg(got[i], want[i])));
    QCOMPARE(got.size(), want.size());
    // Once per used line, after its soundings.
    QCOMPARE(progress(spy), QStringList({QStringLiteral("3/6"), QStringLiteral("6/6")}));
}

void tst_TreeExport::usfReadsBackByItsRules_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<int>("soundings");
    QTest::newRow("fixture") << QStringList() << 6;
    QTest::newRow("every line used") << QStringList(QStringLiteral("UPDATE Data_Line SET USE = 1")) << 10;
    QTest::newRow("every point used") << QStringList(QStringLiteral("UPDATE Data_Point SET USE = 1")) << 7;
}

void tst_TreeExport::usfReadsBackByItsRules()
{
    QFETCH(QStringList, sql);
    QFETCH(int, soundings);
    QVERIFY(open(sql));
    const UsfFile file = readUsf(usf());
    QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
    QCOMPARE(file.soundings, soundings);
    QCOMPARE(file.blocks.size(), soundings);
    for (int k = 0; k < file.blocks.size(); ++k) {
        const UsfBlock &b = file.blocks[k];
        QCOMPARE(b.name, k + 1);
        QCOMPARE(b.points, b.times.size());
        QCOMPARE(b.points, 3);
        QCOMPARE(b.times, QVector<double>({1e-4, 1e-3, 1e-2}));  // seconds
    }
    // The channel line, when used, numbers its points by place.
    if (soundings == 10)
        QCOMPARE(file.blocks.last().location, QStringLiteral("10007, 2, 0.00"));
}

void tst_TreeExport::usfWithoutSoundings_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QStringList>("progress");
    QTest::newRow("no line used") << QStringList(QStringLiteral("UPDATE Data_Line SET USE = 0")) << QStringList();
    QTest::newRow("used line without used points")
        << QStringList({QStringLiteral("UPDATE Data_Line SET USE = (NAME = 9)"),
                        QStringLiteral("UPDATE Data_Point SET USE = 0 WHERE Data_LineID = "
                                       "(SELECT ID FROM Data_Line WHERE NAME = 9)")})
        << QStringList(QStringLiteral("0/0"));
    QTest::newRow("used line of self-checks only")
        << QStringList({QStringLiteral("UPDATE Data_Line SET USE = (NAME = 9)"),
                        QStringLiteral("UPDATE Data_Point SET TYPE = 1")})
        << QStringList(QStringLiteral("0/0"));
}

void tst_TreeExport::usfWithoutSoundings()
{
    QFETCH(QStringList, sql);
    QFETCH(QStringList, progress);
    QVERIFY(open(sql));
    QSignalSpy spy(m_tree.get(), &DataModel_Index::onExport);
    QCOMPARE(usf(), QStringLiteral("//USF: Universal Sounding Format\n//SOUNDINGS:          0\n//END\n\n"));
    QCOMPARE(::progress(spy), progress);
}

void tst_TreeExport::usfRowPaddingAndNumbers()
{
    QString text;
    QTextStream out(&text);
    QCOMPARE(UsfWriter::writeSounding(out, gates(100)), 100);
    const QStringList lines = text.split(QLatin1Char('\n'));
    const int header = lines.indexOf(QStringLiteral("      INDEX,     TIME,          VOLTAGE,     ERROR_BAR, MASK"));
    QVERIFY(header > 0);
    QCOMPARE(lines[header + 1], QStringLiteral("        1,    1.00000e-05,    5.00000e-04,    0.50000,    1"));
    QVERIFY(lines[header + 100].startsWith(QLatin1String("      100,    1.00000e-03,    ")));
    QCOMPARE(lines[header + 101], QStringLiteral("/END"));
    QVERIFY(text.contains(QLatin1String("\n/POINTS:         100\n")));

    // An empty decay: a block without rows.
    text.clear();
    UsfSounding empty = gates(0);
    empty.start = QDateTime(QDate(2026, 1, 2), QTime(12, 30));
    empty.offTime = 64.5;
    empty.current = 12.75;
    empty.frequency = 6.25;
    empty.lineName = 3.5;
    empty.location = 125;
    QCOMPARE(UsfWriter::writeSounding(out, empty), 0);
    for (const char *line : {"/DATE:           20260102\n", "/DAYTIME:        12.50000\n",
                             "/RAMP_TIME:      0.00006450\n", "/POINTS:         0\n", "/CURRENT:        12.75\n",
                             "/FREQUENCY:      6.25\n", "/LOCATION:       3.5,      125,      0.00\n",
                             "MASK\n/END\n\n"})
        QVERIFY2(text.contains(QLatin1String(line)), line);
    // No start time: no date, and hour 0.
    text.clear();
    UsfWriter::writeSounding(out, gates(1));
    QVERIFY(text.contains(QLatin1String("/DATE:           \n/DAYTIME:        0.00000\n")));
}

void tst_TreeExport::usfUnequalVectorsWriteTheShortest()
{
    QString text;
    QTextStream out(&text);
    UsfSounding s = gates(3);
    s.times.removeLast();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("UsfWriter.*writeSounding.*differ.*3 2 3")));
    QCOMPARE(UsfWriter::writeSounding(out, s), 2);
    QVERIFY(text.contains(QLatin1String("/POINTS:         2\n")));
    QVERIFY(text.contains(QLatin1String("\n        2,    2.00000e-05,")));
    QVERIFY(!text.contains(QLatin1String("\n        3,")));
    const UsfFile file = readUsf(QStringLiteral("//USF: Universal Sounding Format\n//SOUNDINGS:          1\n//END\n\n")
                                 + text);
    QVERIFY2(file.error.isEmpty(), qPrintable(file.error));
    QCOMPARE(file.blocks[0].points, 2);
}

void tst_TreeExport::soundingReadMatchesTheSeparateReads_data()
{
    QTest::addColumn<bool>("divI");
    QTest::newRow("as stored") << false;
    QTest::newRow("divided by the current") << true;
}

// The export reads each sample once; what it gets is what the point's methods give one
// by one, for every kind of point of the fixture.
void tst_TreeExport::soundingReadMatchesTheSeparateReads()
{
    QFETCH(bool, divI);
    const QString path = newPath();
    QVERIFY(writeTreeFixture(path));
    // Used and unused first samples alike.
    QVERIFY(execPlain(path, QStringLiteral("UPDATE Data_Sample SET USE = 0 WHERE ID % 3 = 0")));
    {
        ProjectDb db;
        QVERIFY(db.open(path));
        QVector<std::shared_ptr<Data_Line>> once, apart;
        QVERIFY(db.fetchLines(&once) && db.fetchLines(&apart));
        int points = 0;
        for (int l = 0; l < once.size(); ++l) {
            for (int p = 0; p < once[l]->list_Data_Point.size(); ++p, ++points) {
                Data_Point &a = *once[l]->list_Data_Point[p];
                Data_Point &b = *apart[l]->list_Data_Point[p];
                const st_PointSounding got = a.GetSounding(db, divI);
                QVector<double> data, pos;
                QCOMPARE(got.sendI, b.GetSendI(db));
                QCOMPARE(got.offTime, b.GetOffTime(db));
                QCOMPARE(got.start, b.GetStartTime());
                QCOMPARE(got.sendFs, b.GetSendFs(db));
                b.GetRecvData(db, &data, &pos, divI);
                QCOMPARE(got.data, data);
                QCOMPARE(got.pos, pos);
                QCOMPARE(got.rsd, b.GetRSD(db));
                QCOMPARE(a.TYPE, b.TYPE);
                QVERIFY(got.ok);
            }
        }
        QCOMPARE(points, 12);
    }
}

void tst_TreeExport::dataExportPointAverages()
{
    // One used line of three TEM points (one of TYPE 7), a self-check and an unused point.
    QVERIFY(open({QStringLiteral("UPDATE Data_Line SET USE = (NAME = 5)")}));
    QSignalSpy spy(m_tree.get(), &DataModel_Index::onExport);
    QString text;
    QTextStream out(&text);
    m_tree->onExportData(out, 3, 0);
    QCOMPARE(progress(spy), QStringList({QStringLiteral("1/5"), QStringLiteral("2/5"), QStringLiteral("3/5")}));
    QCOMPARE(m_tree->lines()[0]->list_Data_Point[4]->TYPE, 0);

    const QString head = QStringLiteral("Line : 5\nLine Note : line five\nLine Use : 1\nPoint Number : 5\n"
                                        "\tPoint : 10\n\tPoint Note : 100.5,30.25,2\n\tPoint Use : 1\n"
                                        "\tSample Number : 2\n"
                                        "\t\tARRAY : Central Loop TEM\n\t\tSendCoil_Len : 0.8862\n"
                                        "\t\tSendCoil_Width : 0.8862\n\t\tSendCoil_Turns : 32\n"
                                        "\t\tRecvCoil_Size : 15.024\n"
                                        "\t\tSend Fs : 25 ;\tSample Fs : 625000\n");
    QVERIFY2(text.startsWith(head), qPrintable(text.left(400)));
    const QString right20 = QStringLiteral("%1");
    QVERIFY(text.contains(QStringLiteral("\t\t") + right20.arg(QStringLiteral("Time(us)"), 20) + QStringLiteral("\t\t")
                          + right20.arg(QStringLiteral("VOLTAGE(v)"), 20) + QLatin1Char('\n')));
    QVERIFY(text.contains(QStringLiteral("\t\t") + right20.arg(QStringLiteral("100"), 20) + QStringLiteral(",\t\t")
                          + right20.arg(QStringLiteral("0.001"), 20) + QLatin1Char('\n')));
    QCOMPARE(text.count(QStringLiteral("\tPoint : ")), 3);
    QVERIFY(text.contains(QLatin1String("\tPoint : 50\n")));
    QVERIFY(!text.contains(QLatin1String("\tPoint : 30\n")));
    QVERIFY(!text.contains(QLatin1String("\tPoint : 40\n")));
    QVERIFY(text.endsWith(QLatin1String("\n\n")));
}

void tst_TreeExport::dataExportSamples()
{
    QVERIFY(open({QStringLiteral("UPDATE Data_Line SET USE = (NAME = 5)")}));
    QSignalSpy spy(m_tree.get(), &DataModel_Index::onExport);
    QString text;
    QTextStream out(&text);
    m_tree->onExportData(out, 0, 1);
    // Eight samples of used points count; the one with USE 0 is not written.
    QCOMPARE(progress(spy), QStringList({QStringLiteral("1/8"), QStringLiteral("2/8"), QStringLiteral("3/8"),
                                         QStringLiteral("4/8"), QStringLiteral("5/8")}));
    QCOMPARE(text.count(QStringLiteral("\t\tSample : ")), 5);
    const QString sampleB = QStringLiteral("\t\tSample : 1\n\t\tSend Fs : 25Hz\n\t\tSend I : 2A\n"
                                           "\t\tSend Off Time : 1us\n\t\tSample Fs : 625000Hz\n"
                                           "\t\tData Type : 1\n\t\tData Use : 1\n\t\tARRAY : Central Loop TEM\n");
    QVERIFY2(text.contains(sampleB), qPrintable(text.left(900)));
    QCOMPARE(text.count(QStringLiteral("Send Off Time : 0us")), 4);
    QVERIFY(text.contains(QLatin1String("\n\t\tData : 3\n")));
    const QString right10 = QStringLiteral("%1");
    QVERIFY(text.contains(QStringLiteral("\t") + right10.arg(QStringLiteral("No"), 10) + QStringLiteral("\t")
                          + right10.arg(QStringLiteral("TimePos"), 10) + QStringLiteral("\t")
                          + right10.arg(QStringLiteral("Data"), 10) + QLatin1Char('\n')));
    QVERIFY(text.contains(QStringLiteral("\n\t         0\t       100\t     0.001\n")));
}

void tst_TreeExport::dataExportNeedsTheDecayProcessor()
{
    QVERIFY(open());
    m_tree->setDataCalc(nullptr);
    QSignalSpy spy(m_tree.get(), &DataModel_Index::onExport);
    QString text;
    QTextStream out(&text);
    m_tree->onExportData(out, 0, 0);
    m_tree->onExportData(out, 0, 1);
    QVERIFY(text.isEmpty());
    QCOMPARE(spy.size(), 0);
}

void tst_TreeExport::logExport()
{
    // The first sample of point 10 has a stored note; the loaded samples hold none.
    QVERIFY(open({QStringLiteral("UPDATE Data_Sample SET NOTE = 'first take' WHERE ID = "
                                 "(SELECT min(ID) FROM Data_Sample)")}));
    QString text;
    QTextStream out(&text);
    m_tree->onExportLog(out);
    QString want = QStringLiteral("LINE 5 : line five\n"
                                  "|---POINT 10 : 100.5,30.25,2\n"
                                  "    |---SAMPLE 0 : first take\n"
                                  "    |---SAMPLE 1 : \n");
    for (const char *point : {"20", "30"})
        want += QStringLiteral("|---POINT %1 : \n    |---SAMPLE 0 : \n    |---SAMPLE 1 : \n").arg(QLatin1String(point));
    want += QStringLiteral("|---POINT 50 : \n    |---SAMPLE 0 : \n\nLINE 7 : \n");
    for (const char *point : {"100", "101", "102"})
        want += QStringLiteral("|---POINT %1 : \n    |---SAMPLE 0 : \n").arg(QLatin1String(point));
    want += QLatin1Char('\n');
    QCOMPARE(text, want);
}

void tst_TreeExport::pointTimeExport()
{
    QVERIFY(open());
    QString text;
    QTextStream out(&text);
    m_tree->onExportPointTime(out);
    QCOMPARE(text, QStringLiteral("LINE : 5\n"
                                  "    10 , 2025.12.12 04:05:06\n"
                                  "    20 , 2025.12.12 04:06:06\n"
                                  "    30 , 2025.12.12 04:07:06\n"
                                  "    50 , 2025.12.12 04:09:06\n"
                                  "\n"
                                  "LINE : 7\n"
                                  "    100 , 2025.12.12 04:15:06\n"
                                  "    101 , 2025.12.12 04:15:07\n"
                                  "    102 , 2025.12.12 04:15:08\n"
                                  "\n"));
}

void tst_TreeExport::fieldExportsUnchanged_data()
{
    QTest::addColumn<QString>("golden");
    QTest::addColumn<int>("kind");  // 0 USF, 1 point averages, 2 samples, 3 notes, 4 point times
    QTest::addColumn<bool>("divI");
    QTest::newRow("usf") << "field.usf" << 0 << false;
    QTest::newRow("usf divided by the current") << "field_divI.usf" << 0 << true;
    QTest::newRow("point averages") << "field_points.txt" << 1 << false;
    QTest::newRow("samples") << "field_samples.txt" << 2 << true;
    QTest::newRow("notes") << "field_notes.txt" << 3 << false;
    QTest::newRow("point times") << "field_times.txt" << 4 << false;
}

// Every export of a project as the field records it, byte for byte against files written
// by an earlier, known-good build: how the samples are read must not change a digit, and
// neither may showing points and samples before or between two exports. With
// ORVEX_WRITE_GOLDEN set the files are written instead (for a deliberate format change).
void tst_TreeExport::fieldExportsUnchanged()
{
    QFETCH(QString, golden);
    QFETCH(int, kind);
    QFETCH(bool, divI);
    const QString path = newPath();
    QVERIFY(writeFieldFixture(path));
    m_tree.reset(new DataModel_Index);
    m_tree->setDataCalc(m_calc.get());
    m_tree->setDivI(divI);
    QVERIFY(m_tree->setHORM(path));

    const auto exportOnce = [&](const QString &target) {
        QFile file(target);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            return QByteArray();
        QTextStream out(&file);
        switch (kind) {
        case 0: m_tree->onExportData_USF(out); break;
        case 1: m_tree->onExportData(out, 0, 0); break;
        case 2: m_tree->onExportData(out, 0, 1); break;
        case 3: m_tree->onExportLog(out); break;
        default: m_tree->onExportPointTime(out); break;
        }
        out.flush();
        file.close();
        return fixture::fileBytes(target);
    };
    const QString goldenPath = QStringLiteral(ORVEX_TEST_DATA "/") + golden;
    m_tree->setIndex(0, 1, 2);  // a sample and a point shown first
    m_tree->setIndex(1, 2, -1);
    const QByteArray first = exportOnce(m_dir.filePath(golden));
    QVERIFY(!first.isEmpty());
    if (qEnvironmentVariableIsSet("ORVEX_WRITE_GOLDEN")) {
        QFile out(goldenPath);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(first) == first.size());
        QSKIP("golden file written");
    }
    m_tree->setIndex(0, 0, -1);
    m_tree->setIndex(2, 3, -1);
    const QByteArray again = exportOnce(m_dir.filePath(golden));

    const QByteArray want = fixture::fileBytes(goldenPath);
    QVERIFY(!want.isEmpty());
    const QList<QByteArray> got = first.split('\n'), wanted = want.split('\n');
    for (int i = 0; i < std::min(got.size(), wanted.size()); ++i)
        QVERIFY2(got[i] == wanted[i], qPrintable(QStringLiteral("line %1: \"%2\", expected \"%3\"")
                                                     .arg(i + 1).arg(QString(got[i]), QString(wanted[i]))));
    QCOMPARE(first, want);
    QCOMPARE(again, want);
}

// A line whose soundings are listed in stored order is read by one statement, any other
// point by point: the two give the same file. The same points, stored in ascending and in
// descending NAME, are listed by NAME alike.
void tst_TreeExport::soundingsReadLineByLineOrPointByPoint()
{
    QStringList texts;
    for (bool descending : {false, true}) {
        const QString path = newPath();
        {
            ProjectDb db;
            QVERIFY(fixture::createFile(db, path));
            const auto line = fixture::addLine(db, 3, 0);
            QVERIFY(line);
            for (int i = 0; i < 6; ++i) {
                const int k = descending ? 5 - i : i;
                const auto point = fixture::addPoint(db, line->ID, 10 * (k + 1), 0, QString(), k == 2 ? 0 : 1);
                QVERIFY(point);
                for (int r = 0; r < 1 + k % 3; ++r) {
                    fixture::SampleSpec spec = fieldSample(kT0 + 60000 * k + 2667 * r, 7 * k + r, 1.0 + 0.1 * r);
                    spec.use = r == 1 && k == 4 ? 0 : 1;
                    QVERIFY(fixture::addSample(db, point->ID, spec));
                }
            }
        }
        QVERIFY(openTree(path));
        texts << usf();
    }
    QCOMPARE(texts[1], texts[0]);
    QCOMPARE(readUsf(texts[0]).blocks.size(), 5);
}

// The memo of gate-row texts writes what the numbers themselves write, also once it is
// full and starts over.
void tst_TreeExport::numberTextsWriteWhatTheNumbersWrite()
{
    UsfWriter::NumberTexts texts;
    QString direct, remembered;
    QTextStream plain(&direct), memo(&remembered);
    quint32 seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0; };
    for (int n = 0; n < 300; ++n) {
        UsfSounding s = gates(1 + n % 40);
        for (int k = 0; k < s.times.size(); ++k) {
            // Repeating times and zeros, and values that never repeat.
            s.times[k] = n % 2 ? 10.0 * (k + 1) : next() * 1e6;
            s.rsd[k] = n % 3 ? 0.0 : next() * 100;
            s.values[k] = (next() - 0.5) * 1e-3;
        }
        s.rsd.last() = n % 5 ? -0.0 : 0.015625;  // a sign and an exact half
        UsfWriter::writeSounding(plain, s);
        UsfWriter::writeSounding(memo, s, &texts);
    }
    plain.flush();
    memo.flush();
    QCOMPARE(remembered, direct);
}

void tst_TreeExport::damagedSampleStopsTheExport_data()
{
    QTest::addColumn<int>("kind");  // 0 USF, 1 point averages, 2 samples, 3 notes
    QTest::addColumn<QString>("point20");
    QTest::addColumn<int>("progress");  // what point 10 announced before
    QTest::newRow("usf") << 0 << "/LOCATION:       3,      20," << 0;
    QTest::newRow("point averages") << 1 << "\tPoint : 20\n" << 1;
    QTest::newRow("samples") << 2 << "\tPoint : 20\n" << 3;
    // The notes and flags lie in the row's header: the export does not meet the damage.
    QTest::newRow("notes") << 3 << QString() << 0;
}

// A sample found damaged while exporting ends the export: the stream fails, so the caller
// keeps no file, and the user learns why; nothing of the point, no zeros, is written.
void tst_TreeExport::damagedSampleStopsTheExport()
{
    QFETCH(int, kind);
    QFETCH(QString, point20);
    QFETCH(int, progress);
    m_seam = ScriptedSeam();
    const QString path = newPath();
    QVERIFY(writeFieldFixture(path));
    const QString firstOf20 = QStringLiteral("SELECT min(s.ID) FROM Data_Sample s JOIN Data_Point p ON "
                                             "s.Data_PointID = p.ID WHERE p.NAME = 20");
    QVERIFY(damage::zeroFirstOverflowPage(path, QStringLiteral("Data_Sample"), storedValue(path, firstOf20).toLongLong()));
    QVERIFY(openTree(path));
    QSignalSpy announced(m_tree.get(), &DataModel_Index::onExport);

    static QStringList *warnings = nullptr;
    QStringList logged;
    warnings = &logged;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg)
            *warnings << text;
    });
    QString text;
    QTextStream out(&text);
    switch (kind) {
    case 0: m_tree->onExportData_USF(out); break;
    case 1: m_tree->onExportData(out, 0, 0); break;
    case 2: m_tree->onExportData(out, 0, 1); break;
    default: m_tree->onExportLog(out); break;
    }
    out.flush();
    qInstallMessageHandler(previous);
    if (point20.isEmpty()) {
        QCOMPARE(out.status(), QTextStream::Ok);
        QVERIFY(m_seam.shown.isEmpty() && logged.isEmpty());
        QVERIFY(text.contains(QLatin1String("|---POINT 20 : \n    |---SAMPLE 0 : \n")));
        return;
    }
    // Logged: SQLite's finding and the point it stopped at.
    QVERIFY2(logged.filter(QStringLiteral("malformed")).size() > 0, qPrintable(logged.join('\n')));
    QCOMPARE(logged.filter(QRegularExpression(QStringLiteral("^DataModel_Index onExport\\S* the samples of point 20 "))).size(), 1);
    QCOMPARE(out.status(), QTextStream::ReadCorruptData);
    QCOMPARE(m_seam.shown, QStringList(QStringLiteral("warning|警告|工程文件损坏")));
    QVERIFY2(!text.contains(point20), qPrintable(text.right(300)));
    // Line 3 is the first: the USF progress of it is never announced.
    QCOMPARE(announced.size(), progress);
}

void tst_TreeExport::projectClosedByAProgressReceiver()
{
    // The export stops there, incomplete and so failed, without a word of damage.
    m_seam = ScriptedSeam();
    QVERIFY(open());
    QSignalSpy progress(m_tree.get(), &DataModel_Index::onExport);
    connect(m_tree.get(), &DataModel_Index::onExport, m_tree.get(), &DataModel_Index::closeProject);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("project closed during the export after 3 of 6")));
    QString text;
    QTextStream out(&text);
    m_tree->onExportData_USF(out);
    QCOMPARE(progress.size(), 1);
    QCOMPARE(out.status(), QTextStream::WriteFailed);
    QVERIFY(m_seam.shown.isEmpty());
    QCOMPARE(text.count(QStringLiteral("/ARRAY: ")), 3);
}

// Once the file takes no more, the rest of the project is not read for nothing: the export
// stops within the line, and the stream stays failed for the caller.
void tst_TreeExport::usfStopsWhenTheFileFills()
{
    const QString path = newPath();
    constexpr int Soundings = 3000;
    QVERIFY(writeLongLine(path, 5, 1, Soundings));
    QVERIFY(openTree(path));
    QSignalSpy announced(m_tree.get(), &DataModel_Index::onExport);
    static int *read = nullptr;
    int soundingsRead = 0;
    read = &soundingsRead;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtDebugMsg && text.contains(QLatin1String("onExportData_USF")))
            ++*read;
    });
    FillingFile file(20000);
    QTextStream out(&file);
    m_tree->onExportData_USF(out);
    qInstallMessageHandler(previous);
    QCOMPARE(out.status(), QTextStream::WriteFailed);
    QVERIFY(announced.isEmpty());
    QVERIFY(file.taken.startsWith("//USF: Universal Sounding Format\n"));
    QVERIFY2(soundingsRead > 0 && soundingsRead < Soundings / 10, qPrintable(QString::number(soundingsRead)));
}

// The window is served while a long export goes on, so a towed repeat may be stored into a
// line not yet written: the header has counted the soundings already, and the file holds
// those it counted.
void tst_TreeExport::usfLeavesOutWhatIsStoredMeanwhile()
{
    RecvNum::set(1);
    const auto defaultReceivers = qScopeGuard([] { RecvNum::set(RecvNum::Default); });
    m_seam = ScriptedSeam();
    QVERIFY(open());
    const QString before = usf();
    m_tree->setProperty("LineNo", 7.0);
    bool stored = false;
    connect(m_tree.get(), &DataModel_Index::onExport, m_tree.get(), [&] {
        if (stored)
            return;
        stored = true;
        m_tree->dataUpload(store::continuousUpload(1, 0));
        m_tree->dataSave(true);
        m_tree->finishStoring();
    });
    const QString text = usf();
    QVERIFY(stored);
    QVERIFY2(m_seam.shown.isEmpty(), qPrintable(m_seam.shown.join(';')));
    QCOMPARE(text, before);
    // The repeat was stored all the same, and the next export has it.
    QCOMPARE(usf().count(QStringLiteral("/ARRAY: ")), before.count(QStringLiteral("/ARRAY: ")) + 1);
}

// A receiver of the progress within a line may wait for the storing thread (the project
// closed, a sounding saved): the line's statement has let the file go by then, or the
// writer's commit would wait for the read while the read waits for the commit, until the
// writer gives the repeat up.
void tst_TreeExport::progressReceiverWaitingForTheWriter()
{
    RecvNum::set(1);
    FileTurns::limitWriterWait(300);
    const auto restore = qScopeGuard([] {
        RecvNum::set(RecvNum::Default);
        FileTurns::limitWriterWait(0);
    });
    m_seam = ScriptedSeam();
    const QString path = newPath();
    constexpr int Soundings = 20000;
    QVERIFY(writeLongLine(path, 5, 1, Soundings));
    QVERIFY(openTree(path));
    m_tree->setProperty("LineNo", 7.0);
    QSignalSpy done(m_tree.get(), &DataModel_Index::storeDone);
    bool stored = false;
    qint64 waitedMs = -1;
    connect(m_tree.get(), &DataModel_Index::exportingSoundings, m_tree.get(), [&](int soundings) {
        if (stored || soundings >= Soundings)
            return;
        stored = true;
        QElapsedTimer waited;
        waited.start();
        m_tree->dataUpload(store::continuousUpload(1, 0));
        m_tree->dataSave(true);
        m_tree->finishStoring();
        waitedMs = waited.elapsed();
        qInfo() << "the wait for the writer within the export took" << waitedMs << "ms";
    });
    // A line long enough to be written over several progress signals; the log a sounding
    // is not kept.
    static QtMessageHandler previous = nullptr;
    previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &text) {
        if (type != QtDebugMsg)
            previous(type, context, text);
    });
    const QString text = usf();
    qInstallMessageHandler(previous);
    QVERIFY(stored);
    QCOMPARE(text.count(QStringLiteral("/ARRAY: ")), Soundings);
    QVERIFY2(m_seam.shown.isEmpty(), qPrintable(m_seam.shown.join(';')));
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().first().toBool(), true);
    QVERIFY2(waitedMs < 1000, qPrintable(QString::number(waitedMs)));
}

void tst_TreeExport::startTimesAcrossChangesOfOffset_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<qint64>("change");  // ms since the epoch
    QTest::newRow("Berlin, summer time begins") << QByteArray("Europe/Berlin") << Q_INT64_C(1743296400000);
    QTest::newRow("Berlin, summer time ends") << QByteArray("Europe/Berlin") << Q_INT64_C(1761440400000);
    // Half an hour of summer time, from 02:00 local at +10:30.
    QTest::newRow("Lord Howe Island") << QByteArray("Australia/Lord_Howe") << Q_INT64_C(1759590000000);
    QTest::newRow("Kathmandu, +05:45") << QByteArray("Asia/Kathmandu") << Q_INT64_C(1765512306000);
}

// Start times converted with the offset kept per quarter hour read as Qt's own local
// conversion does, minute by minute around a change of offset.
void tst_TreeExport::startTimesAcrossChangesOfOffset()
{
    QFETCH(QByteArray, zone);
    QFETCH(qint64, change);
    qputenv("TZ", zone);
    tzset();
    LocalTimes times;
    const QString format = QStringLiteral("yyyyMMdd hh:mm:ss.zzz");
    for (qint64 ms = change - 3 * 3600000 + 7; ms < change + 3 * 3600000; ms += 60000 + 13) {
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
        const QDateTime got = times.at(ms);
        QCOMPARE(got.toString(format), local.toString(format));
        QCOMPARE(got.time().msecsSinceStartOfDay(), local.time().msecsSinceStartOfDay());
        QCOMPARE(got, local);
    }
    qputenv("TZ", "UTC");
    tzset();
}

QTEST_MAIN(tst_TreeExport)
#include "tst_treeexport.moc"
