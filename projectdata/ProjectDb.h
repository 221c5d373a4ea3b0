#pragma once
#include "FileTurns.h"
#include "ProjectSchema.h"

#include <QHash>
#include <QMutex>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <memory>

// Data access to one project file (SQLite through Qt's QSQLITE driver).
//
// Every statement is prepared and every value bound; column names come only from
// ProjectSchema, so no caller text ever reaches the SQL. Each thread that touches the
// file gets its own connection, opened on first use and dropped by close(). Writes are
// the caller's to group: wrap each operation in a ProjectTransaction on database().
//
// Rows and tables: ProjectDb.cpp; the connections: ProjectDb_Connections.cpp; the
// statement cache: ProjectDb_Statements.cpp; the whole tree in one read: ProjectDb_Lines.cpp.
// The samples of a line read in one statement: LineSamples.
class ProjectDb
{
public:
    ProjectDb();
    ~ProjectDb();
    ProjectDb(const ProjectDb &) = delete;
    ProjectDb &operator=(const ProjectDb &) = delete;

    // Opens (creating when missing) the file for the calling thread. False, logged,
    // when the driver cannot open it.
    bool open(const QString &path);
    // Closes and forgets every connection to the file, of every thread.
    void close();
    // Closes and forgets the calling thread's connection (a thread of its own that ends
    // while the file stays open); the file stays open for the others.
    void releaseConnection();
    bool isOpen() const;
    QString path() const;
    // The calling thread's connection; invalid while no file is open.
    QSqlDatabase database() const;
    // The calling thread writes the stored soundings: its connection waits longer for the
    // file, and giveWay() lets the others in between its transactions (see FileTurns).
    void serveAsWriter();
    void giveWay() { m_turns.giveWay(); }
    // How the writer and the others take turns at the file (what the writer holds, who wants it).
    FileTurns &turns() const { return m_turns; }

    // One action of the operator's on the calling thread (a selection, an edit, a report)
    // while it lives: each of its waits for a file another connection holds (the writer's
    // commit on a stalled disk) lasts at most waitMs, and once one has been given up the
    // rest of the action meets the held file at once, so that the window is held once.
    // metBusy() tells that a read or write failed for it: the disk is busy, the file is
    // not damaged. waited: what the action waited for the writer before (FileTurns::Waited).
    // Not for the writer's thread.
    class ActionWait
    {
    public:
        ActionWait(ProjectDb &db, int waitMs, FileTurns::Waited waited = FileTurns::Waited::Not);
        ~ActionWait();
        ActionWait(const ActionWait &) = delete;
        ActionWait &operator=(const ActionWait &) = delete;
        bool metBusy() const { return FileTurns::actionMetBusy(); }

    private:
        ProjectDb &m_db;
        bool m_outer;
    };

    // Creates the tables the file lacks, with the statements of ProjectSchema. Returns
    // the last error met (invalid when none), whose text tells a damaged file
    // ("database disk image is malformed").
    QSqlError createTables();
    // Runs the upgrade statements of ProjectSchema, so that a file of an earlier version
    // gains the columns and indexes it lacks; a current file is not touched. A statement
    // refused because its column or index exists is expected; false when another failure
    // occurred (logged; error, when given, receives the last one). Stops at the first
    // statement that finds the file damaged.
    bool upgrade(QSqlError *error = nullptr);

    // Whether an error tells that the file is damaged or is not a project database at all.
    static bool isDamagedFile(const QSqlError &error);

    // Inserts a row with the database numbering ID; the entity receives its ID. False,
    // logged, with error (when given) telling why (a full disk, a refused row).
    template <class E> bool insert(E &entity, QSqlError *error = nullptr);
    // Writes the named columns (all when empty) of the row with the entity's ID. False
    // (logged) when no such row exists or the write failed; error, when given, tells why.
    template <class E>
    bool update(const E &entity, const QStringList &columns = QStringList(), QSqlError *error = nullptr);
    // Reads the named columns (all when empty) of the row with the entity's ID into it;
    // other members keep their values. False when no such row exists or the read failed;
    // error, when given, tells the two apart (no error: there is no such row).
    template <class E>
    bool fetchById(E &entity, const QStringList &columns = QStringList(), QSqlError *error = nullptr);

    // The samples of a point by ascending ID, read with the named columns besides ID (by
    // default every column the data methods read: all but the point link, which is
    // pointId, and the gate widths, which nothing reads back): every sample, or only the
    // used ones (USE not 0). One statement per connection and column list, prepared once,
    // serves every call. False when a row cannot be read (logged; error, when given, set),
    // with *out emptied: every fetch of rows is all or nothing.
    bool fetchSamplesOfPoint(int pointId, QVector<Data_Sample> *out, bool usedOnly = false,
                             const QStringList &columns = sampleDataColumns(), QSqlError *error = nullptr);
    static QStringList sampleDataColumns();
    // What a gated decay with its current, turn-off time and frequency needs: the receiver
    // values and times, both waveforms, SendFs and SampleOffFs. The fewer columns, the
    // cheaper a read of a whole line or project.
    static QStringList sampleDecayColumns();

    // Every line in full with its points in full, and of their samples the key and the
    // receipt time (Data_SampleLight), in stored order. All the points of a line share one
    // key-only line as their Data_LineID. sortedPoints: the points of each line by
    // ascending NAME, and lines without points ahead of the others, as the ordered load of
    // the project tree has always listed them; otherwise lines and points in stored order.
    // False, with error set, when a row cannot be read or the samples' index and table
    // disagree (a damaged file). rowsRead, when given, is told how many rows have been read
    // so far, every RowsPerReport rows: on a cold disk a large file takes seconds.
    static constexpr int RowsPerReport = 256;
    bool fetchLines(QVector<std::shared_ptr<Data_Line>> *out, bool sortedPoints = true, QSqlError *error = nullptr,
                    const std::function<void(qint64)> &rowsRead = nullptr);

private:
    template <class E>
    bool fetchRows(const QStringList &columns, const QString &where, const QVariantList &binds,
                   const QString &orderBy, QVector<std::shared_ptr<E>> *out, QSqlError *error = nullptr);
    QSqlDatabase openDatabase(const char *function) const;  // logs when no file is open
    void dropConnection();  // the calling thread's, with its statements; under m_mutex
    // A statement of a connection, prepared once and kept until the file is closed: a
    // towed sounding inserts ten rows per repeat and an export reads a point per
    // sounding, and preparing a statement costs as much as running it. The caller
    // finishes the query after use.
    bool prepared(const QSqlDatabase &db, const QString &sql, QSqlQuery *query);
    void dropStatements(const QString &connection);  // of every connection when empty; under m_mutex
    // With the driver's own timeout: the calling thread's connection waits waitMs.
    void setDriverWait(int waitMs);

    QString m_path;
    QString m_baseName;  // connection names are this plus a per-thread suffix
    mutable QMutex m_mutex;
    mutable QHash<quint64, QString> m_connections;  // by thread serial (see ProjectDb.cpp)
    QHash<QString, QSqlQuery> m_statements;         // by connection name and SQL
    mutable FileTurns m_turns;
    quint64 m_writerThread = 0;  // thread serial of the writer, 0 when none
};
