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
    // False when the transaction never began or the commit failed. A failed commit leaves
    // the transaction as SQLite left it, open unless SQLite rolled it back itself (a full
    // disk, most I/O errors): one held up by another connection may be committed again,
    // and the destructor rolls back whatever is still open.
    bool commit();
    // Why the transaction did not begin or the commit failed; invalid otherwise.
    QSqlError error() const { return m_error; }

private:
    QSqlDatabase m_db;
    QSqlError m_error;
    bool m_began = false;
    bool m_finished = false;
};

// One operation inside a transaction that others share (several stores in one commit):
// undone alone, the transaction's other operations kept, unless released.
class ProjectSavepoint
{
public:
    explicit ProjectSavepoint(QSqlDatabase db);
    ~ProjectSavepoint();
    ProjectSavepoint(const ProjectSavepoint &) = delete;
    ProjectSavepoint &operator=(const ProjectSavepoint &) = delete;

    bool began() const { return m_began; }
    // Keeps what was written since it began in the transaction.
    bool release();
    // Undoes what was written since it began. False when there is nothing to go back to:
    // SQLite has rolled the whole transaction back itself (a full disk, an I/O error).
    bool rollBack();
    QSqlError error() const { return m_error; }

private:
    bool run(const char *function, const QString &sql);

    QSqlDatabase m_db;
    QSqlError m_error;
    bool m_began = false;
    bool m_finished = false;
};
