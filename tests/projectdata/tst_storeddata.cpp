/*
 * Tests how stored samples become per-sample, per-point and per-line values. Each test builds its
 * own project file through the fixture's addLine, addPoint and addSample, reloads the line with
 * fetchLines through loadLine, then asks Data_Sample, Data_Point or Data_Line for currents,
 * turn-off times, waveforms, gated decays, RSD and line matrices, and compares them with
 * hand-worked numbers. Several tests change the file directly, by clearing USE flags, renaming the
 * sample table or zeroing a page, to show that the answers are read from the file at the time of
 * the call.
 */
#include "DamagedFile.h"
#include "Data_Calc.h"
#include "NumericCompare.h"
#include "ProjectFixture.h"
#include "ProjectTransaction.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

namespace {

// A current waveform of n values: +amp in the first half, -amp in the second.
QVector<double> squareWave(int n, double amp)
{
    // For odd n the second half gets the extra value: n = 5 gives two +amp values, then three -amp
    // values.
    QVector<double> w(n);
    for (int i = 0; i < n; ++i)
        w[i] = i < n / 2 ? amp : -amp;
    return w;
}

// Gate centres of the time table: each lies inside its own gate, so a TEM decay sampled
// there keeps one value per gate.
const QVector<double> kGateTimes{100, 112.8838, 127.4275, 143.845};

Data_Sample sampleWith(const QVector<double> &send, const QVector<double> &off = {})
{
    // Only the send and off waveforms and the off sampling rate are set; every other field keeps
    // its default, so tests set TYPE, rates and receive data themselves.
    Data_Sample s;
    s.DATA_SEND = vectorToSampleBlob(send);
    s.DATA_SOFF = vectorToSampleBlob(off);
    s.SampleOffFs = 2000000.0;
    return s;
}

}  // namespace

// Each test runs on a fresh file in m_db, made by init and closed by cleanup, so no test sees
// another's rows.
class tst_StoredData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sampleCurrent_data();
    void sampleCurrent();
    void sampleRecords();
    void pointValuesOverUsedSamples();
    void pointWithoutSamples();
    void pointDecayMeanAndLightAgain();
    void unreadableSamplesAreReported_data();
    void unreadableSamplesAreReported();
    void pointRsd();
    void lineMatrix_data();
    void lineMatrix();
    void lineWithoutPointsLeavesOutputs();

private:
    // The file's line, reloaded: points by NAME, samples light.
    std::shared_ptr<Data_Line> loadLine(int index = 0);

    QTemporaryDir m_dir;
    // Counts files made so far, so each init names a new one: s1.ORVEX, s2.ORVEX and so on.
    int m_serial = 0;
    ProjectDb m_db;
    std::unique_ptr<Data_Calc> m_calc;
};

void tst_StoredData::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_calc.reset(new Data_Calc);
}

void tst_StoredData::init()
{
    // Both values are process-wide and are set before every test. The lineMatrix expectations
    // divide stored magnitudes by exactly this gain of 11.
    Data_Calc::MinGateTime = 80;
    g_RecvGain = 11.0;
    // If createFile fails, the test stops here before any fixture call touches m_db.
    QVERIFY(createFile(m_db, m_dir.filePath(QStringLiteral("s%1.ORVEX").arg(++m_serial))));
}

// Closing frees m_db so the next init can create its file on it.
void tst_StoredData::cleanup() { m_db.close(); }

// Gives null when fetchLines fails or the file has fewer than index + 1 lines, for example index 0
// on a file with no line.
std::shared_ptr<Data_Line> tst_StoredData::loadLine(int index)
{
    QVector<std::shared_ptr<Data_Line>> lines;
    if (!m_db.fetchLines(&lines) || lines.size() <= index)
        return nullptr;
    return lines[index];
}

