#include "Data_Calc.h"
#include "NumericCompare.h"
#include "SampleBlob.h"
#include "TimeChannel.h"

#include <QRandomGenerator>
#include <QtTest>
#include <limits>

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

st_RecvData_RXB4470 record(int type, const QVector<double> &times, const QVector<double> &values)
{
    st_RecvData_RXB4470 r;
    r.Type = type;
    r.TimePos = times;
    r.RecvData = values;
    return r;
}

QVector<double> squares(int n)
{
    QVector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = double(i) * i;
    return v;
}

// A constant decay sampled every microsecond from 1 to last.
void flatDecay(double value, int last, QVector<double> *times, QVector<double> *values)
{
    times->clear();
    values->clear();
    for (int t = 1; t <= last; ++t) {
        *times << t;
        *values << value;
    }
}
}  // namespace

class tst_DataCalc : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void construction();
    void blobDecoding();
    void currentEstimator_data();
    void currentEstimator();
    void averagesOfEmptyListsAreZero();
    void turnOffTime_data();
    void turnOffTime();
    void averageWaves();
    void rsd_data();
    void rsd();
    void boundsAndDivision();
    void gateRsd();
    void smoothing_data();
    void smoothing();
    void shiftToOffTime_data();
    void shiftToOffTime();
    void chainTemGatesAndCut_data();
    void chainTemGatesAndCut();
    void chainSelfCheckIsNotGated();
    void chainBoundsAndGain();
    void averageOfRecords();
    void randomInputStaysInBounds();

private:
    std::unique_ptr<Data_Calc> m_calc;
};

void tst_DataCalc::initTestCase() { m_calc.reset(new Data_Calc); }

void tst_DataCalc::init()
{
    Data_Calc::MinGateTime = 80;
    Data_Calc::SmoothEnabled = true;
    g_RecvGain = 11.0;
}

void tst_DataCalc::construction()
{
    Data_Calc::MinGateTime = 5;
    Data_Calc::SmoothEnabled = false;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TimeChannel::TimeChannel read time file error"));
    TimeChannel::loadTimeFile(QStringLiteral("/nonexistent/time.ini"));  // the table stays
    Data_Calc again;
    QCOMPARE(Data_Calc::MinGateTime.load(), 80);
    QVERIFY(Data_Calc::SmoothEnabled.load());
    QCOMPARE(TimeChannel::table().size(), 66);
    QCOMPARE(TimeChannel::table().at(9), 82.54042);
}

void tst_DataCalc::blobDecoding()
{
    QCOMPARE(Data_Calc::byteArrayToVector(QByteArray::fromHex("3FF0000000000000C004000000000000")),
             (QVector<double>{1.0, -2.5}));
    QVERIFY(Data_Calc::byteArrayToVector(QByteArray()).isEmpty());
}

void tst_DataCalc::currentEstimator_data()
{
    QTest::addColumn<QVector<double>>("wave");
    QTest::addColumn<double>("current");

    // Square wave +-A: every term is |A - (-A)| / 2 = A.
    auto square = [](int n, double a) {
        QVector<double> w(n);
        for (int i = 0; i < n; ++i)
            w[i] = i < n / 2 ? a : -a;
        return w;
    };
    QTest::newRow("square 16") << square(16, 2.0) << 2.0;
    // n = 12: i = 1, 2 are two terms, divided by n/8 = 1.
    QTest::newRow("square 12 divides by n/8") << square(12, 1.0) << 2.0;
    // n = 500: i = 62 .. 124 are 63 terms, divided by 62.
    QTest::newRow("square 500") << square(500, 3.0) << 3.0 * 63 / 62;
    QVector<double> ramp(16);
    for (int i = 0; i < 16; ++i)
        ramp[i] = i;
    QTest::newRow("ramp 16: half of n/2") << ramp << 4.0;
    QTest::newRow("too short") << QVector<double>{5, -5, 5, -5, 5, -5, 5} << 0.0;
    QTest::newRow("empty") << QVector<double>{} << 0.0;
}

