#pragma once
// Resident memory of this process as the kernel counts it, for the benchmarks that say
// what a project costs in memory.
#include <QByteArray>
#include <QFile>
#include <malloc.h>

namespace BenchMemory {

// A field of /proc/self/status in MB: "VmRSS:" (resident now) or "VmHWM:" (its peak).
inline double statusMB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0.0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toDouble() / 1024.0;  // kB
    return 0.0;
}
inline double residentMB() { return statusMB("VmRSS:"); }
inline double peakMB() { return statusMB("VmHWM:"); }

// Hands freed heap back to the kernel and starts the peak afresh from the resident size
// now, so that a measurement is not charged with what an earlier one left.
inline void settle()
{
    malloc_trim(0);
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

}  // namespace BenchMemory
