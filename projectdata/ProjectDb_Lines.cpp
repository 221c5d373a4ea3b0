// The whole tree of a project file in one read: its lines, their points and the keys and
// receipt times of their samples.
#include "ProjectDb.h"

#include <QDebug>
#include <QSqlQuery>
#include <algorithm>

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

bool ProjectDb::fetchLines(QVector<std::shared_ptr<Data_Line>> *out, bool sortedPoints, QSqlError *error,
                           const std::function<void(qint64)> &rowsRead)
{
    out->clear();
    qint64 read = 0;
    const auto oneRead = [&read, &rowsRead] {
        if (++read % RowsPerReport == 0 && rowsRead)
            rowsRead(read);
    };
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
            oneRead();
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
        while (query.next()) {
            oneRead();
            times.append({query.value(0).toInt(), query.value(1).toLongLong()});
        }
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
            oneRead();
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
