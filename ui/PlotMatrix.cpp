/*
 * Lays out a grid of plots with no spacing and keeps their axes in line. Each cell keeps all four
 * axis widgets, but only those on the matrix's outer edges draw backbone, ticks and labels.
 * relayout evens out axis extents and border distances along every row and column so the canvases
 * line up. When an axis's scale division changes, scaleDivChanged copies it to the other plots of
 * that column (x axes) or row (y axes). Cells are stored row by row in m_plots.
 */
#include "PlotMatrix.h"

#include "QwtCompat.h"
#include "ScaleDraws.h"

#include <QDebug>
#include <QGridLayout>
#include <cmath>
#include <qwt_plot_canvas.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>

Plot::Plot(QWidget *parent) : QwtPlot(parent)
{
    auto *canvas = new QwtPlotCanvas;
    canvas->setLineWidth(1);
    // A one-pixel plain box around each canvas.
    canvas->setFrameStyle(QFrame::Box | QFrame::Plain);
    setCanvas(canvas);
    // Small cells: labels that would run into each other are thinned out.
    for (int axis = 0; axis < QwtCompat::axisCount; ++axis)
        setAxisScaleDraw(axis, new FittingLabels<QwtScaleDraw>);
}

PlotMatrix::PlotMatrix(int rows, int columns, QWidget *parent)
    : QFrame(parent), m_rows(qMax(0, rows)), m_columns(qMax(0, columns))
{
    m_layout = new QGridLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            auto *plot = new Plot(this);
            m_layout->addWidget(plot, row, column);
            // Each plot's axes are wired to scaleDivChanged so that scale changes spread along its
            // row or column.
            connectAxes(plot);
            m_plots.append(plot);
        }
    }
    // Runs once the whole grid exists, because edges and alignment depend on every cell.
    relayout();
}

PlotMatrix::~PlotMatrix() = default;

int PlotMatrix::rowCount() const
{
    return m_layout ? m_rows : 0;
}

int PlotMatrix::columnCount() const
{
    return m_layout ? m_columns : 0;
}

QwtPlot *PlotMatrix::plotAtCell(int row, int column) const
{
    // A column past the last must not wrap round into the next row.
    if (row < 0 || column < 0 || row >= m_rows || column >= m_columns)
        return nullptr;
    // Row-major: in a 3-column matrix, cell (1, 2) is index 5; value gives nullptr for an empty
    // slot.
    return m_plots.value(row * m_columns + column);
}

void PlotMatrix::connectAxes(QwtPlot *plot)
{
    for (int axis = 0; axis < QwtCompat::axisCount; ++axis)
        connect(plot->axisWidget(axis), &QwtScaleWidget::scaleDivChanged, this, &PlotMatrix::scaleDivChanged);
}

void PlotMatrix::disconnectAxes(QwtPlot *plot)
{
    for (int axis = 0; axis < QwtCompat::axisCount; ++axis)
        disconnect(plot->axisWidget(axis), &QwtScaleWidget::scaleDivChanged, this, &PlotMatrix::scaleDivChanged);
}

void PlotMatrix::replacePlot(QwtPlot *plot, int row, int column)
{
    if (row < 0 || column < 0 || row >= m_rows || column >= m_columns)
        return;
    const int index = row * m_columns + column;
    // Passing nullptr leaves the cell empty.
    QwtPlot *old = m_plots.value(index);
    if (old == plot)
        return;
    if (old) {
        m_layout->removeWidget(old);
        disconnectAxes(old);
        // Only a plot the matrix owns is deleted; one with another parent stays with that owner.
        if (old->parent() == this)
            delete old;
    }
    m_plots[index] = plot;
    if (plot) {
        // The layout makes the matrix the plot's parent, so a later replacement deletes it.
        m_layout->addWidget(plot, row, column);
        connectAxes(plot);
        plot->replot();
    }
}

bool PlotMatrix::isAxisShown(int axis) const
{
    // An axis out of range reports not shown.
    return axis >= 0 && axis < QwtCompat::axisCount && m_axisShown[axis];
}

