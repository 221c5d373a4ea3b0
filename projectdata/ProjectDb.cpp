#include "ProjectDb.h"

#include <QDebug>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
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

template <class E>
bool resolveColumns(const char *function, const QStringList &names,
                    QVector<const ProjectColumn<E> *> *out)
{
    const QVector<ProjectColumn<E>> &all = ProjectTable<E>::columns();
    out->clear();
    if (names.isEmpty()) {
        for (const ProjectColumn<E> &c : all)
            out->append(&c);
        return true;
    }
    for (const QString &name : names) {
        const ProjectColumn<E> *found = nullptr;
        for (const ProjectColumn<E> &c : all)
            if (c.name == name)
                found = &c;
        if (!found) {
            qWarning() << "ProjectDb" << function << "unknown column" << name << "of"
                       << ProjectTable<E>::name();
            return false;
        }
        if (!out->contains(found))
            out->append(found);
    }
    return true;
}

template <class E>
QString joinNames(const QVector<const ProjectColumn<E> *> &cols, const QString &suffix = QString())
{
    QStringList names;
    for (const ProjectColumn<E> *c : cols)
        names << c->name + suffix;
    return names.join(QStringLiteral(", "));
}

// Whether the file's schema holds an object of the type and name. False, with the error,
// when the schema cannot be read (a damaged file fails here first).
bool inSchema(const QSqlDatabase &db, const QString &type, const QString &name, bool *exists, QSqlError *error)
{
    QSqlQuery query(db);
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
    m_inserts.clear();  // a statement must not outlive its connection
    const QString own = m_connections.value(threadSerial());
    for (const QString &name : qAsConst(m_connections)) {
        if (name == own)
            QSqlDatabase::database(name, false).close();
        // Removing the connection of another (finished) thread closes its driver too.
        QSqlDatabase::removeDatabase(name);
    }
    m_connections.clear();
    m_path.clear();
}

void ProjectDb::releaseConnection()
{
    QMutexLocker lock(&m_mutex);
    const QString name = m_connections.take(threadSerial());
    if (name.isEmpty())
        return;
    const QString prefix = name + QLatin1Char('|');
    for (auto it = m_inserts.begin(); it != m_inserts.end();) {
        if (it.key().startsWith(prefix))
            it = m_inserts.erase(it);
        else
            ++it;
    }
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
    auto it = m_connections.constFind(serial);
    if (it != m_connections.constEnd())
        return QSqlDatabase::database(*it, false);

    const QString name = QStringLiteral("%1_t%2").arg(m_baseName).arg(serial);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
    db.setDatabaseName(m_path);
    if (!db.open()) {
        qWarning() << "ProjectDb" << "database" << m_path << db.lastError().text();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return QSqlDatabase();
    }
    m_connections.insert(serial, name);
    return db;
}

QSqlDatabase ProjectDb::openDatabase(const char *function) const
{
    QSqlDatabase db = database();
    if (!db.isOpen())
        qWarning() << "ProjectDb" << function << "no project file open";
    return db;
}

QSqlError ProjectDb::createTables()
{
    QSqlError last;
    const QSqlDatabase db = database();
    if (!db.isOpen())
        return QSqlError(QStringLiteral("no project file open"), QString(), QSqlError::ConnectionError);
    for (const QString &table : ProjectSchema::tableNames()) {
        bool exists = false;
        if (!inSchema(db, QStringLiteral("table"), table, &exists, &last)) {
            qWarning() << "ProjectDb" << "createTables" << table << last.text();
            continue;
        }
        if (exists)
            continue;
        QSqlQuery create(db);
        if (!create.exec(ProjectSchema::createTableStatement(table))) {
            last = create.lastError();
            qWarning() << "ProjectDb" << "createTables" << table << last.text();
        }
    }
    return last;
}

