/*
 * Tests that Data_Calc turns live and stored receiver records and transmitter waveforms into the
 * right sequence of display signals. FeedRecorder connects to eight Data_Calc signals and writes
 * each emission as one line of text, keeping every curve and only the latest matrix, error and
 * transmitter vectors. One Data_Calc serves every test. Each test builds its own recorder, whose
 * connections end when it is destroyed, and init resets the gate time and receiver gain before
 * each test.
 */
#include "Data_Calc.h"
#include "LocalTimeText.h"
#include "NumericCompare.h"
#include "SampleBlob.h"

#include <QDateTime>
#include <QtTest>

namespace {

// Every signal of the feed, in the order emitted, as one line of text each; curves also
// keep their data.
class FeedRecorder : public QObject
{
public:
    struct Curve {
        QString name;
        QVector<double> x, y;
        // Expected to read 1 for the drawn decay and 0.3 for each record's own curve, as the
        // stored tests check.
        double opacity;
        int channel;
    };
    QStringList events;
    QList<Curve> curves;
    // Rows of the last emitted running matrix, one per gate, each holding one value per kept
    // decay.
    QVector<QVector<double>> matrix;
    // Each vector is overwritten on every emission, so only the last one can be checked.
    QVector<double> matrixX, matrixY, errTimes, errRsd, send, off;

    explicit FeedRecorder(Data_Calc *calc)
    {
        connect(calc, &Data_Calc::graphAxisScale_Log, this,
                [this](bool x, bool y) { events << QStringLiteral("axis %1 %2").arg(x).arg(y); });
        connect(calc, &Data_Calc::graphClear, this, [this](int ch) { events << QStringLiteral("clear %1").arg(ch); });
        connect(calc, &Data_Calc::newGraphData, this,
                [this](QString name, QVector<double> x, QVector<double> y, double opacity, int ch) {
                    events << QStringLiteral("data %1 %2 %3").arg(name).arg(opacity).arg(ch);
                    curves << Curve{name, x, y, opacity, ch};
                });
        connect(calc, &Data_Calc::setGraphTitle, this,
                [this](QString title, bool show) { events << QStringLiteral("title %1 %2").arg(title).arg(show); });
        connect(calc, &Data_Calc::newGraph_Send, this, [this](double fs, QVector<double> w) {
            events << QStringLiteral("send %1").arg(fs);
            send = w;
        });
        connect(calc, &Data_Calc::newGraph_Off, this, [this](double fs, QVector<double> w) {
            events << QStringLiteral("off %1").arg(fs);
            off = w;
        });
        connect(calc, &Data_Calc::newGraph_Line, this,
                [this](QVector<QVector<double>> m, QVector<double> x, QVector<double> y, int pos, int ch) {
                    events << QStringLiteral("line %1 %2").arg(pos).arg(ch);
                    matrix = m;
                    matrixX = x;
                    matrixY = y;
                });
        connect(calc, &Data_Calc::newGraph_Error, this, [this](QVector<double> t, QVector<double> rsd, bool several) {
            events << QStringLiteral("error %1").arg(several);
            errTimes = t;
            errRsd = rsd;
        });
    }
};

// Builds one receiver record. A Type other than the default 1 keeps a record out of the stored
// average, and start is in ms since the epoch.
st_RecvData_RXB4470 record(const QVector<double> &times, const QVector<double> &values, qint64 start = 0, int type = 1)
{
    st_RecvData_RXB4470 r;
    r.Type = type;
    r.TimePos = times;
    r.RecvData = values;
    r.StartTime = start;
    return r;
}

// The send and off sample rates are fixed, so an off event prints 1e+06 whatever fs is passed.
// Only fs shows in the send event.
st_SampleData_Send storedSend(double fs, const QVector<double> &send, const QVector<double> &off)
{
    st_SampleData_Send s;
    s.SendFs = fs;
    s.SampleSendFs = 2000000;
    s.DATA_SEND = vectorToSampleBlob(send);
    s.SampleOffFs = 1000000;
    s.DATA_SOFF = vectorToSampleBlob(off);
    return s;
}

// Gate centres of the time table, each inside its own gate.
const QVector<double> kGates{100, 112.8838, 127.4275, 143.845};
// The same format the continuous-mode title takes from the first record's start time.
const QString kTimeFormat = QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz");

}  // namespace

class tst_DisplayFeed : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void liveDecay_data();
    void liveDecay();
    void liveEmptyListEmitsNothing();
    void liveTimesAsLocalTime();
    void runningMatrixKeepsThirtyDecays();
    void runningMatrixCutToShortestDecay();
    void storedSingleRecord();
    void storedSeveralRecordsOnAChannel();
    void storedTransmitterData();
    void liveTransmitterData();