void tst_DataCalc::currentEstimator()
{
    QFETCH(QVector<double>, wave);
    QFETCH(double, current);
    COMPARE_NEAR(Data_Calc::sendIFromWave(wave), current);
}

void tst_DataCalc::averagesOfEmptyListsAreZero()
{
    QCOMPARE(Data_Calc::averageSendI({}), 0.0);
    QCOMPARE(Data_Calc::averageOffTime({}), 0.0);
    st_TEMSendData a, b;
    a.SendData = QVector<double>(16, 0.0);
    for (int i = 0; i < 8; ++i)
        a.SendData[i] = 2.0;  // current 1.0
    b.SendData = QVector<double>(16, 0.0);
    for (int i = 0; i < 8; ++i)
        b.SendData[i] = 6.0;  // current 3.0
    a.OffData = QVector<double>(6, 0.0);  // 1.0 us
    b.OffData = QVector<double>(5, 0.0);  // too short: 0
    COMPARE_NEAR(Data_Calc::averageSendI({a, b}), 2.0);
    COMPARE_NEAR(Data_Calc::averageOffTime({a, b}), 0.5);
}

void tst_DataCalc::turnOffTime_data()
{
    QTest::addColumn<double>("fs");
    QTest::addColumn<QVector<double>>("wave");
    QTest::addColumn<double>("offTime");

    auto stepDown = [](int high) {  // `high` samples at 1, then 80 at 0
        QVector<double> w(high + 80, 0.0);
        for (int i = 0; i < high; ++i)
            w[i] = 1.0;
        return w;
    };
    QTest::newRow("six zeros") << 2e6 << QVector<double>(6, 0.0) << 1.0;
    QTest::newRow("five values") << 2e6 << QVector<double>(5, 0.0) << 0.0;
    QTest::newRow("four values") << 2e6 << QVector<double>(4, 0.0) << 0.0;
    QTest::newRow("never low") << 2e6 << QVector<double>(50, 1.0) << 0.0;
    QVector<double> zigzag(50);
    for (int i = 0; i < 50; ++i)
        zigzag[i] = i % 2 ? 0.2 : -0.2;  // low, but never flat
    QTest::newRow("never flat") << 2e6 << zigzag << 0.0;
    // A single spike: the running mean is 1, .5, .5, .5, .5, .4, .38, .356, .3272, .29264:
    // first low at index 9 and flat from there on, so j = 9 and t = 11 samples.
    QVector<double> spike(40, 0.0);
    spike[0] = 1.0;
    QTest::newRow("spike at 100 kHz: 110 us") << 1e5 << spike << 110.0;
    QTest::newRow("spike at 2 MHz: 5.5 us becomes 64.5") << 2e6 << spike << 64.5;
    // After a step from 1 to 0 the running mean needs 12 samples to settle, so a step at
    // 46 gives j = 58 (30 us at 2 MHz, kept) and one at 45 gives j = 57 (29.5 -> 64.5).
    QTest::newRow("j = 58 gives 30") << 2e6 << stepDown(46) << 30.0;
    QTest::newRow("j = 57 gives 64.5") << 2e6 << stepDown(45) << 64.5;
    QTest::newRow("step at 100 kHz") << 1e5 << stepDown(45) << 590.0;
    // Ramps: the running mean of a ramp keeps its slope, so a slope of -0.01 per sample
    // is flat (and low from the start), a slope of -0.2 never is.
    auto ramp = [](double slope) {
        QVector<double> w(60);
        for (int i = 0; i < 60; ++i)
            w[i] = slope * i;
        return w;
    };
    QTest::newRow("gentle ramp") << 2e6 << ramp(-0.01) << 1.0;
    QTest::newRow("steep ramp") << 2e6 << ramp(-0.2) << 0.0;
    QTest::newRow("no sample rate") << 0.0 << QVector<double>(6, 0.0) << 0.0;
    // The running sum goes oldest smoothed value first and the new sample last. In that
    // order the fourth mean is 0.19999999999999998 and its step -0.05000000000000002
    // fails the flatness test (no turn-off found); with the new sample added first the
    // mean would be exactly 0.2, the step pass, and 64.5 be reported.
    QTest::newRow("summation order decides a step at the limit")
        << 1e5 << QVector<double>{0.2, 0.3, 0.3, 0.1, 0.2, 0.4, 0.4, 0.7} << 0.0;
}

