#include "Data_Calc.h"

#include "LocalTimeText.h"
#include "SampleBlob.h"
#include "TimeChannel.h"

#include <OrvexResources.h>

#include <QDateTime>
#include <QDebug>
#include <algorithm>
#include <cmath>

std::atomic<int> Data_Calc::MinGateTime{80};
std::atomic<bool> Data_Calc::SmoothEnabled{false};

namespace {
constexpr int kTemMode = 0;
// Bounds of a processed decay's magnitudes.
constexpr double kDecayMax = 10.0;
constexpr double kDecayMin = 1.1e-9;
// The receiver samples every 1.6 us (625000 Hz); aligned times sit on that grid.
constexpr double kRecvStep = 1.6;
// Element-wise mean of the decoded waveforms of one blob field; a record whose waveform
// differs in length from the first one's is skipped (with a debug line when a function
// name is given).
QVector<double> meanOfEqualLength(const QList<st_SampleData_Send> &sends, QByteArray st_SampleData_Send::*field,
                                  const char *function)
{
    if (sends.isEmpty())
        return {};
    QVector<double> sum = sampleBlobToVector(sends.first().*field);
    int count = 1;
    for (int k = 1; k < sends.size(); ++k) {
        const QVector<double> wave = sampleBlobToVector(sends[k].*field);
        if (wave.size() != sum.size()) {
            if (function)
                qDebug() << "Data_Calc" << function << "Send Size Error" << sum.size() << wave.size();
            continue;
        }
        for (int i = 0; i < sum.size(); ++i)
            sum[i] += wave[i];
        ++count;
    }
    for (double &v : sum)
        v /= count;
    return sum;
}

}  // namespace

Data_Calc::Data_Calc(QObject *parent)
    : QObject(parent)
{
    MinGateTime = 80;
    initOrvexResources();
    TimeChannel::loadTimeFile(QStringLiteral(":/etc/time.ini"));
    SmoothEnabled = true;
}

Data_Calc::~Data_Calc() = default;

QVector<double> Data_Calc::byteArrayToVector(const QByteArray &blob)
{
    return sampleBlobToVector(blob);
}

double Data_Calc::sendIFromWave(const QVector<double> &wave)
{
    // Half the step between a value of the second eighth and the value half a period
    // later, averaged; the divisor is n/8 even where the loop makes one term more.
    const int n = wave.size();
    const int eighth = n / 8;
    if (eighth == 0)
        return 0.0;  // too short for the estimator
    double sum = 0.0;
    for (int i = eighth; i < n / 4; ++i)
        sum += std::fabs(wave[i] - wave[i + n / 2]) * 0.5;
    return sum / eighth;
}

