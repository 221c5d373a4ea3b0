/*
 * Tests calcAutoGateTimes at a 625 kHz receive rate (1.6 us per sample) with 1250 samples. It
 * checks exact tables for five transmit frequencies and the 25 Hz table in detail. It sweeps grid
 * and spacing rules from 0.25 Hz to 10 kHz and checks inputs that must give an empty table. Gate
 * times are in microseconds.
 */
#include "AutoGateTimes.h"

#include <QtTest>
#include <cmath>

namespace {
constexpr double RecvFs = 625000.0;
// 1 / 625000 s = 1.6 us, the grid every gate time must lie on.
constexpr double Sample = 1.6;
constexpr int Count = 1250;
} // namespace

class TestAutoGates : public QObject
{
    Q_OBJECT
private slots:
    void knownTables_data();
    void knownTables();
    void fullTableAt25Hz();
    void orderedAndSpacedAcrossFrequencies();
    void unusableInputGivesNoGates_data();
    void unusableInputGivesNoGates();
};

void TestAutoGates::knownTables_data()
{
    QTest::addColumn<double>("sendFs");
    QTest::addColumn<int>("count");
    QTest::addColumn<double>("first");
    QTest::addColumn<double>("last");

    // Rows give table length, first and last time; the last gate is the quarter period on the
    // grid, e.g. 25 Hz: 1e6 / 25 / 4 = 10000 us, 100 Hz: 2500 / 1.6 = 1562.5, so 1562 × 1.6 =
    // 2499.2.
    QTest::newRow("1 Hz") << 1.0 << 840 << 1.6 << 250000.0;
    QTest::newRow("25 Hz") << 25.0 << 656 << 1.6 << 10000.0;
    QTest::newRow("100 Hz") << 100.0 << 525 << 1.6 << 2499.2;
    // The grid step rounds the quarter period of 500 down.
    QTest::newRow("500 Hz") << 500.0 << 290 << 1.6 << 499.2;
    // No log step exceeds one sample: no linear head, the edges overrun the quarter period.
    QTest::newRow("1000 Hz") << 1000.0 << 1249 << 0.0 << 1996.8;
}

void TestAutoGates::knownTables()
{
    QFETCH(double, sendFs);
    QFETCH(int, count);
    QFETCH(double, first);
    QFETCH(double, last);

    const QVector<double> t = calcAutoGateTimes(sendFs, RecvFs, Count);
    QCOMPARE(t.size(), count);
    QCOMPARE(t.first(), first);
    QCOMPARE(t.last(), last);
    // At 1000 Hz the whole table is the plain 1.6 us grid from 0: 1249 entries ending at 1248 ×
    // 1.6 = 1996.8.
    if (sendFs == 1000.0) {
        for (int i = 1; i < t.size(); ++i)
            QVERIFY2(qFuzzyCompare(t[i] - t[i - 1], Sample), qPrintable(QString::number(i)));
    }
}

void TestAutoGates::fullTableAt25Hz()
{
    const QVector<double> t = calcAutoGateTimes(25.0, RecvFs, Count);
    QCOMPARE(t.size(), 656);
    // A linear run of one-sample steps up to the 189th edge.
    for (int i = 0; i < 189; ++i)
        QVERIFY2(qFuzzyCompare(t[i], (i + 1) * Sample), qPrintable(QString::number(i)));
    QCOMPARE(t[188], 302.4);
    QCOMPARE(t[189], 305.6);
    // The tail closes at the quarter period, 10000 us, in steps of 73.6 us.
    QCOMPARE(t[653], 9852.8);
    QCOMPARE(t[654], 9926.4);
    QCOMPARE(t[655], 10000.0);
}

void TestAutoGates::orderedAndSpacedAcrossFrequencies()
{
    // Every frequency the crew can choose lies between 0.25 Hz and 10 kHz.
    for (double f = 0.25; f <= 10000.0; f *= 1.05) {
        const QVector<double> t = calcAutoGateTimes(f, RecvFs, Count);
        QVERIFY2(!t.isEmpty() && t.size() <= Count, qPrintable(QString::number(f)));
        for (int i = 0; i < t.size(); ++i) {
            const double onGrid = t[i] / Sample;
            QVERIFY2(std::fabs(onGrid - std::round(onGrid)) < 1e-6, qPrintable(QString("%1 %2").arg(f).arg(i)));
            if (i > 0)
                QVERIFY2(t[i] - t[i - 1] >= Sample - 1e-9, qPrintable(QString("%1 %2").arg(f).arg(i)));
        }
    }
}

void TestAutoGates::unusableInputGivesNoGates_data()
{
    QTest::addColumn<double>("sendFs");
    QTest::addColumn<double>("recvFs");
    QTest::addColumn<int>("count");

    // Each row must give an empty table: fewer than two samples, a frequency that is zero,
    // negative or NaN, or a zero receive rate.
    QTest::newRow("count 1") << 25.0 << RecvFs << 1;
    QTest::newRow("count 0") << 25.0 << RecvFs << 0;
    QTest::newRow("negative count") << 25.0 << RecvFs << -5;
    QTest::newRow("zero frequency") << 0.0 << RecvFs << Count;
    QTest::newRow("negative frequency") << -25.0 << RecvFs << Count;
    QTest::newRow("nan frequency") << std::nan("") << RecvFs << Count;
    QTest::newRow("zero sample rate") << 25.0 << 0.0 << Count;
    // Few gates over a long period: the linear head would outgrow the log part it replaces.
    QTest::newRow("head longer than log part") << 1.0 << RecvFs << 10;
}

void TestAutoGates::unusableInputGivesNoGates()
{
    QFETCH(double, sendFs);
    QFETCH(double, recvFs);
    QFETCH(int, count);
    QVERIFY(calcAutoGateTimes(sendFs, recvFs, count).isEmpty());
}

QTEST_GUILESS_MAIN(TestAutoGates)
#include "tst_autogates.moc"
