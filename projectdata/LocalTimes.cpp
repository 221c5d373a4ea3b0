/*
 * Converts ms to local date-times, caching per UTC quarter hour the offset found at its first and
 * last millisecond.
 */
#include "LocalTimes.h"

#include <limits>

namespace {
constexpr qint64 kQuarterHourMs = 15 * 60 * 1000;
constexpr int kChanging = std::numeric_limits<int>::min();

qint64 quarterOf(qint64 ms)
{
    // Toward minus infinity, so that times before 1970 fall into the right quarter too.
    return ms >= 0 ? ms / kQuarterHourMs : -((-ms + kQuarterHourMs - 1) / kQuarterHourMs);
}
}  // namespace

QDateTime LocalTimes::at(qint64 msecsSinceEpoch)
{
    const qint64 quarter = quarterOf(msecsSinceEpoch);
    auto it = m_offsets.constFind(quarter);
    if (it == m_offsets.constEnd()) {
        const qint64 start = quarter * kQuarterHourMs;
        const int first = QDateTime::fromMSecsSinceEpoch(start).offsetFromUtc();
        const int last = QDateTime::fromMSecsSinceEpoch(start + kQuarterHourMs - 1).offsetFromUtc();
        // Differing ends store kChanging, so that quarter is never given a fixed offset.
        it = m_offsets.insert(quarter, first == last ? first : kChanging);
    }
    if (*it == kChanging)
        return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch);
    // A fixed offset skips the zone lookup.
    return QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::OffsetFromUTC, *it);
}