private:
    std::unique_ptr<Data_Calc> m_calc;
};

// The calculator lives across all tests. The running-matrix tests feed channels 3 and 4, which no
// other test uses.
void tst_DisplayFeed::initTestCase() { m_calc.reset(new Data_Calc); }

void tst_DisplayFeed::init()
{
    Data_Calc::MinGateTime = 80;
    g_RecvGain = 11.0;
}

void tst_DisplayFeed::liveDecay_data()
{
    QTest::addColumn<int>("sampleMode");
    QTest::addColumn<int>("continueMode");
    QTest::addColumn<int>("channel");
    QTest::addColumn<QStringList>("events");

    // Single acquisitions get a fixed title, while continuous ones get this local time of the
    // first record. On channel 2 no axis event is expected.
    const qint64 start = QDateTime(QDate(2026, 5, 4), QTime(9, 8, 7, 65)).toMSecsSinceEpoch();
    const QString time = QDateTime::fromMSecsSinceEpoch(start).toString(kTimeFormat);
    QTest::newRow("single TEM") << 0 << 0 << 0
                                << QStringList{"clear 0", "axis 1 1", "data 0 1 0", "title 当前采集 1"};
    QTest::newRow("single self-check") << 1 << 0 << 0
                                       << QStringList{"clear 0", "axis 0 0", "data 0 1 0", "title 当前采集 1"};
    QTest::newRow("continuous") << 0 << 1 << 0
                                << QStringList{"clear 0", "axis 1 1", "data 0 1 0", "title " + time + " 1",
                                               "line -1 0"};
    QTest::newRow("continuous, channel 2") << 0 << 1 << 2
                                           << QStringList{"clear 2", "data 0 1 2", "title " + time + " 1",
                                                          "line -1 2"};
}

void tst_DisplayFeed::liveDecay()
{
    QFETCH(int, sampleMode);
    QFETCH(int, continueMode);
    QFETCH(int, channel);
    QFETCH(QStringList, events);
    const qint64 start = QDateTime(QDate(2026, 5, 4), QTime(9, 8, 7, 65)).toMSecsSinceEpoch();
    FeedRecorder rec(m_calc.get());
    // Only the last record is drawn; the title takes the first record's time.
    m_calc->onData_Recvs({record(kGates, {1, 1, 1, 1}, start), record(kGates, {1.1e-3, 2.2e-3, 3.3e-3, 4.4e-3}, start + 5)},
                         0.0, sampleMode, continueMode, channel);
    QCOMPARE(rec.events, events);
    // The expected curve runs the last record through processDecay itself, so the test checks
    // which record is drawn, not the decay arithmetic.
    QVector<double> values{1.1e-3, 2.2e-3, 3.3e-3, 4.4e-3}, times = kGates;
    Data_Calc::processDecay(&values, &times, 0.0, sampleMode);
    COMPARE_VECTORS(rec.curves.first().x, times);
    COMPARE_VECTORS(rec.curves.first().y, values);
    // The matrix's x axis holds each record's start time as a double.
    if (continueMode == 1)
        QCOMPARE(rec.matrixX.last(), double(start));
}

void tst_DisplayFeed::liveEmptyListEmitsNothing()
{
    FeedRecorder rec(m_calc.get());
    // QTest fails if this debug message is not emitted, so the empty call must still log its count
    // of 0.
    QTest::ignoreMessage(QtDebugMsg, "Data_Calc onData_Recvs 0");
    m_calc->onData_Recvs({}, 0.0, 0, 1, 0);
    QVERIFY(rec.events.isEmpty());
}

// Titles and tree labels of towed repeats read the local time, converted once per second:
// every millisecond still reads as the full conversion does (with or without the
// milliseconds), across second and day boundaries, before 1970, and where the clocks
// change for summer time.
void tst_DisplayFeed::liveTimesAsLocalTime()
{
    // TZ is saved and restored at the end, so other tests keep the machine's own zone.
    const QByteArray previous = qgetenv("TZ");
    qputenv("TZ", "Europe/Berlin");
    const auto full = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
    };
    QStringList differ;
    // 2025-03-30 00:59:58.5 UTC: summer time begins at 01:00:00 UTC.
    for (const qint64 start : {qint64(1743296398500), qint64(1765512345678), qint64(-1500), qint64(0)}) {
        // Steps of 7 ms give 429 instants per start and reach every millisecond offset within a
        // second, so carries across second, day and epoch boundaries are all met.
        for (qint64 ms = start; ms < start + 3000; ms += 7) {
            if (localTimeText(ms) != full(ms))
                differ << QStringLiteral("%1: %2, not %3").arg(ms).arg(localTimeText(ms), full(ms));
            // To the second, as a single point's tooltip has it.
            if (localTimeText(ms, false) != full(ms).left(19))
                differ << QStringLiteral("%1: %2, not %3").arg(ms).arg(localTimeText(ms, false), full(ms).left(19));
        }
    }
    if (previous.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", previous);
    // Only the first three mismatches are printed.
    QVERIFY2(differ.isEmpty(), qPrintable(differ.mid(0, 3).join('\n')));
}