void tst_StoredData::sampleCurrent_data()
{
    QTest::addColumn<QVector<double>>("wave");
    QTest::addColumn<double>("current");
    // 500 values: 63 differences of 4 / 2, divided by 62.
    QTest::newRow("500 values") << squareWave(500, 2.0) << 2.0 * 63 / 62;
    QTest::newRow("3 values") << QVector<double>{1, 2, 3} << 1e-5;
    QTest::newRow("empty") << QVector<double>() << 1e-5;
    QTest::newRow("5 values, step") << QVector<double>{1, 0, 0, 0, 0} << 9999.0;
    QTest::newRow("5 values, flat") << QVector<double>{1, 0, 1, 0, 0} << 1e-5;
    QTest::newRow("too large") << squareWave(16, 1e6) << 9999.0;
    QTest::newRow("flat line") << QVector<double>(16, 3.0) << 1e-5;
}

void tst_StoredData::sampleCurrent()
{
    QFETCH(QVector<double>, wave);
    QFETCH(double, current);
    // Compared with a tolerance because the expected current comes from a division, such as 2 * 63
    // / 62.
    COMPARE_NEAR(sampleWith(wave).GetSendI(), current);
}

void tst_StoredData::sampleRecords()
{
    // A square wave of amplitude 4 gives the 4 A current that GetRecvData_Rxb4470_RAW(true)
    // divides by.
    Data_Sample s = sampleWith(squareWave(16, 4.0), QVector<double>(6, 0.0));
    s.TYPE = 2;
    s.SendFs = 25;
    s.RecvFs = 625000;
    s.StartTime = 1765512345678;
    s.SampleSendFs = 2000000;
    s.DATA_RECV = vectorToSampleBlob({8.0, -4.0, 2.0});
    s.DATA_RECV_POS = vectorToSampleBlob({0.5, 1.5, 3.0});
    COMPARE_NEAR(s.GetOffTime(), 1.0);  // six zeros at 2 MHz

    const st_SampleData_Send send = s.GetSendData();
    QCOMPARE(send.SendFs, 25.0);
    QCOMPARE(send.SampleSendFs, 2000000.0);
    QCOMPARE(send.DATA_SEND, s.DATA_SEND);
    QCOMPARE(send.SampleOffFs, 2000000.0);
    QCOMPARE(send.DATA_SOFF, s.DATA_SOFF);

    const st_RecvData_RXB4470 raw = s.GetRecvData_Rxb4470_RAW(true);  // current 4 A
    QCOMPARE(raw.Type, 2);
    QCOMPARE(raw.SendFs, 25.0);
    QCOMPARE(raw.RecvFs, 625000.0);
    QCOMPARE(raw.StartTime, Q_INT64_C(1765512345678));
    QVERIFY(raw.TimeLen.isEmpty());
    COMPARE_VECTORS(raw.TimePos, (QVector<double>{0.5, 1.5, 3.0}));
    // With true each stored value is divided by the 4 A current: 8 / 4 = 2, -4 / 4 = -1, 2 / 4 =
    // 0.5. With false the next line gets them as stored.
    COMPARE_VECTORS(raw.RecvData, (QVector<double>{2.0, -1.0, 0.5}));
    COMPARE_VECTORS(s.GetRecvData_Rxb4470_RAW(false).RecvData, (QVector<double>{8.0, -4.0, 2.0}));

    // Gated as self-check: turned off at 1 us, so the first sample goes; then bounded.
    const st_RecvData_RXB4470 gated = s.GetRecvData_Rxb4470(false, 1);
    COMPARE_VECTORS(gated.TimePos, (QVector<double>{1.6, 3.2}));
    COMPARE_VECTORS(gated.RecvData, (QVector<double>{-4.0, 2.0}));
    // As TEM, every time lies below 10 us: no gate at all.
    QVERIFY(s.GetRecvData_Rxb4470(false, 0).RecvData.isEmpty());
}

