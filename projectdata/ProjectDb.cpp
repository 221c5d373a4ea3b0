// Rows of the project tables, read and written, and the tables they live in.
#include "ProjectDb.h"

#include "ProjectColumns.h"

#include <QDebug>
#include <QSqlQuery>

using projectcolumns::joinNames;
using projectcolumns::resolveColumns;

namespace {

// What a call without an open file answers.
QSqlError noFileOpen()
{
    // Every method here returns this same ConnectionError when the calling thread gets no open
    // connection, so callers can tell it apart from a statement's own failure.
    return QSqlError(QStringLiteral("no project file open"), QString(), QSqlError::ConnectionError);
}

// Whether the file's schema holds an object of the type and name. False, with the error,
// when the schema cannot be read (a damaged file fails here first).
bool inSchema(const QSqlDatabase &db, const QString &type, const QString &name, bool *exists, QSqlError *error)
{
    QSqlQuery query(db);
    // sqlite_master lists each table and index by type and name. count(*) always yields exactly
    // one row, so an empty result can only mean the row could not be read.
    if (!query.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = ? AND name = ?"))) {
        *error = query.lastError();
        return false;
    }
    query.addBindValue(type);
    query.addBindValue(name);
    if (!query.exec() || !query.next()) {
        *error = query.lastError();
        return false;
    }
    *exists = query.value(0).toInt() > 0;
    return true;
}

}  // namespace

// Only tables the file lacks are created, so running this on a project that already holds its
// tables leaves their rows as they are. A failure on one table does not stop the others; each
// failure replaces last.
QSqlError ProjectDb::createTables()
{
    QSqlError last;
    const QSqlDatabase db = database();
    if (!db.isOpen())
        return noFileOpen();
    for (const QString &table : ProjectSchema::tableNames()) {
        bool exists = false;
        // When the schema cannot be read, the error is logged and kept in last, and the table is
        // not created.
        if (!inSchema(db, QStringLiteral("table"), table, &exists, &last)) {
            qWarning() << "ProjectDb" << "createTables" << table << last.text();
            continue;
        }
        if (exists)
            continue;
        QSqlQuery create(db);
        // The statement is fixed text from ProjectSchema with no values to bind, so it runs
        // directly without prepare.
        if (!create.exec(ProjectSchema::createTableStatement(table))) {
            last = create.lastError();
            qWarning() << "ProjectDb" << "createTables" << table << last.text();
        }
    }
    return last;
}

bool ProjectDb::upgrade(QSqlError *error)
{
    // The error is reset first, so a call with no failure hands back an invalid error even when
    // the caller passed one already set.
    if (error)
        *error = QSqlError();
    const QSqlDatabase db = openDatabase("upgrade");
    if (!db.isOpen())
        return false;
    bool ok = true;
    // Each statement runs on its own. For example, an ADD COLUMN on a file that already has the
    // column fails with "duplicate column name", counts as done, and the loop goes on.
    for (const QString &sql : ProjectSchema::upgradeStatements()) {
        QSqlQuery query(db);
        if (query.exec(sql))
            continue;
        const QString text = query.lastError().databaseText();
        // The column or index is there already: the file has it, nothing to do.
        if (text.contains(QLatin1String("duplicate column name")) || text.contains(QLatin1String("already exists")))
            continue;
        qWarning() << "ProjectDb" << "upgrade" << sql << query.lastError().text();
        // Once any statement has really failed, ok stays false, and error holds the latest such
        // failure.
        ok = false;
        if (error)
            *error = query.lastError();
        // Nothing more is built on a damaged file.
        if (isDamagedFile(query.lastError()))
            break;
    }
    return ok;
}

bool ProjectDb::isDamagedFile(const QSqlError &error)
{
    const QString text = error.databaseText();
    // These are fragments of SQLite's own messages, "database disk image is malformed" and "file
    // is not a database", found in the driver's text rather than Qt's.
    return text.contains(QLatin1String("malformed")) || text.contains(QLatin1String("not a database"));
}

