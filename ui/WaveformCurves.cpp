#include "WaveformCurves.h"

#include <algorithm>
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

// An empty text when the rate and the samples can be drawn. A sample that is no number is
// left out of the curve; the others still show the waveform.
QString checkWave(double rate, const QVector<double> &data, int minSamples)
{
    if (!std::isfinite(rate) || rate <= 0.0 || rate > MaxRate)
        return QStringLiteral("rate %1 Hz is not a usable sampling rate").arg(rate);
    if (data.size() < minSamples)
        return QStringLiteral("%1 samples, at least %2 needed").arg(data.size()).arg(minSamples);
    if (std::none_of(data.cbegin(), data.cend(), [](double v) { return std::isfinite(v); }))
        return QStringLiteral("no sample is a finite number");
    return QString();
}

// The mean of the first `most` finite values of data, counted from its end when `fromEnd`;
// the caller makes sure there is one.
double finiteMean(const QVector<double> &data, int most, bool fromEnd)
{
    double sum = 0.0;
    int count = 0;
    for (int k = 0; k < data.size() && count < most; ++k) {
        const double v = data.at(fromEnd ? data.size() - 1 - k : k);
        if (std::isfinite(v)) {
            sum += v;
            ++count;
        }
    }
    return sum / count;
}
} // namespace

bool sendCurve(double fsSend, const QVector<double> &data, QVector<double> *x, QVector<double> *y, QString *why)
{
    const QString problem = checkWave(fsSend, data, 1);
    if (!problem.isEmpty())
        return refuse(why, problem, x, y);
    const int n = data.size();
    const double mean = finiteMean(data, n, false);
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
    const double baseline = finiteMean(data, BaselineSamples, true);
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
    // Steps touching a sample that is no number say nothing of the slope.
    double sum = 0.0;
    int steps = 0;
    for (int i = b; i < a; ++i) {
        const double step = (y.at(i + 1) - y.at(i)) / (x.at(i + 1) - x.at(i));
        if (std::isfinite(step)) {
            sum += step;
            ++steps;
        }
    }
    if (steps == 0 || !std::isfinite(y.at(a)) || !std::isfinite(x.at(a)))
        return y;
    const double slope = 0.91 * sum / steps;
    const double c = y.at(a) - slope * x.at(a);
    for (int i = 0; i < a; ++i)
        y[i] = slope * x.at(i) + c;
    return y;
}

} // namespace WaveformCurves
