#include "Graph_Lines.h"

#include "MeasuredCurve.h"
#include "QwtCompat.h"
#include "ScaleDraws.h"

#include <QDebug>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QtMath>
#include <cmath>
#include <qwt_color_map.h>
#include <qwt_date_scale_engine.h>
#include <qwt_legend.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_layout.h>
#include <qwt_plot_marker.h>
#include <qwt_plot_renderer.h>
#include <qwt_plot_textlabel.h>
#include <qwt_scale_engine.h>
#include <qwt_scale_widget.h>
#include <qwt_symbol.h>

struct Graph_Lines::LineRecord
{
    QString name;
    QVector<double> x;
    QVector<double> y;
    QwtPlotCurve *curve = nullptr;
};

namespace {

// x values above this are milliseconds since the epoch (after 1999-12-31 16:00:01 UTC).
constexpr double kTimeAxisThreshold = 9.46656001e11;

constexpr double kPngWidthMm = 320.0;
constexpr double kPngHeightMm = 180.0;
constexpr int kPngDpi = 300;

QwtText fontText(const QString &text, const QFont &font)
{
    QwtText result(text);
    result.setFont(font);
    return result;
}

} // namespace

Graph_Lines::Graph_Lines(QWidget *parent) : QwtPlot(parent)
{
    m_titleFont.setFamily(QStringLiteral("Simsun"));
    m_titleFont.setPixelSize(24);
    m_axisTitleFont.setFamily(QStringLiteral("Simsun"));
    m_axisTitleFont.setPixelSize(19);
    graphAxisFont().setFamily(QStringLiteral("Microsoft YaHei"));
    graphAxisFont().setPixelSize(16);

    m_grid = new QwtPlotGrid;
    m_grid->enableXMin(true);
    m_grid->enableYMin(true);
    m_grid->setMajorPen(QPen(QColor(0, 0, 0), 1, Qt::DotLine));
    m_grid->setMinorPen(QPen(QColor(0xc0, 0xc0, 0xc0), 1, Qt::DotLine));
    m_grid->attach(this);

    // Every operation that must show at once redraws explicitly.
    setAutoReplot(false);
    setAutoFillBackground(true);
    plotLayout()->setAlignCanvasToScales(true);
    for (int axis = 0; axis < QwtCompat::axisCount; ++axis)
        axisWidget(axis)->setMargin(0);

    updateAxisScales();
    setAxisMaxMajor(QwtCompat::yLeft, 5);
    setAxisMaxMinor(QwtCompat::yLeft, 0);
    setAxisMaxMajor(QwtCompat::xBottom, 5);
    setAxisMaxMinor(QwtCompat::xBottom, 0);
    replot();

    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this] { exportToPng(m_title); });

    m_replotTimer.setSingleShot(true);
    connect(&m_replotTimer, &QTimer::timeout, this, &Graph_Lines::flushReplot);
}

Graph_Lines::~Graph_Lines()
{
    // Attached items belong to the plot; the records and a detached marker are ours.
    qDeleteAll(m_lines);
    if (m_marker && !m_marker->plot())
        delete m_marker;
}

void Graph_Lines::setTitleShow(bool show)
{
    m_titleShow = show;
    if (m_replotIntervalMs > 0) {
        // A new title lays the plot out again: a live one (the time of each towed repeat)
        // waits for the next redraw.
        m_titlePending = true;
        replot();
        return;
    }
    applyTitle();
}

void Graph_Lines::applyTitle()
{
    m_titlePending = false;
    setTitle(m_titleShow ? fontText(m_title, m_titleFont) : QwtText());
}

void Graph_Lines::attachCurve(QwtPlotCurve *curve)
{
    // Without a legend the plot need not work out legend entries for every new curve.
    curve->setItemAttribute(QwtPlotItem::Legend, m_legendShow);
    curve->attach(this);
}

void Graph_Lines::setLegendShow(bool show)
{
    if (show == m_legendShow)
        return;
    if (show) {
        for (QwtPlotItem *item : itemList(QwtPlotItem::Rtti_PlotCurve))
            item->setItemAttribute(QwtPlotItem::Legend, true);
        m_legend = new QwtLegend(this);
        m_legend->setDefaultItemMode(QwtLegendData::Checkable);
        insertLegend(m_legend, QwtPlot::RightLegend);
        m_legend->setLineWidth(5);
    } else {
        insertLegend(nullptr); // deletes the legend
        m_legend = nullptr;
    }
    m_legendShow = show;
    replot();
}

