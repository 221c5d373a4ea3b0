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
    if (m_began && !m_finished && !m_db.rollback())
        qWarning() << "ProjectTransaction" << "rollback" << m_db.lastError().text();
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