double Data_Calc::averageSendI(const QList<st_TEMSendData> &sends)
{
    if (sends.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (const st_TEMSendData &s : sends)
        sum += sendIFromWave(s.SendData);
    return sum / sends.size();
}

double Data_Calc::calcOffTime(double fs, const QVector<double> &wave)
{
    const int n = wave.size();
    if (n <= 4)
        return 0.0;
    if (!(fs > 0.0))
        return 0.0;  // no sample rate: no time can be told

    if (n <= 5)
        return 0.0;

    // Running mean over the previous smoothed values (not the raw ones) and the new
    // sample, then first differences. Summed oldest first, the new sample last: the
    // thresholds below are tested on these sums, so their rounding decides edge cases.
    // Made only as far as the search below looks: a turn-off is found long before the end
    // of the waveform, and every mean waits for the one before it.
    QVector<double> m(n), d(n, 0.0);
    int made = 0;
    const auto makeUpTo = [&](int last) {
        for (; made <= last; ++made) {
            const int i = made;
            const int c = std::max(0, i - 4);
            double sum = 0.0;
            for (int k = c; k < i; ++k)
                sum += m[k];
            m[i] = (sum + wave[i]) / (i - c + 1);
            if (i > 0)
                d[i] = m[i] - m[i - 1];
        }
    };

    // The first run of five samples that are flat (|d| <= 0.05) and low (<= 0.3).
    int j = 0;
    for (;;) {
        bool flat = true;
        makeUpTo(j + 4);
        for (int k = j; k < j + 5; ++k) {
            if (!(std::fabs(d[k]) <= 0.05 && m[k] <= 0.3)) {
                flat = false;
                break;
            }
        }
        if (flat)
            break;
        ++j;
        if (j + 1 >= n - 5)
            return 0.0;
    }
    const double t = (j + 2) * 1000.0 * 1000.0 / fs;
    // Results between one and a few dozen samples are not trusted and get the turn-off
    // time the transmitter is built for.
    if (t > 1.1 && t < 30.0)
        return 64.5;
    return t;
}

double Data_Calc::averageOffTime(const QList<st_TEMSendData> &sends)
{
    if (sends.isEmpty())
        return 0.0;
    double sum = 0.0;
    for (const st_TEMSendData &s : sends)
        sum += calcOffTime(s.SampleOffFs, s.OffData);
    return sum / sends.size();
}

QVector<double> Data_Calc::averageWaves(const QList<st_SampleData_Send> &sends) const
{
    return meanOfEqualLength(sends, &st_SampleData_Send::DATA_SOFF, nullptr);
}

double Data_Calc::rsdPercent(const QVector<double> &values)
{
    const int n = values.size();
    if (n < 2)
        return 0.0;  // no spread to tell
    double sum = 0.0;
    for (double v : values)
        sum += v;
    const double mean = sum / n;
    double squares = 0.0;
    for (double v : values)
        squares += (v - mean) * (v - mean);
    return std::sqrt(squares / (n - 1)) / std::fabs(mean) * 100.0;
}

double Data_Calc::rsdPercentOrZero(const QVector<double> &values)
{
    return values.isEmpty() ? 0.0 : rsdPercent(values);
}

void Data_Calc::divideAbs(QVector<double> *values, double d)
{
    for (double &v : *values)
        v = std::fabs(v) / d;
}

void Data_Calc::divideAbsChecked(QVector<double> *values, double d)
{
    if (std::fabs(d) < 1e-6)
        return;
    divideAbs(values, d);
}

void Data_Calc::clampMagnitude(QVector<double> *values, double max, double min)
{
    for (double &v : *values) {
        if (std::isnan(v))
            continue;
        // The sign test is v > 0, so an exact 0 leaves as -min.
        const double sign = v > 0 ? 1.0 : -1.0;
        if (std::fabs(v) > max)
            v = sign * max;
        else if (std::fabs(v) < min)
            v = sign * min;
    }
}

void Data_Calc::clampMagnitudeChecked(QVector<double> *values, double max, double min)
{
    if (max > 0 && min > 0 && max > min)
        clampMagnitude(values, max, min);
}

QVector<double> Data_Calc::gateRSD(const QList<st_RecvData_RXB4470> &records)
{
    if (records.isEmpty())
        return {};
    const int gates = records.first().RecvData.size();
    QVector<double> out(gates, 0.0);
    if (records.size() == 1)
        return out;
    // Spread of the log magnitudes; a record shorter than the first keeps its last log.
    QVector<double> logs(records.size(), 0.0);
    for (int g = 0; g < gates; ++g) {
        for (int r = 0; r < records.size(); ++r) {
            if (records[r].RecvData.size() > g)
                logs[r] = std::log10(std::fabs(records[r].RecvData[g]));
        }
        const double rsd = rsdPercent(logs);
        out[g] = std::isnan(rsd) ? 100.0 : std::min(rsd, 100.0);
    }
    return out;
}

QVector<double> Data_Calc::smoothDecay(const QVector<double> &v)
{
    const int n = v.size();
    QVector<double> out = v;
    if (n <= 10)
        return out;
    // The first eleven values are left raw; early times change too fast to average.
    for (int i = 11; i <= std::min(n, 102) - 2; ++i)
        out[i] = (v[i - 1] + v[i] + v[i + 1]) / 3;
    if (n > 103) {
        for (int i = 101; i <= n - 3; ++i)
            out[i] = (v[i - 2] + v[i - 1] + v[i] + v[i + 1] + v[i + 2]) / 5;
    }
    // Averaged once more over its raw neighbours, even where the window did already.
    out[n - 2] = (out[n - 2] + v[n - 3] + v[n - 1]) / 3;
    return out;
}

void Data_Calc::shiftToOffTime(QVector<double> *times, QVector<double> *values, double offTime)
{
    if (!times || !values)
        return;
    QVector<double> &t = *times;
    if (t.size() != values->size() || t.isEmpty() || std::fabs(offTime) < 1e-6 || offTime <= t.first()
        || offTime >= t.last())
        return;

    int i = 0;
    while (i + 1 < t.size() && !(t[i] <= offTime && offTime < t[i + 1]))
        ++i;
    // The samples up to and including the turn-off go.
    t.remove(0, i + 1);
    values->remove(0, i + 1);

    for (double &x : t)
        x = std::trunc(std::ceil(x - offTime) / kRecvStep) * kRecvStep;
    if (!t.isEmpty() && t[0] <= kRecvStep)
        t[0] = kRecvStep;
    for (int k = 1; k < t.size(); ++k) {
        if (t[k] - t[k - 1] < kRecvStep / 2)
            t[k] = t[k - 1] + kRecvStep;
    }
}

void Data_Calc::processDecay(QVector<double> *values, QVector<double> *times, double offTime, int sampleMode)
{
    if (!values || !times)
        return;
    QVector<double> work = *values;
    shiftToOffTime(times, &work, offTime);
    if (SmoothEnabled)
        work = smoothDecay(work);
    if (sampleMode == kTemMode) {
        const double gain = g_RecvGain;
        if (std::fabs(gain) >= 1e-6)
            divideAbs(&work, gain);
        TimeChannel::averageToGates(times, &work);
    }
    clampMagnitude(&work, kDecayMax, kDecayMin);
    if (sampleMode == kTemMode) {
        const int minGate = MinGateTime;
        int drop = 0;
        while (drop < times->size() && times->at(drop) < minGate)
            ++drop;
        times->remove(0, drop);
        work.remove(0, std::min(drop, work.size()));
    }
    *values = work;
}

QVector<double> Data_Calc::averageFromSamples_RXB4470(const QList<st_RecvData_RXB4470> &records) const
{
    if (records.isEmpty())
        return {};
    const st_RecvData_RXB4470 &first = records.first();
    if (first.RecvData.size() != first.TimePos.size())
        return {};
    QVector<double> sum = first.RecvData;
    int count = 1;
    for (int k = 1; k < records.size(); ++k) {
        const st_RecvData_RXB4470 &r = records[k];
        if (r.Type != first.Type)
            break;
        if (r.TimePos.size() != first.TimePos.size()) {
            qDebug() << "Data_Calc" << "averageFromSamples_RXB4470" << "TimePosArray size error" << k
                     << r.TimePos.size() << first.TimePos.size();
            break;
        }
        if (r.RecvData.size() != first.RecvData.size())
            break;
        for (int i = 0; i < sum.size(); ++i)
            sum[i] += r.RecvData[i];
        ++count;
    }
    for (double &v : sum)
        v /= count;
    return sum;
}

// ---- Display feed ----

namespace {

constexpr double kLineMax = 2.6;
constexpr double kLineMin = 1e-9;

// The running matrices of continuous mode. They belong to the process, not to a project:
// decays of an earlier line stay until newer ones push them out. GUI thread only.
struct ChannelLine {
    QVector<double> startTimes;
    QList<QVector<double>> decays;
    QVector<QVector<double>> matrix;
};
ChannelLine s_channelLines[Data_Calc::kChannels];

// Element-wise mean over the first wave's length; each element is divided by the number
// of waves long enough to hold it.
QVector<double> meanOverFirst(const QList<QVector<double>> &waves)
{
    if (waves.isEmpty())
        return {};
    QVector<double> sum(waves.first().size(), 0.0);
    QVector<int> count(sum.size(), 0);
    for (const QVector<double> &w : waves) {
        for (int i = 0; i < sum.size() && i < w.size(); ++i) {
            sum[i] += w[i];
            ++count[i];
        }
    }
    for (int i = 0; i < sum.size(); ++i)
        sum[i] /= count[i];  // count[i] >= 1: the first wave holds every element
    return sum;
}

}  // namespace

void Data_Calc::onData_Send(st_SampleData_Send sendData)
{
    emit newGraph_Send(sendData.SendFs, byteArrayToVector(sendData.DATA_SEND));
    emit newGraph_Off(sendData.SampleOffFs, byteArrayToVector(sendData.DATA_SOFF));
}

void Data_Calc::onShowData_None(QString name, int channel)
{
    emit graphClear(channel);
    if (channel != 0)
        return;
    emit setGraphTitle(name, true);
    // No waveform either: the earlier point's would pass for this one's.
    emit newGraph_Send(0.0, {});
    emit newGraph_Off(0.0, {});
}

void Data_Calc::onShowData_Recvs(QString name, QList<st_RecvData_RXB4470> recvList, double offtime, int sampleMode,
                                 int channel)
{
    if (recvList.isEmpty())
        return;
    emit graphClear(channel);
    emit graphAxisScale_Log(sampleMode == 0, sampleMode == 0);

    QList<st_RecvData_RXB4470> gated;
    for (int k = 0; k < recvList.size(); ++k) {
        st_RecvData_RXB4470 record = recvList[k];
        if (recvList.size() > 1) {
            processDecay(&record.RecvData, &record.TimePos, offtime, sampleMode);
            // Every record's own curve goes to the main graph, whatever the channel.
            emit newGraphData(QStringLiteral("采样%1").arg(k + 1), record.TimePos, record.RecvData, 0.3, 0);
        }
        gated.append(record);
    }

    QVector<double> avg = averageFromSamples_RXB4470(recvList);
    if (avg.isEmpty())
        return;
    QVector<double> times = recvList.first().TimePos;
    processDecay(&avg, &times, offtime, sampleMode);
    emit newGraphData(name, times, avg, 1.0, channel);
    if (channel != 0)
        return;
    emit setGraphTitle(name, true);
    emit newGraph_Error(gated.first().TimePos, gateRSD(gated), recvList.size() > 1);
}

void Data_Calc::onData_SendsByte(QList<st_SampleData_Send> sendList)
{
    if (sendList.isEmpty())
        return;
    emit newGraph_Send(sendList.first().SendFs, meanOfEqualLength(sendList, &st_SampleData_Send::DATA_SEND,
                                                                  "onData_SendsByte"));
    const QVector<double> off = averageWaves(sendList);
    if (!off.isEmpty())
        emit newGraph_Off(sendList.first().SampleOffFs, off);
}

void Data_Calc::onData_Recvs(QList<st_RecvData_RXB4470> datas, double offTime, int sampleMode, int continueMode,
                             int channel)
{
    if (datas.isEmpty()) {
        qDebug() << "Data_Calc" << "onData_Recvs" << datas.size();
        return;
    }
    QVector<double> times = datas.last().TimePos;
    QVector<double> values = datas.last().RecvData;
    emit graphClear(channel);
    if (channel == 0)
        emit graphAxisScale_Log(sampleMode == 0, sampleMode == 0);
    processDecay(&values, &times, offTime, sampleMode);

    const qint64 startTime = datas.first().StartTime;
    const QString title = continueMode == 1 ? localTimeText(startTime) : QStringLiteral("当前采集");
    emit newGraphData(QStringLiteral("0"), times, values, 1.0, channel);
    emit setGraphTitle(title, true);
    if (continueMode == 1)
        curLineAddData(values, times, startTime, channel);
}

void Data_Calc::onData_SendsVec(QList<st_TEMSendData> sends)
{
    if (sends.isEmpty())
        return;
    QList<QVector<double>> send, off;
    for (const st_TEMSendData &s : qAsConst(sends)) {
        send.append(s.SendData);
        off.append(s.OffData);
    }
    emit newGraph_Send(sends.first().SendFs, meanOverFirst(send));
    emit newGraph_Off(sends.first().SampleOffFs, meanOverFirst(off));
}

void Data_Calc::curLineAddData(const QVector<double> &values, const QVector<double> &times, qint64 startTime,
                               int channel)
{
    if (values.isEmpty())
        return;
    if (channel < 0 || channel >= kChannels) {
        qWarning() << "Data_Calc" << "curLineAddData" << "no receiver channel" << channel;
        return;
    }
    qDebug() << "Data_Calc" << "curLineAddData" << localTimeText(startTime);
    ChannelLine &line = s_channelLines[channel];
    line.startTimes.append(double(startTime));
    line.decays.append(values);
    while (line.startTimes.size() > kLineDecays)
        line.startTimes.removeFirst();
    while (line.decays.size() > kLineDecays)
        line.decays.removeFirst();

    int gates = line.decays.first().size();
    for (const QVector<double> &d : qAsConst(line.decays))
        gates = std::min(gates, d.size());
    line.matrix = QVector<QVector<double>>(gates, QVector<double>(line.decays.size()));
    for (int g = 0; g < gates; ++g) {
        for (int k = 0; k < line.decays.size(); ++k) {
            double v = std::fabs(line.decays[k][g]);
            if (v > kLineMax)
                v = kLineMax;
            else if (v > 0 && v < kLineMin)
                v = kLineMin;
            line.matrix[g][k] = v;
        }
    }
    emit newGraph_Line(line.matrix, line.startTimes, times.mid(0, gates), -1, channel);
}
