#pragma once
// Tick-label formatters of the plots. Each one only decides the text of a label; every
// label uses the one shared axis font.

#include <QFont>
#include <QList>
#include <QPainter>
#include <qwt_date_scale_draw.h>
#include <qwt_date_scale_engine.h>
#include <qwt_scale_draw.h>
#include <qwt_text.h>

// The font of every tick label of every plot; set by each Graph_Lines constructor.
QFont &graphAxisFont();

// The major ticks of `draw` that keep a label when the labels are drawn in `font`: all of
// them where they stand apart, else every second, third, ... one, counted from the tick of
// 0 when the scale has one, so that no two labels run into each other (a narrow plot, long
// numbers). The ticks themselves all stay.
QList<double> labelledTicks(const QwtScaleDraw &draw, const QFont &font);

// A scale draw that labels only the ticks of labelledTicks.
template <class Base>
class FittingLabels : public Base
{
public:
    using Base::Base;

    void draw(QPainter *painter, const QPalette &palette) const override
    {
        m_labelled = labelledTicks(*this, painter->font());
        Base::draw(painter, palette);
    }

protected:
    void drawLabel(QPainter *painter, double value) const override
    {
        if (m_labelled.contains(value))
            Base::drawLabel(painter, value);
    }

private:
    mutable QList<double> m_labelled;
};

// Log axes: 1 to 99 as plain numbers, exact powers of ten as 10 with a superscript,
// everything else as a short exponent form such as 2.0e+03.
class SciScaleDraw : public FittingLabels<QwtScaleDraw>
{
public:
    QwtText label(double value) const override;
    // The label's text alone (rich text for powers of ten).
    static QString labelText(double value);
};

// Time axes: milliseconds since the epoch as the local time of day, "hh:mm:ss" on a whole
// second and "hh:mm:ss.zzz" elsewhere.
class TimeScaleDraw : public FittingLabels<QwtDateScaleDraw>
{
public:
    explicit TimeScaleDraw(Qt::TimeSpec timeSpec = Qt::LocalTime);
    QwtText label(double value) const override;
    static QString labelText(double value);
};

// Time axes tick whole seconds: their labels show no fraction of a second, so ticks closer
// than a second (a fast towed line plot spans less than one) would repeat a label at another
// place. A span with fewer than two whole seconds in it is ticked at its two ends instead,
// labelled to the millisecond.
class TimeScaleEngine : public QwtDateScaleEngine
{
public:
    explicit TimeScaleEngine(Qt::TimeSpec timeSpec = Qt::LocalTime);
    QwtScaleDiv divideScale(double x1, double x2, int maxMajorSteps, int maxMinorSteps,
                            double stepSize = 0.0) const override;
};

// Linear axes: the value with six significant digits.
class SimpleScaleDraw : public FittingLabels<QwtScaleDraw>
{
public:
    QwtText label(double value) const override;
};