template <class E>
bool ProjectDb::insert(E &entity, QSqlError *error)
{
    const QVector<ProjectColumn<E>> &cols = ProjectTable<E>::columns();
    // The SQL is built once per entity type, on the first insert of that type. It lists every
    // column with one placeholder each; for example, columns A and B give "INSERT INTO T (A, B)
    // VALUES (?, ?)".
    static const QString sql = [&cols] {
        QStringList names, marks;
        for (const ProjectColumn<E> &c : cols) {
            names << c.name;
            marks << QStringLiteral("?");
        }
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(ProjectTable<E>::name(), names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    }();
    const QSqlDatabase db = openDatabase("insert");
    if (!db.isOpen()) {
        if (error)
            *error = noFileOpen();
        return false;
    }
    QSqlQuery query;
    // prepared() hands back the connection's kept statement for this SQL, preparing it only on the
    // first use.
    bool ok = prepared(db, sql, &query);
    if (ok) {
        // Values are bound by position in the order of columns(), which is the order the names
        // were listed in sql.
        for (int i = 0; i < cols.size(); ++i)
            query.bindValue(i, cols[i].get(entity));
        ok = query.exec();
    }
    // The new ID and the error are taken before finish() releases the statement for the next row.
    const QVariant id = ok ? query.lastInsertId() : QVariant();
    const QSqlError failed = query.lastError();
    query.finish();  // the statement is kept for the next row: release it now
    if (!ok) {
        FileTurns::noteFailure(failed);
        qWarning() << "ProjectDb" << "insert" << ProjectTable<E>::name() << failed.text();
        if (error)
            *error = failed;
        return false;
    }
    if (!id.isValid()) {
        qWarning() << "ProjectDb" << "insert" << ProjectTable<E>::name() << "no row id returned";
        if (error)
            *error = QSqlError(QStringLiteral("no row id returned"), QString(), QSqlError::StatementError);
        return false;
    }
    // The entity receives its ID only after a confirmed insert; on any failure it keeps the ID it
    // had.
    entity.ID = id.toInt();
    return true;
}

template <class E>
bool ProjectDb::update(const E &entity, const QStringList &columns, QSqlError *error)
{
    QVector<const ProjectColumn<E> *> cols;
    if (!resolveColumns<E>("update", columns, &cols))
        return false;
    const QSqlDatabase db = openDatabase("update");
    if (!db.isOpen()) {
        if (error)
            *error = noFileOpen();
        return false;
    }
    QSqlQuery query(db);
    // For example, columns {NAME, USE} give "UPDATE T SET NAME = ?, USE = ? WHERE ID = ?". The
    // values are then bound in that order, with the ID last.
    const bool ok = query.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE ID = ?")
                                      .arg(ProjectTable<E>::name(), joinNames(cols, QStringLiteral(" = ?"))));
    if (ok) {
        for (const ProjectColumn<E> *c : cols)
            query.addBindValue(c->get(entity));
        query.addBindValue(entity.ID);
    }
    if (!ok || !query.exec()) {
        FileTurns::noteFailure(query.lastError());
        qWarning() << "ProjectDb" << "update" << ProjectTable<E>::name() << query.lastError().text();
        if (error)
            *error = query.lastError();
        return false;
    }
    // An ID that matches no row changes nothing and counts as a failure, so update never creates a
    // row.
    if (query.numRowsAffected() < 1) {
        qWarning() << "ProjectDb" << "update" << ProjectTable<E>::name() << "no row with ID" << entity.ID;
        if (error)
            *error = QSqlError(QStringLiteral("no row with ID %1").arg(entity.ID), QString(), QSqlError::StatementError);
        return false;
    }
    return true;
}

