#pragma once
#include <QSqlDatabase>
#include <QSqlError>

// One database transaction for one operation: rolls back on destruction unless
// commit() succeeded, so an early return or a failed statement never leaves half an
// operation in the file.
class ProjectTransaction
{
public:
    explicit ProjectTransaction(QSqlDatabase db);
    ~ProjectTransaction();
    ProjectTransaction(const ProjectTransaction &) = delete;
    ProjectTransaction &operator=(const ProjectTransaction &) = delete;

    bool began() const { return m_began; }
    // False when the transaction never began or the commit failed (then rolled back).
    bool commit();
    // Why the transaction did not begin or the commit failed; invalid otherwise.
    QSqlError error() const { return m_error; }

private:
    QSqlDatabase m_db;
    QSqlError m_error;
    bool m_began = false;
    bool m_finished = false;
};