void tst_DisplayFeed::runningMatrixKeepsThirtyDecays()
{
    FeedRecorder rec(m_calc.get());
    // Self-check decays are not gated: the values reach the matrix as given (bounded).
    for (int k = 1; k <= 31; ++k)
        m_calc->onData_Recvs({record({1, 2, 3}, {5.0, -0.5 * k / 31, 0.0}, 1000 * k)}, 0.0, 1, 1, 3);
    // Thirty-one pushes with starts 1000 to 31000 keep thirty, so the oldest, 1000, is gone.
    QCOMPARE(rec.matrixX.size(), 30);
    QCOMPARE(rec.matrixX.first(), 2000.0);  // the first decay was pushed out
    QCOMPARE(rec.matrixX.last(), 31000.0);
    COMPARE_VECTORS(rec.matrixY, (QVector<double>{1, 2, 3}));
    QCOMPARE(rec.matrix.size(), 3);  // one row per gate
    // The constant 5.0 of gate 1 is held at 2.6 in every column.
    QCOMPARE(rec.matrix[0], QVector<double>(30, 2.6));  // above 2.6
    // The first kept decay is k = 2, so -0.5·2/31 is stored as about 0.0323. The last, k = 31,
    // gives 0.5.
    COMPARE_NEAR(rec.matrix[1].first(), 0.5 * 2 / 31);  // magnitude
    COMPARE_NEAR(rec.matrix[1].last(), 0.5);
    COMPARE_NEAR(rec.matrix[2].first(), 1.1e-9);  // a zero leaves the decay chain as -1.1e-9
}

void tst_DisplayFeed::runningMatrixCutToShortestDecay()
{
    FeedRecorder rec(m_calc.get());
    for (int k = 0; k < 30; ++k)
        m_calc->onData_Recvs({record({1, 2, 3}, {1, 1, 1}, k)}, 0.0, 1, 1, 4);
    // A two-gate decay after thirty three-gate ones cuts the matrix to two rows. Each row still
    // holds 30 columns because the oldest decay is pushed out.
    m_calc->onData_Recvs({record({1, 2}, {2e-12, 1}, 99)}, 0.0, 1, 1, 4);
    QCOMPARE(rec.matrix.size(), 2);
    QCOMPARE(rec.matrix[0].size(), 30);
    // 2e-12 comes out as 1.1e-9, the same floor a zero gets.
    COMPARE_NEAR(rec.matrix[0].last(), 1.1e-9);
    COMPARE_VECTORS(rec.matrixY, (QVector<double>{1, 2}));

    // A channel beyond the five receivers keeps no matrix.
    rec.events.clear();
    // The warning is required, and no line event may follow for this channel.
    QTest::ignoreMessage(QtWarningMsg, "Data_Calc curLineAddData no receiver channel 5");
    m_calc->onData_Recvs({record({1, 2}, {1, 1}, 99)}, 0.0, 1, 1, 5);
    QVERIFY(!rec.events.join(' ').contains(QLatin1String("line")));
}

void tst_DisplayFeed::storedSingleRecord()
{
    FeedRecorder rec(m_calc.get());
    m_calc->onShowData_Recvs(QStringLiteral("5线 10点"), {record(kGates, {1.1e-3, 2.2e-3, 3.3e-3, 4.4e-3})}, 0.0);
    // One record gives an error event with several set to 0 and an all-zero spread.
    QCOMPARE(rec.events, (QStringList{"clear 0", "axis 1 1", "data 5线 10点 1 0", "title 5线 10点 1", "error 0"}));
    // Each value is the input divided by 11, the g_RecvGain that init sets: 1.1e-3 becomes 1e-4.
    COMPARE_VECTORS(rec.curves.first().y, (QVector<double>{1e-4, 2e-4, 3e-4, 4e-4}));
    COMPARE_VECTORS(rec.errRsd, QVector<double>(4, 0.0));
    COMPARE_VECTORS(rec.errTimes, kGates);
}

