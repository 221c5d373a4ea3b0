#pragma once
// Local date-times of many receipt times (ms since the epoch), for work such as the export
// of a towed line. Qt's conversion to local time asks the C library for the time zone, and
// the C library checks its zone file, on every call; here the offset from UTC is asked for
// once per quarter hour of UTC time and kept when it is the same at both ends of that
// quarter hour, since no zone changes its offset twice within one. A quarter hour with a
// change of offset in it (summer time) is converted exactly, every time.
//
// One object per piece of work: a time zone changed on the computer meanwhile is seen by
// the next one.
#include <QDateTime>
#include <QHash>

class LocalTimes
{
public:
    QDateTime at(qint64 msecsSinceEpoch);

private:
    QHash<qint64, int> m_offsets;  // seconds east of UTC by quarter hour; kChanging inside one
};
