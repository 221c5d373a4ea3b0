#pragma once
// Helpers of the plot suites.

#include "Graph_Lines.h"
#include "QwtCompat.h"

#include <QImage>
#include <QPair>
#include <QVector>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

namespace {

inline QVector<double> range(int count, double start = 0.0, double step = 1.0)
{
    QVector<double> values(count);
    for (int i = 0; i < count; ++i)
        values[i] = start + i * step;
    return values;
}

// A plot set up as the program's decay and line plots are: fixed log axes at first.
inline void decayAxes(Graph_Lines &plot)
{
    plot.setAxisX(true, false, 10, 100000);
    plot.setAxisY(true, false, 1e-8, 0.001);
    plot.setLogYLimits(true, 1e-9, 10);
}

// The tick labels of an axis as they are drawn: the runs of ink (start, length in pixels)
// along the axis in the band the labels take, small gaps inside a label closed. Labels that
// stand apart are one run each; labels drawn over each other make one long run.
inline QVector<QPair<int, int>> labelInk(QwtPlot &plot, int axis)
{
    QwtScaleWidget *widget = plot.axisWidget(axis);
    const QImage image = widget->grab().toImage();
    const QwtScaleDraw *draw = widget->scaleDraw();
    QRect band;
    for (double tick : plot.axisScaleDiv(axis).ticks(QwtScaleDiv::MajorTick))
        band |= draw->boundingLabelRect(widget->font(), tick);
    band &= image.rect();
    const bool along_x = QwtCompat::isXAxis(axis);
    const int length = along_x ? image.width() : image.height();
    const auto inked = [&](int at) {
        for (int across = along_x ? band.top() : band.left(); across <= (along_x ? band.bottom() : band.right());
             ++across)
            if (qGray(along_x ? image.pixel(at, across) : image.pixel(across, at)) < 128)
                return true;
        return false;
    };
    const int closed = 3;  // the widest gap between two glyphs of one label
    QVector<QPair<int, int>> runs;
    for (int at = 0; at < length; ++at) {
        if (!inked(at))
            continue;
        if (!runs.isEmpty() && at - (runs.last().first + runs.last().second) <= closed)
            runs.last().second = at - runs.last().first + 1;
        else
            runs.append({at, 1});
    }
    return runs;
}

// The longest a single tick label of the axis can be along it.
inline int longestLabel(QwtPlot &plot, int axis)
{
    QwtScaleWidget *widget = plot.axisWidget(axis);
    int longest = 0;
    for (double tick : plot.axisScaleDiv(axis).ticks(QwtScaleDiv::MajorTick)) {
        const QRect rect = widget->scaleDraw()->boundingLabelRect(widget->font(), tick);
        longest = qMax(longest, QwtCompat::isXAxis(axis) ? rect.width() : rect.height());
    }
    return longest;
}

}  // namespace
