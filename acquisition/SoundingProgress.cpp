/*
 * Integer arithmetic for the progress bar: products are taken in qint64 and brought back to int by
 * clampToInt.
 */
#include "SoundingProgress.h"

#include <cmath>
#include <limits>

namespace SoundingProgress {

namespace {
int clampToInt(qint64 v)
{
    return int(qBound<qint64>(std::numeric_limits<int>::min(), v, std::numeric_limits<int>::max()));
}
} // namespace

int repeatLengthMs(double fs, int period)
{
    if (!(std::isfinite(fs) && fs > 0.0) || period < 1)
        return 0;
    // Example: fs 25 Hz and period 8 give 8000 / 25 = 320 ms, while fs 3 Hz and period 1 give
    // 333.33, truncated to 333.
    const double ms = std::trunc(double(period) * 1000.0 / fs);
    return ms >= double(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(ms);
}

int progressMax(int repeatLength, int repeats, bool continuous)
{
    if (continuous)
        return repeatLength;
    return clampToInt(qint64(repeatLength) * qMax(0, repeats));
}

int repeatEnd(int repeatsDone, int repeatLength)
{
    return clampToInt(qint64(repeatsDone) * repeatLength);
}

Tick tick(int progress, int repeatsDone, int repeatLength)
{
    const qint64 limit = qint64(repeatsDone + qint64(1)) * repeatLength;
    const qint64 next = qint64(progress) + TickMs;
    // Example: repeatLength 320, repeatsDone 0 and progress 200 give next 400, which reaches limit
    // 320, so the bar holds at 319 and stop is set.
    if (next >= limit)
        return Tick{clampToInt(qMax<qint64>(0, limit - 1)), true};
    return Tick{clampToInt(next), false};
}

} // namespace SoundingProgress
