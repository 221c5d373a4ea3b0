#pragma once
// A grid of plots whose axes line up: axes only on the outer edges, equal axis widths and
// scale borders, and a scale change of one plot copied along its column (x) or row (y).

#include <QFrame>
#include <QList>
#include <qwt_plot.h>

class QGridLayout;

// One cell of the matrix: a plain plot with a thin boxed canvas.
class Plot : public QwtPlot
{
    Q_OBJECT
public:
    explicit Plot(QWidget *parent = nullptr);
    QSize sizeHint() const override { return minimumSizeHint(); }
};

class PlotMatrix : public QFrame
{
    Q_OBJECT
public:
    PlotMatrix(int rows, int columns, QWidget *parent = nullptr);
    ~PlotMatrix() override;

    int rowCount() const;
    int columnCount() const;
    // nullptr for a cell outside the grid.
    QwtPlot *plotAtCell(int row, int column) const;
    void replacePlot(QwtPlot *plot, int row, int column);

    bool isAxisShown(int axis) const;
    void setAxisShown(int axis, bool shown);
    // Scale of the x axis of column rowOrColumn (taken from row 0) or of the y axis of
    // row rowOrColumn (taken from column 0); the other plots follow.
    void setAxisRange(int axis, int rowOrColumn, double min, double max, double step = 0.0);

    void setRowStretch(int row, int stretch);
    void setColumnStretch(int column, int stretch);

    void relayout();

private slots:
    void scaleDivChanged();

private:
    void connectAxes(QwtPlot *plot);
    void disconnectAxes(QwtPlot *plot);
    void alignAxisExtents(int rowOrColumn, int axis);
    void alignAxisBorders(int rowOrColumn, int axis);
    QList<QwtPlot *> plotsAlong(int rowOrColumn, int axis) const;

    bool m_axisShown[QwtPlot::axisCnt] = {true, false, true, false};
    QList<QwtPlot *> m_plots;
    int m_rows = 0;
    int m_columns = 0;
    bool m_synchronising = false;
    QGridLayout *m_layout = nullptr;
};
