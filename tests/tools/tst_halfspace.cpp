#include "HalfSpace.h"

#include <QtTest>
#include <cmath>

class tst_HalfSpace : public QObject
{
    Q_OBJECT
private slots:
    void seriesMatchesClosedForm_data();
    void seriesMatchesClosedForm();
    void shapeLimits();
    void lateTimeAsymptote_data();
    void lateTimeAsymptote();
    void decaysMonotonically();
};

void tst_HalfSpace::seriesMatchesClosedForm_data()
{
    // Below about 0.2 the closed form has cancelled too many digits to be a reference;
    // above about 3 the alternating series has.
    QTest::addColumn<double>("x");
    for (double x : {0.2, 0.35, 0.5, 0.75, 0.9, 0.999, 1.0, 1.2, 1.7, 2.5, 3.0})
        QTest::newRow(qPrintable(QString::number(x))) << x;
}

void tst_HalfSpace::seriesMatchesClosedForm()
{
    QFETCH(double, x);
    const double series = HalfSpace::shapeSeries(x);
    const double closed = HalfSpace::shapeClosedForm(x);
    QVERIFY2(std::fabs(series - closed) <= 1e-9 * std::fabs(closed),
             qPrintable(QString("x=%1 series %2 closed %3").arg(x).arg(series, 0, 'g', 17).arg(closed, 0, 'g', 17)));
    // The switch at x = 1 must not open a step in the decay.
    QCOMPARE(HalfSpace::shapeFunction(x), x < 1.0 ? series : closed);
}

void tst_HalfSpace::shapeLimits()
{
    // Early time: f tends to 3; late time: f ~ 8 x^5 / (5 sqrt(pi)), where the closed form
    // would return noise or zero.
    QCOMPARE(HalfSpace::shapeFunction(std::numeric_limits<double>::infinity()), 3.0);
    QVERIFY(std::fabs(HalfSpace::shapeFunction(8.0) - 3.0) < 1e-12);
    const double x = 1e-4;
    const double leading = 8.0 * std::pow(x, 5) / (5.0 * std::sqrt(M_PI));
    QVERIFY(std::fabs(HalfSpace::shapeFunction(x) / leading - 1.0) < 1e-7);
    QVERIFY(HalfSpace::shapeFunction(x) > 0.0);
    QCOMPARE(HalfSpace::shapeFunction(0.0), 0.0);
}

void tst_HalfSpace::lateTimeAsymptote_data()
{
    QTest::addColumn<double>("rho");
    QTest::addColumn<double>("t");
    QTest::newRow("100 ohm m, 1 ms") << 100.0 << 1e-3;
    QTest::newRow("100 ohm m, 10 us") << 100.0 << 10e-6;
    QTest::newRow("1 ohm m, 100 us") << 1.0 << 100e-6;
    QTest::newRow("1 ohm m, 10 ms") << 1.0 << 10e-3;
    QTest::newRow("0.01 ohm m, 50 ms") << 0.01 << 50e-3;
}

void tst_HalfSpace::lateTimeAsymptote()
{
    QFETCH(double, rho);
    QFETCH(double, t);
    HalfSpace::Loop loop;  // 0.5 m, 32 turns
    loop.current = 7.5;
    const double sigma = 1.0 / rho;
    const double x = loop.radius * std::sqrt(HalfSpace::Mu0 * sigma / (4.0 * t));
    QVERIFY2(x < 0.1, "the table must stay in late time");
    const double ratio = -HalfSpace::dBzdt(t, sigma, loop) / HalfSpace::lateTimeAsymptote(t, sigma, loop);
    // The next term of the series is -(5/7) x^2 relative to the first.
    const double expected = 1.0 - 5.0 / 7.0 * x * x;
    QVERIFY2(std::fabs(ratio - expected) < 1e-3 * x * x + 1e-12,
             qPrintable(QString("ratio %1 expected %2").arg(ratio, 0, 'g', 15).arg(expected, 0, 'g', 15)));
}

void tst_HalfSpace::decaysMonotonically()
{
    HalfSpace::Loop loop;
    double previous = std::numeric_limits<double>::infinity();
    for (double t = 1e-7; t < 1.0; t *= 1.3) {
        const double v = -HalfSpace::dBzdt(t, 0.01, loop);
        QVERIFY2(v > 0.0 && v < previous, qPrintable(QString("t=%1").arg(t)));
        previous = v;
    }
}

QTEST_GUILESS_MAIN(tst_HalfSpace)
#include "tst_halfspace.moc"