void tst_StoredData::pointValuesOverUsedSamples()
{
    const auto line = addLine(m_db, 5);
    const auto point = addPoint(m_db, line->ID, 10);
    // The first sample is excluded. It still answers for send frequency and start time, but its 9
    // A current and period of 1000 must not enter the point's values.
    SampleSpec unused;
    unused.use = 0;
    unused.sendFs = 6.25;
    unused.period = 1000;
    unused.startTime = 1765512345678;
    unused.send = squareWave(16, 9.0);
    QVERIFY(addSample(m_db, point->ID, unused));
    // Two used samples of 2 A and 4 A: the point's current of 3.0 checked below is their mean,
    // with the excluded 9 A left out.
    for (double amp : {2.0, 4.0}) {
        SampleSpec used;
        used.send = squareWave(16, amp);
        used.off = QVector<double>(6, 0.0);
        used.period = 250;
        QVERIFY(addSample(m_db, point->ID, used));
    }

    const auto loaded = loadLine();
    QVERIFY(loaded);
    Data_Point &p = *loaded->list_Data_Point.first();
    QCOMPARE(p.GetSampleSize(), 3);
    QCOMPARE(p.GetSendFs(m_db), 6.25);  // first sample, used or not
    QCOMPARE(p.GetStartTime(), QDateTime::fromMSecsSinceEpoch(1765512345678));
    QCOMPARE(p.GetName_Time(), QDateTime::fromMSecsSinceEpoch(1765512345678).toString("yyyy.MM.dd hh:mm:ss.zzz"));
    // 500 here comes from the two used samples of period 250; the excluded sample's 1000 is not
    // part of it.
    QCOMPARE(p.GetPeriod(m_db), 500);
    COMPARE_NEAR(p.GetSendI(m_db), 3.0);
    COMPARE_NEAR(p.GetOffTime(m_db), 1.0);
    const QList<st_SampleData_Send> sends = p.GetSendData(m_db);
    QCOMPARE(sends.size(), 2);
    QCOMPARE(sampleBlobToVector(sends[1].DATA_SEND), squareWave(16, 4.0));

    // Every sample excluded in the file (memory holds no flag to disagree): no current, no
    // turn-off, no waveforms; the first sample still answers for frequency and time.
    QSqlQuery exclude(m_db.database());
    QVERIFY(exclude.exec(QStringLiteral("UPDATE Data_Sample SET USE = 0")));
    QCOMPARE(p.GetSendI(m_db), 0.0);
    QCOMPARE(p.GetOffTime(m_db), 0.0);
    QCOMPARE(p.GetPeriod(m_db), 0);
    QVERIFY(p.GetSendData(m_db).isEmpty());
    QCOMPARE(p.GetSendFs(m_db), 6.25);
    QVERIFY(!p.GetStartTime().isNull());
}

void tst_StoredData::pointWithoutSamples()
{
    // A point built in memory with no samples: every value comes back as zero, null or empty.
    Data_Point p(1);
    QCOMPARE(p.GetSendI(m_db), 0.0);
    QCOMPARE(p.GetOffTime(m_db), 0.0);
    QCOMPARE(p.GetSendFs(m_db), 0.0);
    QCOMPARE(p.GetPeriod(m_db), 0);
    QVERIFY(p.GetStartTime().isNull());
    QVERIFY(p.GetName_Time().isEmpty());
    // The outputs start non-empty so the check below shows that GetRecvData empties them.
    QVector<double> data{1}, pos{2};
    // ignoreMessage also makes the test fail if either debug line is not emitted.
    QTest::ignoreMessage(QtDebugMsg, "Data_Point:: p_getRecvData m_Data_SampleX isEmpty");
    QTest::ignoreMessage(QtDebugMsg, "Data_Point:: GetRecvData Array List 0 0");
    p.GetRecvData(m_db, &data, &pos, false);
    QVERIFY(data.isEmpty() && pos.isEmpty());
}