void Graph_Lines::setAxisXScale(e_AxisScaleType type)
{
    if (type == m_xScale)
        return;
    m_xScale = type;
    updateAxisScales();
}

void Graph_Lines::setAxisYScale(e_AxisScaleType type)
{
    if (type == m_yScale)
        return;
    m_yScale = type;
    updateAxisScales();
}

void Graph_Lines::installAxisScale(int axisId, e_AxisScaleType type)
{
    // Only the x axis can show time; a time type on the y axis reads as linear.
    if (type == Time && axisId != QwtCompat::xBottom)
        type = Linear;
    switch (type) {
    case Log10:
        setAxisScaleDraw(axisId, new SciScaleDraw);
        setAxisScaleEngine(axisId, new QwtLogScaleEngine(10));
        setAxisMaxMajor(axisId, 10);
        setAxisMaxMinor(axisId, 10);
        break;
    case Time:
        setAxisScaleDraw(axisId, new TimeScaleDraw(Qt::LocalTime));
        setAxisScaleEngine(axisId, new TimeScaleEngine(Qt::LocalTime));
        setAxisMaxMajor(axisId, 7);
        setAxisMaxMinor(axisId, 0);
        break;
    default:
        setAxisScaleDraw(axisId, new SimpleScaleDraw);
        setAxisScaleEngine(axisId, new QwtLinearScaleEngine(10));
        setAxisMaxMajor(axisId, 4);
        setAxisMaxMinor(axisId, 0);
        break;
    }
}

void Graph_Lines::updateAxisScales()
{
    installAxisScale(QwtCompat::xBottom, m_xScale);
    installAxisScale(QwtCompat::yLeft, m_yScale);
    if (isVisible())
        fitTicks();
    replot();
}

// Fewer labels where all of them would not fit. Measured only when the size or the scale
// type changes, never for a redraw.
void Graph_Lines::fitTicks()
{
    bool changed = false;
    // A decade label stands two text lines high (the exponent is raised): on a short plot,
    // such as the five stacked channel plots of a small window, ten of them would overlap.
    if (m_yScale == Log10) {
        const int pitch = 2 * QFontMetrics(axisWidget(QwtCompat::yLeft)->font()).height();
        changed = fitMajorTicks(QwtCompat::yLeft, canvas()->height(), pitch, 10);
    }
    // Times of day are wide labels: on a narrow line plot seven of them run into each
    // other. A quarter label of space between two.
    if (m_xScale == Time) {
        const QwtText label = axisScaleDraw(QwtCompat::xBottom)->label(0.0);
        const double width = label.textSize(axisWidget(QwtCompat::xBottom)->font()).width();
        changed = fitMajorTicks(QwtCompat::xBottom, canvas()->width(), qCeil(1.25 * width), 7) || changed;
    }
    if (changed)
        replot();
}

// As many steps as labels `pitch` pixels apart fit into `room`, from 2 to `most`; true
// when that changed the axis.
bool Graph_Lines::fitMajorTicks(int axisId, int room, int pitch, int most)
{
    if (room <= 0)
        return false;
    const int steps = qBound(2, room / qMax(1, pitch), most);
    if (axisMaxMajor(axisId) == steps)
        return false;
    setAxisMaxMajor(axisId, steps);
    return true;
}

void Graph_Lines::resizeEvent(QResizeEvent *event)
{
    QwtPlot::resizeEvent(event);
    fitTicks();
    flushReplot();  // the canvas is drawn anew at the new size
}

void Graph_Lines::showEvent(QShowEvent *event)
{
    QwtPlot::showEvent(event);
    fitTicks();
    flushReplot();
}

void Graph_Lines::setReplotInterval(int ms)
{
    m_replotIntervalMs = qMax(0, ms);
    if (m_replotIntervalMs == 0) {
        if (m_titlePending)
            applyTitle();
        flushReplot();
    }
}