void tst_DisplayFeed::storedSeveralRecordsOnAChannel()
{
    FeedRecorder rec(m_calc.get());
    const QList<st_RecvData_RXB4470> records{record(kGates, {1.1e-3, 2.2e-3, 3.3e-3, 4.4e-3}),
                                             record(kGates, {3.3e-3, 4.4e-3, 5.5e-3, 6.6e-3})};
    m_calc->onShowData_Recvs(QStringLiteral("avg"), records, 0.0, 1, 2);
    // The records' own curves go to the main graph; no title and no spread off channel 0.
    QCOMPARE(rec.events, (QStringList{"clear 2", "axis 0 0", "data 采样1 0.3 0", "data 采样2 0.3 0", "data avg 1 2"}));
    COMPARE_VECTORS(rec.curves[2].y, (QVector<double>{2.2e-3, 3.3e-3, 4.4e-3, 5.5e-3}));

    rec.events.clear();
    m_calc->onShowData_Recvs(QStringLiteral("avg"), records, 0.0, 0, 0);
    // Two records on channel 0 report several curves and a non-zero spread.
    QCOMPARE(rec.events.last(), QStringLiteral("error 1"));
    QCOMPARE(rec.errRsd.size(), 4);
    QVERIFY(rec.errRsd[0] > 0);

    // A second record of another Type is left out of the average.
    rec.curves.clear();
    m_calc->onShowData_Recvs(QStringLiteral("avg"), {records[0], record(kGates, {1, 1, 1, 1}, 0, 0)}, 0.0, 1, 0);
    // With the Type 0 record dropped, the average is the first record unchanged.
    COMPARE_VECTORS(rec.curves.last().y, records[0].RecvData);

    rec.events.clear();
    m_calc->onShowData_Recvs(QStringLiteral("none"), {}, 0.0);
    QVERIFY(rec.events.isEmpty());
}

void tst_DisplayFeed::storedTransmitterData()
{
    FeedRecorder rec(m_calc.get());
    m_calc->onData_Send(storedSend(25, {1, 2}, {3}));
    QCOMPARE(rec.events, (QStringList{"send 25", "off 1e+06"}));
    QCOMPARE(rec.send, (QVector<double>{1, 2}));
    QCOMPARE(rec.off, (QVector<double>{3}));

    rec.events.clear();
    QTest::ignoreMessage(QtDebugMsg, "Data_Calc onData_SendsByte Send Size Error 2 3");
    // Each waveform whose length differs from the first record's is left out. Send averages {1,2}
    // and {3,4} to {2,3}, and off averages {2,4} and {4,8} to {3,6}, dropping {9}. The logged
    // sizes are 2 and 3.
    m_calc->onData_SendsByte({storedSend(25, {1, 2}, {2, 4}), storedSend(12.5, {9, 9, 9}, {4, 8}),
                              storedSend(12.5, {3, 4}, {9})});
    QCOMPARE(rec.events, (QStringList{"send 25", "off 1e+06"}));
    QCOMPARE(rec.send, (QVector<double>{2, 3}));
    QCOMPARE(rec.off, (QVector<double>{3, 6}));

    rec.events.clear();
    m_calc->onData_SendsByte({storedSend(25, {1}, {})});
    QCOMPARE(rec.events, QStringList{"send 25"});  // no turn-off waveform: nothing to draw
    rec.events.clear();
    m_calc->onData_SendsByte({});
    QVERIFY(rec.events.isEmpty());
}

void tst_DisplayFeed::liveTransmitterData()
{
    FeedRecorder rec(m_calc.get());
    st_TEMSendData a, b;
    a.SendFs = 25;
    a.SendData = {1, 2, 3};
    a.OffData = {4, 4};
    // The result keeps the first record's length, and each index averages only the records that
    // reach it. Send gives (1+3)/2 = 2, (2+4)/2 = 3 and 3/1 = 3. Off gives (4+0)/2 = 2 and (4+2)/2
    // = 3, and the 7 is dropped.
    b.SendData = {3, 4};  // shorter: its missing value does not count
    b.OffData = {0, 2, 7};
    m_calc->onData_SendsVec({a, b});
    // Live data reports an off rate of 2e+06, unlike the stored 1e+06.
    QCOMPARE(rec.events, (QStringList{"send 25", "off 2e+06"}));
    QCOMPARE(rec.send, (QVector<double>{2, 3, 3}));
    QCOMPARE(rec.off, (QVector<double>{2, 3}));
    rec.events.clear();
    // An empty list emits nothing.
    m_calc->onData_SendsVec({});
    QVERIFY(rec.events.isEmpty());
}

QTEST_GUILESS_MAIN(tst_DisplayFeed)
#include "tst_displayfeed.moc"
