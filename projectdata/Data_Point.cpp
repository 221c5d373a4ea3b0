/*
 * Reads a point's samples from the project database and reduces them to what displays and exports
 * need: means of current and turn-off time, summed periods, send waveforms, receiver records, the
 * mean gated decay and its per-gate spread. Each public getter reads the used samples through
 * readSamples and hands them to a static helper ending in Of, so a caller that already holds the
 * samples can skip the read. p_getRecvData and GetRecvData can instead take samples from a
 * LineSamples reading of the whole line. soundingOf gathers every export value in one pass over
 * the samples.
 */
#include "Data_Point.h"

#include "Data_Calc.h"
#include "LineSamples.h"
#include "LocalTimeText.h"
#include "LocalTimes.h"
#include "ProjectDb.h"

#include <QDebug>

namespace {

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
    // For example, samples {1, 2, 3} and {3, 4} sum to {4, 6, 3}, which becomes {2, 3, 1.5} once
    // every entry is divided by 2.
    const int n = std::min(pos->size(), data->size());
    for (int k = 1; k < values.size(); ++k) {
        const QVector<double> &v = values[k];
        for (int j = 0; j < n && j < v.size(); ++j)
            (*data)[j] += v[j];
    }
    for (double &v : *data)
        v /= values.size();
}

// Mean of a sample value over the used samples; 0 without any.
double meanOf(const QVector<Data_Sample> &used, double (Data_Sample::*value)() const)
{
    if (used.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (const Data_Sample &sample : used)
        sum += (sample.*value)();
    return sum / used.size();
}

}  // namespace

int Data_Point::GetSampleSize() const { return list_Data_Sample.size(); }

bool Data_Point::readSamples(ProjectDb &db, QVector<Data_Sample> *out, bool usedOnly,
                             const QStringList &columns) const
{
    out->clear();
    if (list_Data_Sample.isEmpty())
        return true;  // nothing stored: nothing to read
    // A failure is logged there.
    return db.fetchSamplesOfPoint(ID, out, usedOnly, columns.isEmpty() ? ProjectDb::sampleDataColumns() : columns);
}

int Data_Point::gatingMode()
{
    // A negative TYPE or one above 2 is rewritten on the point, so later reads see 0.
    if (TYPE < 0 || TYPE > 2)
        TYPE = 0;
    return TYPE == 1 ? 1 : 0;
}

QList<st_SampleData_Send> Data_Point::sendDataOf(const QVector<Data_Sample> &used)
{
    QList<st_SampleData_Send> out;
    for (const Data_Sample &sample : used)
        out.append(sample.GetSendData());
    return out;
}

double Data_Point::sendIOf(const QVector<Data_Sample> &used) { return meanOf(used, &Data_Sample::GetSendI); }

double Data_Point::offTimeOf(const QVector<Data_Sample> &used) { return meanOf(used, &Data_Sample::GetOffTime); }

int Data_Point::periodOf(const QVector<Data_Sample> &used)
{
    // This is a sum, not a mean: three used samples of PERIOD 10 give 30, and no samples give 0.
    int sum = 0;
    for (const Data_Sample &sample : used)
        sum += sample.PERIOD;
    return sum;
}

QList<st_RecvData_RXB4470> Data_Point::recordsOf(const QVector<Data_Sample> &used, bool divI)
{
    QList<st_RecvData_RXB4470> out;
    for (const Data_Sample &sample : used)
        out.append(sample.GetRecvData_Rxb4470_RAW(divI));
    return out;
}

double Data_Point::sendFsOf(ProjectDb &db, const QVector<Data_Sample> &used, bool *ok) const
{
    if (ok)
        *ok = true;
    if (list_Data_Sample.isEmpty())
        return 0.0;
    const int first = list_Data_Sample.first().ID;
    // The first stored sample, when it is used, is also the first used one, so its SendFs is
    // already at hand and no read is needed.
    if (!used.isEmpty() && used.first().ID == first)
        return used.first().SendFs;
    Data_Sample sample(first);
    // For an unused first sample, only its SendFs column is fetched.
    if (!db.fetchById(sample, {QStringLiteral("SendFs")})) {  // logged there
        if (ok)
            *ok = false;
        return 0.0;
    }
    return sample.SendFs;
}

QList<st_SampleData_Send> Data_Point::GetSendData(ProjectDb &db)
{
    QVector<Data_Sample> used;
    readSamples(db, &used);
    return sendDataOf(used);
}

// With no used samples handed over, SendFs is always read from db whenever the point has samples.
double Data_Point::GetSendFs(ProjectDb &db) { return sendFsOf(db, {}); }

QDateTime Data_Point::GetStartTime() const
{
    if (list_Data_Sample.isEmpty())
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(list_Data_Sample.first().StartTime);
}

QString Data_Point::GetName_Time() const
{
    return list_Data_Sample.isEmpty() ? QString() : localTimeText(list_Data_Sample.first().StartTime);
}

int Data_Point::GetPeriod(ProjectDb &db)
{
    QVector<Data_Sample> used;
    readSamples(db, &used);
    return periodOf(used);
}

double Data_Point::GetSendI(ProjectDb &db)
{
    QVector<Data_Sample> used;
    readSamples(db, &used);
    return sendIOf(used);
}

double Data_Point::GetOffTime(ProjectDb &db)
{
    QVector<Data_Sample> used;
    readSamples(db, &used);
    return offTimeOf(used);
}

