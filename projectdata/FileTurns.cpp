#include "FileTurns.h"

#include <QDebug>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <chrono>
#include <dlfcn.h>
#include <sqlite3.h>

namespace {

constexpr unsigned long PollUs = 100;
constexpr int GiveWayStepUs = 1000;
constexpr int GiveWaySteps = 50;
// The driver's own busy wait looks again after sleeps growing to 100 ms: stepping aside a
// little longer lets a connection that waits in it look in while the writer is out of the
// way. The writer does so after every SliceMs of its own work while another connection
// asked for the file within WantedForMs.
constexpr int StepAsideMs = 110;
constexpr qint64 SliceMs = 200;

std::atomic<int> g_forcedWay{-1};  // a FileTurns::Way, -1 when found from the driver
std::atomic<quint64> g_actionsWanting{0};  // numbers the actions that want the file
std::atomic<int> g_writerLimitMs{0};  // 0: FileTurns::WriterLimitMs

qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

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

// The calling thread's action (FileTurns::beginAction).
struct Action {
    int depth = 0;
    int limitMs = FileTurns::OtherLimitMs;
    bool waitedInView = false;
    bool busy = false;
    bool driverWaitCut = false;
};
thread_local Action t_action;

const void *linkedBusyHandler() { return reinterpret_cast<const void *>(&sqlite3_busy_handler); }

QString libraryOf(const void *address)
{
    Dl_info info{};
    return address && dladdr(address, &info) && info.dli_fname ? QString::fromLocal8Bit(info.dli_fname)
                                                               : QStringLiteral("(unknown)");
}

}  // namespace

FileTurns::Way FileTurns::way(const QSqlDriver *driver)
{
    const int forced = g_forcedWay.load();
    if (forced >= 0)
        return Way(forced);
    // The driver class is defined in the driver's plugin (or in whatever holds it), and so
    // is its meta-object: the library that holds the one is the driver's.
    static const Way found = [driver] {
        const void *inDriver = driver ? driver->metaObject() : nullptr;
        if (libraryResolves(inDriver, "sqlite3_busy_handler", linkedBusyHandler())) {
            qDebug() << "FileTurns" << "way" << "busy handler: the SQLite driver" << libraryOf(inDriver)
                     << "uses the linked SQLite" << libraryOf(linkedBusyHandler());
            return Way::Handler;
        }
        qDebug() << "FileTurns" << "way" << "the driver's busy timeout, the writer stepping aside on a timer:"
                 << "the SQLite driver" << libraryOf(inDriver) << "does not use the linked SQLite"
                 << libraryOf(linkedBusyHandler());
        return Way::DriverTimeout;
    }();
    return found;
}

void FileTurns::force(Way way) { g_forcedWay.store(int(way)); }

void FileTurns::detect() { g_forcedWay.store(-1); }

void FileTurns::limitWriterWait(int ms) { g_writerLimitMs.store(qMax(0, ms)); }

int FileTurns::writerLimitMs()
{
    const int limit = g_writerLimitMs.load();
    return limit > 0 ? limit : WriterLimitMs;
}

bool FileTurns::libraryResolves(const void *inLibrary, const char *symbol, const void *function)
{
    Dl_info info{};
    if (!inLibrary || !dladdr(inLibrary, &info) || !info.dli_fname)
        return false;
    // Found among the loaded ones only; the lookup covers the library and what it links.
    void *library = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (!library)
        return false;
    const void *resolved = dlsym(library, symbol);
    dlclose(library);
    return resolved && resolved == function;
}

void FileTurns::prepare(QSqlDatabase &db, Role role)
{
    m_way.store(way(db.driver()));
    if (m_way.load() == Way::DriverTimeout)
        db.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(role == Writer ? writerLimitMs() : OtherLimitMs));
}

bool FileTurns::install(const QSqlDatabase &db, Role role)
{
    const QVariant handle = db.isOpen() && db.driver() ? db.driver()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        qWarning() << "FileTurns" << "install" << "not an open SQLite connection:" << db.connectionName();
        return false;
    }
    if (m_way.load() == Way::DriverTimeout)
        return true;  // set by prepare
    sqlite3 *connection = *static_cast<sqlite3 *const *>(handle.constData());
    if (!connection) {
        qWarning() << "FileTurns" << "install" << "no SQLite handle:" << db.connectionName();
        return false;
    }
    sqlite3_busy_handler(connection, role == Writer ? &FileTurns::onBusyWriter : &FileTurns::onBusy, this);
    return true;
}

void FileTurns::wanted()
{
    if (m_way.load(std::memory_order_relaxed) == Way::DriverTimeout)
        m_wantedAtMs.store(nowMs(), std::memory_order_relaxed);
}

void FileTurns::giveWay()
{
    if (m_way.load() == Way::DriverTimeout) {
        stepAsideOnTimer();
        return;
    }
    for (int step = 0; step < GiveWaySteps && m_waiting.exchange(false); ++step)
        QThread::usleep(GiveWayStepUs);
}

