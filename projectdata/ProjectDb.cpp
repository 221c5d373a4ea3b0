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
QString joinNames(const QVector<const ProjectColumn<E> *> &cols, const QString &suffix = QString(),
                  const QString &prefix = QString())
{
    QStringList names;
    for (const ProjectColumn<E> *c : cols)
        names << prefix + c->name + suffix;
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
    m_statements.clear();  // a statement must not outlive its connection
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
    const QString prefix = name + QLatin1Char('|');
    for (auto it = m_statements.begin(); it != m_statements.end();) {
        if (it.key().startsWith(prefix))
            it = m_statements.erase(it);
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
    const FileTurns::Role role = serial == m_writerThread ? FileTurns::Writer : FileTurns::Other;
    if (role == FileTurns::Other)
        m_turns.wanted();
    auto it = m_connections.constFind(serial);
    if (it != m_connections.constEnd())
        return QSqlDatabase::database(*it, false);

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

bool ProjectDb::prepared(const QSqlDatabase &db, const QString &sql, QSqlQuery *query)
{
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
    if (!query->prepare(sql))
        return false;
    QMutexLocker lock(&m_mutex);
    m_statements.insert(key, *query);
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
    bool ok = prepared(db, sql, &query);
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
    QSqlQuery query;
    const bool ok = prepared(db, QStringLiteral("SELECT %1 FROM %2 WHERE ID = ?").arg(joinNames(cols), ProjectTable<E>::name()),
                             &query);
    if (ok)
        query.bindValue(0, entity.ID);
    if (!ok || !query.exec()) {
        qWarning() << "ProjectDb" << "fetchById" << ProjectTable<E>::name() << query.lastError().text();
        if (error)
            *error = query.lastError();
        query.finish();
        return false;
    }
    if (!query.next()) {
        // next() is false both when there is no row and when the row could not be read
        // (a damaged page): only the error tells them apart.
        const QSqlError failed = query.lastError();
        query.finish();
        if (failed.isValid()) {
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

QStringList ProjectDb::sampleDataColumns()
{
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
        Data_Sample &row = out->last();
        for (int i = 0; i < cols.size(); ++i)
            cols[i]->set(row, query.value(i + 1));
    }
    // The loop also ends at a row that cannot be read (a damaged page).
    const QSqlError failed = query.lastError();
    query.finish();  // kept for the next point: release its rows now
    if (!ok || failed.isValid()) {
        qWarning() << "ProjectDb" << "fetchSamplesOfPoint" << pointId << "after" << out->size() << "rows"
                   << failed.text();
        if (error)
            *error = failed;
        out->clear();
        return false;
    }
    return true;
}

LineSamples::LineSamples(ProjectDb &db, int lineId, const QStringList &columns, int firstPoint, int lastPoint)
    : m_db(db)
    , m_names(columns)
{
    const QSqlDatabase connection = db.openDatabase("LineSamples");
    if (!connection.isOpen() || !resolveColumns<Data_Sample>("LineSamples", columns, &m_columns))
        return;
    // The index on the line link gives the line's points in ID order, the one on the
    // point link their samples: no row is sorted.
    m_query = QSqlQuery(connection);
    m_query.setForwardOnly(true);
    m_ok = m_query.prepare(QStringLiteral("SELECT s.Data_PointID, s.ID, %1 FROM Data_Point p JOIN Data_Sample s "
                                          "ON s.Data_PointID = p.ID WHERE p.Data_LineID = ? AND p.ID BETWEEN ? AND ? "
                                          "AND s.USE <> 0 ORDER BY p.ID, s.ID")
                               .arg(joinNames(m_columns, QString(), QStringLiteral("s."))));
    if (m_ok) {
        m_query.addBindValue(lineId);
        m_query.addBindValue(firstPoint);
        m_query.addBindValue(lastPoint);
        m_ok = m_query.exec() && advance();
    }
    if (!m_ok)
        qWarning() << "ProjectDb" << "LineSamples" << "line" << lineId << m_query.lastError().text();
}

LineSamples::~LineSamples() { m_query.finish(); }

bool LineSamples::advance()
{
    m_hasRow = m_query.next();
    if (m_hasRow) {
        m_rowPoint = m_query.value(0).toInt();
    } else if (m_query.lastError().isValid()) {
        // Ended at a row that cannot be read (a damaged page).
        qWarning() << "ProjectDb" << "LineSamples" << "after point" << m_rowPoint << m_query.lastError().text();
        m_ok = false;
    }
    return m_ok;
}

bool LineSamples::next(int pointId, QVector<Data_Sample> *out)
{
    out->clear();
    while (m_ok && m_hasRow && m_rowPoint < pointId)
        advance();
    while (m_ok && m_hasRow && m_rowPoint == pointId) {
        out->append(Data_Sample(m_query.value(1).toInt()));
        Data_Sample &row = out->last();
        for (int i = 0; i < m_columns.size(); ++i)
            m_columns[i]->set(row, m_query.value(i + 2));
        advance();
    }
    if (m_ok)
        return true;
    // The row the statement could not read belongs to this point or a later one; read one
    // by one, each point tells for itself.
    return m_db.fetchSamplesOfPoint(pointId, out, true, m_names);
}

namespace {

// Where the points of a line go in the ordered load: by NAME as SQLite orders the column
// (NULL first, then numbers); names that are not numbers, which the program never writes,
// follow in stored order.
struct PointOrder {
    QHash<const Data_Point *, int> rank;  // 0 NULL, 2 not a number; numbers (1) are not listed

    void note(const Data_Point *point, const QVariant &name)
    {
        if (name.isNull())
            rank.insert(point, 0);
        else if (name.type() != QVariant::Double && name.type() != QVariant::LongLong && name.type() != QVariant::Int)
            rank.insert(point, 2);
    }
    bool before(const std::shared_ptr<Data_Point> &a, const std::shared_ptr<Data_Point> &b) const
    {
        const int ra = rank.value(a.get(), 1), rb = rank.value(b.get(), 1);
        if (ra != rb)
            return ra < rb;
        if (ra == 1 && a->NAME != b->NAME)
            return a->NAME < b->NAME;
        return a->ID < b->ID;
    }
    void sort(QVector<std::shared_ptr<Data_Point>> *points) const
    {
        const auto less = [this](const std::shared_ptr<Data_Point> &a, const std::shared_ptr<Data_Point> &b) {
            return before(a, b);
        };
        // A towed line is stored in order already.
        if (!std::is_sorted(points->begin(), points->end(), less))
            std::sort(points->begin(), points->end(), less);
    }
};

QSqlError damagedIndex(const QString &why)
{
    qWarning() << "ProjectDb" << "fetchLines" << why;
    // Told apart like SQLite's own report of a damaged file.
    return QSqlError(why, QStringLiteral("database disk image is malformed"), QSqlError::StatementError);
}

}  // namespace

bool ProjectDb::fetchLines(QVector<std::shared_ptr<Data_Line>> *out, bool sortedPoints, QSqlError *error)
{
    out->clear();
    QSqlError failed;
    const auto fail = [&failed, error](const char *what, const QSqlQuery &query) {
        failed = query.lastError();
        qWarning() << "ProjectDb" << "fetchLines" << what << failed.text();
        if (error)
            *error = failed;
        return false;
    };
    QVector<std::shared_ptr<Data_Line>> lines;
    if (!fetchRows<Data_Line>({}, QString(), {}, QStringLiteral("ID"), &lines, error))
        return false;
    const QSqlDatabase db = openDatabase("fetchLines");
    if (!db.isOpen())
        return false;

    // Points, in ID order. The points of a line share one key-only line as their link.
    QHash<int, Data_Line *> lineById;
    QHash<int, std::shared_ptr<Data_Line>> lineKeys;
    for (const auto &line : qAsConst(lines)) {
        lineById.insert(line->ID, line.get());
        lineKeys.insert(line->ID, std::make_shared<Data_Line>(line->ID));
    }
    const QVector<ProjectColumn<Data_Point>> &pointColumns = ProjectTable<Data_Point>::columns();
    QStringList pointNames;
    int linkColumn = -1, nameColumn = -1;
    for (int i = 0; i < pointColumns.size(); ++i) {
        pointNames << pointColumns[i].name;
        if (pointColumns[i].name == QLatin1String("Data_LineID"))
            linkColumn = i;
        else if (pointColumns[i].name == QLatin1String("NAME"))
            nameColumn = i;
    }
    QVector<Data_Point *> pointsById;
    PointOrder order;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT ID, %1 FROM Data_Point ORDER BY ID").arg(pointNames.join(QStringLiteral(", ")))))
            return fail("points", query);
        while (query.next()) {
            const QVariant link = query.value(linkColumn + 1);
            Data_Line *line = link.isNull() ? nullptr : lineById.value(link.toInt());
            if (!line)
                continue;  // a point of no line is not part of the project tree
            auto point = std::make_shared<Data_Point>(query.value(0).toInt());
            for (int i = 0; i < pointColumns.size(); ++i)
                if (i != linkColumn)
                    pointColumns[i].set(*point, query.value(i + 1));
            point->Data_LineID = lineKeys.value(line->ID);
            if (sortedPoints)
                order.note(point.get(), query.value(nameColumn + 1));
            pointsById.append(point.get());
            line->list_Data_Point.append(point);
        }
        if (query.lastError().isValid())
            return fail("points", query);
    }

    // The samples' receipt times, in one pass over the table's own pages: the columns lie
    // ahead of the waveforms, whose overflow pages are never read.
    QVector<QPair<int, qint64>> times;
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT ID, StartTime FROM Data_Sample ORDER BY ID")))
            return fail("sample times", query);
        while (query.next())
            times.append({query.value(0).toInt(), query.value(1).toLongLong()});
        if (query.lastError().isValid())
            return fail("sample times", query);
    }
    // The samples of each point from the index on the point link alone (the link is the
    // last column, behind the waveforms): (point, ID) pairs in that order, merged with the
    // points, which are in ID order too.
    {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        if (!query.exec(QStringLiteral("SELECT Data_PointID, ID FROM Data_Sample ORDER BY Data_PointID, ID")))
            return fail("sample keys", query);
        QVector<Data_SampleLight> run;
        Data_Point *current = nullptr;
        int next = 0;
        qint64 rows = 0;
        const auto flush = [&run, &current] {
            if (current) {
                // Exactly as many as there are: a towed point has one.
                current->list_Data_Sample.reserve(run.size());
                for (const Data_SampleLight &sample : qAsConst(run))
                    current->list_Data_Sample.append(sample);
            }
            run.clear();
        };
        int currentId = 0;
        bool any = false;
        while (query.next()) {
            ++rows;
            const QVariant link = query.value(0);
            if (link.isNull())
                continue;  // a sample of no point
            const int pointId = link.toInt();
            const int id = query.value(1).toInt();
            const auto at = std::lower_bound(times.constBegin(), times.constEnd(), id,
                                             [](const QPair<int, qint64> &t, int key) { return t.first < key; });
            if (at == times.constEnd() || at->first != id) {
                failed = damagedIndex(QStringLiteral("the index of Data_Sample lists sample %1, which the table lacks").arg(id));
                if (error)
                    *error = failed;
                return false;
            }
            if (!any || pointId != currentId) {
                flush();
                any = true;
                currentId = pointId;
                while (next < pointsById.size() && pointsById[next]->ID < pointId)
                    ++next;
                current = next < pointsById.size() && pointsById[next]->ID == pointId ? pointsById[next] : nullptr;
            }
            run.append({id, at->second});
        }
        if (query.lastError().isValid())
            return fail("sample keys", query);
        flush();
        if (rows != times.size()) {
            failed = damagedIndex(QStringLiteral("the index of Data_Sample holds %1 rows, the table %2").arg(rows).arg(times.size()));
            if (error)
                *error = failed;
            return false;
        }
    }

    if (sortedPoints) {
        for (const auto &line : qAsConst(lines))
            order.sort(&line->list_Data_Point);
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
