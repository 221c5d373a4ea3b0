#include "Data_Point.h"

#include "Data_Calc.h"
#include "Data_Sample.h"
#include "ProjectDb.h"

#include <QDebug>

namespace {

// The used samples, each read in full.
QVector<Data_Sample *> usedSamplesInFull(ProjectDb &db, const QVector<std::shared_ptr<Data_Sample>> &samples)
{
    QVector<Data_Sample *> out;
    for (const auto &sample : samples) {
        if (sample->USE == 0)
            continue;
        db.fetchById(*sample);  // a failed read leaves the sample as it was (logged)
        out.append(sample.get());
    }
    return out;
}

// Mean of a sample value over the used samples, each read in full; 0 without any.
double meanOverUsed(ProjectDb &db, const QVector<std::shared_ptr<Data_Sample>> &samples,
                    double (Data_Sample::*value)() const)
{
    const QVector<Data_Sample *> used = usedSamplesInFull(db, samples);
    if (used.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (const Data_Sample *sample : used)
        sum += (sample->*value)();
    return sum / used.size();
}

// Drops the waveforms of a point's samples again. The fresh list replaces the old one only
// when it was read completely, so a failed read never leaves the point without its samples.
void reloadLight(ProjectDb &db, Data_Point *point)
{
    QVector<std::shared_ptr<Data_Sample>> light;
    if (db.fetchSamplesOfPoint(point->ID, &light))
        point->list_Data_Sample.swap(light);
}

// The mean of the gated decays of a point's samples: the first sample's times, the values
// summed over the samples (a shorter one adds nothing beyond its own length) and divided
// by their number. Empty when there are none or the lists differ.
void meanDecay(const QList<QVector<double>> &values, const QList<QVector<double>> &times, QVector<double> *data,
               QVector<double> *pos)
{
    data->clear();
    pos->clear();
    if (values.size() != times.size() || values.isEmpty()) {
        qDebug() << "Data_Point::" << "GetRecvData" << "Array List" << values.size() << times.size();
        return;
    }
    *pos = times.first();
    *data = values.first();
    const int n = std::min(pos->size(), data->size());
    for (int k = 1; k < values.size(); ++k) {
        const QVector<double> &v = values[k];
        for (int j = 0; j < n && j < v.size(); ++j)
            (*data)[j] += v[j];
    }
    for (double &v : *data)
        v /= values.size();
}

}  // namespace

int Data_Point::GetSampleSize() const { return list_Data_Sample.size(); }

QList<st_SampleData_Send> Data_Point::GetSendData(ProjectDb &db)
{
    QList<st_SampleData_Send> out;
    for (const Data_Sample *sample : usedSamplesInFull(db, list_Data_Sample))
        out.append(sample->GetSendData());
    return out;
}

double Data_Point::GetSendFs(ProjectDb &db)
{
    if (list_Data_Sample.isEmpty())
        return 0.0;
    Data_Sample &first = *list_Data_Sample.first();
    db.fetchById(first, {QStringLiteral("SendFs")});
    return first.SendFs;
}

QDateTime Data_Point::GetStartTime(ProjectDb &db)
{
    if (list_Data_Sample.isEmpty())
        return QDateTime();
    Data_Sample &first = *list_Data_Sample.first();
    db.fetchById(first, {QStringLiteral("StartTime")});
    return QDateTime::fromMSecsSinceEpoch(first.StartTime);
}

QString Data_Point::GetName_Time(ProjectDb &db)
{
    const QDateTime time = GetStartTime(db);
    return time.isNull() ? QString() : time.toString(QStringLiteral("yyyy.MM.dd hh:mm:ss.zzz"));
}

int Data_Point::GetPeriod(ProjectDb &db)
{
    int sum = 0;
    for (const Data_Sample *sample : usedSamplesInFull(db, list_Data_Sample))
        sum += sample->PERIOD;
    return sum;
}

double Data_Point::GetSendI(ProjectDb &db) { return meanOverUsed(db, list_Data_Sample, &Data_Sample::GetSendI); }

double Data_Point::GetOffTime(ProjectDb &db)
{
    return meanOverUsed(db, list_Data_Sample, &Data_Sample::GetOffTime);
}

QList<st_RecvData_RXB4470> Data_Point::GetRecvData_Rxb4470_RAW(ProjectDb &db, bool divI)
{
    QList<st_RecvData_RXB4470> out;
    for (const Data_Sample *sample : usedSamplesInFull(db, list_Data_Sample))
        out.append(sample->GetRecvData_Rxb4470_RAW(divI));
    return out;
}

QList<st_RecvData_RXB4470> Data_Point::GetRecvData_Rxb4470(ProjectDb &db, bool divI, int sampleMode)
{
    QList<st_RecvData_RXB4470> out;
    for (const Data_Sample *sample : usedSamplesInFull(db, list_Data_Sample))
        out.append(sample->GetRecvData_Rxb4470(divI, sampleMode));
    return out;
}

void Data_Point::p_getRecvData(ProjectDb &db, QList<QVector<double>> *data, QList<QVector<double>> *pos,
                               bool divI, qint64 *startTime)
{
    if (!data || !pos)
        return;
    data->clear();
    pos->clear();
    // Self-check stays self-check; 2 and anything unknown are gated as TEM.
    if (TYPE < 0 || TYPE > 2)
        TYPE = 0;
    const int sampleMode = TYPE == 1 ? 1 : 0;
    if (list_Data_Sample.isEmpty()) {
        qDebug() << "Data_Point::" << "p_getRecvData" << "m_Data_SampleX isEmpty";
        return;
    }
    const QVector<Data_Sample *> used = usedSamplesInFull(db, list_Data_Sample);
    // Read here: a light sample does not hold it.
    if (startTime && !used.isEmpty())
        *startTime = used.first()->StartTime;
    for (const Data_Sample *sample : used) {
        QVector<double> values, times;
        sample->GetRecvData(&values, &times, sampleMode, divI);
        data->append(values);
        pos->append(times);
    }
    reloadLight(db, this);
}

void Data_Point::GetRecvData(ProjectDb &db, QVector<double> *data, QVector<double> *pos, bool divI,
                             qint64 *startTime)
{
    if (!data || !pos)
        return;
    data->clear();
    pos->clear();
    QList<QVector<double>> values, times;
    p_getRecvData(db, &values, &times, divI, startTime);
    meanDecay(values, times, data, pos);
}

QVector<double> Data_Point::GetRSD(ProjectDb &db)
{
    QVector<double> rsd = Data_Calc::gateRSD(GetRecvData_Rxb4470(db, false, 0));
    QVector<double> data, pos;
    GetRecvData(db, &data, &pos, false);
    if (rsd.size() != data.size())
        rsd.resize(data.size());  // added entries are 0
    return rsd;
}

st_PointSounding Data_Point::GetSounding(ProjectDb &db, bool divI)
{
    st_PointSounding out;
    if (list_Data_Sample.isEmpty()) {
        qDebug() << "Data_Point::" << "GetSounding" << "m_Data_SampleX isEmpty";
        return out;
    }
    if (TYPE < 0 || TYPE > 2)
        TYPE = 0;
    const int sampleMode = TYPE == 1 ? 1 : 0;
    const QVector<Data_Sample *> used = usedSamplesInFull(db, list_Data_Sample);
    Data_Sample &first = *list_Data_Sample.first();
    if (first.USE == 0)
        db.fetchById(first, {QStringLiteral("StartTime"), QStringLiteral("SendFs")});
    out.start = QDateTime::fromMSecsSinceEpoch(first.StartTime);
    out.sendFs = first.SendFs;

    QList<QVector<double>> values, times;
    QList<st_RecvData_RXB4470> deviationRecords;  // gated as TEM, not divided by the current
    for (const Data_Sample *sample : used) {
        out.sendI += sample->GetSendI();
        out.offTime += sample->GetOffTime();
        QVector<double> v, t;
        sample->GetRecvData(&v, &t, sampleMode, divI);
        values.append(v);
        times.append(t);
        deviationRecords.append(sample->GetRecvData_Rxb4470(false, 0));
    }
    if (!used.isEmpty()) {
        out.sendI /= used.size();
        out.offTime /= used.size();
    }
    meanDecay(values, times, &out.data, &out.pos);
    out.rsd = Data_Calc::gateRSD(deviationRecords);
    if (out.rsd.size() != out.data.size())
        out.rsd.resize(out.data.size());  // added entries are 0
    reloadLight(db, this);
    return out;
}
