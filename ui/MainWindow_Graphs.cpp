// The main window's graph slots: the transmitter's current and turn-off ramp, a stored
// line drawn whole, and which line graphs a selected point shows.

#include "MainWindow.h"

#include "Graph_Lines.h"
#include "RecvNum.h"
#include "WaveformCurves.h"

#include <QDebug>
#include <QTabWidget>
#include <qwt_plot.h>

void MainWindow::onGraph_Send(double fs_Send, QVector<double> data)
{
    QVector<double> x, y;
    QString why;
    // A refused waveform clears the graph: the previous point's curve would pass for this one's.
    m_sendGraph->clearLines();
    if (!WaveformCurves::sendCurve(fs_Send, data, &x, &y, &why)) {
        qWarning() << "MainWindow" << "onGraph_Send" << "not drawn:" << why;
        return;
    }
    m_sendGraph->newLine(QStringLiteral("send"), x, y, 1.0);
}

void MainWindow::onGraph_Off(double fs_SampleOff, QVector<double> data)
{
    QVector<double> x, y;
    QString why;
    m_offGraph->clearLines();
    // The developer flag is read at each call, so the turn-off curve may be built differently in
    // developer mode, and a mode switch shows with the next waveform received.
    if (!WaveformCurves::offCurve(fs_SampleOff, data, m_developerMode, &x, &y, &why)) {
        qWarning() << "MainWindow" << "onGraph_Off" << "not drawn:" << why;
        return;
    }
    m_offGraph->newLine(QStringLiteral("关断时间"), x, y, 1.0);
}

void MainWindow::onGraph_Line(QString name, QVector<double> xList, QVector<double> yList,
                              QVector<QVector<double>> datas, int curPos, int channel, QVector<double> times)
{
    // A position of -1 asks for a stored line drawn whole on the decay graph, whose x axis is
    // retitled here for point numbers. Any other position, including the default -2, goes to a
    // line plot.
    if (curPos == -1) {
        m_decayGraph->clearLines();
        m_decayGraph->onSetAxisScale(false, true);
        m_decayGraph->newGraph_Lines(datas, xList, yList, -1.0, times);
        m_decayGraph->setGraphTitle(name, true);
        m_decayGraph->setAxisTitle(QwtPlot::xBottom, QStringLiteral("点位"));
    } else if (channel == 0) {
        m_lineGraph->show();
        m_lineGraph->newGraph_Lines(datas, xList, yList, curPos, times);
    } else if (channel > 0 && channel < RecvNum::value()) {
        m_channelLineGraphs[size_t(channel - 1)]->newGraph_Lines(datas, xList, yList, curPos, times);
    }
}

void MainWindow::onSelectPoint(int lineMode)
{
    // Only mode 1 counts as continuous. For any other mode, the first decay tab and the channel
    // line plots are hidden.
    const bool continuous = lineMode == 1;
    m_decayTabs->setTabVisible(0, continuous);
    for (int i = 0; i < RecvNum::value() - 1; ++i)
        m_channelLineGraphs[size_t(i)]->setVisible(continuous);
}

void MainWindow::onSelectLine(int lineMode)
{
    Q_UNUSED(lineMode)
}
