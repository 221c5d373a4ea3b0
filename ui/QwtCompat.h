#pragma once
// The few calls whose names differ between Qwt 6.1 (in use) and 6.2. Moving to 6.2 is an
// edit of this header only: axis ids become QwtAxisId and enableAxis becomes setAxisVisible.

#include <qwt_plot.h>

namespace QwtCompat {

using AxisId = int;

constexpr AxisId yLeft = QwtPlot::yLeft;
constexpr AxisId yRight = QwtPlot::yRight;
constexpr AxisId xBottom = QwtPlot::xBottom;
constexpr AxisId xTop = QwtPlot::xTop;
constexpr int axisCount = QwtPlot::axisCnt;

inline bool isXAxis(AxisId axis)
{
    return axis == xBottom || axis == xTop;
}

inline void setAxisVisible(QwtPlot *plot, AxisId axis, bool visible)
{
    plot->enableAxis(axis, visible);
}

} // namespace QwtCompat