template <class E>
bool ProjectDb::fetchById(E &entity, const QStringList &columns, QSqlError *error)
{
    // The error is cleared first, so a false return with an invalid error means exactly that no
    // row has this ID.
    if (error)
        *error = QSqlError();
    QVector<const ProjectColumn<E> *> cols;
    if (!resolveColumns<E>("fetchById", columns, &cols)) {
        if (error)
            *error = QSqlError(QStringLiteral("unknown column"), QString(), QSqlError::StatementError);
        return false;
    }
    const QSqlDatabase db = openDatabase("fetchById");
    if (!db.isOpen()) {
        if (error)
            *error = noFileOpen();
        return false;
    }
    QSqlQuery query;
    // With no columns named, every column is selected. The values come back by index in the same
    // order in which they were listed, as read at the set loop below.
    const bool ok = prepared(db, QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?").arg(joinNames(cols), ProjectTable<E>::name()),
                             &query);
    if (ok)
        query.bindValue(0, entity.ID);
    if (!ok || !query.exec()) {
        FileTurns::noteFailure(query.lastError());
        qWarning() << "ProjectDb" << "fetchById" << ProjectTable<E>::name() << query.lastError().text();
        if (error)
            *error = query.lastError();
        // finish() runs on every way out of the method, so the kept statement is released before
        // the next call reuses it.
        query.finish();
        return false;
    }
    if (!query.next()) {
        // next() is false both when there is no row and when the row could not be read
        // (a damaged page): only the error tells them apart.
        const QSqlError failed = query.lastError();
        query.finish();
        if (failed.isValid()) {
            FileTurns::noteFailure(failed);
            qWarning() << "ProjectDb" << "fetchById" << ProjectTable<E>::name() << failed.text();
            if (error)
                *error = failed;
            return false;
        }
        // An expected answer too (a new file has no project row yet): debug, not warning.
        qDebug() << "ProjectDb" << "fetchById" << ProjectTable<E>::name() << "no row with ID" << entity.ID;
        return false;
    }
    for (int i = 0; i < cols.size(); ++i)
        cols[i]->set(entity, query.value(i));
    query.finish();  // kept for the next call: release the row now
    return true;
}

template <class E>
bool ProjectDb::fetchRows(const QStringList &columns, const QString &where, const QVariantList &binds,
                          const QString &orderBy, QVector<std::shared_ptr<E>> *out, QSqlError *error)
{
    out->clear();
    QVector<const ProjectColumn<E> *> cols;
    if (!resolveColumns<E>("fetchRows", columns, &cols))
        return false;
    // ID is always selected first, so each named column's value sits one index later, i + 1 in the
    // loop below.
    QString sql = QStringLiteral("SELECT ID, %1 FROM %2").arg(joinNames(cols), ProjectTable<E>::name());
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    sql += QStringLiteral(" ORDER BY ") + orderBy;
    const QSqlDatabase db = openDatabase("fetchRows");
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    // The rows are read once, in order, so the query need not keep earlier rows for scrolling
    // back.
    query.setForwardOnly(true);
    const bool ok = query.prepare(sql);
    if (ok) {
        for (const QVariant &v : binds)
            query.addBindValue(v);
    }
    if (!ok || !query.exec()) {
        FileTurns::noteFailure(query.lastError());
        qWarning() << "ProjectDb" << "fetchRows" << ProjectTable<E>::name() << query.lastError().text();
        if (error)
            *error = query.lastError();
        return false;
    }
    while (query.next()) {
        // Each row object is constructed from its ID, so E needs a constructor taking the int ID.
        auto row = std::make_shared<E>(query.value(0).toInt());
        for (int i = 0; i < cols.size(); ++i)
            cols[i]->set(*row, query.value(i + 1));
        out->append(row);
    }
    // The loop also ends at a row that cannot be read (a damaged page): the rows so far
    // are not the table.
    if (query.lastError().isValid()) {
        FileTurns::noteFailure(query.lastError());
        qWarning() << "ProjectDb" << "fetchRows" << ProjectTable<E>::name() << "after" << out->size() << "rows"
                   << query.lastError().text();
        if (error)
            *error = query.lastError();
        out->clear();
        return false;
    }
    return true;
}