void PlotMatrix::setAxisShown(int axis, bool shown)
{
    if (axis < 0 || axis >= QwtCompat::axisCount || m_axisShown[axis] == shown)
        return;
    m_axisShown[axis] = shown;
    relayout();
}

void PlotMatrix::setAxisRange(int axis, int rowOrColumn, double min, double max, double step)
{
    if (axis < 0 || axis >= QwtCompat::axisCount)
        return;
    // A range that is no number leaves an empty scale, which would be copied to every plot
    // along the axis.
    if (!std::isfinite(min) || !std::isfinite(max) || !std::isfinite(step)) {
        qWarning() << "PlotMatrix" << "setAxisRange" << "not a finite range:" << axis << rowOrColumn << min << max
                   << step;
        return;
    }
    // An x range goes to the top plot of the column and a y range to the first plot of the row; if
    // that plot is visible, scaleDivChanged copies the division to the rest of the line.
    QwtPlot *plot = QwtCompat::isXAxis(axis) ? plotAtCell(0, rowOrColumn) : plotAtCell(rowOrColumn, 0);
    if (!plot)
        return;
    plot->setAxisScale(axis, min, max, step);
    // Applies the new scale now rather than at the next replot.
    plot->updateAxes();
}

void PlotMatrix::setRowStretch(int row, int stretch)
{
    m_layout->setRowStretch(row, stretch);
}

void PlotMatrix::setColumnStretch(int column, int stretch)
{
    m_layout->setColumnStretch(column, stretch);
}

void PlotMatrix::relayout()
{
    // Visibility is asked relative to the matrix, so a matrix on a hidden page keeps its
    // bottom axes where they belong.
    int lastVisibleRow = m_rows - 1;
    // Finds the lowest row whose first plot is visible: with row 3 of 4 hidden, the bottom axes
    // are drawn on row 2; if no row is visible, the last row keeps them.
    for (int row = m_rows - 1; row >= 0; --row) {
        QwtPlot *plot = plotAtCell(row, 0);
        if (plot && plot->isVisibleTo(this)) {
            lastVisibleRow = row;
            break;
        }
    }

    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            QwtPlot *plot = plotAtCell(row, column);
            if (!plot)
                continue;
            // Indexed by axis, so the order must match QwtCompat's numbering: left, right, bottom,
            // top.
            const bool onEdge[QwtCompat::axisCount] = {column == 0, column == m_columns - 1, row == lastVisibleRow,
                                                       row == 0};
            for (int axis = 0; axis < QwtCompat::axisCount; ++axis) {
                const bool shown = m_axisShown[axis] && onEdge[axis];
                // Hiding is done by switching off the components, so every widget still counts in
                // the extent and border alignment below.
                QwtCompat::setAxisVisible(plot, axis, true);
                QwtScaleDraw *draw = plot->axisScaleDraw(axis);
                draw->enableComponent(QwtAbstractScaleDraw::Backbone, shown);
                draw->enableComponent(QwtAbstractScaleDraw::Ticks, shown);
                draw->enableComponent(QwtAbstractScaleDraw::Labels, shown);
                plot->axisWidget(axis)->setMargin(0);
                plot->axisWidget(axis)->setSpacing(0);
            }
        }
    }

    for (int row = 0; row < m_rows; ++row) {
        // Along a row the x axes get equal extents and the y axes equal border distances; the
        // columns below do the reverse.
        alignAxisExtents(row, QwtCompat::xTop);
        alignAxisExtents(row, QwtCompat::xBottom);
        alignAxisBorders(row, QwtCompat::yLeft);
        alignAxisBorders(row, QwtCompat::yRight);
    }
    for (int column = 0; column < m_columns; ++column) {
        alignAxisExtents(column, QwtCompat::yLeft);
        alignAxisExtents(column, QwtCompat::yRight);
        alignAxisBorders(column, QwtCompat::xBottom);
        alignAxisBorders(column, QwtCompat::xTop);
    }
    // New minimum extents and border distances do not ask the plots for a new layout.
    for (QwtPlot *plot : qAsConst(m_plots)) {
        if (plot) {
            plot->updateLayout();
            plot->replot();
        }
    }
}

