#include "RecvNum.h"

#include <QDebug>
#include <QtGlobal>
#include <atomic>

namespace RecvNum {

namespace {
// Read by pool tasks of the project data as well as the GUI thread.
std::atomic<int> current{Default};
} // namespace

int value()
{
    return current.load(std::memory_order_relaxed);
}

int set(int count)
{
    const int kept = qBound(Min, count, Max);
    if (kept != count)
        qWarning() << "RecvNum" << "set" << "receiver count" << count << "outside" << Min << ".." << Max
                   << ", using" << kept;
    current.store(kept, std::memory_order_relaxed);
    return kept;
}

} // namespace RecvNum
