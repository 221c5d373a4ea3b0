#include "ScaleDraws.h"

#include "LabelTextEngine.h"
#include "LocalTimeText.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

QFont &graphAxisFont()
{
    static QFont font;
    return font;
}

QList<double> labelledTicks(const QwtScaleDraw &draw, const QFont &font)
{
    QList<double> ticks;
    for (double tick : draw.scaleDiv().ticks(QwtScaleDiv::MajorTick))
        if (draw.scaleDiv().contains(tick))
            ticks << tick;
    if (ticks.size() < 2)
        return ticks;
    // Half a line of space between two labels, along the axis and across it alike.
    const int gap = QFontMetrics(font).height() / 4;
    QVector<QRect> rects;
    for (double tick : qAsConst(ticks))
        rects << draw.boundingLabelRect(font, tick).adjusted(-gap, -gap, gap, gap);
    const double span = std::fabs(draw.scaleDiv().range());
    int anchor = 0;
    for (int i = 0; i < ticks.size(); ++i)
        if (std::fabs(ticks.at(i)) <= 1e-9 * span)
            anchor = i;
    for (int stride = 1; stride < ticks.size(); ++stride) {
        bool apart = true;
        for (int i = anchor % stride; i + stride < ticks.size() && apart; i += stride)
            apart = !rects.at(i).intersects(rects.at(i + stride));
        if (!apart)
            continue;
        QList<double> kept;
        for (int i = anchor % stride; i < ticks.size(); i += stride)
            kept << ticks.at(i);
        return kept;
    }
    return {ticks.at(anchor)};
}

static QwtText axisLabel(const QString &text)
{
    // Measured and drawn at every redraw of every plot: by the engine that keeps them.
    LabelTextEngine::install();
    QwtText label(text, Qt::mightBeRichText(text) ? LabelTextEngine::RichLabel : LabelTextEngine::PlainLabel);
    label.setFont(graphAxisFont());
    return label;
}

QString SciScaleDraw::labelText(double value)
{
    if (value >= 1.0 && value <= 99.0)
        return QString::number(value, 'g', 6);
    // Tick values of a log scale come out of pow() and are rarely exact (1e-3 may be
    // 0.000999999...), so a power of ten is recognised by its logarithm, not its digits.
    if (value > 0.0 && std::isfinite(value)) {
        const double exponent = std::log10(value);
        const double nearest = std::round(exponent);
        if (std::fabs(exponent - nearest) < 1e-6)
            return QStringLiteral("<p>10<sup>%1</sup></p>").arg(static_cast<int>(nearest));
    }
    return QString::number(value, 'e', 1);
}

QwtText SciScaleDraw::label(double value) const
{
    return axisLabel(labelText(value));
}

TimeScaleDraw::TimeScaleDraw(Qt::TimeSpec timeSpec) : FittingLabels<QwtDateScaleDraw>(timeSpec) {}

QString TimeScaleDraw::labelText(double value)
{
    if (!std::isfinite(value) || std::fabs(value) > 9.2e18)
        return QString();
    // The time of day of "yyyy.MM.dd hh:mm:ss.zzz": whole seconds as such, the ends of a
    // span shorter than two seconds with their milliseconds.
    const bool wholeSecond = std::fmod(std::floor(value), 1000.0) == 0.0;
    return localTimeText(static_cast<qint64>(value)).mid(11, wholeSecond ? 8 : 12);
}

QwtText TimeScaleDraw::label(double value) const
{
    return axisLabel(labelText(value));
}

TimeScaleEngine::TimeScaleEngine(Qt::TimeSpec timeSpec) : QwtDateScaleEngine(timeSpec) {}

QwtScaleDiv TimeScaleEngine::divideScale(double x1, double x2, int maxMajorSteps, int maxMinorSteps,
                                         double stepSize) const
{
    const QwtScaleDiv div = QwtDateScaleEngine::divideScale(x1, x2, maxMajorSteps, maxMinorSteps, stepSize);
    const QList<double> major = div.ticks(QwtScaleDiv::MajorTick);
    bool subSecond = false;
    for (int i = 1; i < major.size() && !subSecond; ++i)
        subSecond = std::fabs(major.at(i) - major.at(i - 1)) < 1000.0;
    QList<double> whole;
    for (double tick : major)
        if (std::fmod(tick, 1000.0) == 0.0 && div.contains(tick))
            whole << tick;
    if (!subSecond && whole.size() >= 2)
        return div;
    // Steps below a second divide it (1, 2, 5, ... 500 ms) and start on a multiple of
    // themselves, so every whole second of the span is among the ticks.
    if (whole.size() >= 2)
        return QwtScaleDiv(div.lowerBound(), div.upperBound(), QList<double>(), QList<double>(), whole);
    // A span with fewer than two whole seconds in it (a towed line at 375 Hz): its two ends,
    // to the millisecond, so the axis still says when it starts and ends.
    QList<double> ends{div.lowerBound()};
    if (div.upperBound() != div.lowerBound())
        ends << div.upperBound();
    std::sort(ends.begin(), ends.end());
    return QwtScaleDiv(div.lowerBound(), div.upperBound(), QList<double>(), QList<double>(), ends);
}

QwtText SimpleScaleDraw::label(double value) const
{
    return axisLabel(QString::number(value, 'g', 6));
}