void FileTurns::writerHolds(Hold hold)
{
    {
        const std::lock_guard<std::mutex> lock(m_holdMutex);
        m_hold.store(hold);
    }
    m_holdChanged.notify_all();
}

bool FileTurns::keepsOut(bool writes) const
{
    const Hold hold = m_hold.load();
    return hold == Hold::Commit || (writes && hold == Hold::Transaction);
}

bool FileTurns::waitWhileKeptOut(bool writes, int ms) const
{
    std::unique_lock<std::mutex> lock(m_holdMutex);
    return m_holdChanged.wait_for(lock, std::chrono::milliseconds(ms), [this, writes] { return !keepsOut(writes); });
}

bool FileTurns::actionWants(bool writes)
{
    if (m_wantedBy.load() != 0)
        return false;
    m_wantedToRead.store(!writes);
    m_wantedBy.store(++g_actionsWanting);
    return true;
}

void FileTurns::actionDone() { m_wantedBy.store(0); }

void FileTurns::writerTakes(Hold hold)
{
    // An action that writes is kept out by the transaction already, whatever the commit does:
    // it goes first only before the transaction begins.
    const bool stepsBackForReads = hold == Hold::Commit;
    const Hold before = hold == Hold::Commit ? Hold::Transaction : Hold::None;
    for (;;) {
        writerHolds(hold);
        const quint64 action = m_wantedBy.load();
        if (action == 0 || m_wantedToRead.load() != stepsBackForReads)
            return;
        if (action != m_turnOf) {
            m_turnOf = action;
            m_turnSinceMs = nowMs();
        }
        if (nowMs() - m_turnSinceMs >= ActionTurnMs)
            return;  // its turn is over
        writerHolds(before);
        while (m_wantedBy.load() == action && nowMs() - m_turnSinceMs < ActionTurnMs)
            QThread::usleep(GiveWayStepUs);
    }
}

void FileTurns::stepAsideOnTimer()
{
    const qint64 now = nowMs();
    const qint64 wantedAt = m_wantedAtMs.load(std::memory_order_relaxed);
    if (wantedAt < 0 || now - wantedAt > WantedForMs)
        return;
    if (m_steppedAsideAtMs >= 0 && now - m_steppedAsideAtMs < SliceMs)
        return;
    QThread::msleep(StepAsideMs);
    m_steppedAsideAtMs = nowMs();
}

void FileTurns::beginAction(int limitMs, Waited waited)
{
    // Outside an action the state is as new (endAction): only the limit and the wait before
    // it are the action's.
    if (t_action.depth++ != 0)
        return;
    t_action.limitMs = limitMs;
    t_action.waitedInView = waited == Waited::InView;
    t_action.busy = waited == Waited::PastLimit;
}

void FileTurns::endAction()
{
    if (t_action.depth > 0 && --t_action.depth == 0)
        t_action = Action();
}

bool FileTurns::inAction() { return t_action.depth > 0; }

bool FileTurns::actionMetBusy() { return t_action.depth > 0 && t_action.busy; }

void FileTurns::markActionBusy()
{
    if (t_action.depth > 0)
        t_action.busy = true;
}

void FileTurns::noteFailure(const QSqlError &error)
{
    if (t_action.depth > 0 && isBusy(error))
        t_action.busy = true;
}

bool FileTurns::cutDriverWait() const
{
    if (m_way.load() != Way::DriverTimeout || !actionMetBusy() || t_action.driverWaitCut)
        return false;
    t_action.driverWaitCut = true;
    return true;
}

bool FileTurns::isBusy(const QSqlError &error)
{
    // SQLITE_BUSY and SQLITE_LOCKED (extended codes too), as Qt's driver gives the code;
    // the text where a driver gives none.
    constexpr int SqliteBusy = 5;
    constexpr int SqliteLocked = 6;
    bool numeric = false;
    const int code = error.nativeErrorCode().toInt(&numeric) & 0xff;
    if (numeric && (code == SqliteBusy || code == SqliteLocked))
        return true;
    const QString text = error.databaseText();
    return text.contains(QLatin1String("database is locked")) || text.contains(QLatin1String("table is locked"));
}

int FileTurns::onBusy(void *turns, int count)
{
    Action &action = t_action;
    if (action.depth > 0 && action.busy)
        return 0;  // the action has waited once: it meets the held file at once
    auto *self = static_cast<FileTurns *>(turns);
    self->m_waiting.store(true);
    int limitMs = action.depth > 0 ? action.limitMs : OtherLimitMs;
    // The action has waited for the writer in view already: a commit of the writer's met all
    // the same is not waited for unseen for long.
    if (action.depth > 0 && action.waitedInView && self->m_hold.load() != Hold::None)
        limitMs = qMin(limitMs, BlindAfterViewMs);
    if (!waitedLongEnough(count, limitMs))
        return 1;
    if (action.depth > 0)
        action.busy = true;
    return 0;
}

int FileTurns::onBusyWriter(void *, int count)
{
    return waitedLongEnough(count, writerLimitMs()) ? 0 : 1;
}