void tst_StoredData::pointDecayMeanAndLightAgain()
{
    const auto line = addLine(m_db, 5);
    const auto point = addPoint(m_db, line->ID, 10, 1);  // self-check: not gated
    const QVector<QVector<double>> values{{1, 2, 3}, {3, 4, 5}, {100, 100, 100}};
    for (int k = 0; k < values.size(); ++k) {
        SampleSpec s;
        s.times = {20, 30, 40};
        s.values = values[k];
        // The third sample's 100s would raise the mean if it were counted. The mean of the first
        // two is (1+3)/2 = 2, (2+4)/2 = 3 and (3+5)/2 = 4, as checked below.
        s.use = k < 2;  // the third is excluded
        QVERIFY(addSample(m_db, point->ID, s));
    }
    const auto loaded = loadLine();
    QVERIFY(loaded);
    Data_Point &p = *loaded->list_Data_Point.first();
    QVector<double> data, pos;
    p.GetRecvData(m_db, &data, &pos, false);
    COMPARE_VECTORS(data, (QVector<double>{2, 3, 4}));
    COMPARE_VECTORS(pos, (QVector<double>{20, 30, 40}));
    QCOMPARE(p.list_Data_Sample.size(), 3);
    // Samples are loaded in ascending ID order, the order in which they were added.
    QVERIFY(p.list_Data_Sample[0].ID < p.list_Data_Sample[1].ID);

    // A stored TYPE outside 0..2 is gated as TEM and set to 0 in memory.
    p.TYPE = 7;
    p.GetRecvData(m_db, &data, &pos, false);
    QCOMPARE(p.TYPE, 0);
    QVERIFY(pos.isEmpty());  // times below 10 us leave no gate
}

void tst_StoredData::pointRsd()
{
    const auto line = addLine(m_db, 5);
    // Three points: one sample alone, two equal samples, and two samples that differ only at the
    // first and last gate.
    const auto single = addPoint(m_db, line->ID, 10);
    const auto equal = addPoint(m_db, line->ID, 20);
    const auto apart = addPoint(m_db, line->ID, 30);
    SampleSpec s;
    s.times = kGateTimes;
    s.values = {1e-3, 1e-4, 1e-5, 1e-6};
    QVERIFY(addSample(m_db, single->ID, s) && addSample(m_db, equal->ID, s) && addSample(m_db, equal->ID, s));
    QVERIFY(addSample(m_db, apart->ID, s));
    s.values = {2e-3, 1e-4, 1e-5, 5e-7};
    QVERIFY(addSample(m_db, apart->ID, s));

    const auto loaded = loadLine();
    COMPARE_VECTORS(loaded->list_Data_Point[0]->GetRSD(m_db), QVector<double>(4, 0.0));
    COMPARE_VECTORS(loaded->list_Data_Point[1]->GetRSD(m_db), QVector<double>(4, 0.0));
    const QVector<double> rsd = loaded->list_Data_Point[2]->GetRSD(m_db);
    QCOMPARE(rsd.size(), 4);
    QVERIFY(rsd[0] > 0 && rsd[3] > 0);
    // Gate 1 holds 1e-4 in both samples of the third point, so its spread is zero while gates 0
    // and 3 differ.
    QCOMPARE(rsd[1], 0.0);
}

void tst_StoredData::lineMatrix_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("transpose");
    QTest::addColumn<QVector<double>>("names");
    QTest::addColumn<QVector<QVector<double>>>("matrix");
    QTest::addColumn<bool>("hasX");

    // Points 1..5: 1 and 2 are TEM (2 has one gate fewer), 3 is self-check, 4 is excluded,
    // 5 is TEM. Values are the stored magnitudes divided by the gain 11.
    const QVector<double> p1{1e-4, 2e-4, 3e-4}, p2{4e-4, 5e-4}, p5{7e-4, 8e-4, 9e-4};
    QTest::newRow("whole line") << 0 << 4 << false << QVector<double>{1, 2, 5}
                                << QVector<QVector<double>>{p1.mid(0, 2), p2, p5.mid(0, 2)} << true;
    QTest::newRow("transposed") << 0 << 4 << true << QVector<double>{1, 2, 5}
                                << QVector<QVector<double>>{{1e-4, 4e-4, 7e-4}, {2e-4, 5e-4, 8e-4}} << true;
    // Out-of-range indices are clamped to the line's points 0..4.
    QTest::newRow("first below 0, last beyond") << -3 << 99 << false << QVector<double>{1, 2, 5}
                                                << QVector<QVector<double>>{p1.mid(0, 2), p2, p5.mid(0, 2)}
                                                << true;
    // With last below first only the point at first is taken, here index 4, which is point 5.
    QTest::newRow("last below first: the single point first") << 4 << 1 << false << QVector<double>{5}
                                                               << QVector<QVector<double>>{p5} << true;
    // Index 2 is point 3 (self-check) and index 3 is point 4 (excluded), so only point 5 gives a
    // row, and x stays empty.
    QTest::newRow("range starts on a skipped point: no x") << 2 << 4 << false << QVector<double>{5}
                                                           << QVector<QVector<double>>{p5} << false;
}