QList<QwtPlot *> PlotMatrix::plotsAlong(int rowOrColumn, int axis) const
{
    QList<QwtPlot *> plots;
    if (QwtCompat::isXAxis(axis)) {
        for (int column = 0; column < m_columns; ++column)
            plots.append(plotAtCell(rowOrColumn, column));
    } else {
        for (int row = 0; row < m_rows; ++row)
            plots.append(plotAtCell(row, rowOrColumn));
    }
    // Empty cells are dropped, so callers need no null checks.
    plots.removeAll(nullptr);
    return plots;
}

void PlotMatrix::alignAxisExtents(int rowOrColumn, int axis)
{
    const QList<QwtPlot *> plots = plotsAlong(rowOrColumn, axis);
    double extent = 0.0;
    for (QwtPlot *plot : plots) {
        QwtScaleWidget *widget = plot->axisWidget(axis);
        // Resetting the minimum before measuring lets extents shrink; otherwise the last common
        // value would stay as a floor.
        widget->scaleDraw()->setMinimumExtent(0.0);
        extent = qMax(extent, widget->scaleDraw()->extent(widget->font()));
    }
    for (QwtPlot *plot : plots)
        plot->axisWidget(axis)->scaleDraw()->setMinimumExtent(extent);
}

void PlotMatrix::alignAxisBorders(int rowOrColumn, int axis)
{
    const bool xAxis = QwtCompat::isXAxis(axis);
    // The last index along the line: a row index for x axes (which are aligned down a column), a
    // column index for y axes.
    const int last = xAxis ? m_rows - 1 : m_columns - 1;
    // The plot on the axis's own edge gives the distances, the others take them.
    int source = 0;
    // Left and top axes take their distances from the first cell, right and bottom axes from the
    // last.
    if (axis == QwtCompat::yRight || axis == QwtCompat::xBottom)
        source = last;
    auto cell = [&](int index) { return xAxis ? plotAtCell(index, rowOrColumn) : plotAtCell(rowOrColumn, index); };

    QwtPlot *giver = cell(source);
    if (!giver)
        return;
    int start = 0;
    int end = 0;
    giver->axisWidget(axis)->getBorderDistHint(start, end);
    for (int index = 0; index <= last; ++index) {
        QwtPlot *plot = cell(index);
        if (index != source && plot)
            plot->axisWidget(axis)->setMinBorderDist(start, end);
    }
}

void PlotMatrix::scaleDivChanged()
{
    // Setting the division on the other plots fires this slot again; the flag stops that
    // recursion.
    if (m_synchronising)
        return;
    m_synchronising = true;

    QwtPlot *found = nullptr;
    int foundAxis = -1;
    int foundRow = -1;
    int foundColumn = -1;
    // Finds which cell and axis sent the signal.
    for (int row = 0; row < m_rows; ++row) {
        for (int column = 0; column < m_columns; ++column) {
            QwtPlot *plot = plotAtCell(row, column);
            if (!plot)
                continue;
            for (int axis = 0; axis < QwtCompat::axisCount; ++axis) {
                if (plot->axisWidget(axis) == sender()) {
                    found = plot;
                    foundAxis = axis;
                    foundRow = row;
                    foundColumn = column;
                }
            }
        }
    }

    // Only a plot visible within the matrix spreads its division.
    if (found && found->isVisibleTo(this)) {
        const QwtScaleDiv division = found->axisScaleDiv(foundAxis);
        const bool xAxis = QwtCompat::isXAxis(foundAxis);
        const QList<QwtPlot *> others = xAxis ? plotsAlong(foundColumn, QwtCompat::yLeft)
                                              : plotsAlong(foundRow, QwtCompat::xBottom);
        for (QwtPlot *plot : others) {
            if (plot != found)
                plot->setAxisScaleDiv(foundAxis, division);
        }
        // New divisions can change label sizes, so extents and borders are aligned again.
        relayout();
    }
    // Cleared only after relayout, so the divisions that relayout causes are not spread again.
    m_synchronising = false;
}
