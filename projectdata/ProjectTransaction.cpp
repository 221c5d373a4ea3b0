#include "ProjectTransaction.h"

#include <QDebug>
#include <QSqlError>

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
    qWarning() << "ProjectTransaction" << "commit" << m_error.text();
    return false;  // the destructor rolls back
}
