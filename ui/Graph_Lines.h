#pragma once
// The one plot class of the program: single lines on linear or log axes, a matrix of
// curves sharing one x list, a position marker, text labels, a legend and PNG export.

#include <QColor>
#include <QElapsedTimer>
#include <QFont>
#include <QList>
#include <QString>
#include <QTimer>
#include <QVector>
#include <qwt_plot.h>

class MeasuredCurve;
class QwtLegend;
class QwtPlotCurve;
class QwtPlotGrid;
class QwtPlotMarker;
class QwtPlotTextLabel;

class Graph_Lines : public QwtPlot
{
    Q_OBJECT
public:
    enum e_AxisScaleType { Linear = 0, Log10 = 1, Time = 2 };
    Q_ENUM(e_AxisScaleType)

    Q_PROPERTY(bool TitleShow READ isTitleShow WRITE setTitleShow)
    Q_PROPERTY(QString Title READ graphTitle WRITE setTitleText)
    Q_PROPERTY(e_AxisScaleType AxisXScale READ axisXScale WRITE setAxisXScale)
    Q_PROPERTY(e_AxisScaleType AxisYScale READ axisYScale WRITE setAxisYScale)
    Q_PROPERTY(bool LegendShow READ isLegendShow WRITE setLegendShow)

    explicit Graph_Lines(QWidget *parent = nullptr);
    ~Graph_Lines() override;

    bool isTitleShow() const { return m_titleShow; }
    QString graphTitle() const { return m_title; }
    e_AxisScaleType axisXScale() const { return m_xScale; }
    e_AxisScaleType axisYScale() const { return m_yScale; }
    bool isLegendShow() const { return m_legendShow; }

    void setTitleShow(bool show);
    void setLegendShow(bool show);
    void setAxisXScale(e_AxisScaleType type);
    void setAxisYScale(e_AxisScaleType type);
    // New tick-label formatters and scale engines for both axes by their scale types.
    void updateAxisScales();

    // For the bottom axis the title is a label inside the canvas (unless set otherwise
    // below); other axes get a title.
    void setAxisTitle(int axisId, QString text);
    // Where bottom-axis titles set from now on go: inside the canvas, at its bottom right
    // (the default), or under the axis, where they take room from the canvas but never lie
    // over the data.
    void setBottomTitleInCanvas(bool inCanvas) { m_bottomTitleInCanvas = inCanvas; }
    // Clamping of log-axis curves added from now on.
    void setLogYLimits(bool enabled, double min, double max);
    // Lasts until the scales are next installed.
    void setAxisInverted(int axisId, bool inverted);
    // Rows of dataMatrix drawn against xList, row i labelled by yList[i]. The curves break
    // where repeats are missing: by `times`, the columns' acquisition times (ms since the
    // epoch) when given, else by the x values themselves on a time axis.
    void plotLines(const QVector<QVector<double>> &dataMatrix, const QVector<double> &xList,
                   const QVector<double> &yList, const QVector<double> &times = QVector<double>());

    // The file name exportToPng writes for a plot title (without the ".png").
    static QString pngBaseName(const QString &title);

    // A redraw rate that follows live data smoothly (15 a second: the eye follows a towed
    // line no better at more).
    static constexpr int ScreenRateMs = 66;
    // Live plots: every change is drawn, but at most once per `ms` (the latest data each
    // time), and a hidden plot (its tab in the back) only when it shows again. 0, the
    // default, redraws at every change.
    void setReplotInterval(int ms);
    int replotInterval() const { return m_replotIntervalMs; }
    bool isReplotPending() const { return m_replotPending; }
    // Draws a pending change now.
    void flushReplot();
    void replot() override;

public slots:
    void onSetAxisScale(bool xType_log, bool yType_log);
    void clearLines();
    void setGraphTitle(QString name, bool isShow = true);
    void newLine(QString name, QVector<double> x, QVector<double> y, double alphaF = 1.0);
    // True when the file was written; a failure is logged.
    bool exportToPng(QString name);
    void setAxisX(bool x_log, bool x_auto, double x_min = 0.0, double x_max = 100.0);
    void setAxisY(bool y_log, bool y_auto, double y_min = 0.0, double y_max = 100.0);
    void newGraph_Lines(QVector<QVector<double>> dataMatrix, QVector<double> xList, QVector<double> yList,
                        double curPos = -1.0, QVector<double> times = QVector<double>());
    void setCurPos(double curPos);
    void setGridMinShow(int axisId, bool show);
    void addWaterMarker(QString text, int flags = Qt::AlignRight | Qt::AlignBottom, QFont font = QFont("SIMSUN", 10),
                        QColor color = QColor(0xc0, 0xc0, 0xc0));

protected:
    void resizeEvent(QResizeEvent *event) override;
    // A plot whose scales changed while it was hidden (its tab in the back) fits its
    // labels when it shows again.
    void showEvent(QShowEvent *event) override;

private:
    struct LineRecord;

    void setTitleText(const QString &title) { setGraphTitle(title, true); }
    void applyTitle();
    void attachCurve(QwtPlotCurve *curve);
    void installAxisScale(int axisId, e_AxisScaleType type);
    void fitTicks();
    bool fitMajorTicks(int axisId, int room, int pitch, int most);
    MeasuredCurve *buildLineCurve(const LineRecord &line, double alphaF) const;
    bool checkMatrix(const QVector<QVector<double>> &dataMatrix, const QVector<double> &xList,
                     const QVector<double> &yList) const;
    void rebuildMatrixCurves(const QVector<double> &yList);

    QwtLegend *m_legend = nullptr;
    QwtPlotGrid *m_grid = nullptr;
    QList<LineRecord *> m_lines;
    e_AxisScaleType m_xScale = Linear;
    e_AxisScaleType m_yScale = Linear;
    bool m_titleShow = true;
    bool m_legendShow = false;
    QString m_title;
    QVector<double> m_matrixX;
    QVector<QVector<double>> m_matrix;
    QList<MeasuredCurve *> m_matrixCurves;
    QwtPlotMarker *m_marker = nullptr;
    QwtPlotTextLabel *m_xTitleLabel = nullptr;
    bool m_bottomTitleInCanvas = true;
    bool m_logLimits = false;
    double m_logMin = 0.0;
    double m_logMax = 0.0;
    QFont m_titleFont;
    QFont m_axisTitleFont;
    int m_replotIntervalMs = 0;
    bool m_replotPending = false;
    bool m_titlePending = false;
    QTimer m_replotTimer;
    QElapsedTimer m_sinceReplot;
};