QList<st_RecvData_RXB4470> Data_Point::GetRecvData_Rxb4470_RAW(ProjectDb &db, bool divI)
{
    QVector<Data_Sample> used;
    readSamples(db, &used);
    return recordsOf(used, divI);
}

QList<st_RecvData_RXB4470> Data_Point::GetRecvData_Rxb4470(ProjectDb &db, bool divI, int sampleMode)
{
    QVector<Data_Sample> used;
    readSamples(db, &used);
    QList<st_RecvData_RXB4470> out;
    for (const Data_Sample &sample : qAsConst(used))
        out.append(sample.GetRecvData_Rxb4470(divI, sampleMode));
    return out;
}

bool Data_Point::p_getRecvData(ProjectDb &db, QList<QVector<double>> *data, QList<QVector<double>> *pos, bool divI,
                               LineSamples *stream, qint64 *startTime)
{
    if (!data || !pos)
        return true;
    data->clear();
    pos->clear();
    // Called before the empty check, so the TYPE is normalised even for a point without samples.
    const int sampleMode = gatingMode();
    if (list_Data_Sample.isEmpty()) {
        qDebug() << "Data_Point::" << "p_getRecvData" << "m_Data_SampleX isEmpty";
        return true;
    }
    QVector<Data_Sample> used;
    // A stream, when given, supplies this point's used samples by ID instead of a database query;
    // either failure returns false with the outputs cleared.
    if (stream ? !stream->next(ID, &used) : !readSamples(db, &used, true, ProjectDb::sampleDecayColumns()))
        return false;
    if (startTime && !used.isEmpty()) {
        // The light samples hold it; the decay columns do not.
        for (const Data_SampleLight &light : qAsConst(list_Data_Sample))
            if (light.ID == used.first().ID) {
                *startTime = light.StartTime;
                break;
            }
    }
    for (const Data_Sample &sample : qAsConst(used)) {
        QVector<double> values, times;
        sample.GetRecvData(&values, &times, sampleMode, divI);
        data->append(values);
        pos->append(times);
    }
    return true;
}

bool Data_Point::GetRecvData(ProjectDb &db, QVector<double> *data, QVector<double> *pos, bool divI,
                             LineSamples *stream, qint64 *startTime)
{
    if (!data || !pos)
        return true;
    data->clear();
    pos->clear();
    QList<QVector<double>> values, times;
    if (!p_getRecvData(db, &values, &times, divI, stream, startTime))
        return false;
    meanDecay(values, times, data, pos);
    return true;
}

QVector<double> Data_Point::GetRSD(ProjectDb &db)
{
    // The records are read here and read again by GetRecvData below; the resize keeps rsd as long
    // as the decay, padding with zeros or dropping extra gates.
    QVector<double> rsd = Data_Calc::gateRSD(GetRecvData_Rxb4470(db, false, 0));
    QVector<double> data, pos;
    GetRecvData(db, &data, &pos, false);
    if (rsd.size() != data.size())
        rsd.resize(data.size());  // added entries are 0
    return rsd;
}

st_PointSounding Data_Point::GetSounding(ProjectDb &db, bool divI, LocalTimes *localTimes)
{
    // A point without samples gives a default sounding, with ok still true.
    if (list_Data_Sample.isEmpty()) {
        qDebug() << "Data_Point::" << "GetSounding" << "m_Data_SampleX isEmpty";
        return st_PointSounding();
    }
    QVector<Data_Sample> used;
    if (!readSamples(db, &used, true, ProjectDb::sampleDecayColumns())) {
        st_PointSounding failed;
        failed.ok = false;
        return failed;
    }
    return soundingOf(db, used, divI, localTimes);
}

st_PointSounding Data_Point::soundingOf(ProjectDb &db, const QVector<Data_Sample> &used, bool divI,
                                        LocalTimes *localTimes)
{
    st_PointSounding out;
    if (list_Data_Sample.isEmpty())
        return out;
    const int sampleMode = gatingMode();
    // A failed SendFs read stops here with ok false, before any decay is gated.
    out.sendFs = sendFsOf(db, used, &out.ok);
    if (!out.ok)
        return out;
    out.start = localTimes ? localTimes->at(list_Data_Sample.first().StartTime) : GetStartTime();

    QList<QVector<double>> values, times;
    QList<st_RecvData_RXB4470> deviationRecords;  // gated as TEM, not divided by the current
    for (const Data_Sample &sample : used) {
        const double offTime = sample.GetOffTime();
        out.sendI += sample.GetSendI();
        out.offTime += offTime;
        QVector<double> v, t;
        // Each sample is gated with its own turn-off time, not with the mean.
        sample.GetRecvData(&v, &t, sampleMode, divI, offTime);
        values.append(v);
        times.append(t);
        // One record deviates nowhere: its zeros need not be gated.
        if (used.size() > 1) {
            st_RecvData_RXB4470 record;
            // The deviation records always use TEM gating with no division by the current,
            // whatever sampleMode and divI are.
            sample.GetRecvData(&record.RecvData, &record.TimePos, 0, false, offTime);
            deviationRecords.append(record);
        }
    }
    if (!used.isEmpty()) {
        // For example, currents of 10 and 12 A over two samples give a sendI of 11.
        out.sendI /= used.size();
        out.offTime /= used.size();
    }
    meanDecay(values, times, &out.data, &out.pos);
    out.rsd = Data_Calc::gateRSD(deviationRecords);
    // A single used sample gathers no deviation records above; the resize still leaves one rsd
    // entry per gate of the mean decay.
    if (out.rsd.size() != out.data.size())
        out.rsd.resize(out.data.size());  // added entries are 0
    return out;
}