void tst_DataCalc::turnOffTime()
{
    QFETCH(double, fs);
    QFETCH(QVector<double>, wave);
    QFETCH(double, offTime);
    COMPARE_NEAR(Data_Calc::calcOffTime(fs, wave), offTime);
}

void tst_DataCalc::averageWaves()
{
    QVERIFY(m_calc->averageWaves({}).isEmpty());
    st_SampleData_Send a, b, odd, c;
    a.DATA_SOFF = vectorToSampleBlob({1, 2, 3});
    b.DATA_SOFF = vectorToSampleBlob({3, 4, 5});
    odd.DATA_SOFF = vectorToSampleBlob({100, 100});
    c.DATA_SOFF = vectorToSampleBlob({2, 3, 7});
    COMPARE_VECTORS(m_calc->averageWaves({a, odd, b, c}), (QVector<double>{2, 3, 5}));
    COMPARE_VECTORS(m_calc->averageWaves({odd}), (QVector<double>{100, 100}));
}

void tst_DataCalc::rsd_data()
{
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<double>("percent");
    QTest::newRow("1 2 3") << QVector<double>{1, 2, 3} << 50.0;
    QTest::newRow("negative mean uses its magnitude") << QVector<double>{-1, -2, -3} << 50.0;
    QTest::newRow("equal") << QVector<double>{4, 4} << 0.0;
    QTest::newRow("10 and 30") << QVector<double>{10, 30} << std::sqrt(200.0) / 20 * 100;
    QTest::newRow("one value") << QVector<double>{7} << 0.0;
    QTest::newRow("empty") << QVector<double>{} << 0.0;
}

void tst_DataCalc::rsd()
{
    QFETCH(QVector<double>, values);
    QFETCH(double, percent);
    COMPARE_NEAR(Data_Calc::rsdPercent(values), percent);
    COMPARE_NEAR(Data_Calc::rsdPercentOrZero(values), percent);
}

void tst_DataCalc::boundsAndDivision()
{
    QVector<double> v{20, -20, 0, 1e-12, -1e-12, 5, -5, kNaN};
    Data_Calc::clampMagnitude(&v, 10, 1.1e-9);
    COMPARE_VECTORS(v, (QVector<double>{10, -10, -1.1e-9, 1.1e-9, -1.1e-9, 5, -5, kNaN}));

    const QVector<double> raw{20, 0, -3};
    for (auto bad : {QPair<double, double>{10, 0}, {0, 1}, {1, 10}, {5, 5}}) {
        QVector<double> w = raw;
        Data_Calc::clampMagnitudeChecked(&w, bad.first, bad.second);
        QCOMPARE(w, raw);
    }
    QVector<double> w = raw;
    Data_Calc::clampMagnitudeChecked(&w, 10, 1);
    COMPARE_VECTORS(w, (QVector<double>{10, -1, -3}));

    w = raw;
    Data_Calc::divideAbsChecked(&w, 1e-7);
    QCOMPARE(w, raw);
    Data_Calc::divideAbsChecked(&w, -4);
    COMPARE_VECTORS(w, (QVector<double>{-5, -0.0, -0.75}));
}

