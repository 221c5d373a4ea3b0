/*
 * Draws a Qwt curve that breaks its line at chosen sample indices and leaves out samples that are
 * not finite or that sit on a log axis at zero or below. gapsIn finds those break indices from
 * per-sample times by comparing each step with the median step. setBreaks stores them, and
 * drawSeries splits the range into runs between breaks and hidden samples, so each run is drawn on
 * its own. boundingRect leaves out the same hidden samples and keeps one cached result per mix of
 * log axes until dataChanged clears the cache.
 */
#include "MeasuredCurve.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <qwt_painter.h>
#include <qwt_plot.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_map.h>
#include <qwt_symbol.h>

namespace {

// Bit flags that axesKind combines into a value from 0 to 3, which picks the cached bounds for
// that mix of log axes.
constexpr int LogX = 2;
constexpr int LogY = 1;

// How many typical steps between two stamps mean that a repeat is missing.
constexpr double GapSteps = 1.5;

bool isLogAxis(const QwtPlot *plot, int axis)
{
    return dynamic_cast<const QwtLogScaleEngine *>(plot->axisScaleEngine(axis)) != nullptr;
}

} // namespace

MeasuredCurve::MeasuredCurve(const QString &title) : QwtPlotCurve(title) {}

void MeasuredCurve::setBreaks(const QVector<int> &breaks)
{
    m_breaks = breaks;
    itemChanged();
}

// The typical step is the lower median of the finite steps, so a few gaps do not raise it. For
// times 0, 10, 20, 40, 50 the steps are 10, 10, 20, 10 and the typical step is 10. With
// TimingSlackMs at most 5 the limit is 15, so index 3 starts a new run.
QVector<int> MeasuredCurve::gapsIn(const QVector<double> &times)
{
    QVector<double> steps;
    steps.reserve(times.size());
    for (int i = 1; i < times.size(); ++i) {
        if (std::isfinite(times.at(i - 1)) && std::isfinite(times.at(i)))
            steps.append(std::fabs(times.at(i) - times.at(i - 1)));
    }
    QVector<int> breaks;
    // With fewer than two steps there is no typical step to compare with, so there are no breaks.
    if (steps.size() < 2)
        return breaks;
    const auto middle = steps.begin() + (steps.size() - 1) / 2;
    std::nth_element(steps.begin(), middle, steps.end());
    const double typical = *middle;
    const double limit = std::max(GapSteps * typical, typical + TimingSlackMs);
    for (int i = 1; i < times.size(); ++i) {
        if (std::isfinite(times.at(i - 1)) && std::isfinite(times.at(i))
            && std::fabs(times.at(i) - times.at(i - 1)) > limit)
            breaks.append(i);
    }
    return breaks;
}

int MeasuredCurve::axesKind() const
{
    const QwtPlot *owner = plot();
    if (!owner)
        return 0;
    return (isLogAxis(owner, xAxis()) ? LogX : 0) | (isLogAxis(owner, yAxis()) ? LogY : 0);
}

bool MeasuredCurve::isShown(const QPointF &sample, int kind) const
{
    const double x = sample.x();
    const double y = sample.y();
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    return !((kind & LogX) && x <= 0.0) && !((kind & LogY) && y <= 0.0);
}

QRectF MeasuredCurve::boundingRect() const
{
    const int kind = axesKind();
    // The cache is kept per axis kind, so switching an axis to or from log returns bounds that
    // match it.
    if (m_boundsKnown[size_t(kind)])
        return m_bounds[size_t(kind)];
    QRectF bounds(1.0, 1.0, -2.0, -2.0); // invalid: nothing to scale to
    bool any = false;
    double left = 0.0, right = 0.0, low = 0.0, high = 0.0;
    const size_t count = dataSize();
    for (size_t i = 0; i < count; ++i) {
        const QPointF p = sample(int(i));
        if (!isShown(p, kind))
            continue;
        if (!any) {
            left = right = p.x();
            low = high = p.y();
            any = true;
            continue;
        }
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        low = std::min(low, p.y());
        high = std::max(high, p.y());
    }
    if (any)
        bounds = QRectF(QPointF(left, low), QPointF(right, high));
    m_bounds[size_t(kind)] = bounds;
    m_boundsKnown[size_t(kind)] = true;
    return bounds;
}

void MeasuredCurve::dataChanged()
{
    m_boundsKnown.fill(false);
    QwtPlotCurve::dataChanged();
}

void MeasuredCurve::drawSeries(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                               const QRectF &canvasRect, int from, int to) const
{
    const int count = int(dataSize());
    if (to < 0 || to >= count)
        to = count - 1;
    from = std::max(from, 0);
    if (from > to)
        return;
    const int kind = axesKind();
    // A lone sample between two breaks has no line to show it: it is drawn as a dot.
    const bool lineOnly = style() != QwtPlotCurve::NoCurve && (!symbol() || symbol()->style() == QwtSymbol::NoSymbol);
    // Breaks must be in ascending order, as gapsIn makes them; this finds the first break after
    // from.
    auto nextBreak = std::upper_bound(m_breaks.cbegin(), m_breaks.cend(), from);

    int first = from;
    while (first <= to) {
        if (!isShown(sample(first), kind)) {
            ++first;
            continue;
        }
        while (nextBreak != m_breaks.cend() && *nextBreak <= first)
            ++nextBreak;
        // A run stops just before the next break: with breaks {3}, from 0 and to 5, the runs are 0
        // to 2 and 3 to 5.
        const int stop = nextBreak != m_breaks.cend() ? std::min(*nextBreak - 1, to) : to;
        int last = first;
        // A sample the axes cannot show also ends the run, and the outer loop then skips it.
        while (last < stop && isShown(sample(last + 1), kind))
            ++last;
        if (last == first && lineOnly)
            drawLonePoint(painter, xMap, yMap, first);
        else
            QwtPlotCurve::drawSeries(painter, xMap, yMap, canvasRect, first, last);
        first = last + 1;
    }
}

void MeasuredCurve::drawLonePoint(QPainter *painter, const QwtScaleMap &xMap, const QwtScaleMap &yMap,
                                  int index) const
{
    QPen dot = pen();
    // The pen is at least 3 wide with a round cap, so a single point still shows as a visible dot.
    dot.setWidthF(std::max(3.0, dot.widthF()));
    dot.setCapStyle(Qt::RoundCap);
    const QPointF p = sample(index);
    painter->save();
    painter->setPen(dot);
    QwtPainter::drawPoint(painter, QPointF(xMap.transform(p.x()), yMap.transform(p.y())));
    painter->restore();
}