bool ProjectDb::upgrade(QSqlError *error)
{
    if (error)
        *error = QSqlError();
    const QSqlDatabase db = openDatabase("upgrade");
    if (!db.isOpen())
        return false;
    bool ok = true;
    for (const QString &sql : ProjectSchema::upgradeStatements()) {
        QSqlQuery query(db);
        if (query.exec(sql))
            continue;
        const QString text = query.lastError().databaseText();
        // The column or index is there already: the file has it, nothing to do.
        if (text.contains(QLatin1String("duplicate column name")) || text.contains(QLatin1String("already exists")))
            continue;
        qWarning() << "ProjectDb" << "upgrade" << sql << query.lastError().text();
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
    return text.contains(QLatin1String("malformed")) || text.contains(QLatin1String("not a database"));
}

bool ProjectDb::preparedInsert(const QSqlDatabase &db, const QString &table, const QString &sql, QSqlQuery *query)
{
    const QString key = db.connectionName() + QLatin1Char('|') + table;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_inserts.constFind(key);
        if (it != m_inserts.constEnd()) {
            *query = *it;
            return true;
        }
    }
    *query = QSqlQuery(db);
    if (!query->prepare(sql))
        return false;
    QMutexLocker lock(&m_mutex);
    m_inserts.insert(key, *query);
    return true;
}

template <class E>
bool ProjectDb::insert(E &entity)
{
    const QVector<ProjectColumn<E>> &cols = ProjectTable<E>::columns();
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
    if (!db.isOpen())
        return false;
    QSqlQuery query;
    bool ok = preparedInsert(db, ProjectTable<E>::name(), sql, &query);
    if (ok) {
        for (int i = 0; i < cols.size(); ++i)
            query.bindValue(i, cols[i].get(entity));
        ok = query.exec();
    }
    const QVariant id = ok ? query.lastInsertId() : QVariant();
    const QString error = query.lastError().text();
    query.finish();  // the statement is kept for the next row: release it now
    if (!ok) {
        qWarning() << "ProjectDb" << "insert" << ProjectTable<E>::name() << error;
        return false;
    }
    if (!id.isValid()) {
        qWarning() << "ProjectDb" << "insert" << ProjectTable<E>::name() << "no row id returned";
        return false;
    }
    entity.ID = id.toInt();
    return true;
}

template <class E>
bool ProjectDb::update(const E &entity, const QStringList &columns)
{
    QVector<const ProjectColumn<E> *> cols;
    if (!resolveColumns<E>("update", columns, &cols))
        return false;
    const QSqlDatabase db = openDatabase("update");
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    const bool ok = query.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE ID = ?")
                                      .arg(ProjectTable<E>::name(), joinNames(cols, QStringLiteral(" = ?"))));
    if (ok) {
        for (const ProjectColumn<E> *c : cols)
            query.addBindValue(c->get(entity));
        query.addBindValue(entity.ID);
    }
    if (!ok || !query.exec()) {
        qWarning() << "ProjectDb" << "update" << ProjectTable<E>::name() << query.lastError().text();
        return false;
    }
    if (query.numRowsAffected() < 1) {
        qWarning() << "ProjectDb" << "update" << ProjectTable<E>::name() << "no row with ID" << entity.ID;
        return false;
    }
    return true;
}

template <class E>
bool ProjectDb::fetchById(E &entity, const QStringList &columns, QSqlError *error)
{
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
            *error = QSqlError(QStringLiteral("no project file open"), QString(), QSqlError::ConnectionError);
        return false;
    }
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const bool ok = query.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?")
                                      .arg(joinNames(cols), ProjectTable<E>::name()));
    if (ok)
        query.addBindValue(entity.ID);
    if (!ok || !query.exec()) {
        qWarning() << "ProjectDb" << "fetchById" << ProjectTable<E>::name() << query.lastError().text();
        if (error)
            *error = query.lastError();
        return false;
    }
    if (!query.next()) {
        // next() is false both when there is no row and when the row could not be read
        // (a damaged page): only the error tells them apart.
        if (query.lastError().isValid()) {
            qWarning() << "ProjectDb" << "fetchById" << ProjectTable<E>::name() << query.lastError().text();
            if (error)
                *error = query.lastError();
            return false;
        }
        // An expected answer too (a new file has no project row yet): debug, not warning.
        qDebug() << "ProjectDb" << "fetchById" << ProjectTable<E>::name() << "no row with ID" << entity.ID;
        return false;
    }
    for (int i = 0; i < cols.size(); ++i)
        cols[i]->set(entity, query.value(i));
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
    QString sql = QStringLiteral("SELECT ID, %1 FROM %2").arg(joinNames(cols), ProjectTable<E>::name());
    if (!where.isEmpty())
        sql += QStringLiteral(" WHERE ") + where;
    sql += QStringLiteral(" ORDER BY ") + orderBy;
    const QSqlDatabase db = openDatabase("fetchRows");
    if (!db.isOpen())
        return false;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    const bool ok = query.prepare(sql);
    if (ok) {
        for (const QVariant &v : binds)
            query.addBindValue(v);
    }
    if (!ok || !query.exec()) {
        qWarning() << "ProjectDb" << "fetchRows" << ProjectTable<E>::name() << query.lastError().text();
        if (error)
            *error = query.lastError();
        return false;
    }
    while (query.next()) {
        auto row = std::make_shared<E>(query.value(0).toInt());
        for (int i = 0; i < cols.size(); ++i)
            cols[i]->set(*row, query.value(i + 1));
        out->append(row);
    }
    // The loop also ends at a row that cannot be read (a damaged page): the rows so far
    // are not the table.
    if (query.lastError().isValid()) {
        qWarning() << "ProjectDb" << "fetchRows" << ProjectTable<E>::name() << "after" << out->size() << "rows"
                   << query.lastError().text();
        if (error)
            *error = query.lastError();
        out->clear();
        return false;
    }
    return true;
}

