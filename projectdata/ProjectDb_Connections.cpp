// The connection registry of a project file: one connection per thread that touches the
// file, opened on first use, each waiting for the file as its role says (FileTurns).
#include "ProjectDb.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlQuery>
#include <atomic>

namespace {

std::atomic<quint64> g_nextThreadSerial{1};
std::atomic<quint64> g_nextProjectDb{1};

// A number per thread, never reused within the process: Qt ties a connection to the
// thread that created it, and a pool thread that ended must not hand its connection to
// a later thread that happens to reuse its address.
quint64 threadSerial()
{
    thread_local const quint64 serial = g_nextThreadSerial++;
    return serial;
}

}  // namespace

ProjectDb::ProjectDb()
    : m_baseName(QStringLiteral("orvex_project_%1").arg(g_nextProjectDb++))
{
}

ProjectDb::~ProjectDb() { close(); }

bool ProjectDb::open(const QString &path)
{
    close();
    {
        QMutexLocker lock(&m_mutex);
        m_path = path;
    }
    if (database().isOpen())
        return true;
    close();  // database() has logged why
    return false;
}

void ProjectDb::close()
{
    QMutexLocker lock(&m_mutex);
    dropStatements(QString());  // a statement must not outlive its connection
    const QString own = m_connections.value(threadSerial());
    for (const QString &name : qAsConst(m_connections)) {
        if (name == own)
            QSqlDatabase::database(name, false).close();
        // Removing the connection of another (finished) thread closes its driver too.
        QSqlDatabase::removeDatabase(name);
    }
    m_connections.clear();
    m_writerThread = 0;
    m_path.clear();
}

void ProjectDb::releaseConnection()
{
    QMutexLocker lock(&m_mutex);
    if (m_writerThread == threadSerial())
        m_writerThread = 0;
    dropConnection();
}

void ProjectDb::dropConnection()
{
    const QString name = m_connections.take(threadSerial());
    if (name.isEmpty())
        return;
    dropStatements(name);
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

bool ProjectDb::isOpen() const
{
    QMutexLocker lock(&m_mutex);
    return !m_path.isEmpty();
}

QString ProjectDb::path() const
{
    QMutexLocker lock(&m_mutex);
    return m_path;
}

QSqlDatabase ProjectDb::database() const
{
    QMutexLocker lock(&m_mutex);
    if (m_path.isEmpty())
        return QSqlDatabase();
    const quint64 serial = threadSerial();
    const FileTurns::Role role = serial == m_writerThread ? FileTurns::Writer : FileTurns::Other;
    if (role == FileTurns::Other)
        m_turns.wanted();
    auto it = m_connections.constFind(serial);
    if (it != m_connections.constEnd()) {
        QSqlDatabase db = QSqlDatabase::database(*it, false);
        if (role == FileTurns::Other && m_turns.cutDriverWait())
            QSqlQuery(db).exec(QStringLiteral("PRAGMA busy_timeout = 0"));  // the action waits no more
        return db;
    }

    const QString name = QStringLiteral("%1_t%2").arg(m_baseName).arg(serial);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_path);
    m_turns.prepare(db, role);
    if (!db.open()) {
        qWarning() << "ProjectDb" << "database" << m_path << db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return QSqlDatabase();
    }
    m_turns.install(db, role);
    m_connections.insert(serial, name);
    return db;
}

void ProjectDb::serveAsWriter()
{
    QMutexLocker lock(&m_mutex);
    m_writerThread = threadSerial();
    // A connection this thread has already waits as another's: the next use opens the
    // writer's.
    dropConnection();
}

ProjectDb::ActionWait::ActionWait(ProjectDb &db, int waitMs, FileTurns::Waited waited)
    : m_db(db)
    , m_outer(!FileTurns::inAction())
{
    // Before the action begins: an action that meets the held file at once waits no more.
    if (m_outer)
        m_db.setDriverWait(waited == FileTurns::Waited::PastLimit ? 0 : waitMs);
    FileTurns::beginAction(waitMs, waited);
}

ProjectDb::ActionWait::~ActionWait()
{
    FileTurns::endAction();
    if (m_outer)
        m_db.setDriverWait(FileTurns::OtherLimitMs);
}

void ProjectDb::setDriverWait(int waitMs)
{
    // Our busy handler reads the action's limit itself; the driver's timeout is the
    // connection's own setting.
    if (!m_turns.usesDriverTimeout())
        return;
    const QSqlDatabase db = database();
    if (!db.isOpen())
        return;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA busy_timeout = %1").arg(waitMs)))
        qWarning() << "ProjectDb" << "setDriverWait" << waitMs << query.lastError().text();
}

QSqlDatabase ProjectDb::openDatabase(const char *function) const
{
    QSqlDatabase db = database();
    if (!db.isOpen())
        qWarning() << "ProjectDb" << function << "no project file open";
    return db;
}
