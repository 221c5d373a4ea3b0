#include "WaveformCurves.h"

#include <cmath>

namespace WaveformCurves {

namespace {
bool refuse(QString *why, const QString &text, QVector<double> *x, QVector<double> *y)
{
    x->clear();
    y->clear();
    if (why)
        *why = text;
    return false;
}

// An empty text when the rate and the samples can be drawn.
QString checkWave(double rate, const QVector<double> &data, int minSamples)
{
    if (!std::isfinite(rate) || rate <= 0.0 || rate > MaxRate)
        return QStringLiteral("rate %1 Hz is not a usable sampling rate").arg(rate);
    if (data.size() < minSamples)
        return QStringLiteral("%1 samples, at least %2 needed").arg(data.size()).arg(minSamples);
    for (double v : data) {
        if (!std::isfinite(v))
            return QStringLiteral("a sample is not a finite number");
    }
    return QString();
}
} // namespace

bool sendCurve(double fsSend, const QVector<double> &data, QVector<double> *x, QVector<double> *y, QString *why)
{
    const QString problem = checkWave(fsSend, data, 1);
    if (!problem.isEmpty())
        return refuse(why, problem, x, y);
    const int n = data.size();
    double mean = 0.0;
    for (double v : data)
        mean += v;
    mean /= n;
    x->resize(n);
    y->resize(n);
    for (int i = 0; i < n; ++i) {
        (*x)[i] = 1000.0 * (i + 1) / (fsSend * n);
        (*y)[i] = data.at(i) - mean;
    }
    return true;
}

bool offCurve(double fsSampleOff, const QVector<double> &data, bool straighten, QVector<double> *x,
              QVector<double> *y, QString *why)
{
    const QString problem = checkWave(fsSampleOff, data, BaselineSamples);
    if (!problem.isEmpty())
        return refuse(why, problem, x, y);
    const int n = data.size();
    double baseline = 0.0;
    for (int i = n - BaselineSamples; i < n; ++i)
        baseline += data.at(i);
    baseline /= BaselineSamples;
    x->resize(n);
    y->resize(n);
    for (int i = 0; i < n; ++i) {
        (*x)[i] = 1000000.0 * (i + 1) / fsSampleOff;
        (*y)[i] = data.at(i) - baseline;
    }
    if (straighten)
        *y = linearizeRampStart(*x, *y);
    return true;
}

QVector<double> linearizeRampStart(const QVector<double> &x, QVector<double> y)
{
    const int n = qMin(x.size(), y.size());
    const int a = int(0.32 * n);
    const int b = int(0.12 * n);
    if (a < 1 || b >= a || a >= n)
        return y;
    double sum = 0.0;
    for (int i = b; i < a; ++i)
        sum += (y.at(i + 1) - y.at(i)) / (x.at(i + 1) - x.at(i));
    const double slope = 0.91 * sum / (a - b);
    const double c = y.at(a) - slope * x.at(a);
    for (int i = 0; i < a; ++i)
        y[i] = slope * x.at(i) + c;
    return y;
}

} // namespace WaveformCurves
