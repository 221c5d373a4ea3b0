#pragma once
// The curve of every plot: it draws only what was measured. Samples that are not finite
// numbers, or that a logarithmic axis cannot show (zero or below), are left out of the
// drawing and of the automatic scale, and the line is broken at them and at the breaks
// it is given, so nothing is drawn across a stretch without measurements.

#include <QVector>
#include <array>
#include <qwt_plot_curve.h>

class MeasuredCurve : public QwtPlotCurve
{
public:
    explicit MeasuredCurve(const QString &title = QString());

    // Sample indices i for which the line from sample i - 1 to sample i is not drawn,
    // ascending.
    void setBreaks(const QVector<int> &breaks);
    QVector<int> breaks() const { return m_breaks; }

    // The breaks of a series of repeats stamped with `times` (ms since the epoch): where
    // the step between two successive stamps is longer than back-to-back repeats explain,
    // so repeats are missing there. The typical step is the lower median of the steps; a
    // break needs 1.5 typical steps and at least TimingSlackMs more than one. Stamps that
    // are not finite numbers decide nothing, and two stamps alone never break.
    static QVector<int> gapsIn(const QVector<double> &times);
    // Stamps are taken when a record arrives, so a busy moment delays a few of them by
    // this much without anything being lost.
    static constexpr double TimingSlackMs = 250.0;

    // Of the samples shown on the current axes only; invalid (negative width) when none is.
    QRectF boundingRect() const override;
    void drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, const QRectF &canvasRect,
                    int from, int to) const override;

protected:
    void dataChanged() override;

private:
    // 0 to 3: bit 1 a log x axis, bit 0 a log y axis.
    int axesKind() const;
    bool isShown(const QPointF &sample, int kind) const;
    void drawLonePoint(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap, int index) const;

    QVector<int> m_breaks;
    // Bounds by axes kind, worked out on first use after the samples changed.
    mutable std::array<QRectF, 4> m_bounds;
    mutable std::array<bool, 4> m_boundsKnown{};
};