bool ProjectDb::fetchSamplesOfPoint(int pointId, QVector<std::shared_ptr<Data_Sample>> *out,
                                    const QStringList &columns)
{
    QStringList cols = columns;
    if (!cols.isEmpty() && !cols.contains(QStringLiteral("Data_PointID")))
        cols << QStringLiteral("Data_PointID");
    return fetchRows<Data_Sample>(cols, QStringLiteral("Data_PointID = ?"), {pointId}, QStringLiteral("ID"), out);
}

bool ProjectDb::fetchLines(QVector<std::shared_ptr<Data_Line>> *out, bool sortedPoints, QSqlError *error)
{
    out->clear();
    QVector<std::shared_ptr<Data_Line>> lines;
    QVector<std::shared_ptr<Data_Point>> points;
    QVector<std::shared_ptr<Data_Sample>> samples;
    const QStringList sampleColumns = ProjectSchema::lightSampleColumns() << QStringLiteral("Data_PointID");
    if (!fetchRows<Data_Line>({}, QString(), {}, QStringLiteral("ID"), &lines, error)
        || !fetchRows<Data_Point>({}, QString(), {},
                                  sortedPoints ? QStringLiteral("Data_LineID, NAME, ID") : QStringLiteral("ID"),
                                  &points, error)
        || !fetchRows<Data_Sample>(sampleColumns, QString(), {}, QStringLiteral("ID"), &samples, error))
        return false;

    QHash<int, Data_Line *> lineById;
    for (const auto &line : qAsConst(lines))
        lineById.insert(line->ID, line.get());
    QHash<int, Data_Point *> pointById;
    for (const auto &point : qAsConst(points)) {
        Data_Line *line = point->Data_LineID ? lineById.value(point->Data_LineID->ID) : nullptr;
        if (!line)
            continue;  // a point of no line is not part of the project tree
        line->list_Data_Point.append(point);
        pointById.insert(point->ID, point.get());
    }
    for (const auto &sample : qAsConst(samples)) {
        Data_Point *point = sample->Data_PointID ? pointById.value(sample->Data_PointID->ID) : nullptr;
        if (point)
            point->list_Data_Sample.append(sample);
    }
    if (sortedPoints) {
        std::stable_partition(lines.begin(), lines.end(),
                              [](const std::shared_ptr<Data_Line> &l) { return l->list_Data_Point.isEmpty(); });
    }
    *out = lines;
    return true;
}

#define ORVEX_PROJECTDB_ENTITY(E)                                                       \
    template bool ProjectDb::insert<E>(E &);                                            \
    template bool ProjectDb::update<E>(const E &, const QStringList &);                \
    template bool ProjectDb::fetchById<E>(E &, const QStringList &, QSqlError *);
ORVEX_PROJECTDB_ENTITY(Data_Project)
ORVEX_PROJECTDB_ENTITY(Data_WorkSet)
ORVEX_PROJECTDB_ENTITY(Data_Line)
ORVEX_PROJECTDB_ENTITY(Data_Point)
ORVEX_PROJECTDB_ENTITY(Data_Sample)
#undef ORVEX_PROJECTDB_ENTITY
