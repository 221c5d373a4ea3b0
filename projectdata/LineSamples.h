#pragma once
#include "Data_Sample.h"
#include "ProjectSchema.h"

#include <QSqlQuery>
#include <QStringList>
#include <QVector>
#include <limits>

class ProjectDb;

// The used samples of the points of one line (those with IDs from firstPoint to
// lastPoint), read by one statement that runs once for them all, in ascending point ID
// and then sample ID: on a long line, asking once per point costs more than reading
// the rows. Columns as for fetchSamplesOfPoint.
class LineSamples
{
public:
    LineSamples(ProjectDb &db, int lineId, const QStringList &columns,
                int firstPoint = std::numeric_limits<int>::min(), int lastPoint = std::numeric_limits<int>::max());
    ~LineSamples();
    LineSamples(const LineSamples &) = delete;
    LineSamples &operator=(const LineSamples &) = delete;

    // The used samples of a point of the line. Points are asked for in ascending ID;
    // those passed over are skipped. Once the statement meets a row it cannot read, this
    // point and the later ones are read one by one, so that only the points whose rows
    // cannot be read give false (logged).
    bool next(int pointId, QVector<Data_Sample> *out);

private:
    bool advance();

    ProjectDb &m_db;
    QStringList m_names;
    QVector<const ProjectColumn<Data_Sample> *> m_columns;
    QSqlQuery m_query;
    bool m_ok = false;
    bool m_hasRow = false;
    int m_rowPoint = 0;
};
