#pragma once
#include "Data_Sample.h"
#include "ProjectSchema.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QStringList>
#include <QVector>
#include <limits>

class ProjectDb;

// The used samples of the points of one line (those with IDs from firstPoint to
// lastPoint), read by one statement, in ascending point ID and then sample ID: on a long
// line, asking once per point costs more than reading the rows. Columns as for
// fetchSamplesOfPoint.
//
// A statement that is being stepped keeps the file locked for reading, and a commit of the
// storing thread waits until no one reads: over a whole long line, with each point's
// decay computed between two steps, that would hold a towed sounding's storing up for
// seconds. So once the statement has run for HoldMs it is reset after the point asked for,
// which lets a waiting commit in, and runs again from the next point asked for. A caller
// that reads inside a transaction of its own keeps the file locked regardless.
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
    // Lets the file go now, before the caller runs the event loop (whatever runs there may
    // wait for the storing thread, whose commit would wait for this read): the statement
    // runs again from the next point asked for.
    void pause();
    // Whether the file is let go so: the next point asked for runs the statement again.
    bool paused() const { return m_ok && m_paused; }

    static constexpr int HoldMs = 10;

private:
    bool run(int fromPoint);
    bool advance();

    ProjectDb &m_db;
    QStringList m_names;
    QVector<const ProjectColumn<Data_Sample> *> m_columns;
    QSqlQuery m_query;
    int m_lineId = 0;
    int m_lastPoint = 0;
    bool m_ok = false;
    bool m_hasRow = false;
    bool m_paused = false;  // reset: runs again at the next point asked for
    int m_rowPoint = 0;
    QElapsedTimer m_running;  // since the statement ran
};
