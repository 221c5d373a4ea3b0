// The main window's plots live: redrawn at screen rate with the latest data, shown whole
// between redraws, and their tick labels drawn from what was laid out once.

#include "Graph_Lines.h"
#include "GraphTestSupport.h"
#include "QwtCompat.h"
#include "ScaleDraws.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <qwt_scale_widget.h>

class tst_GraphLinesLive : public QObject
{
    Q_OBJECT

private slots:
    // A live plot redraws at most once per interval, always with the latest data, and a
    // hidden one when it shows again; the title and the PNG follow the data too.
    void liveReplots()
    {
        QWidget window;
        auto *tabs = new QTabWidget(&window);
        auto *plot = new Graph_Lines;
        auto *other = new QWidget;
        tabs->addTab(plot, "plot");
        tabs->addTab(other, "other");
        window.resize(500, 400);
        tabs->resize(500, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        plot->setReplotInterval(Graph_Lines::ScreenRateMs);
        int redraws = 0;
        connect(plot->axisWidget(QwtCompat::yLeft), &QwtScaleWidget::scaleDivChanged, plot, [&redraws] { ++redraws; });
        const auto top = [plot] { return plot->axisScaleDiv(QwtCompat::yLeft).upperBound(); };

        // A repeat's worth of changes, 50 repeats in a row: a couple of redraws, the last
        // repeat's data shown.
        QElapsedTimer feeding;
        feeding.start();
        for (int i = 1; i <= 50; ++i) {
            plot->clearLines();
            plot->newLine("0", {1, 2, 3}, {0, 1, 10.0 * i});
            plot->setGraphTitle(QString::number(i));
        }
        QVERIFY(plot->isReplotPending());
        QVERIFY(QTest::qWaitFor([plot] { return !plot->isReplotPending(); }, 1000));
        QVERIFY2(redraws <= 1 + int(feeding.elapsed() / Graph_Lines::ScreenRateMs), qPrintable(QString::number(redraws)));
        QVERIFY(top() >= 500.0);
        QCOMPARE(plot->title().text(), QStringLiteral("50"));

        // Behind another tab nothing is drawn; shown again, the latest data at once.
        tabs->setCurrentIndex(1);
        plot->clearLines();
        plot->newLine("0", {1, 2, 3}, {0, 1, 5000.0});
        plot->setGraphTitle("hidden");
        QTest::qWait(3 * Graph_Lines::ScreenRateMs);
        QVERIFY(plot->isReplotPending());
        QVERIFY(top() < 5000.0);
        tabs->setCurrentIndex(0);
        QVERIFY(!plot->isReplotPending());
        QVERIFY(top() >= 5000.0);
        QCOMPARE(plot->title().text(), QStringLiteral("hidden"));

        // The image of a right click shows the data of now.
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        plot->clearLines();
        plot->newLine("0", {1, 2, 3}, {0, 1, 70000.0});
        QTest::ignoreMessage(QtDebugMsg, "Graph_Lines exportToPng \"live\"");
        QVERIFY(plot->exportToPng("live"));
        QVERIFY(top() >= 70000.0);
        QDir::setCurrent(previous);
    }

    // Between two redraws a live plot takes new data, and the window may paint it then:
    // it shows the last redraw whole (curves and scales alike), and after the next one it
    // looks exactly as a plot drawn at once.
    void liveShowsOneDrawnState()
    {
        // Repeat i of a towed line: two gates over 30 repeats, 40 ms later each time.
        const auto feed = [](Graph_Lines &plot, int i) {
            plot.newGraph_Lines({range(30, 1e-6 * (i + 1), 1e-7), range(30, 3e-6 * (i + 1), -5e-8)},
                                range(30, 1.7e12 + 40.0 * i, 2.67), {80.0, 100.0});
        };
        // A plot drawn at once with the repeats given, as it shows.
        const auto drawnAtOnce = [&feed](std::initializer_list<int> repeats) {
            Graph_Lines plot;
            plot.resize(500, 220);
            decayAxes(plot);
            plot.show();
            for (int i : repeats)
                feed(plot, i);
            return plot.grab().toImage();
        };
        Graph_Lines live;
        live.resize(500, 220);
        decayAxes(live);
        live.show();
        QVERIFY(QTest::qWaitForWindowExposed(&live));
        live.setReplotInterval(Graph_Lines::ScreenRateMs);
        feed(live, 0);
        live.flushReplot();
        // New repeats come before the window paints what was drawn.
        for (int i = 1; i <= 5; ++i)
            feed(live, i);
        QVERIFY(live.isReplotPending());
        QVERIFY(live.grab().toImage() == drawnAtOnce({0}));
        QVERIFY(QTest::qWaitFor([&live] { return !live.isReplotPending(); }, 1000));
        QVERIFY(live.grab().toImage() == drawnAtOnce({0, 5}));
    }

    // Tick labels are laid out once and drawn from what was kept: they look exactly as
    // Qwt's own engines draw them, powers of ten and times of day alike.
    void labelsLookAsQwtDrawsThem_data()
    {
        QTest::addColumn<bool>("logY");
        QTest::addColumn<bool>("timeX");
        QTest::newRow("log axes") << true << false;
        QTest::newRow("time and linear axes") << false << true;
    }

    void labelsLookAsQwtDrawsThem()
    {
        QFETCH(bool, logY);
        QFETCH(bool, timeX);
        // Labels of the same texts in the same font, made for Qwt's own engines.
        struct QwtLabels : QwtScaleDraw {
            QwtScaleDraw *ours;
            explicit QwtLabels(QwtScaleDraw *draw) : ours(draw) {}
            ~QwtLabels() override { delete ours; }
            QwtText label(double value) const override
            {
                QwtText text(ours->label(value).text());
                text.setFont(graphAxisFont());
                return text;
            }
        };
        const auto make = [&](bool qwtLabels) {
            auto *plot = new Graph_Lines;
            plot->resize(520, 300);
            plot->onSetAxisScale(false, logY);
            const QVector<double> x = timeX ? range(5, 1.7e12, 1000.0) : range(5, 1.0);
            plot->newGraph_Lines({range(5, 1e-6, 2e-6)}, x, {1.0});
            if (qwtLabels) {
                for (int axis : {QwtCompat::xBottom, QwtCompat::yLeft}) {
                    QwtScaleDraw *own = new SimpleScaleDraw;
                    if (axis == QwtCompat::yLeft && logY) {
                        delete own;
                        own = new SciScaleDraw;
                    } else if (axis == QwtCompat::xBottom && timeX) {
                        delete own;
                        own = new TimeScaleDraw;
                    }
                    plot->setAxisScaleDraw(axis, new QwtLabels(own));
                }
            }
            plot->replot();
            return plot;
        };
        std::unique_ptr<Graph_Lines> ours(make(false)), qwt(make(true));
        const QImage a = ours->grab().toImage();
        const QImage b = qwt->grab().toImage();
        QCOMPARE(a.size(), b.size());
        QVERIFY(a == b);
    }

};

QTEST_MAIN(tst_GraphLinesLive)
#include "tst_graphlines_live.moc"