void tst_StoredData::lineMatrix()
{
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(bool, transpose);
    QFETCH(QVector<double>, names);
    QFETCH(QVector<QVector<double>>, matrix);
    QFETCH(bool, hasX);

    const auto line = addLine(m_db, 5);
    // Each entry gives a point's TYPE, USE and gate values; point names are 1 to 5 in this order.
    struct P { int type; int use; QVector<double> values; };
    const QVector<P> points{{0, 1, {-1.1e-3, 2.2e-3, 3.3e-3}}, {0, 1, {4.4e-3, -5.5e-3}}, {1, 1, {1, 1, 1}},
                            {0, 0, {1, 1, 1}}, {0, 1, {7.7e-3, 8.8e-3, 9.9e-3}}};
    for (int i = 0; i < points.size(); ++i) {
        const auto point = addPoint(m_db, line->ID, i + 1, points[i].type, QString(), points[i].use);
        SampleSpec s;
        s.times = kGateTimes.mid(0, points[i].values.size());
        s.values = points[i].values;
        QVERIFY(addSample(m_db, point->ID, s));
    }
    // The outputs are filled with -1 so that a value the call failed to replace would show in the
    // checks.
    QVector<QVector<double>> gotMatrix{{-1}};
    QVector<double> x{-1}, y{-1};
    loadLine()->GetRecvData(m_db, &gotMatrix, &x, &y, transpose, first, last, false);
    COMPARE_VECTORS(y, names);
    QCOMPARE(gotMatrix.size(), matrix.size());
    for (int r = 0; r < matrix.size(); ++r)
        COMPARE_VECTORS(gotMatrix[r], matrix[r]);
    if (hasX)
        COMPARE_VECTORS(x, kGateTimes.mid(0, 3));
    else
        QVERIFY(x.isEmpty());
}

void tst_StoredData::lineWithoutPointsLeavesOutputs()
{
    QVERIFY(addLine(m_db, 5));
    const auto loaded = loadLine();
    QVector<QVector<double>> matrix{{1}};
    QVector<double> x{2}, y{3};
    loaded->GetRecvData(m_db, &matrix, &x, &y, true, 0, 10, false);
    // A line with no points leaves all three outputs exactly as they were given, not cleared.
    QCOMPARE(matrix, (QVector<QVector<double>>{{1}}));
    QCOMPARE(x, QVector<double>{2});
    QCOMPARE(y, QVector<double>{3});

    // A point whose only sample is excluded gives no row either.
    const auto point = addPoint(m_db, loaded->ID, 1);
    SampleSpec s;
    s.times = kGateTimes;
    s.values = {1, 1, 1, 1};
    s.use = 0;
    QVERIFY(addSample(m_db, point->ID, s));
    // The point with its excluded sample gives no row, so x still holds the 2 it held before the
    // call.
    QTest::ignoreMessage(QtDebugMsg, "Data_Point:: GetRecvData Array List 0 0");
    loadLine()->GetRecvData(m_db, &matrix, &x, &y, true, 0, 10, false);
    QCOMPARE(x, QVector<double>{2});
}

