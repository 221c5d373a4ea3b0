#pragma once
// Helpers of the plot suites.

#include "Graph_Lines.h"

#include <QVector>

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

}  // namespace
