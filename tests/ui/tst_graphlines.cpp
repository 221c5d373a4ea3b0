// The plot widget: lines on linear and log axes, the curve matrix, marker, labels, export.

#include "Graph_Lines.h"
#include "GraphTestSupport.h"
#include "MeasuredCurve.h"
#include "QwtCompat.h"
#include "ScaleDraws.h"

#include <QImageReader>
#include <QPainter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdlib>
#include <ctime>
#include <qwt_date_scale_draw.h>
#include <qwt_legend.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_map.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>

namespace {

// Collects every curve attached to the plot, in the plot's own item order. The static_cast holds
// because itemList has already filtered by Rtti_PlotCurve. Tests compare these lists by pointer to
// tell whether a call rebuilt the curves or reused them.
QList<QwtPlotCurve *> curves(const Graph_Lines &plot)
{
    QList<QwtPlotCurve *> result;
    for (QwtPlotItem *item : plot.itemList(QwtPlotItem::Rtti_PlotCurve))
        result.append(static_cast<QwtPlotCurve *>(item));
    return result;
}

// Reads the stored y of each sample in index order. It shows what the plot kept after any
// clamping, not what the caller passed.
QVector<double> ys(const QwtPlotCurve *curve)
{
    QVector<double> values;
    for (size_t i = 0; i < curve->dataSize(); ++i)
        values.append(curve->sample(int(i)).y());
    return values;
}

// Returns the first attached marker, or nullptr when there is none. The tests read nullptr as
// "setCurPos removed the marker or placed none".
QwtPlotMarker *marker(const Graph_Lines &plot)
{
    const QwtPlotItemList markers = plot.itemList(QwtPlotItem::Rtti_PlotMarker);
    return markers.isEmpty() ? nullptr : static_cast<QwtPlotMarker *>(markers.first());
}

// Fills rows × columns with scale·(r+1)·(c+1), so matrix(2, 3) is {{1, 2, 3}, {2, 4, 6}}. With a
// positive scale no entry is zero or negative, so every value can also be shown on a log axis. Row
// r is (r+1) times row 0.
QVector<QVector<double>> matrix(int rows, int columns, double scale = 1.0)
{
    QVector<QVector<double>> result(rows, QVector<double>(columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            result[r][c] = scale * (r + 1) * (c + 1);
    return result;
}

// One quiet NaN shared by the data rows, standing for a value that is no number.
const double NaN = qQNaN();


// Reads the bounds of the axis's current scale division, which is what the plot actually shows.
// normalized() keeps min ≤ max even when the axis runs backwards.
QwtInterval shownRange(const Graph_Lines &plot, int axis)
{
    const QwtScaleDiv &div = plot.axisScaleDiv(axis);
    return QwtInterval(div.lowerBound(), div.upperBound()).normalized();
}

// dynamic_cast gives nullptr for a curve that is not a MeasuredCurve. Callers dereference the
// result, so they rely on a matrix having built only MeasuredCurves.
QList<MeasuredCurve *> matrixCurves(const Graph_Lines &plot)
{
    QList<MeasuredCurve *> result;
    for (QwtPlotCurve *curve : curves(plot))
        result.append(dynamic_cast<MeasuredCurve *>(curve));
    return result;
}

// Records which runs of samples the curve hands to the plot library to draw.
class RunRecorder : public MeasuredCurve
{
public:
    // Each pair holds the from and to indices of one call, both inclusive. The field is mutable
    // because the draw hooks it is filled from are const.
    mutable QVector<QPair<int, int>> runs;

protected:
    // Records a run only when a line style is set, so a NoCurve curve reports only its symbol
    // runs. The override does not call the base and paints nothing itself.
    void drawCurve(QPainter *, int style, const QwtScaleMap &, const QwtScaleMap &, const QRectF &, int from,
                   int to) const override
    {
        if (style != NoCurve)
            runs.append({from, to});
    }
    // Records every symbol run, whatever the line style, and draws no symbol.
    void drawSymbols(QPainter *, const QwtSymbol &, const QwtScaleMap &, const QwtScaleMap &, const QRectF &,
                     int from, int to) const override
    {
        runs.append({from, to});
    }
};

// Whether the major tick labels of the bottom axis stand apart, as the plot lays them out.
bool labelsApart(const Graph_Lines &plot)
{
    // Gets the bottom axis's canvas map, its major ticks and its font, and measures each label as
    // the installed scale draw renders it. Labels are centred on their ticks, so two neighbours
    // touch once the pixel distance is at most half their summed widths. For example, ticks 100 px
    // apart with labels 120 and 90 px wide give (120+90)/2 = 105 ≥ 100, which returns false.
    const QwtScaleMap map = plot.canvasMap(QwtCompat::xBottom);
    const QList<double> ticks = plot.axisScaleDiv(QwtCompat::xBottom).ticks(QwtScaleDiv::MajorTick);
    const QFont font = plot.axisWidget(QwtCompat::xBottom)->font();
    const auto width = [&](double tick) { return plot.axisScaleDraw(QwtCompat::xBottom)->label(tick).textSize(font).width(); };
    for (int i = 1; i < ticks.size(); ++i) {
        if (map.transform(ticks.at(i)) - map.transform(ticks.at(i - 1)) <= (width(ticks.at(i)) + width(ticks.at(i - 1))) / 2)
            return false;
    }
    // With fewer than two major ticks there is nothing to keep apart, and the result is false.
    return ticks.size() >= 2;
}

} // namespace

using Runs = QVector<QPair<int, int>>;

// Plot widget tests: scale-draw labels, axis engines, curve runs and breaks, the matrix path, the
// marker, labels, and PNG export.
class tst_GraphLines : public QObject
{
    Q_OBJECT

private slots:
    // Values below 100 read as plain integers. Exact powers of ten read as HTML 10 with a
    // superscript exponent, and so do values a rounding error away from one (0.0009999999, the pow
    // result). Any other value reads in one-decimal exponent form. 1040 rounds to a mantissa of
    // 1.0 but is no power, so it stays 1.0e+03.
    void sciLabels_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1.0 << "1";
        QTest::newRow("50") << 50.0 << "50";
        QTest::newRow("99") << 99.0 << "99";
        QTest::newRow("100") << 100.0 << "<p>10<sup>2</sup></p>";
        QTest::newRow("1000") << 1000.0 << "<p>10<sup>3</sup></p>";
        QTest::newRow("0.001") << 0.001 << "<p>10<sup>-3</sup></p>";
        QTest::newRow("1e-5") << 1e-5 << "<p>10<sup>-5</sup></p>";
        QTest::newRow("0.001 from below") << 0.0009999999 << "<p>10<sup>-3</sup></p>";
        QTest::newRow("1e-3 by pow") << std::pow(10.0, -3.0000000001) << "<p>10<sup>-3</sup></p>";
        QTest::newRow("2000") << 2000.0 << "2.0e+03";
        QTest::newRow("0.5") << 0.5 << "5.0e-01";
        QTest::newRow("1040 rounds to 1.0 but is no power") << 1040.0 << "1.0e+03";
        QTest::newRow("zero") << 0.0 << "0.0e+00";
        QTest::newRow("negative power") << -1000.0 << "-1.0e+03";
        QTest::newRow("infinity") << qInf() << "inf";
    }

    // The static formatter and label() must agree, and the label must carry the shared axis font.
    void sciLabels()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(SciScaleDraw::labelText(value), text);
        const QwtText label = SciScaleDraw().label(value);
        QCOMPARE(label.text(), text);
        QCOMPARE(label.font(), graphAxisFont());
    }