void tst_DataCalc::gateRsd()
{
    QVERIFY(Data_Calc::gateRSD({}).isEmpty());
    QCOMPARE(Data_Calc::gateRSD({record(1, {}, {1, 2, 3})}), (QVector<double>{0, 0, 0}));

    // Logs 1 and 2: mean 1.5, deviation sqrt(0.5).
    const double tenAndHundred = std::sqrt(0.5) / 1.5 * 100;
    // Gate 1: equal values. Gate 2: the second record is short and keeps its last log (2).
    // Gate 3: 1e-9 against 10 spreads beyond 100 and is capped; gate 4: a zero gives no
    // number and counts as 100.
    const QList<st_RecvData_RXB4470> records{record(1, {}, {10, 3, 10, 1e-9, 0}),
                                             record(1, {}, {100, -3})};
    QVector<double> first = Data_Calc::gateRSD(records);
    QCOMPARE(first.size(), 5);
    COMPARE_NEAR(first[0], tenAndHundred);
    COMPARE_NEAR(first[1], 0.0);
    // Two values a, b: deviation |a - b| / sqrt(2) around (a + b) / 2.
    const double log3 = std::log10(3.0);
    COMPARE_NEAR(first[2], (1 - log3) / std::sqrt(2.0) / ((1 + log3) / 2) * 100);
    COMPARE_NEAR(first[3], 100.0);
    COMPARE_NEAR(first[4], 100.0);
}

void tst_DataCalc::smoothing_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QVector<double>>("expected");

    // On v[i] = i^2 a three-point mean gives i^2 + 2/3 and a five-point mean i^2 + 2; the
    // element before the last, averaged again over its raw neighbours, i^2 + 8/9.
    auto build = [](int n, int threeEnd, int fiveEnd, bool twice) {
        QVector<double> e = squares(n);
        for (int i = 11; i <= threeEnd; ++i)
            e[i] += 2.0 / 3;
        for (int i = 101; i <= fiveEnd; ++i)
            e[i] += 2.0;
        e[n - 2] = double(n - 2) * (n - 2) + (twice ? 8.0 / 9 : 2.0 / 3);
        return e;
    };
    QTest::newRow("10: untouched") << 10 << squares(10);
    QTest::newRow("11: only the one before the last") << 11 << build(11, 0, 0, false);
    QTest::newRow("12") << 12 << build(12, 0, 0, false);
    QTest::newRow("13: averaged twice") << 13 << build(13, 11, 0, true);
    QTest::newRow("102: averaged twice") << 102 << build(102, 100, 0, true);
    QTest::newRow("103: no five-point window") << 103 << build(103, 100, 0, false);
    QTest::newRow("104: five-point at 101") << 104 << build(104, 100, 101, false);
    QTest::newRow("150") << 150 << build(150, 100, 147, false);
}

void tst_DataCalc::smoothing()
{
    QFETCH(int, n);
    QFETCH(QVector<double>, expected);
    COMPARE_VECTORS(Data_Calc::smoothDecay(squares(n)), expected);
}

void tst_DataCalc::shiftToOffTime_data()
{
    QTest::addColumn<QVector<double>>("times");
    QTest::addColumn<double>("offTime");
    QTest::addColumn<QVector<double>>("shifted");
    QTest::addColumn<int>("dropped");

    const QVector<double> t{1, 2, 4, 6, 7.5, 9, 20};
    QTest::newRow("off 0") << t << 0.0 << t << 0;
    QTest::newRow("off at the first time") << t << 1.0 << t << 0;
    QTest::newRow("off before the first time") << t << 0.5 << t << 0;
    QTest::newRow("off at the last time") << t << 20.0 << t << 0;
    QTest::newRow("off beyond") << t << 25.0 << t << 0;
    // Off 3: 1 and 2 go; 4 6 7.5 9 20 -> 1 3 4.5 6 17 -> ceil 1 3 5 6 17 -> multiples of
    // 1.6 below: 0 1.6 4.8 4.8 16 -> first raised to 1.6, too-close ones pushed 1.6 on.
    QTest::newRow("off 3") << t << 3.0 << QVector<double>{1.6, 3.2, 4.8, 6.4, 16} << 2;
    // On a sample: the sample at the turn-off goes too.
    QTest::newRow("off on a sample") << t << 4.0 << QVector<double>{1.6, 3.2, 4.8, 16} << 3;
    // 1 us sampling: every grid time collides and is pushed, 1.6 apart.
    QVector<double> dense, spaced;
    for (int k = 1; k <= 20; ++k)
        dense << k;
    for (int k = 1; k <= 15; ++k)
        spaced << 1.6 * k;
    QTest::newRow("1 us sampling") << dense << 5.0 << spaced << 5;
}

