#include "SimTurnOff.h"

#include <cmath>

namespace SimTurnOff {
namespace {
constexpr int SettledRun = 5;
// Readings between a sample or two and 30 us are not trusted: the instrument takes the
// turn-off it is built for instead.
constexpr double UntrustedFromUs = 1.1;
constexpr double UntrustedToUs = 30.0;
constexpr double BuiltForUs = 64.5;
} // namespace

double readOffTimeUs(const QVector<double> &record)
{
    const int n = record.size();
    // The running mean and, per sample, whether it is low and flat there.
    QVector<double> mean(n);
    QVector<bool> settled(n);
    for (int i = 0; i < n; ++i) {
        const int first = i < 4 ? 0 : i - 4;
        double sum = record[i];
        for (int k = first; k < i; ++k)
            sum += mean[k];
        mean[i] = sum / (i - first + 1);
        const double step = i == 0 ? 0.0 : mean[i] - mean[i - 1];
        settled[i] = mean[i] <= OffLevelA && std::fabs(step) <= OffStepA;
    }
    // The first run of five settled samples; the instrument looks for no run that starts
    // in the last six samples of its record.
    int run = 0;
    for (int i = 0; i < n; ++i) {
        run = settled[i] ? run + 1 : 0;
        if (run == SettledRun) {
            const int start = i - SettledRun + 1;
            if (start + 6 >= n)
                break;
            const double us = (start + 2) * 1e6 / SampleRateHz;
            return us > UntrustedFromUs && us < UntrustedToUs ? BuiltForUs : us;
        }
    }
    return 0.0;
}

QVector<double> record(double current, const Ramp &ramp)
{
    QVector<double> out(Samples, 0.0);
    for (int i = 0; i < ramp.endSample && i < Samples; ++i)
        out[i] = current * (1.0 - double(i) / ramp.endSample);
    return out;
}

Ramp rampFor(double current, double offTimeUs)
{
    Ramp best;
    bool found = false;
    // A ramp may run past the record (a small current over a long turn-off): the record
    // then ends before the current does.
    for (int end = 1; end <= 2 * Samples; ++end) {
        Ramp ramp;
        ramp.endSample = end;
        ramp.offTimeUs = readOffTimeUs(record(current, ramp));
        if (ramp.offTimeUs <= 0.0)
            continue;
        if (!found || std::fabs(ramp.offTimeUs - offTimeUs) <= std::fabs(best.offTimeUs - offTimeUs)) {
            best = ramp;
            found = true;
        }
        // Longer ramps only read later (past the untrusted readings of the shortest).
        if (ramp.offTimeUs > offTimeUs + 1e6 / SampleRateHz && ramp.offTimeUs != BuiltForUs)
            break;
    }
    return best;
}
} // namespace SimTurnOff