    // TZ "CST-8" is the POSIX form of a zone eight hours east of UTC, and tzset() makes the C time
    // functions read it. Inputs are milliseconds since the epoch: 0 gives 08:00:00. 3723000 ms is
    // 1 h 2 min 3 s, giving 09:02:03. 3723999.9 keeps its milliseconds, cut to .999.
    void timeLabels()
    {
        const QByteArray previous = qgetenv("TZ");
        qputenv("TZ", "CST-8");
        tzset();
        QCOMPARE(TimeScaleDraw::labelText(0.0), QStringLiteral("08:00:00"));
        QCOMPARE(TimeScaleDraw::labelText(3723000.0), QStringLiteral("09:02:03"));
        QCOMPARE(TimeScaleDraw::labelText(3723999.9), QStringLiteral("09:02:03.999"));
        QCOMPARE(TimeScaleDraw().label(0.0).text(), QStringLiteral("08:00:00"));
        // Puts back the caller's TZ, unsetting it when none was set, so that later tests see the
        // original zone.
        if (previous.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", previous);
        // A second tzset() makes the restored value take effect.
        tzset();
    }

    // The defaults of a fresh plot: linear axes, title shown, no legend, five major ticks on y and
    // no minor ticks on x, one grid item, a custom context menu, and no automatic replot.
    void construction()
    {
        Graph_Lines plot;
        QCOMPARE(plot.axisXScale(), Graph_Lines::Linear);
        QCOMPARE(plot.axisYScale(), Graph_Lines::Linear);
        QVERIFY(plot.isTitleShow());
        QVERIFY(!plot.isLegendShow());
        QCOMPARE(plot.axisMaxMajor(QwtCompat::yLeft), 5);
        QCOMPARE(plot.axisMaxMinor(QwtCompat::xBottom), 0);
        QCOMPARE(plot.contextMenuPolicy(), Qt::CustomContextMenu);
        // The shared axis font's family and its pixel size of 16.
        QCOMPARE(graphAxisFont().family(), QStringLiteral("Microsoft YaHei"));
        QCOMPARE(graphAxisFont().pixelSize(), 16);
        QCOMPARE(plot.itemList(QwtPlotItem::Rtti_PlotGrid).size(), 1);
        QVERIFY(!plot.autoReplot());
    }

    // Log axes get the scientific draw, the log engine, and 10 major and 10 minor ticks. A time x
    // axis gets the time draw and 7 major ticks. Time asked for on y is not applied: y stays
    // linear with 4 major ticks.
    void axisScales_data()
    {
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        QTest::addColumn<bool>("xSci");
        QTest::addColumn<bool>("xTime");
        QTest::addColumn<int>("xMajor");
        QTest::addColumn<bool>("ySci");
        QTest::addColumn<int>("yMajor");
        QTest::newRow("log log") << int(Graph_Lines::Log10) << int(Graph_Lines::Log10) << true << false << 10 << true << 10;
        QTest::newRow("time linear") << int(Graph_Lines::Time) << int(Graph_Lines::Linear) << false << true << 7 << false << 4;
        QTest::newRow("linear, time on y reads linear") << int(Graph_Lines::Linear) << int(Graph_Lines::Time) << false << false << 4
                                                       << false << 4;
    }

    // The scales are set through the "AxisXScale" and "AxisYScale" properties. xSci doubles as the
    // expectation for the log engine, because only a log x axis gets the scientific draw.
    void axisScales()
    {
        QFETCH(int, x);
        QFETCH(int, y);
        QFETCH(bool, xSci);
        QFETCH(bool, xTime);
        QFETCH(int, xMajor);
        QFETCH(bool, ySci);
        QFETCH(int, yMajor);
        Graph_Lines plot;
        plot.setProperty("AxisXScale", x);
        plot.setProperty("AxisYScale", y);
        QCOMPARE(int(plot.axisXScale()), x);
        QCOMPARE(bool(dynamic_cast<const SciScaleDraw *>(plot.axisScaleDraw(QwtCompat::xBottom))), xSci);
        QCOMPARE(bool(dynamic_cast<const TimeScaleDraw *>(plot.axisScaleDraw(QwtCompat::xBottom))), xTime);
        QCOMPARE(bool(dynamic_cast<const QwtLogScaleEngine *>(plot.axisScaleEngine(QwtCompat::xBottom))), xSci);
        QCOMPARE(plot.axisMaxMajor(QwtCompat::xBottom), xMajor);
        QCOMPARE(bool(dynamic_cast<const SciScaleDraw *>(plot.axisScaleDraw(QwtCompat::yLeft))), ySci);
        QCOMPARE(plot.axisMaxMajor(QwtCompat::yLeft), yMajor);
        QCOMPARE(plot.axisMaxMinor(QwtCompat::yLeft), ySci ? 10 : 0);
    }

    // Decade labels of a short log axis would overlap: fewer are labelled, all ten again
    // once there is room.
    void logTicksFitShortPlots()
    {
        // At 110 px tall the test expects between 2 and 9 labelled decades. QTRY_COMPARE waits for
        // the event loop to lay out the plot again after the resize to 1000 px.
        Graph_Lines plot;
        plot.setProperty("AxisYScale", int(Graph_Lines::Log10));
        plot.resize(400, 110);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        const int shortMost = plot.axisMaxMajor(QwtCompat::yLeft);
        QVERIFY2(shortMost >= 2 && shortMost < 10, qPrintable(QString::number(shortMost)));
        plot.resize(400, 1000);
        QTRY_COMPARE(plot.axisMaxMajor(QwtCompat::yLeft), 10);
    }


    // The plots leave out values that are no numbers and scale to the rest: one NaN in a
    // decay must not keep the axes where they were (off the early, large values).
    void nonFiniteValuesLeftOut_data()
    {
        // Each row gives the finite extremes that must stay in view and a ceiling the axis must
        // stay below. The ceiling would be broken if the dropped value (or the log limit an
        // infinity might be pinned to) had stretched the axis.
        QTest::addColumn<bool>("log");
        QTest::addColumn<QVector<double>>("y");
        QTest::addColumn<double>("low");     // smallest finite value: shown
        QTest::addColumn<double>("high");    // largest finite value: shown
        QTest::addColumn<double>("ceiling"); // the axis stays below this
        QTest::newRow("decay with NaN") << true << QVector<double>{1e-1, NaN, 1e-4, 1e-6} << 1e-6 << 1e-1 << 2.0;
        QTest::newRow("decay with infinity, not pinned to the log limit")
            << true << QVector<double>{1e-1, qInf(), 1e-4, 1e-6} << 1e-6 << 1e-1 << 2.0;
        QTest::newRow("waveform with minus infinity") << false << QVector<double>{-2, -qInf(), 3, 1} << -2.0 << 3.0
                                                      << 10.0;
    }

    // clearLines() comes before newLine(), so the axes scale to this one line alone.
    void nonFiniteValuesLeftOut()
    {
        QFETCH(bool, log);
        QFETCH(QVector<double>, y);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(double, ceiling);
        Graph_Lines plot;
        if (log)
            decayAxes(plot);
        plot.clearLines();
        plot.newLine("0", {10, 100, 1000, 10000}, y);
        const QwtInterval shown = shownRange(plot, QwtCompat::yLeft);
        QVERIFY2(shown.minValue() <= low && shown.maxValue() >= high && shown.maxValue() < ceiling,
                 qPrintable(QStringLiteral("%1 .. %2").arg(shown.minValue()).arg(shown.maxValue())));
        // A lower bound above 1e-9 on log means the axis was not pulled to a floor. Above -10 on
        // linear means minus infinity was not taken in.
        QVERIFY(shown.minValue() > (log ? 1e-9 : -10.0));
        // The first and last x values both have finite y, so the x axis must still span 10 to
        // 10000.
        QVERIFY(shownRange(plot, QwtCompat::xBottom).contains(10) && shownRange(plot, QwtCompat::xBottom).contains(10000));
    }

    // Nothing to scale to: the curve is there but empty, and the axes stay as they were.
    void allNonFiniteLineKeepsTheAxes()
    {
        // The first line sets the y range that must survive. After clearing, a line of only NaN
        // and infinity still yields a curve, but its bounding rect has negative width, which the
        // plot library uses for an invalid rect. The y axis keeps its earlier range.
        Graph_Lines plot;
        decayAxes(plot);
        plot.clearLines();
        plot.newLine("0", {10, 100, 1000}, {1e-2, 1e-4, 1e-6});
        const QwtInterval before = shownRange(plot, QwtCompat::yLeft);
        plot.clearLines();
        plot.newLine("0", {10, 100, 1000}, {NaN, NaN, qInf()});
        QCOMPARE(curves(plot).size(), 1);
        QVERIFY(curves(plot).first()->boundingRect().width() < 0.0);
        QCOMPARE(shownRange(plot, QwtCompat::yLeft), before);
    }

    // A matrix row of NaN and a zero on the log axis: the x axis spans the x values, the
    // y axis the values a log axis can show.
    void matrixWithValuesItCannotShow()
    {
        // The y axis is put on log, as the test's comment says. Row 0 is all NaN. Row 1 runs from
        // 1e-6 to 1e-5 in steps of 1e-6, with a zero at index 3. The zero must be dropped rather
        // than drag the lower bound far below 1e-6, and the x axis spans the x values 10 to 19.
        Graph_Lines plot;
        plot.onSetAxisScale(false, true);
        QVector<QVector<double>> data{QVector<double>(10, NaN), range(10, 1e-6, 1e-6)};
        data[1][3] = 0.0;
        plot.plotLines(data, range(10, 10.0), {1, 2});
        QCOMPARE(plot.axisScaleDiv(QwtCompat::xBottom).lowerBound(), 10.0);
        QCOMPARE(plot.axisScaleDiv(QwtCompat::xBottom).upperBound(), 19.0);
        const QwtInterval y = shownRange(plot, QwtCompat::yLeft);
        QVERIFY2(y.minValue() >= 1e-7 && y.minValue() <= 1e-6 && y.maxValue() >= 1e-5,
                 qPrintable(QStringLiteral("%1 .. %2").arg(y.minValue()).arg(y.maxValue())));

        // setCurPos(1) picks column 1, whose x is NaN, so no marker can be placed.
        plot.plotLines({range(3)}, {1, NaN, 3}, {1});
        plot.setCurPos(1);
        QVERIFY(!marker(plot));
    }

    // Left-out samples and breaks split the line into runs; a lone sample between two of
    // them shows as a dot; a curve of symbols draws them where the values are.
    void curveRuns()
    {
        //                       0  1  2  3  4    5  6  7  8    9  10   11 12
        const QVector<double> y{1, 1, 1, 1, NaN, 1, 1, 1, NaN, 1, NaN, 1, 1};
        // There are 13 samples, with NaN at 4, 8 and 10 and breaks at 2 and 6, where a break
        // starts a new run at that index. The splits give 0–1, 2–3, 5 alone, 6–7, 9 alone and
        // 11–12. Lone samples are not passed to drawCurve, which leaves the four runs checked
        // below.
        RunRecorder curve;
        curve.setSamples(range(13), y);
        curve.setBreaks({2, 6});
        // x 0..12 maps to pixels 0..120, so sample i sits at column 10·i. y 1 within 0..2 maps
        // onto 40..0 at row 20, which is where the lone-sample dots are looked for.
        QwtScaleMap xMap, yMap;
        xMap.setScaleInterval(0, 12);
        xMap.setPaintInterval(0, 120);
        yMap.setScaleInterval(0, 2);
        yMap.setPaintInterval(40, 0);
        QImage image(130, 41, QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            // Scoped so this painter ends before the next one opens on the same image, because a
            // paint device takes one active painter at a time.
            QPainter painter(&image);
            curve.drawSeries(&painter, xMap, yMap, image.rect(), 0, -1);
        }
        QCOMPARE(curve.runs, (Runs{{0, 1}, {2, 3}, {6, 7}, {11, 12}}));
        // Samples 5 and 9 form no run, yet ink must show at (50, 20) and (90, 20). RunRecorder
        // paints nothing, so that ink comes from the dot drawing.
        for (int lone : {5, 9})
            QVERIFY2(image.pixel(lone * 10, 20) != qRgb(255, 255, 255), qPrintable(QString::number(lone)));

        curve.runs.clear();
        curve.setStyle(QwtPlotCurve::NoCurve);
        curve.setSymbol(new QwtSymbol(QwtSymbol::Diamond, QBrush(), QPen(Qt::blue), QSize(8, 8)));
        QPainter painter(&image);
        // Drawing only indices 3 to 9 as symbols gives 3 (cut off by NaN at 4), 5 (cut off by the
        // break at 6), 6–7 and 9.
        curve.drawSeries(&painter, xMap, yMap, image.rect(), 3, 9);
        QCOMPARE(curve.runs, (Runs{{3, 3}, {5, 5}, {6, 7}, {9, 9}}));

        // On a log axis a zero is left out as well.
        Graph_Lines plot;
        // The y axis is log, and attaching the curve to this plot is what lets it see that. x runs
        // 1 to 4. The zero at index 1 is left out, so sample 0 stands alone as a dot and only 2–3
        // is a run. The bounding rect's top, the smallest y, is 1e-5 rather than 0.
        plot.onSetAxisScale(false, true);
        auto *onLog = new RunRecorder;
        onLog->setSamples(range(4, 1.0), {1e-3, 0.0, 1e-4, 1e-5});
        onLog->attach(&plot);
        onLog->drawSeries(&painter, xMap, yMap, image.rect(), 0, -1);
        QCOMPARE(onLog->runs, (Runs{{2, 3}})); // the first one alone is a dot
        QCOMPARE(onLog->boundingRect().top(), 1e-5);
    }

    // Times are milliseconds since the epoch. Each row gives the indices where a new run should
    // start. Jitter at 375 Hz (two stamps about 120 ms late, then caught up) breaks nothing, and
    // neither do two stamps alone or a NaN stamp. A lost repeat, a 16.5 s drop, 3 s lost, a new
    // sounding ten minutes later, and a clock set back an hour each break at the first late (or
    // early) stamp.
    void gapsInRepeatTimes_data()
    {
        QTest::addColumn<QVector<double>>("times");
        QTest::addColumn<QVector<int>>("breaks");
        const double t0 = 1.7e12;
        QTest::newRow("back to back, 1 s") << range(10, t0, 1000) << QVector<int>();
        QVector<double> oneLost = range(10, t0, 1000);
        for (int i = 6; i < 10; ++i)
            oneLost[i] += 1000;
        QTest::newRow("one repeat lost") << oneLost << QVector<int>{6};
        QVector<double> linkDrop = range(30, t0, 250);
        for (int i = 21; i < 30; ++i)
            linkDrop[i] += 16500;
        QTest::newRow("link dropped for 16 s") << linkDrop << QVector<int>{21};
        // 375 Hz: stamps on arrival, a busy moment delays a few and the rest catch up.
        QVector<double> busy = range(40, t0, 2.667);
        busy[20] += 120;
        busy[21] += 118;
        QTest::newRow("busy for 120 ms at 375 Hz") << busy << QVector<int>();
        QVector<double> fast = range(40, t0, 2.667);
        for (int i = 25; i < 40; ++i)
            fast[i] += 3000;
        QTest::newRow("3 s lost at 375 Hz") << fast << QVector<int>{25};
        QTest::newRow("two stamps decide nothing") << QVector<double>{t0, t0 + 600000} << QVector<int>();
        QTest::newRow("a stamp that is no number") << QVector<double>{t0, t0 + 1000, NaN, t0 + 3000, t0 + 4000}
                                                   << QVector<int>();
        QVector<double> lines = range(29, t0, 1000);
        lines << t0 + 600000 << t0 + 601000;
        QTest::newRow("decays of the line before, then a new sounding") << lines << QVector<int>{29};
        QVector<double> clock = range(6, t0, 1000);
        for (int i = 3; i < 6; ++i)
            clock[i] -= 3600000;
        QTest::newRow("clock set back an hour") << clock << QVector<int>{3};
        QTest::newRow("empty") << QVector<double>() << QVector<int>();
    }

    void gapsInRepeatTimes()
    {
        QFETCH(QVector<double>, times);
        QFETCH(QVector<int>, breaks);
        // gapsIn must return exactly these indices, in this order; an empty input gives an empty
        // list.
        QCOMPARE(MeasuredCurve::gapsIn(times), breaks);
    }

    // Live (x are times) and stored (x are point names, times given) towed lines break
    // where repeats are missing; other matrices do not.
    void matrixBreaksWhereRepeatsAreMissing()
    {
        // Stamps 1 s apart jump by 20 s from index 4 on. Given as x, they make the axis Time and
        // break every curve at 4.
        Graph_Lines plot;
        QVector<double> times = range(10, 1.7e12, 1000);
        for (int i = 4; i < 10; ++i)
            times[i] += 20000;
        plot.newGraph_Lines(matrix(3, 10), times, {1, 2, 3});
        QCOMPARE(plot.axisXScale(), Graph_Lines::Time);
        for (MeasuredCurve *curve : matrixCurves(plot))
            QCOMPARE(curve->breaks(), QVector<int>{4});

        // Here x are point indices 0..9 and the times come separately, yet the curves still break
        // at 4. The position 2.0 selects column 2, whose x is 2.
        plot.newGraph_Lines(matrix(3, 10), range(10), {1, 2, 3}, 2.0, times);
        for (MeasuredCurve *curve : matrixCurves(plot))
            QCOMPARE(curve->breaks(), QVector<int>{4});
        QCOMPARE(marker(plot)->xValue(), 2.0); // the columns stay where they were

        // Without times, no breaks. With 9 times for 10 columns the times are not used, so no
        // breaks either.
        plot.newGraph_Lines(matrix(3, 10), range(10), {1, 2, 3});
        QCOMPARE(matrixCurves(plot).first()->breaks(), QVector<int>());
        plot.newGraph_Lines(matrix(3, 10), range(10), {1, 2, 3}, -1.0, times.mid(0, 9));
        QCOMPARE(matrixCurves(plot).first()->breaks(), QVector<int>());
    }

    // Times of day as wide labels on a narrow line plot: no two labels touch, also when
    // the plot turned to a time axis while its tab was in the back; a wide plot gets all
    // seven steps back.
    void timeLabelsFitTheWidth()
    {
        // The data arrive while the plot's tab is at the back: 31 stamps 200 ms apart, a 6 s span.
        // The labels must fit once the tab comes to the front.
        QTabWidget tabs;
        auto *plot = new Graph_Lines;
        tabs.addTab(plot, "line");
        tabs.addTab(new QWidget, "other");
        tabs.resize(380, 230);
        tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tabs));
        tabs.setCurrentIndex(1);
        plot->plotLines(matrix(2, 31), range(31, 1.7e12, 200), {1, 2});
        tabs.setCurrentIndex(0);
        QVERIFY(labelsApart(*plot));
        tabs.resize(1400, 230);
        // Widening to 1400 px should bring back 7 major steps. QTRY_COMPARE waits for the deferred
        // layout, and replot() then refreshes the scale division before the labels are measured.
        QTRY_COMPARE(plot->axisMaxMajor(QwtCompat::xBottom), 7);
        plot->replot();
        QVERIFY(labelsApart(*plot));
    }

    // Long numbers on a narrow plot (a self-check decay of 375 Hz on one of four channel
    // plots): only every second, third, ... tick is labelled, where all labels would run
    // into each other; a wide plot labels every tick.
    void linearLabelsKeepApart_data()
    {
        // A narrow x axis and a short y axis must thin their labels. A wide x axis must label
        // every major tick.
        QTest::addColumn<int>("axis");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("everyTick");
        QTest::newRow("narrow, x") << int(QwtCompat::xBottom) << QSize(215, 330) << false;
        QTest::newRow("wide, x") << int(QwtCompat::xBottom) << QSize(900, 330) << true;
        QTest::newRow("short, y") << int(QwtCompat::yLeft) << QSize(400, 95) << false;
    }
    void linearLabelsKeepApart()
    {
        QFETCH(int, axis);
        QFETCH(QSize, size);
        QFETCH(bool, everyTick);
        // Linear axes. The y values decay from 0.08 to about -0.00012, and x runs 0 to 0.0009 in
        // steps of 0.0001, so the labels are long decimals.
        Graph_Lines plot;
        plot.onSetAxisScale(false, false);
        plot.setAxisMaxMajor(axis, 10);
        QVector<double> y;
        for (double x : range(10, 0.0, 0.0001))
            y << 0.08 * std::exp(-x / 0.0002) - 0.00012;
        plot.newLine("c", range(10, 0.0, 0.0001), y, 1.0);
        plot.resize(size);
        plot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&plot));
        plot.replot();
        // Ink runs of the axis labels. By the failure message, the second member of each is a
        // length in pixels.
        const QVector<QPair<int, int>> runs = labelInk(plot, axis);
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_");
        // A screenshot named after the data tag, with non-word characters turned into underscores,
        // is left in the temp folder for inspection. No check depends on it.
        plot.grab().save(QDir::temp().filePath(QStringLiteral("orvex_linear_labels_%1.png").arg(tag)));
        QVERIFY2(runs.size() >= 2, qPrintable(QString::number(runs.size())));
        // No run may be longer than the longest single label, so no two labels merged into one
        // run.
        for (const auto &run : runs)
            QVERIFY2(run.second <= longestLabel(plot, axis), qPrintable(QStringLiteral("a run of %1 pixels").arg(run.second)));
        if (everyTick)
            QCOMPARE(runs.size(), plot.axisScaleDiv(axis).ticks(QwtScaleDiv::MajorTick).size());
    }

    // Time labels never stand twice, however short the span; a span with fewer than two whole
    // seconds in it is labelled at both its ends, to the millisecond. Drawn as wide as a line
    // plot of the window, the first and the last tick keep their labels.
    void timeTicksNeverRepeatALabel_data()
    {
        // At 375 Hz the step is 2.667 ms. 61 repeats span 160 ms, within one second from 400 ms
        // and across a second from 900 ms. 300 repeats span 797 ms from 600 ms. 301 repeats at 5
        // ms span 1.5 s, and 501 repeats at 40 ms span 20 s.
        QTest::addColumn<double>("from");  // ms after a whole second
        QTest::addColumn<double>("step");  // ms between repeats
        QTest::addColumn<int>("repeats");
        QTest::addColumn<int>("tickCount");  // -1: at least two
        QTest::newRow("375 Hz, 61 repeats inside one second") << 400.0 << 1000.0 / 375 << 61 << 2;
        QTest::newRow("375 Hz, 61 repeats across a second") << 900.0 << 1000.0 / 375 << 61 << 2;
        QTest::newRow("375 Hz, 300 repeats across a second") << 600.0 << 1000.0 / 375 << 300 << 2;
        QTest::newRow("200 Hz over a second and a half") << 0.0 << 5.0 << 301 << 2;
        QTest::newRow("25 Hz over twenty seconds") << 0.0 << 40.0 << 501 << -1;
    }

    void timeTicksNeverRepeatALabel()
    {
        QFETCH(double, from);
        QFETCH(double, step);
        QFETCH(int, repeats);
        QFETCH(int, tickCount);
        Graph_Lines plot;
        plot.resize(420, 120);
        // x are stamps near 1.7e12 ms, offset by from, so the axis turns to Time.
        plot.plotLines(matrix(2, repeats), range(repeats, 1.7e12 + from, step), {1, 2});
        // updateAxes() computes the scale division without showing the plot.
        plot.updateAxes();
        plot.grab().save(QDir::temp().filePath(
            QStringLiteral("orvex_time_labels_%1.png").arg(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'))));
        const QList<double> ticks = plot.axisScaleDiv(QwtCompat::xBottom).ticks(QwtScaleDiv::MajorTick);
        QStringList labels;
        for (double tick : ticks)
            labels << TimeScaleDraw::labelText(tick);
        // removeDuplicates() returns how many labels it removed, so 0 means every tick's label is
        // distinct.
        QCOMPARE(labels.removeDuplicates(), 0);
        if (tickCount >= 0)
            QCOMPARE(ticks.size(), tickCount);
        else
            QVERIFY(ticks.size() >= 2);
        // The ticks that keep a label at the shared axis font must include both the first and the
        // last tick.
        const QList<double> labelled = labelledTicks(*plot.axisScaleDraw(QwtCompat::xBottom), graphAxisFont());
        QVERIFY2(labelled.contains(ticks.first()) && labelled.contains(ticks.last()), qPrintable(labels.join(' ')));
    }

    // A single point gives no curve. With 3 x and 2 y the curve keeps 2 samples. An opacity of 0.5
    // gives alpha 128 (127.5 rounded) on blue.
    void newLineStyles()
    {
        Graph_Lines plot;
        plot.newLine("one point", {1.0}, {2.0});
        QVERIFY(curves(plot).isEmpty());

        plot.newLine("linear", {1, 2, 3}, {4, 5}, 0.5);
        QCOMPARE(curves(plot).size(), 1);
        QwtPlotCurve *linear = curves(plot).first();
        QCOMPARE(linear->dataSize(), size_t(2));
        QCOMPARE(linear->pen().color().rgb(), QColor(0, 0, 255).rgb());
        QCOMPARE(linear->pen().color().alpha(), 128);
        QCOMPARE(linear->title().text(), QStringLiteral("linear"));

        // After onSetAxisScale(true, true), a 0.5 line is drawn grey and dash-dotted below the
        // grid. A 1.0 line is drawn as 8 × 8 unfilled diamonds with a 1.5 pen and no connecting
        // line.
        plot.onSetAxisScale(true, true);
        plot.newLine("secondary", {1, 2}, {3, 4}, 0.5);
        plot.newLine("main", {1, 2}, {3, 4}, 1.0);
        const QList<QwtPlotCurve *> all = curves(plot);
        QwtPlotCurve *secondary = nullptr;
        QwtPlotCurve *main = nullptr;
        for (QwtPlotCurve *curve : all) {
            if (curve->title().text() == "secondary")
                secondary = curve;
            if (curve->title().text() == "main")
                main = curve;
        }
        QVERIFY(secondary && main);
        QCOMPARE(secondary->pen().color(), QColor(0x80, 0x80, 0x80));
        QCOMPARE(secondary->pen().style(), Qt::DashDotLine);
        QVERIFY(secondary->z() < plot.itemList(QwtPlotItem::Rtti_PlotGrid).first()->z());
        QCOMPARE(main->style(), QwtPlotCurve::NoCurve);
        QVERIFY(main->symbol());
        QCOMPARE(main->symbol()->style(), QwtSymbol::Diamond);
        QCOMPARE(main->symbol()->size(), QSize(8, 8));
        QCOMPARE(main->symbol()->pen().widthF(), 1.5);
        QCOMPARE(main->symbol()->brush().style(), Qt::NoBrush);
    }

    void logClamping()
    {
        Graph_Lines plot;
        // With the log limits 1e-9 to 10 on, a y of 0 and a y of -3e-12 (magnitude 3e-12) both
        // become 1e-9, and 50 becomes 10. The x of -1 is stored as 1.
        plot.setAxisY(true, true);
        plot.setLogYLimits(true, 1e-9, 10);
        plot.newLine("decay", {-1, 2, 3}, {0, -3e-12, 50});
        QwtPlotCurve *curve = curves(plot).first();
        QCOMPARE(ys(curve), QVector<double>({1e-9, 1e-9, 10}));
        QCOMPARE(curve->sample(0).x(), 1.0);

        // With the limits off, only the sign goes: -3e-12 is stored as 3e-12 and 50 stays.
        plot.setLogYLimits(false, 0, 0);
        plot.newLine("unclamped", {1, 2}, {-3e-12, 50});
        QCOMPARE(ys(curves(plot).last()), QVector<double>({3e-12, 50}));
    }

    void matrixRebuildRules()
    {
        // The debug message's counts, 0 then 3, show that the single newLine curve does not count.
        // The rebuild also removes it, leaving three curves.
        Graph_Lines plot;
        plot.newLine("line", {1, 2}, {3, 4});
        QTest::ignoreMessage(QtDebugMsg, "Graph_Lines plotLines size change 0 3");
        plot.plotLines(matrix(3, 10), range(10), {1, 2, 3});
        const QList<QwtPlotCurve *> first = curves(plot);
        QCOMPARE(first.size(), 3); // the single line went with the rebuild
        // Row r takes the colour map at r/rows: row 0 at 0 is dark blue (0, 0, 128), row 1 at 1/3
        // mixes blue and green, row 2 at 2/3 mixes green and red.
        QCOMPARE(first.at(0)->pen().color(), QColor(0x00, 0x00, 0x80));
        QCOMPARE(first.at(0)->title().text(), QStringLiteral("1"));
        // The colour map at 1/3 lies between blue (0.25) and green (0.5).
        const QColor third = first.at(1)->pen().color();
        QVERIFY(third.blue() > 0 && third.green() > 0 && third.red() == 0);
        const QColor twoThirds = first.at(2)->pen().color();
        QVERIFY(twoThirds.red() > 0 && twoThirds.green() > 0 && twoThirds.blue() == 0);

        QVector<QVector<double>> data = matrix(3, 10, 2.0);
        QVector<double> x = range(10, 5.0);
        // Same shape, so the same curve objects are reused and their titles stay, although the
        // labels 7, 8, 9 differ.
        plot.plotLines(data, x, {7, 8, 9});
        QCOMPARE(curves(plot), first);
        QCOMPARE(first.at(0)->title().text(), QStringLiteral("1")); // titles stay
        // The curves read the plot's own copies: the caller's later edits do not show.
        data[0][0] = -99;
        x[0] = -99;
        // Sample 0 is x 5 with y 2·1·1 = 2. The x axis spans 5 to 14, the ten values from 5.
        QCOMPARE(first.at(0)->sample(0), QPointF(5.0, 2.0));
        QCOMPARE(plot.axisScaleDiv(QwtCompat::xBottom).lowerBound(), 5.0);
        QCOMPARE(plot.axisScaleDiv(QwtCompat::xBottom).upperBound(), 14.0);

        // A change in row count, here 3 to 4, rebuilds the curves and logs both counts.
        QTest::ignoreMessage(QtDebugMsg, "Graph_Lines plotLines size change 3 4");
        plot.plotLines(matrix(4, 10), range(10), {1, 2, 3, 4});
        QCOMPARE(curves(plot).size(), 4);
    }

    void matrixChecks_data()
    {
        // Each bad call logs an error code with its counts. Code 2 gives the x length 4 and the
        // first row length 3. Code 3 gives 1 label for 2 rows. Code 4 gives the ragged row's index
        // 2 with the lengths 3 and 4.
        QTest::addColumn<QVector<QVector<double>>>("data");
        QTest::addColumn<QVector<double>>("x");
        QTest::addColumn<QVector<double>>("labels");
        QTest::addColumn<QString>("logged");
        QTest::newRow("empty matrix") << QVector<QVector<double>>() << range(3) << QVector<double>() << "error 1";
        QTest::newRow("empty x") << matrix(1, 3) << QVector<double>() << QVector<double>{1} << "error 1";
        QTest::newRow("first row length") << matrix(2, 3) << range(4) << QVector<double>{1, 2} << "error 2 4 3";
        QTest::newRow("label count") << matrix(2, 3) << range(3) << QVector<double>{1} << "error 3 1 2";
        QVector<QVector<double>> ragged = matrix(3, 3);
        ragged[2].append(1);
        QTest::newRow("ragged row") << ragged << range(3) << QVector<double>{1, 2, 3} << "error 4 2 3 4";
    }

    void matrixChecks()
    {
        QFETCH(QVector<QVector<double>>, data);
        QFETCH(QVector<double>, x);
        QFETCH(QVector<double>, labels);
        QFETCH(QString, logged);
        Graph_Lines plot;
        // A valid 2 × 3 matrix first, so there are curves that the bad call must leave alone.
        QTest::ignoreMessage(QtDebugMsg, "Graph_Lines plotLines size change 0 2");
        plot.plotLines(matrix(2, 3), range(3), {1, 2});
        const QList<QwtPlotCurve *> before = curves(plot);
        QTest::ignoreMessage(QtDebugMsg, qPrintable("Graph_Lines plotLines " + logged));
        plot.plotLines(data, x, labels);
        // The rejected call must keep the same curves and their data: sample 0 is still x 0 and y
        // 1.
        QCOMPARE(curves(plot), before);
        QCOMPARE(before.first()->sample(0), QPointF(0, 1));
    }

    void timeAxisSwitch()
    {
        Graph_Lines plot;
        // x values like epoch milliseconds switch the x axis to Time and install a TimeScaleDraw.
        plot.plotLines(matrix(1, 3), range(3, 1.7e12, 1000), {1});
        QCOMPARE(plot.axisXScale(), Graph_Lines::Time);
        QVERIFY(dynamic_cast<const TimeScaleDraw *>(plot.axisScaleDraw(QwtCompat::xBottom)));
        const QwtScaleDraw *draw = plot.axisScaleDraw(QwtCompat::xBottom);
        plot.plotLines(matrix(1, 3), range(3, 1.7e12 + 5000, 1000), {1});
        // Pointer equality shows that the draw object is kept when the scale type does not change.
        QCOMPARE(plot.axisScaleDraw(QwtCompat::xBottom), draw); // unchanged type: not reinstalled
        plot.plotLines(matrix(1, 3), range(3, 1.0), {1});
        QCOMPARE(plot.axisXScale(), Graph_Lines::Linear);
        // This large x still reads Linear.
        plot.plotLines(matrix(1, 3), range(3, 9.46656001e11), {1});
        QCOMPARE(plot.axisXScale(), Graph_Lines::Linear);
    }

    void positionMarker()
    {
        Graph_Lines plot;
        // The position 2.7 selects column 2 (the fraction is cut off), whose x is 30. The marker
        // is drawn with a 3 px green pen of alpha 153.
        plot.newGraph_Lines(matrix(1, 4), {10, 20, 30, 40}, {1}, 2.7);
        QVERIFY(marker(plot));
        QCOMPARE(marker(plot)->xValue(), 30.0);
        QCOMPARE(marker(plot)->linePen().color(), QColor(0, 255, 0, 153));
        QCOMPARE(marker(plot)->linePen().width(), 3);
        plot.setCurPos(-1);
        QVERIFY(!marker(plot));
        plot.setCurPos(0);
        QCOMPARE(marker(plot)->xValue(), 10.0);
        // 4.0 is past the last column, and 1e12 and NaN are no column either, so each removes the
        // marker. 3.99 selects column 3, whose x is 40.
        for (double outside : {4.0, 1e12, qQNaN()}) {
            plot.setCurPos(outside);
            QVERIFY(!marker(plot));
        }
        plot.setCurPos(3.99);
        QCOMPARE(marker(plot)->xValue(), 40.0);
        plot.clearLines();
        QVERIFY(marker(plot)); // the marker outlives clearing
    }

    void titleLegendGridLabels()
    {
        Graph_Lines plot;
        // The title gets a 24 px font. With TitleShow off the shown title is empty, but the Title
        // property keeps its text, and setting Title shows the new text.
        plot.setGraphTitle("衰减曲线");
        QCOMPARE(plot.title().text(), QStringLiteral("衰减曲线"));
        QCOMPARE(plot.title().font().pixelSize(), 24);
        plot.setProperty("TitleShow", false);
        QVERIFY(plot.title().isEmpty());
        QCOMPARE(plot.property("Title").toString(), QStringLiteral("衰减曲线"));
        plot.setProperty("Title", "新");
        QCOMPARE(plot.title().text(), QStringLiteral("新"));

        // Curves drawn before the legend is shown and after get their entries.
        plot.newLine("before", {1, 2}, {1, 2});
        // The legend is made on demand with a line width of 5. Curves from before and after it
        // must each have a legend widget, and hiding it removes the legend.
        plot.setLegendShow(true);
        auto *legend = qobject_cast<QwtLegend *>(plot.legend());
        QVERIFY(legend);
        QCOMPARE(legend->lineWidth(), 5);
        plot.newLine("after", {1, 2}, {2, 3});
        for (QwtPlotCurve *curve : curves(plot))
            QVERIFY2(!legend->legendWidgets(plot.itemToInfo(curve)).isEmpty(), qPrintable(curve->title().text()));
        plot.setLegendShow(false);
        QVERIFY(!plot.legend());
        plot.clearLines();

        auto *grid = static_cast<QwtPlotGrid *>(plot.itemList(QwtPlotItem::Rtti_PlotGrid).first());
        // Only the second call, with 0, turns off the grid's minor y lines.
        plot.setGridMinShow(2, false);
        QVERIFY(grid->yMinEnabled());
        plot.setGridMinShow(0, false);
        QVERIFY(!grid->yMinEnabled());

        // Setting the x title twice and adding the watermark leave two text labels, so the second
        // title replaces the first. The y title is read back through axisTitle and adds no label.
        // clearLines() keeps both labels.
        plot.setAxisTitle(QwtCompat::xBottom, "t/ms");
        plot.setAxisTitle(QwtCompat::xBottom, "t/us");
        plot.addWaterMarker("ORVEX");
        QCOMPARE(plot.itemList(QwtPlotItem::Rtti_PlotTextLabel).size(), 2);
        plot.setAxisTitle(QwtCompat::yLeft, "dB/dt");
        QCOMPARE(plot.axisTitle(QwtCompat::yLeft).text(), QStringLiteral("dB/dt"));
        plot.clearLines();
        QCOMPARE(plot.itemList(QwtPlotItem::Rtti_PlotTextLabel).size(), 2);
    }

    // Colons, path characters, control characters and a trailing dot are dropped. A name left
    // empty becomes "grabImg".
    void pngNames_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("name");
        QTest::newRow("time of day") << "测线 5 12:30:45" << "测线 5 123045";
        QTest::newRow("empty") << "" << "grabImg";
        QTest::newRow("only colons") << "::" << "grabImg";
        QTest::newRow("path characters") << "a/b\\c*d?e\"f<g>h|i" << "abcdefghi";
        QTest::newRow("control characters and trailing dot") << "x\ty\n." << "xy";
    }

    void pngNames()
    {
        QFETCH(QString, title);
        QFETCH(QString, name);
        QCOMPARE(Graph_Lines::pngBaseName(title), name);
    }

    void pngExport()
    {
        // The temp folder becomes the working folder, so the exported file lands there and is
        // removed with it.
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        Graph_Lines plot;
        plot.resize(400, 300);
        plot.setGraphTitle("L1 08:15:00");
        plot.newLine("d", {1, 2, 3}, {3, 2, 1});
        QTest::ignoreMessage(QtDebugMsg, "Graph_Lines exportToPng \"L1 081500\"");
        // Emitting the context-menu request triggers the export. The name "L1 081500" is the title
        // without its colons.
        emit plot.customContextMenuRequested(QPoint(5, 5));
        QImageReader reader("L1 081500.png");
        const QImage image = reader.read();
        // 11811 dots per metre is 300 dpi, so 3780 × 2126 px is about 320 × 180 mm.
        QCOMPARE(image.size(), QSize(3780, 2126));
        QCOMPARE(image.dotsPerMeterX(), 11811);

        // A folder of the same name cannot be overwritten: reported, not claimed done.
        QDir().mkdir("grabImg.png");
        QTest::ignoreMessage(QtDebugMsg, "Graph_Lines exportToPng \"grabImg\"");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("exportToPng .*not written"));
        QVERIFY(!plot.exportToPng(QString()));
        QDir::setCurrent(previous);
    }
};

// Creates the application and runs every private slot in declaration order. The class lives in
// this file, so its moc output is included below.
QTEST_MAIN(tst_GraphLines)
#include "tst_graphlines.moc"