void tst_DataCalc::shiftToOffTime()
{
    QFETCH(QVector<double>, times);
    QFETCH(double, offTime);
    QFETCH(QVector<double>, shifted);
    QFETCH(int, dropped);
    QVector<double> values(times.size());
    for (int i = 0; i < values.size(); ++i)
        values[i] = 100 + i;
    Data_Calc::shiftToOffTime(&times, &values, offTime);
    COMPARE_VECTORS(times, shifted);
    QCOMPARE(values.size(), times.size());
    QCOMPARE(values.first(), 100.0 + dropped);

    QVector<double> longer = times, shorter{1};
    Data_Calc::shiftToOffTime(&longer, &shorter, offTime);
    QCOMPARE(longer, times);  // unequal lengths: nothing changes
}

void tst_DataCalc::chainTemGatesAndCut_data()
{
    QTest::addColumn<int>("minGate");
    QTest::addColumn<double>("firstGate");
    QTest::addColumn<int>("gates");
    QTest::newRow("80 us") << 80 << 82.54042 << 22;
    QTest::newRow("0 us") << 0 << 10.0 << 31;
    QTest::newRow("800 us") << 800 << 885.8668 << 2;
    QTest::newRow("beyond every gate") << 1001 << 0.0 << 0;
}

void tst_DataCalc::chainTemGatesAndCut()
{
    QFETCH(int, minGate);
    QFETCH(double, firstGate);
    QFETCH(int, gates);
    Data_Calc::MinGateTime = minGate;
    QVector<double> times, values;
    flatDecay(-22.0, 1000, &times, &values);  // magnitude / gain 11 = 2 in every gate
    Data_Calc::processDecay(&values, &times, 0.0, 0);
    QCOMPARE(times.size(), gates);
    QCOMPARE(values, QVector<double>(gates, 2.0));
    if (gates > 0) {
        QCOMPARE(times.first(), firstGate);
        QCOMPARE(times.last(), 1000.0);
    }
}

void tst_DataCalc::chainSelfCheckIsNotGated()
{
    // Shifted by 3 us (the 1 and 2 go), smoothing leaves ten values alone, bounded.
    QVector<double> times{1, 2, 4, 6, 7.5, 9, 20};
    QVector<double> values{9, 9, 0, -50, 3e-10, 2, -1};
    Data_Calc::processDecay(&values, &times, 3.0, 1);
    COMPARE_VECTORS(times, (QVector<double>{1.6, 3.2, 4.8, 6.4, 16}));
    COMPARE_VECTORS(values, (QVector<double>{-1.1e-9, -10, 1.1e-9, 2, -1}));

    // Smoothing switched off leaves a long decay as it is.
    QVector<double> raw = squares(20);
    for (double &x : raw)
        x = x / 1000 + 0.001;
    Data_Calc::SmoothEnabled = false;
    QVector<double> t = squares(20), v = raw;
    Data_Calc::processDecay(&v, &t, 0.0, 1);
    COMPARE_VECTORS(v, raw);
    Data_Calc::SmoothEnabled = true;
    Data_Calc::processDecay(&v, &t, 0.0, 1);
    COMPARE_NEAR(v[11], (121 + 2.0 / 3) / 1000 + 0.001);
    COMPARE_NEAR(v[10], raw[10]);
}