QStringList ProjectDb::sampleDataColumns()
{
    // This gives every column of Data_Sample except the point link and DATA_RECV_LEN.
    return ProjectSchema::columnsExcept(QStringLiteral("Data_Sample"),
                                        {QStringLiteral("DATA_RECV_LEN"), QStringLiteral("Data_PointID")});
}

QStringList ProjectDb::sampleDecayColumns()
{
    return {QStringLiteral("DATA_RECV"), QStringLiteral("DATA_RECV_POS"), QStringLiteral("DATA_SEND"),
            QStringLiteral("DATA_SOFF"), QStringLiteral("SendFs"), QStringLiteral("SampleOffFs")};
}

bool ProjectDb::fetchSamplesOfPoint(int pointId, QVector<Data_Sample> *out, bool usedOnly, const QStringList &columns,
                                    QSqlError *error)
{
    out->clear();
    QVector<const ProjectColumn<Data_Sample> *> cols;
    if (!resolveColumns<Data_Sample>("fetchSamplesOfPoint", columns, &cols))
        return false;
    const QSqlDatabase db = openDatabase("fetchSamplesOfPoint");
    if (!db.isOpen())
        return false;
    // The index on the point link finds the rows, already in ID order.
    const QString sql = QStringLiteral("SELECT ID, %1 FROM Data_Sample WHERE Data_PointID = ?%2 ORDER BY ID")
                            .arg(joinNames(cols), usedOnly ? QStringLiteral(" AND USE <> 0") : QString());
    QSqlQuery query;
    bool ok = prepared(db, sql, &query);
    if (ok) {
        query.bindValue(0, pointId);
        ok = query.exec();
    }
    while (ok && query.next()) {
        out->append(Data_Sample(query.value(0).toInt()));
        // The sample is appended with only its ID and then filled in place through out->last().
        Data_Sample &row = out->last();
        for (int i = 0; i < cols.size(); ++i)
            cols[i]->set(row, query.value(i + 1));
    }
    // The loop also ends at a row that cannot be read (a damaged page).
    const QSqlError failed = query.lastError();
    query.finish();  // kept for the next point: release its rows now
    // !ok covers a failed prepare or exec, and failed covers a row that broke the loop; either way
    // the samples already read are thrown away.
    if (!ok || failed.isValid()) {
        FileTurns::noteFailure(failed);
        qWarning() << "ProjectDb" << "fetchSamplesOfPoint" << pointId << "after" << out->size() << "rows"
                   << failed.text();
        if (error)
            *error = failed;
        out->clear();
        return false;
    }
    return true;
}

// The templates are defined only in this file, so each entity type that callers use must be
// instantiated here or the program will not link. fetchRows is instantiated for Data_Line alone.
#define ORVEX_PROJECTDB_ENTITY(E)                                                       \
    template bool ProjectDb::insert<E>(E &, QSqlError *);                               \
    template bool ProjectDb::update<E>(const E &, const QStringList &, QSqlError *);                \
    template bool ProjectDb::fetchById<E>(E &, const QStringList &, QSqlError *);
ORVEX_PROJECTDB_ENTITY(Data_Project)
ORVEX_PROJECTDB_ENTITY(Data_WorkSet)
ORVEX_PROJECTDB_ENTITY(Data_Line)
ORVEX_PROJECTDB_ENTITY(Data_Point)
ORVEX_PROJECTDB_ENTITY(Data_Sample)
#undef ORVEX_PROJECTDB_ENTITY
template bool ProjectDb::fetchRows<Data_Line>(const QStringList &, const QString &, const QVariantList &,
                                              const QString &, QVector<std::shared_ptr<Data_Line>> *, QSqlError *);
