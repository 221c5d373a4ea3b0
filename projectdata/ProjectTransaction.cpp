#include "ProjectTransaction.h"

#include "FileTurns.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

ProjectTransaction::ProjectTransaction(QSqlDatabase db)
    : m_db(db)
{
    m_began = m_db.isOpen() && m_db.transaction();
    if (!m_began) {
        m_error = m_db.lastError();
        qWarning() << "ProjectTransaction" << "begin" << m_db.connectionName() << m_error.text();
    }
}

ProjectTransaction::~ProjectTransaction()
{
    if (!m_began || m_finished || m_db.rollback())
        return;
    const QSqlError error = m_db.lastError();
    // A full disk (and a few other errors) make SQLite roll the transaction back itself:
    // nothing is left to undo, and the failure that caused it was told where it happened.
    if (error.databaseText().contains(QLatin1String("no transaction is active")))
        qDebug() << "ProjectTransaction" << "rollback" << "already rolled back by SQLite";
    else
        qWarning() << "ProjectTransaction" << "rollback" << error.text();
}

bool ProjectTransaction::commit()
{
    if (!m_began || m_finished)
        return false;
    if (m_db.commit()) {
        m_finished = true;
        return true;
    }
    m_error = m_db.lastError();
    FileTurns::noteFailure(m_error);
    qWarning() << "ProjectTransaction" << "commit" << m_error.text();
    return false;  // the destructor rolls back
}

namespace {
const QString kSavepoint = QStringLiteral("orvex_operation");
}

ProjectSavepoint::ProjectSavepoint(QSqlDatabase db)
    : m_db(db)
{
    m_began = m_db.isOpen() && run("begin", QStringLiteral("SAVEPOINT ") + kSavepoint);
}

ProjectSavepoint::~ProjectSavepoint()
{
    if (m_began && !m_finished)
        rollBack();
}

bool ProjectSavepoint::release()
{
    if (!m_began || m_finished)
        return false;
    m_finished = run("release", QStringLiteral("RELEASE ") + kSavepoint);
    return m_finished;
}

bool ProjectSavepoint::rollBack()
{
    if (!m_began || m_finished)
        return false;
    m_finished = true;
    // Going back leaves the savepoint open: it is released as well.
    return run("rollback", QStringLiteral("ROLLBACK TO ") + kSavepoint)
           && run("rollback", QStringLiteral("RELEASE ") + kSavepoint);
}

bool ProjectSavepoint::run(const char *function, const QString &sql)
{
    QSqlQuery query(m_db);
    if (query.exec(sql))
        return true;
    m_error = query.lastError();
    // A transaction SQLite rolled back itself has no savepoint left: that failure was told
    // where it happened.
    if (m_error.databaseText().contains(QLatin1String("no such savepoint")))
        qDebug() << "ProjectSavepoint" << function << "the transaction was rolled back by SQLite";
    else
        qWarning() << "ProjectSavepoint" << function << m_db.connectionName() << m_error.text();
    return false;
}