void Graph_Lines::replot()
{
    if (m_replotIntervalMs == 0) {
        m_replotPending = false;
        m_replotTimer.stop();
        QwtPlot::replot();
        return;
    }
    // A live plot is changed by several calls per repeat (clear, new lines, title), many
    // times a second: measuring the axes and drawing after each of them kept the event
    // loop from reading the devices.
    m_replotPending = true;
    if (!isVisible() || m_replotTimer.isActive())
        return;
    const qint64 since = m_sinceReplot.isValid() ? m_sinceReplot.elapsed() : qint64(m_replotIntervalMs);
    m_replotTimer.start(int(qMax<qint64>(0, m_replotIntervalMs - since)));
}

void Graph_Lines::flushReplot()
{
    if (!m_replotPending)
        return;
    m_replotPending = false;
    m_replotTimer.stop();
    m_sinceReplot.start();
    if (m_titlePending)
        applyTitle();
    QwtPlot::replot();
    // The curves take new data between redraws, and the window paints when it paints: the
    // canvas image is made now, with the scales of this redraw, and shown until the next.
    if (isVisible()) {
        QPixmap pixel(1, 1);
        canvas()->render(&pixel, QPoint(), QRegion(0, 0, 1, 1), QWidget::RenderFlags());
    }
}

void Graph_Lines::setAxisTitle(int axisId, QString text)
{
    if (axisId != QwtCompat::xBottom || !m_bottomTitleInCanvas) {
        QwtPlot::setAxisTitle(axisId, fontText(text, m_axisTitleFont));
        return;
    }
    QwtText label = fontText(text, m_axisTitleFont);
    label.setRenderFlags(Qt::AlignRight | Qt::AlignBottom);
    // Set again with every live decay: the same title is no change.
    if (m_xTitleLabel && m_xTitleLabel->text() == label)
        return;
    if (m_xTitleLabel) {
        m_xTitleLabel->detach();
        delete m_xTitleLabel;
    }
    m_xTitleLabel = new QwtPlotTextLabel;
    m_xTitleLabel->setText(label);
    m_xTitleLabel->attach(this);
}

void Graph_Lines::setLogYLimits(bool enabled, double min, double max)
{
    m_logLimits = enabled;
    m_logMin = min;
    m_logMax = max;
}

void Graph_Lines::setAxisInverted(int axisId, bool inverted)
{
    if (QwtScaleEngine *engine = axisScaleEngine(axisId))
        engine->setAttribute(QwtScaleEngine::Inverted, inverted);
}

void Graph_Lines::onSetAxisScale(bool xType_log, bool yType_log)
{
    setAxisXScale(xType_log ? Log10 : Linear);
    setAxisYScale(yType_log ? Log10 : Linear);
}

void Graph_Lines::clearLines()
{
    for (LineRecord *line : qAsConst(m_lines)) {
        line->curve->detach();
        delete line->curve;
        delete line;
    }
    m_lines.clear();
    setAxisAutoScale(QwtCompat::xBottom, true);
    setAxisAutoScale(QwtCompat::yLeft, true);
    for (MeasuredCurve *curve : qAsConst(m_matrixCurves)) {
        curve->detach();
        delete curve;
    }
    m_matrixCurves.clear();
    const QwtPlotItemList leftovers = itemList(QwtPlotItem::Rtti_PlotCurve);
    for (QwtPlotItem *item : leftovers) {
        item->detach();
        delete item;
    }
    replot();
}

void Graph_Lines::setGraphTitle(QString name, bool isShow)
{
    m_title = name;
    setTitleShow(isShow);
}

MeasuredCurve *Graph_Lines::buildLineCurve(const LineRecord &line, double alphaF) const
{
    const int count = qMin(line.x.size(), line.y.size());
    auto *curve = new MeasuredCurve(line.name);
    if (m_yScale != Log10) {
        QColor colour(0, 0, 255);
        colour.setAlphaF(qBound(0.0, alphaF, 1.0));
        curve->setPen(QPen(colour, 1, Qt::SolidLine));
        curve->setSamples(line.x.constData(), line.y.constData(), count);
        return curve;
    }

    QVector<double> x(count);
    QVector<double> y(count);
    for (int i = 0; i < count; ++i) {
        x[i] = std::fabs(line.x.at(i));
        double value = std::fabs(line.y.at(i));
        // A value that is no number stays out of the curve, not pinned to a limit.
        if (m_logLimits && std::isfinite(value)) {
            if (value < m_logMin)
                value = m_logMin;
            else if (value > m_logMax)
                value = m_logMax;
        }
        y[i] = value;
    }
    curve->setSamples(x, y);
    if (alphaF < 0.99) {
        curve->setPen(QPen(QColor(0x80, 0x80, 0x80), 1, Qt::DashDotLine));
        curve->setZ(0); // beneath the grid and the main curves
    } else {
        curve->setStyle(QwtPlotCurve::NoCurve);
        curve->setSymbol(new QwtSymbol(QwtSymbol::Diamond, QBrush(Qt::NoBrush), QPen(QColor(0, 0, 255), 1.5), QSize(8, 8)));
        curve->setPen(QPen(QColor(0, 0, 255)));
    }
    return curve;
}

