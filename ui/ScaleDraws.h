#pragma once
// Tick-label formatters of the plots. Each one only decides the text of a label; every
// label uses the one shared axis font.

#include <QFont>
#include <qwt_date_scale_draw.h>
#include <qwt_date_scale_engine.h>
#include <qwt_scale_draw.h>
#include <qwt_text.h>

// The font of every tick label of every plot; set by each Graph_Lines constructor.
QFont &graphAxisFont();

// Log axes: 1 to 99 as plain numbers, exact powers of ten as 10 with a superscript,
// everything else as a short exponent form such as 2.0e+03.
class SciScaleDraw : public QwtScaleDraw
{
public:
    QwtText label(double value) const override;
    // The label's text alone (rich text for powers of ten).
    static QString labelText(double value);
};

// Time axes: milliseconds since the epoch as the local time of day.
class TimeScaleDraw : public QwtDateScaleDraw
{
public:
    explicit TimeScaleDraw(Qt::TimeSpec timeSpec = Qt::LocalTime);
    QwtText label(double value) const override;
    static QString labelText(double value);
};

// Time axes tick whole seconds only: their labels show no fraction of a second, so ticks
// closer than a second (a fast towed line plot spans less than one) would repeat a label
// at another place. A span without a whole second in it has no tick.
class TimeScaleEngine : public QwtDateScaleEngine
{
public:
    explicit TimeScaleEngine(Qt::TimeSpec timeSpec = Qt::LocalTime);
    QwtScaleDiv divideScale(double x1, double x2, int maxMajorSteps, int maxMinorSteps,
                            double stepSize = 0.0) const override;
};

// Linear axes: the value with six significant digits.
class SimpleScaleDraw : public QwtScaleDraw
{
public:
    QwtText label(double value) const override;
};
