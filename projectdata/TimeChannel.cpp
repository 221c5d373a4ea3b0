#include "TimeChannel.h"

#include <QDebug>
#include <QFile>
#include <QReadWriteLock>
#include <QTextStream>
#include <algorithm>

namespace {
// Written on the GUI thread at start-up, read from the line-matrix task of the pool as
// well: readers take a copy under the lock.
QReadWriteLock g_tableLock;
QVector<double> g_table;

// Samples earlier than this never enter a gate.
constexpr double kFirstGateFloor = 10.0;
}  // namespace

TimeChannel::TimeChannel(QObject *parent)
    : QObject(parent)
{
}

TimeChannel::~TimeChannel() = default;

void TimeChannel::loadTimeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning() << "TimeChannel::TimeChannel read time file error" << path << file.errorString();
        return;
    }
    QVector<double> values;
    QTextStream in(&file);
    while (!in.atEnd())
        values.append(in.readLine().toDouble());  // not a number: 0, kept on purpose
    file.close();
    QWriteLocker lock(&g_tableLock);
    g_table = values;
}

QVector<double> TimeChannel::table()
{
    QReadLocker lock(&g_tableLock);
    return g_table;
}

QVector<double> TimeChannel::filterTimes(double lo, double hi, const QVector<double> &table)
{
    QVector<double> out;
    for (double v : table)
        if (lo <= v && v <= hi)
            out.append(v);
    return out;
}

void TimeChannel::averageToGates(QVector<double> *times, QVector<double> *values)
{
    if (!times || !values)
        return;
    int count = times->size();
    if (values->size() != count) {
        qWarning() << "TimeChannel" << "averageToGates" << "times and values differ in length"
                   << times->size() << values->size();
        count = std::min(count, values->size());
    }
    if (count == 0) {
        times->clear();
        values->clear();
        return;
    }
    const double tmax = *std::max_element(times->constBegin(), times->constBegin() + count);
    const QVector<double> gates = filterTimes(kFirstGateFloor, tmax, table());
    const int n = gates.size();
    if (n == 0) {
        times->clear();
        values->clear();
        return;
    }

    // Gate i takes mid[i-1] <= t < mid[i]: the first gate is bounded below by the floor
    // only, the last one not above. A time on a midpoint belongs to the later gate. With
    // a single gate every sample from the floor on is its own.
    QVector<double> mid(std::max(0, n - 1));
    for (int i = 0; i + 1 < n; ++i)
        mid[i] = (gates[i] + gates[i + 1]) / 2;
    QVector<double> sum(n, 0.0);
    QVector<int> hits(n, 0);
    for (int k = 0; k < count; ++k) {
        const double t = times->at(k);
        if (!(t >= kFirstGateFloor))
            continue;
        const int g = int(std::upper_bound(mid.constBegin(), mid.constEnd(), t) - mid.constBegin());
        sum[g] += values->at(k);
        ++hits[g];
    }

    QVector<double> outTimes, outValues;
    for (int i = 0; i < n; ++i) {
        if (hits[i] == 0)
            continue;
        outTimes.append(gates[i]);
        outValues.append(sum[i] / hits[i]);
    }
    *times = outTimes;
    *values = outValues;
}