void tst_DataCalc::chainBoundsAndGain()
{
    QVector<double> times, values;
    flatDecay(0.0, 200, &times, &values);
    Data_Calc::processDecay(&values, &times, 0.0, 0);
    QCOMPARE(values, QVector<double>(values.size(), -1.1e-9));  // a zero gate mean

    flatDecay(-500.0, 200, &times, &values);
    Data_Calc::processDecay(&values, &times, 0.0, 0);
    QCOMPARE(values, QVector<double>(values.size(), 10.0));  // 500 / 11, bounded

    g_RecvGain = 0.0;  // no divisor: signs stay
    flatDecay(-5.0, 200, &times, &values);
    Data_Calc::processDecay(&values, &times, 0.0, 0);
    QCOMPARE(values, QVector<double>(values.size(), -5.0));
    QCOMPARE(times.first(), 82.54042);
}

void tst_DataCalc::averageOfRecords()
{
    QVERIFY(m_calc->averageFromSamples_RXB4470({}).isEmpty());
    const QVector<double> t{1, 2};
    QVERIFY(m_calc->averageFromSamples_RXB4470({record(1, {1}, {1, 2})}).isEmpty());
    COMPARE_VECTORS(m_calc->averageFromSamples_RXB4470({record(1, t, {1, 2}), record(1, t, {3, 6})}),
                    (QVector<double>{2, 4}));
    COMPARE_VECTORS(m_calc->averageFromSamples_RXB4470({record(1, t, {1, 2}), record(2, t, {3, 6})}),
                    (QVector<double>{1, 2}));
    // The walk stops at the first mismatch; later matching records do not count.
    QTest::ignoreMessage(QtDebugMsg, "Data_Calc averageFromSamples_RXB4470 TimePosArray size error 2 1 2");
    COMPARE_VECTORS(m_calc->averageFromSamples_RXB4470(
                        {record(1, t, {1, 2}), record(1, t, {3, 4}), record(1, {1}, {5, 6}), record(1, t, {9, 9})}),
                    (QVector<double>{2, 3}));
    COMPARE_VECTORS(m_calc->averageFromSamples_RXB4470({record(1, t, {1, 2}), record(1, t, {5})}),
                    (QVector<double>{1, 2}));
}

// Device data is outside input: odd lengths, unsorted or non-finite times and values
// must never read out of range (run under the sanitizers) nor leave times and values of
// different lengths.
void tst_DataCalc::randomInputStaysInBounds()
{
    QRandomGenerator rng(5);
    const double specials[] = {kNaN, std::numeric_limits<double>::infinity(), -1e300, 0.0, 1e-320};
    auto randomVector = [&](int n) {
        QVector<double> v(n);
        for (double &x : v)
            x = rng.bounded(20) == 0 ? specials[rng.bounded(5)] : (rng.generateDouble() - 0.2) * 2000;
        return v;
    };
    for (int round = 0; round < 2000; ++round) {
        const int n = int(rng.bounded(160));
        QVector<double> times = randomVector(n), values = randomVector(n);
        if (round % 3 == 0)
            std::sort(times.begin(), times.end());
        const double off = rng.bounded(4) == 0 ? specials[rng.bounded(5)] : rng.generateDouble() * 500;
        Data_Calc::MinGateTime = int(rng.bounded(801));
        Data_Calc::processDecay(&values, &times, off, int(rng.bounded(3)));
        QCOMPARE(values.size(), times.size());

        const QVector<double> wave = randomVector(n);
        Data_Calc::sendIFromWave(wave);
        Data_Calc::calcOffTime(rng.generateDouble() * 2e6, wave);
        QCOMPARE(Data_Calc::smoothDecay(wave).size(), n);
        QList<st_RecvData_RXB4470> records;
        for (int k = int(rng.bounded(4)); k > 0; --k)
            records << record(int(rng.bounded(2)), randomVector(int(rng.bounded(6))), randomVector(int(rng.bounded(6))));
        const QVector<double> rsd = Data_Calc::gateRSD(records);
        for (double x : rsd)
            QVERIFY(x >= 0 && x <= 100);
        m_calc->averageFromSamples_RXB4470(records);
    }
}

QTEST_GUILESS_MAIN(tst_DataCalc)
#include "tst_datacalc.moc"
