#include "AutoGateTimes.h"

#include <QDebug>
#include <cmath>

QVector<double> calcAutoGateTimes(double sendFs, double recvFs, int channelCount)
{
    const int C = channelCount;
    if (C < 2 || !std::isfinite(sendFs) || !std::isfinite(recvFs) || sendFs <= 0.0 || recvFs <= 0.0) {
        qWarning() << "AutoGateTimes" << "calcAutoGateTimes" << "unusable input: SendFs" << sendFs
                   << "RecvFs" << recvFs << "ChannelCount" << C;
        return {};
    }

    const double b = 1000000.0 / recvFs;       // one sample, microseconds
    const double Q = 1000000.0 / sendFs * 0.25; // a quarter of the transmit period

    // Log spacing up to the quarter period.
    QVector<double> t(C);
    const double c = std::log10(Q);
    for (int i = 0; i < C; ++i)
        t[i] = std::pow(10.0, c / C * (i + 1));

    // The first log step wider than one sample; below it the gates run linearly.
    int d = 1;
    for (int i = 1; i < C; ++i) {
        if (t[i] - t[i - 1] > b) {
            d = i;
            break;
        }
    }

    const double head = t[d] / b;
    // The device writes the linear head over the log part in place, so a head longer than
    // the skipped log part would read edges it has already overwritten.
    if (!(head < static_cast<double>(d + 1))) {
        qWarning() << "AutoGateTimes" << "calcAutoGateTimes" << "linear head" << head
                   << "longer than the log part it replaces" << d << "at SendFs" << sendFs
                   << "RecvFs" << recvFs << "ChannelCount" << C;
        return {};
    }
    const int n = static_cast<int>(head);
    const int N = C + n - d;
    if (N <= 0)
        return {};

    for (int i = 0; i < n; ++i)
        t[i] = (i + 1) * b;
    for (int k = n; k < N; ++k)
        t[k] = t[d + k - n];
    t.resize(N);

    // Minimum spacing of one sample.
    for (int k = 1; k < N; ++k) {
        if (t[k] - t[k - 1] < b)
            t[k] = t[k - 1] + b;
    }

    // Onto the sample grid.
    for (int k = 0; k < N; ++k)
        t[k] = std::trunc((t[k] + 0.5) / b) * b;

    // To widths, one exchange per step to put a narrower width in front (as the device
    // does, not a full sort), then back to end times.
    for (int k = N - 1; k >= 1; --k)
        t[k] = t[k] - t[k - 1];
    for (int k = 0; k + 1 < N; ++k) {
        const double x = t[k + 1];
        if (x <= t[k] - b / 2) {
            int p = 0;
            for (int j = k; j >= 0; --j) {
                if (x > t[j] - b / 2) {
                    p = j + 1;
                    break;
                }
            }
            std::swap(t[p], t[k + 1]);
        }
    }
    for (int k = 1; k < N; ++k)
        t[k] = t[k] + t[k - 1];

    return t;
}