QTEST_GUILESS_MAIN(tst_StoredData)
#include "tst_storeddata.moc"

void tst_StoredData::unreadableSamplesAreReported_data()
{
    // One row removes the sample table by renaming it; the other zeroes a page inside it.
    QTest::addColumn<bool>("damagedPage");
    QTest::newRow("table gone") << false;
    // The read gets the first samples, then meets the damaged page: what it read is not
    // the point's samples.
    QTest::newRow("damaged page midway") << true;
}

// Samples that cannot be read when they are asked for are reported as such, never
// computed as empty or zero, and the point keeps its samples.
void tst_StoredData::unreadableSamplesAreReported()
{
    QFETCH(bool, damagedPage);
    // The path is kept because the damaged-page row closes the file, changes it on disk and
    // reopens it.
    const QString path = m_db.path();
    const auto line = addLine(m_db, 5);
    const auto point = addPoint(m_db, line->ID, 10, 0);
    SampleSpec s;
    s.times = kGateTimes;
    s.values = {1e-3, 1e-4, 1e-5, 1e-6};
    {
        // The 600 samples are added in one transaction, so the table grows past the first pages
        // and a damaged page can lie in the middle of the read.
        ProjectTransaction tx(m_db.database());
        for (int i = 0; i < 600; ++i)
            QVERIFY(addSample(m_db, point->ID, s));
        QVERIFY(tx.commit());
    }
    const auto loaded = loadLine();
    QVERIFY(loaded);
    Data_Point &p = *loaded->list_Data_Point.first();
    // A copy of the samples in memory, used at the end to show that failed reads leave them as
    // they were.
    const auto before = p.list_Data_Sample;
    QCOMPARE(before.size(), 600);
    if (damagedPage) {
        m_db.close();
        QVERIFY(damage::zeroLeafInside(path, QStringLiteral("Data_Sample")));
        QVERIFY(m_db.open(path));
    } else {
        QSqlQuery q(m_db.database());
        QVERIFY(q.exec(QStringLiteral("ALTER TABLE Data_Sample RENAME TO Data_Sample_gone")));
    }

    int warnings = 0;
    // The handler below is a lambda with no captures, as QtMessageHandler requires a plain
    // function pointer, so it reaches the local count through this static pointer.
    static int *counter = nullptr;
    counter = &warnings;
    // Only warnings from these two ProjectDb reads are counted; any other message is dropped while
    // this handler is installed.
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type == QtWarningMsg
            && (text.startsWith(QLatin1String("ProjectDb fetchSamplesOfPoint"))
                || text.startsWith(QLatin1String("ProjectDb LineSamples"))))
            ++*counter;
    });
    // The outputs start non-empty, so the checks below show that each failed read empties them
    // instead of keeping partial data.
    QList<QVector<double>> data{{1.0}}, pos{{2.0}};
    const bool gated = p.p_getRecvData(m_db, &data, &pos, false);
    QVector<double> mean{1.0}, times{2.0};
    const bool averaged = p.GetRecvData(m_db, &mean, &times, false);
    const st_PointSounding sounding = p.GetSounding(m_db, false);
    QVector<QVector<double>> matrix;
    QVector<double> x, y;
    const bool matrixRead = loaded->GetRecvData(m_db, &matrix, &x, &y, true, 0, 0, false);
    // The previous handler is restored before the checks, so failure messages are printed as
    // usual.
    qInstallMessageHandler(previous);

    QVERIFY(!gated && data.isEmpty() && pos.isEmpty());
    QVERIFY(!averaged && mean.isEmpty() && times.isEmpty());
    QVERIFY(!sounding.ok);
    QVERIFY(sounding.data.isEmpty() && sounding.rsd.isEmpty());
    QVERIFY(!matrixRead && matrix.isEmpty());
    QCOMPARE(warnings, 5);  // each read logged; the matrix's line statement, then its point
    QCOMPARE(p.list_Data_Sample, before);
}
