/*
 * Builds the project tree view and keeps the sending and parameter values behind Qt properties;
 * each setter stores its value and emits the notify signal. slotLineNoChanged looks up a typed
 * line number among the loaded lines. From the line's last point it works out the next point
 * number and reloads frequency and stacking count from the file.
 */
#include "DataModel_Index.h"

#include <QDebug>
#include <QMetaType>
#include <cmath>

DataModel_Index::DataModel_Index(QWidget *parent)
    : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setAllColumnsShowFocus(true);
    setAlternatingRowColors(true);
    // Every row is one line of text: the view need not measure each row anew whenever a
    // label changes (a towed line's point count does many times a second).
    setUniformRowHeights(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // Gives the text properties their first values ("0") through the same formatting as later
    // calls.
    SetSendI(0.0);
    SetSendOff(0.0);
    SetParamFs(0.0);
    SetParamPeriod(0);
    SetParamRepeat(0);
    // Written through the property system, which sets the members named by the header's MEMBER
    // properties.
    setProperty("LineNo", 10.0);
    setProperty("PointNo", 0.0);
    connect(this, &QWidget::customContextMenuRequested, this, &DataModel_Index::onChangePointNameDl);
    connect(this, &QAbstractItemView::doubleClicked, this, &DataModel_Index::onDoubleClicked);
    m_storeClock.start();
    m_outcomeTimer.setSingleShot(true);
    // Single-shot: applyStoreOutcomes runs once per start of the timer.
    connect(&m_outcomeTimer, &QTimer::timeout, this, &DataModel_Index::applyStoreOutcomes);
    // A line's matrix comes back from the thread pool by a queued signal.
    qRegisterMetaType<QVector<QVector<double>>>("QVector<QVector<double> >");
    qRegisterMetaType<QVector<double>>("QVector<double>");
}

DataModel_Index::~DataModel_Index()
{
    // Nothing is shown any more: the last stores are waited for as they are.
    if (m_writer)
        m_writer->finish();
    closeProject();
}

void DataModel_Index::SetSendI(QString value)
{
    m_SendI = value;
    emit onSendIChanged(m_SendI);
}

void DataModel_Index::SetSendI(double value)
{
    // Example: 2.5 has fraction 0.5 and shows "2.5"; 2.05 has 0.05 and shows "2"; 3 shows "3".
    SetSendI(QString::number(value, 'f', value - std::trunc(value) >= 0.1 ? 1 : 0));
}

void DataModel_Index::SetSendOff(double value)
{
    m_SendOff = value;
    emit onSendOffChanged(m_SendOff);
}

void DataModel_Index::SetParamFs(QString value)
{
    m_ParamFs = value;
    emit onParamFsChanged(m_ParamFs);
}

void DataModel_Index::SetParamFs(double value)
{
    // Millihertz decide the decimals: 25 -> "25", 12.5 -> "12.5", 0.625 -> "0.625".
    const double milli = std::trunc(value * 1000.0);
    int decimals = 0;
    if (std::fmod(milli, 10.0) != 0.0)
        decimals = 3;
    else if (std::fmod(milli, 100.0) != 0.0)
        decimals = 2;
    else if (std::fmod(milli, 1000.0) != 0.0)
        decimals = 1;
    SetParamFs(QString::number(value, 'f', decimals));
}

void DataModel_Index::SetParamPeriod(int value)
{
    m_ParamPeriod = value;
    emit onParamPeriodChanged(m_ParamPeriod);
}

void DataModel_Index::SetParamRepeat(int value)
{
    m_ParamRepeat = value;
    emit onParamRepeatChanged(m_ParamRepeat);
}

void DataModel_Index::slotLineNoChanged(double line)
{
    const Data_Line *found = lineNamed(line);
    bool hasPoints = false;
    double base = 0.0;
    if (found) {
        emit onSelectPoint(found->TYPE);
        if (!found->list_Data_Point.isEmpty()) {
            hasPoints = true;
            const Data_Point &last = *found->list_Data_Point.last();
            base = last.NAME;
            if (!last.list_Data_Sample.isEmpty()) {
                // Only SendFs and PERIOD are read, from the first sample of the line's last point.
                Data_Sample sample(last.list_Data_Sample.first().ID);
                if (m_db.fetchById(sample, {QStringLiteral("SendFs"), QStringLiteral("PERIOD")}))
                    emit onLoad_Param(sample.SendFs, sample.PERIOD, found->TYPE);
                else
                    reportUnreadable("slotLineNoChanged", last);  // nothing to go on with
            }
        }
    }
    qDebug() << "DataModel_Index" << "slotLineNoChanged" << (found ? "true" : "false") << (hasPoints ? "true" : "false")
             << line << base;
    // Example: a found line whose last point is named 120, with a step of 10, gives 130; a new
    // line, or one without points, gives 0.
    setProperty("PointNo", found && hasPoints ? base + m_PointNoStep : 0.0);
    emit isNewLineChanged(!found);
    // A sample that could not be read is told to the user here, after the rest is done.
    warnIfUnreadable();
}
