// The aligned plot matrix: axes on the outer edges, aligned extents, shared scales.

#include "GraphTestSupport.h"
#include "MeasuredCurve.h"
#include "PlotMatrix.h"
#include "QwtCompat.h"

#include <QtTest>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

namespace {

// Reads the labels through the scale draw's Labels component, not through whether the axis is
// enabled, so an axis counts as shown only when it paints labels.
bool labelsShown(QwtPlot *plot, int axis)
{
    return plot->axisScaleDraw(axis)->hasComponent(QwtAbstractScaleDraw::Labels);
}

} // namespace

class tst_PlotMatrix : public QObject
{
    Q_OBJECT

private slots:
    void construction()
    {
        // The arguments are the row count, then the column count.
        PlotMatrix matrix(2, 3);
        QCOMPARE(matrix.rowCount(), 2);
        QCOMPARE(matrix.columnCount(), 3);
        // By default only the left and bottom axes are shown. The out-of-range axis ids 7 and -1
        // report false rather than failing.
        QVERIFY(matrix.isAxisShown(QwtCompat::yLeft) && matrix.isAxisShown(QwtCompat::xBottom));
        QVERIFY(!matrix.isAxisShown(QwtCompat::yRight) && !matrix.isAxisShown(QwtCompat::xTop));
        QVERIFY(!matrix.isAxisShown(7) && !matrix.isAxisShown(-1));
        // Each cell is filled with the matrix's Plot subclass, which the cast checks.
        auto *plot = qobject_cast<Plot *>(matrix.plotAtCell(1, 2));
        QVERIFY(plot);
        auto *canvas = qobject_cast<QwtPlotCanvas *>(plot->canvas());
        QVERIFY(canvas);
        QCOMPARE(canvas->lineWidth(), 1);
        QCOMPARE(plot->sizeHint(), plot->minimumSizeHint());
    }