void Graph_Lines::newLine(QString name, QVector<double> x, QVector<double> y, double alphaF)
{
    if (x.size() < 2 || y.size() < 2)
        return;
    auto *line = new LineRecord{name, x, y, nullptr};
    line->curve = buildLineCurve(*line, alphaF);
    attachCurve(line->curve);
    replot();
    m_lines.append(line);
}

bool Graph_Lines::checkMatrix(const QVector<QVector<double>> &dataMatrix, const QVector<double> &xList,
                              const QVector<double> &yList) const
{
    if (dataMatrix.isEmpty() || xList.isEmpty()) {
        qDebug() << "Graph_Lines" << "plotLines" << "error" << "1";
        return false;
    }
    if (dataMatrix.first().size() != xList.size()) {
        qDebug() << "Graph_Lines" << "plotLines" << "error" << "2" << xList.size() << dataMatrix.first().size();
        return false;
    }
    if (dataMatrix.size() != yList.size()) {
        qDebug() << "Graph_Lines" << "plotLines" << "error" << "3" << yList.size() << dataMatrix.size();
        return false;
    }
    for (int i = 1; i < dataMatrix.size(); ++i) {
        if (dataMatrix.at(i).size() != dataMatrix.first().size()) {
            qDebug() << "Graph_Lines" << "plotLines" << "error" << "4" << i << xList.size() << dataMatrix.at(i).size();
            return false;
        }
    }
    return true;
}

void Graph_Lines::rebuildMatrixCurves(const QVector<double> &yList)
{
    qDebug() << "Graph_Lines" << "plotLines" << "size change" << m_matrixCurves.size() << yList.size();
    clearLines();
    QwtLinearColorMap colourMap(QColor(0x00, 0x00, 0x80), QColor(0x80, 0x00, 0x00));
    colourMap.addColorStop(0.25, QColor(0x00, 0x00, 0xff));
    colourMap.addColorStop(0.5, QColor(0x00, 0xff, 0x00));
    colourMap.addColorStop(0.75, QColor(0xff, 0x00, 0x00));
    const QwtInterval range(0.0, 1.0);
    const int count = yList.size();
    for (int i = 0; i < count; ++i) {
        auto *curve = new MeasuredCurve(QString::number(yList.at(i), 'g', 6));
        curve->setPen(QPen(colourMap.color(range, double(i) / count), 1, Qt::SolidLine));
        attachCurve(curve);
        m_matrixCurves.append(curve);
    }
}

void Graph_Lines::plotLines(const QVector<QVector<double>> &dataMatrix, const QVector<double> &xList,
                            const QVector<double> &yList, const QVector<double> &times)
{
    if (!checkMatrix(dataMatrix, xList, yList))
        return;

    // The curves read straight from these copies; they are replaced only here, and the
    // curves are pointed at the new data before anything can draw.
    m_matrixX = xList;
    m_matrix = dataMatrix;
    if (m_matrixCurves.size() != yList.size())
        rebuildMatrixCurves(yList);
    for (int i = 0; i < m_matrixCurves.size(); ++i)
        m_matrixCurves.at(i)->setRawSamples(m_matrixX.constData(), m_matrix.at(i).constData(), m_matrixX.size());

    setAxisXScale(m_matrixX.constFirst() > kTimeAxisThreshold ? Time : Linear);

    QVector<int> breaks;
    if (times.size() == m_matrixX.size())
        breaks = MeasuredCurve::gapsIn(times);
    else if (m_xScale == Time)
        breaks = MeasuredCurve::gapsIn(m_matrixX);
    for (MeasuredCurve *curve : qAsConst(m_matrixCurves))
        curve->setBreaks(breaks);

    // The extent of the x values, whichever curve has values there; an x that is no
    // number marks nothing.
    double left = qInf();
    double right = -qInf();
    for (double x : qAsConst(m_matrixX)) {
        if (std::isfinite(x)) {
            left = qMin(left, x);
            right = qMax(right, x);
        }
    }
    if (left <= right)
        setAxisScale(QwtCompat::xBottom, left, right);
    replot();
}

