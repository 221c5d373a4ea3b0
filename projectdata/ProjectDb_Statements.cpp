// The statement cache of a project file's connections.
#include "ProjectDb.h"

#include <QMutexLocker>

bool ProjectDb::prepared(const QSqlDatabase &db, const QString &sql, QSqlQuery *query)
{
    // The key joins connection name and SQL, so each connection keeps its own prepared query; a
    // QSqlQuery runs only on the connection it was made for.
    const QString key = db.connectionName() + QLatin1Char('|') + sql;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_statements.constFind(key);
        if (it != m_statements.constEnd()) {
            *query = *it;
            return true;
        }
    }
    *query = QSqlQuery(db);
    query->setForwardOnly(true);
    // A failed prepare is not cached, so the same SQL is prepared again on the next call.
    if (!query->prepare(sql))
        return false;
    QMutexLocker lock(&m_mutex);
    m_statements.insert(key, *query);
    return true;
}

void ProjectDb::dropStatements(const QString &connection)
{
    if (connection.isEmpty()) {
        m_statements.clear();
        return;
    }
    // The prefix ends in '|' so that dropping connection "a" keeps the statements of "ab".
    const QString prefix = connection + QLatin1Char('|');
    for (auto it = m_statements.begin(); it != m_statements.end();) {
        if (it.key().startsWith(prefix))
            it = m_statements.erase(it);
        else
            ++it;
    }
}
