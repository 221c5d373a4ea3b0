/*
 * Formats a time in ms as local date text, reusing the prefix converted for the same second on
 * this thread.
 */
#include "LocalTimeText.h"

#include <QDateTime>
#include <limits>

QString localTimeText(qint64 msSinceEpoch, bool milliseconds)
{
    thread_local qint64 cachedSecond = std::numeric_limits<qint64>::min();
    thread_local QString cachedPrefix;
    // Rounds toward minus infinity: -1 ms gives second -1 and then milliseconds 999.
    const qint64 second = msSinceEpoch >= 0 ? msSinceEpoch / 1000 : (msSinceEpoch - 999) / 1000;
    if (second != cachedSecond) {
        cachedPrefix = QDateTime::fromMSecsSinceEpoch(second * 1000).toString(QStringLiteral("yyyy.MM.dd hh:mm:ss."));
        cachedSecond = second;
    }
    if (!milliseconds)
        return cachedPrefix.chopped(1);
    return cachedPrefix + QStringLiteral("%1").arg(msSinceEpoch - second * 1000, 3, 10, QLatin1Char('0'));
}