void Graph_Lines::newGraph_Lines(QVector<QVector<double>> dataMatrix, QVector<double> xList, QVector<double> yList,
                                 double curPos, QVector<double> times)
{
    plotLines(dataMatrix, xList, yList, times);
    setCurPos(curPos);
}

void Graph_Lines::setCurPos(double curPos)
{
    if (!m_marker) {
        m_marker = new QwtPlotMarker;
        m_marker->setLineStyle(QwtPlotMarker::VLine);
        m_marker->setLinePen(QPen(QColor(0, 255, 0, 153), 3, Qt::SolidLine));
    }
    // An index past the kept x values (or not a number) has nothing to mark.
    if (!(curPos >= 0.0) || curPos >= m_matrixX.size() || !std::isfinite(m_matrixX.at(static_cast<int>(curPos)))) {
        m_marker->detach();
        return;
    }
    m_marker->setXValue(m_matrixX.at(static_cast<int>(curPos)));
    m_marker->attach(this);
}

void Graph_Lines::setGridMinShow(int axisId, bool show)
{
    if (axisId != QwtCompat::yLeft && axisId != QwtCompat::yRight)
        return;
    m_grid->enableYMin(show);
    replot();
}

void Graph_Lines::addWaterMarker(QString text, int flags, QFont font, QColor color)
{
    QwtText label(text);
    label.setRenderFlags(flags);
    label.setFont(font);
    label.setColor(color);
    auto *item = new QwtPlotTextLabel;
    item->setText(label);
    item->attach(this);
}

QString Graph_Lines::pngBaseName(const QString &title)
{
    // Characters no file system of the crew's computers accepts in a name.
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    QString name;
    name.reserve(title.size());
    for (const QChar c : title) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f && !forbidden.contains(c))
            name.append(c);
    }
    name = name.trimmed();
    while (name.endsWith(QLatin1Char('.')))
        name.chop(1);
    if (name.trimmed().isEmpty())
        return QStringLiteral("grabImg");
    return name;
}

bool Graph_Lines::exportToPng(QString name)
{
    flushReplot();  // the image shows what the data are now
    name = pngBaseName(name);
    qDebug() << "Graph_Lines" << "exportToPng" << name;
    const QString fileName = name + QStringLiteral(".png");

    QwtPlotRenderer renderer;
    renderer.setDiscardFlags(QwtPlotRenderer::DiscardBackground | QwtPlotRenderer::DiscardCanvasBackground
                             | QwtPlotRenderer::DiscardCanvasFrame);
    const double mmToInch = 1.0 / 25.4;
    const QSize size(qRound(kPngWidthMm * mmToInch * kPngDpi), qRound(kPngHeightMm * mmToInch * kPngDpi));
    QImage image(size, QImage::Format_ARGB32);
    if (image.isNull()) {
        qWarning() << "Graph_Lines" << "exportToPng" << fileName << "out of memory for the image";
        return false;
    }
    const int dotsPerMeter = qRound(kPngDpi * mmToInch * 1000.0);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        renderer.render(this, &painter, QRectF(QPointF(0, 0), QSizeF(size)));
    }
    QImageWriter writer(fileName, "png");
    if (!writer.write(image)) {
        qWarning() << "Graph_Lines" << "exportToPng" << fileName << "not written:" << writer.errorString();
        return false;
    }
    return true;
}

void Graph_Lines::setAxisX(bool x_log, bool x_auto, double x_min, double x_max)
{
    if (x_auto)
        setAxisAutoScale(QwtCompat::xBottom, true);
    else
        setAxisScale(QwtCompat::xBottom, x_min, x_max);
    setAxisXScale(x_log ? Log10 : Linear);
    replot();
}

void Graph_Lines::setAxisY(bool y_log, bool y_auto, double y_min, double y_max)
{
    setAxisYScale(y_log ? Log10 : Linear);
    if (y_auto)
        setAxisAutoScale(QwtCompat::yLeft, true);
    else
        setAxisScale(QwtCompat::yLeft, y_min, y_max);
}