    void cellsOutsideTheGrid_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::newRow("negative row") << -1 << 0;
        QTest::newRow("negative column") << 0 << -1;
        // In a 2x2 grid, (0, 2) would land on cell (1, 0) if cells were found by the flat index
        // row*2+column = 2; it must return null instead.
        QTest::newRow("column past the last does not wrap") << 0 << 2;
        QTest::newRow("row past the last") << 2 << 0;
    }

    void cellsOutsideTheGrid()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        PlotMatrix matrix(2, 2);
        QVERIFY(!matrix.plotAtCell(row, column));
        auto *plot = new QwtPlot;
        // The call leaves the plot with the test, which deletes it itself.
        matrix.replacePlot(plot, row, column); // ignored
        delete plot;
    }

    void axesOnTheOuterEdges()
    {
        PlotMatrix matrix(2, 2);
        // The matrix is resized but not shown, so the axis assignment below is made without the
        // window being on screen.
        matrix.resize(600, 400);
        for (int row = 0; row < 2; ++row) {
            for (int column = 0; column < 2; ++column) {
                QwtPlot *plot = matrix.plotAtCell(row, column);
                // Only the left column labels its yLeft axis and only the bottom row labels its
                // xBottom axis; cell (0, 1), for example, labels neither.
                QCOMPARE(labelsShown(plot, QwtCompat::yLeft), column == 0);
                QCOMPARE(labelsShown(plot, QwtCompat::xBottom), row == 1);
                QVERIFY(!labelsShown(plot, QwtCompat::xTop));
                QVERIFY(!labelsShown(plot, QwtCompat::yRight));
                // The axis widget's margin is 0 on every cell.
                QCOMPARE(plot->axisWidget(QwtCompat::yLeft)->margin(), 0);
            }
        }
        // The left axes of one column share one width, whatever their labels.
        matrix.plotAtCell(0, 0)->setAxisScale(QwtCompat::yLeft, 0, 100000);
        // The labels for 100000 and for 1 differ in width, yet after relayout both cells in column
        // 0 report the same minimum extent, the wider one.
        matrix.plotAtCell(1, 0)->setAxisScale(QwtCompat::yLeft, 0, 1);
        matrix.relayout();
        QCOMPARE(matrix.plotAtCell(1, 0)->axisScaleDraw(QwtCompat::yLeft)->minimumExtent(),
                 matrix.plotAtCell(0, 0)->axisScaleDraw(QwtCompat::yLeft)->minimumExtent());
        QVERIFY(matrix.plotAtCell(0, 0)->axisScaleDraw(QwtCompat::yLeft)->minimumExtent() > 0);

        // Turning on xTop labels only the top row: cell (0, 1) gets labels and cell (1, 1) does
        // not.
        matrix.setAxisShown(QwtCompat::xTop, true);
        QVERIFY(labelsShown(matrix.plotAtCell(0, 1), QwtCompat::xTop));
        QVERIFY(!labelsShown(matrix.plotAtCell(1, 1), QwtCompat::xTop));
    }

    void canvasesLineUp()
    {
        // Wide labels in one cell, narrow in the others: the canvases still share their
        // left edges down a column and their bottoms along a row.
        PlotMatrix matrix(2, 2);
        matrix.resize(800, 600);
        matrix.plotAtCell(1, 0)->setAxisScale(QwtCompat::yLeft, -100000, 100000);
        matrix.plotAtCell(0, 1)->setAxisScale(QwtCompat::xBottom, 0, 1);
        matrix.show();
        QVERIFY(QTest::qWaitForWindowExposed(&matrix));
        // The window is exposed and events are processed after relayout so that the canvas
        // geometry has settled before it is measured.
        matrix.relayout();
        QApplication::processEvents();
        auto canvas = [&](int row, int column) {
            QWidget *c = matrix.plotAtCell(row, column)->canvas();
            // Each canvas rectangle is mapped into the matrix's coordinates, so cells in different
            // plots can be compared directly.
            return QRect(c->mapTo(&matrix, QPoint(0, 0)), c->size());
        };
        QCOMPARE(canvas(0, 0).left(), canvas(1, 0).left());
        QCOMPARE(canvas(0, 1).left(), canvas(1, 1).left());
        QCOMPARE(canvas(0, 0).bottom(), canvas(0, 1).bottom());
        QCOMPARE(canvas(1, 0).bottom(), canvas(1, 1).bottom());
    }

    void hiddenLastRowMovesBottomAxes()
    {
        PlotMatrix matrix(3, 2);
        matrix.show();
        QVERIFY(QTest::qWaitForWindowExposed(&matrix));
        // With the bottom row hidden, the xBottom labels move up to row 1.
        matrix.plotAtCell(2, 0)->hide();
        matrix.plotAtCell(2, 1)->hide();
        matrix.relayout();
        QVERIFY(labelsShown(matrix.plotAtCell(1, 0), QwtCompat::xBottom));
        QVERIFY(!labelsShown(matrix.plotAtCell(0, 0), QwtCompat::xBottom));
    }

    void hiddenMatrixKeepsItsAxes()
    {
        // A matrix on a page that is not shown: its plots are visible relative to it.
        QWidget page;
        // The page is never shown, so the plots are visible only relative to it.
        auto *matrix = new PlotMatrix(2, 2, &page);
        matrix->relayout();
        QVERIFY(labelsShown(matrix->plotAtCell(1, 0), QwtCompat::xBottom));
        QVERIFY(!labelsShown(matrix->plotAtCell(0, 0), QwtCompat::xBottom));
        // For xBottom the index 1 picks column 1, so both cells of that column get an upper bound
        // of 20.
        matrix->setAxisRange(QwtCompat::xBottom, 1, 10, 20);
        QCOMPARE(matrix->plotAtCell(1, 1)->axisScaleDiv(QwtCompat::xBottom).upperBound(), 20.0);

        matrix->plotAtCell(1, 0)->hide();
        matrix->plotAtCell(1, 1)->hide();
        matrix->relayout();
        // With row 1 hidden, the bottom labels move to row 0, even off screen.
        QVERIFY(labelsShown(matrix->plotAtCell(0, 0), QwtCompat::xBottom));
    }

    void scaleCopiedAlongColumnOrRow()
    {
        PlotMatrix matrix(2, 2);
        matrix.show();
        QVERIFY(QTest::qWaitForWindowExposed(&matrix));
        // Index 1 on xBottom is column 1, so cell (1, 1) takes -5..5 while column 0's cell (0, 0)
        // does not.
        matrix.setAxisRange(QwtCompat::xBottom, 1, -5, 5, 1);
        QCOMPARE(matrix.plotAtCell(1, 1)->axisScaleDiv(QwtCompat::xBottom).lowerBound(), -5.0);
        QCOMPARE(matrix.plotAtCell(1, 1)->axisScaleDiv(QwtCompat::xBottom).upperBound(), 5.0);
        QVERIFY(matrix.plotAtCell(0, 0)->axisScaleDiv(QwtCompat::xBottom).upperBound() != 5.0);

        // On yLeft the index 1 picks row 1, so cell (1, 1) takes 100..300 and row 0's cell (0, 1)
        // does not.
        matrix.setAxisRange(QwtCompat::yLeft, 1, 100, 300);
        QCOMPARE(matrix.plotAtCell(1, 1)->axisScaleDiv(QwtCompat::yLeft).upperBound(), 300.0);
        QVERIFY(matrix.plotAtCell(0, 1)->axisScaleDiv(QwtCompat::yLeft).upperBound() != 300.0);
    }

    // A range that is no number is not set (nor copied along); a cell whose curve holds
    // such a value scales to its finite values and its column follows.
    void nonFiniteScalesStayOut()
    {
        PlotMatrix matrix(2, 2);
        matrix.show();
        QVERIFY(QTest::qWaitForWindowExposed(&matrix));
        matrix.setAxisRange(QwtCompat::xBottom, 1, -5, 5);
        // The expected warning is registered before the call. If the warning is not emitted, the
        // test fails at the end.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("PlotMatrix setAxisRange not a finite range"));
        matrix.setAxisRange(QwtCompat::xBottom, 1, qQNaN(), 5);
        // The lower bound is still -5 from the earlier finite call.
        QCOMPARE(matrix.plotAtCell(1, 1)->axisScaleDiv(QwtCompat::xBottom).lowerBound(), -5.0);

        auto *curve = new MeasuredCurve;
        // The x samples are 2, NaN and 40.
        curve->setSamples(QVector<double>{2, qQNaN(), 40}, QVector<double>{1, 2, 3});
        curve->attach(matrix.plotAtCell(0, 0));
        matrix.plotAtCell(0, 0)->setAxisAutoScale(QwtCompat::xBottom);
        matrix.plotAtCell(0, 0)->replot();
        const QwtScaleDiv shown = matrix.plotAtCell(1, 0)->axisScaleDiv(QwtCompat::xBottom);
        // Autoscaling cell (0, 0) reaches cell (1, 0) in the same column with finite bounds that
        // cover 2 to 40.
        QVERIFY(std::isfinite(shown.lowerBound()) && shown.lowerBound() <= 2 && shown.upperBound() >= 40);
    }

    void replacePlot()
    {
        PlotMatrix matrix(2, 2);
        // A QPointer becomes null when its object is deleted, which shows that replacePlot deleted
        // the old plot.
        QPointer<QwtPlot> old = matrix.plotAtCell(0, 1);
        auto *plot = new QwtPlot(&matrix);
        matrix.replacePlot(plot, 0, 1);
        QVERIFY(old.isNull());
        QCOMPARE(matrix.plotAtCell(0, 1), plot);
        matrix.show();
        QVERIFY(QTest::qWaitForWindowExposed(&matrix));
        // The new plot takes part in the synchronisation.
        plot->setAxisScale(QwtCompat::xBottom, 0, 42);
        plot->updateAxes();
        // The new plot's scale reaches cell (1, 1) in its column.
        QCOMPARE(matrix.plotAtCell(1, 1)->axisScaleDiv(QwtCompat::xBottom).upperBound(), 42.0);
        matrix.replacePlot(plot, 0, 1); // the same plot again: nothing happens
        QCOMPARE(matrix.plotAtCell(0, 1), plot);
    }

    // Four small cells of long numbers: the outer axes label only what fits.
    void labelsKeepApartInSmallCells()
    {
        PlotMatrix matrix(2, 2);
        for (int row = 0; row < 2; ++row)
            for (int column = 0; column < 2; ++column) {
                auto *curve = new QwtPlotCurve;
                curve->setSamples(range(10, 0.0, 0.0001), range(10, -0.00012, 0.00005));
                curve->attach(matrix.plotAtCell(row, column));
            }
        // A small size is chosen so that there is less room than the long labels need.
        matrix.resize(330, 260);
        matrix.show();
        QVERIFY(QTest::qWaitForWindowExposed(&matrix));
        // Only the cells whose outer axes are checked below are replotted.
        for (QwtPlot *plot : {matrix.plotAtCell(0, 0), matrix.plotAtCell(1, 0), matrix.plotAtCell(1, 1)})
            plot->replot();
        // The grab is saved to the temporary directory so the result can be inspected.
        matrix.grab().save(QDir::temp().filePath(QStringLiteral("orvex_plotmatrix.png")));
        for (QPair<QwtPlot *, int> shown : {qMakePair(matrix.plotAtCell(1, 0), int(QwtCompat::xBottom)),
                                            qMakePair(matrix.plotAtCell(1, 1), int(QwtCompat::xBottom)),
                                            qMakePair(matrix.plotAtCell(0, 0), int(QwtCompat::yLeft)),
                                            qMakePair(matrix.plotAtCell(1, 0), int(QwtCompat::yLeft))}) {
            // At least two runs must be found on each outer axis, and none may be longer than
            // longestLabel for that axis.
            const QVector<QPair<int, int>> runs = labelInk(*shown.first, shown.second);
            QVERIFY2(runs.size() >= 2, qPrintable(QString::number(runs.size())));
            for (const auto &run : runs)
                QVERIFY2(run.second <= longestLabel(*shown.first, shown.second),
                         qPrintable(QStringLiteral("a run of %1 pixels").arg(run.second)));
        }
    }
};

// QTEST_MAIN creates the application and runs every private slot, including the data-driven rows.
QTEST_MAIN(tst_PlotMatrix)
#include "tst_plotmatrix.moc"
