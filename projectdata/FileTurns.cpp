#include "FileTurns.h"

#include <QDebug>
#include <QSqlDriver>
#include <QThread>
#include <chrono>
#include <sqlite3.h>

namespace {

constexpr unsigned long PollUs = 100;
constexpr int GiveWayStepUs = 1000;
constexpr int GiveWaySteps = 50;

// Whether the wait that began with this thread's last first call (count 0) has lasted
// limitMs; otherwise sleeps a poll.
bool waitedLongEnough(int count, int limitMs)
{
    using Clock = std::chrono::steady_clock;
    thread_local Clock::time_point since;
    if (count == 0)
        since = Clock::now();
    else if (Clock::now() - since >= std::chrono::milliseconds(limitMs))
        return true;
    QThread::usleep(PollUs);
    return false;
}

}  // namespace

bool FileTurns::install(const QSqlDatabase &db, Role role)
{
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        qWarning() << "FileTurns" << "install" << "not an open SQLite connection:" << db.connectionName();
        return false;
    }
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection) {
        qWarning() << "FileTurns" << "install" << "no SQLite handle:" << db.connectionName();
        return false;
    }
    sqlite3_busy_handler(connection, role == Writer ? &FileTurns::onBusyWriter : &FileTurns::onBusy, this);
    return true;
}

void FileTurns::giveWay()
{
    for (int step = 0; step < GiveWaySteps && m_waiting.exchange(false); ++step)
        QThread::usleep(GiveWayStepUs);
}

int FileTurns::onBusy(void *turns, int count)
{
    static_cast<FileTurns *>(turns)->m_waiting.store(true);
    return waitedLongEnough(count, OtherLimitMs) ? 0 : 1;
}

int FileTurns::onBusyWriter(void *, int count)
{
    return waitedLongEnough(count, WriterLimitMs) ? 0 : 1;
}
