#include "LineSamples.h"

#include "ProjectColumns.h"
#include "ProjectDb.h"

#include <QDebug>
#include <QSqlError>

using projectcolumns::joinNames;
using projectcolumns::resolveColumns;

LineSamples::LineSamples(ProjectDb &db, int lineId, const QStringList &columns, int firstPoint, int lastPoint)
    : m_db(db)
    , m_names(columns)
    , m_lineId(lineId)
    , m_lastPoint(lastPoint)
{
    const QSqlDatabase connection = db.database();
    if (!connection.isOpen()) {
        qWarning() << "ProjectDb" << "LineSamples" << "no project file open";
        return;
    }
    if (!resolveColumns<Data_Sample>("LineSamples", columns, &m_columns))
        return;
    // The index on the line link gives the line's points in ID order, the one on the
    // point link their samples: no row is sorted.
    m_query = QSqlQuery(connection);
    m_query.setForwardOnly(true);
    m_ok = m_query.prepare(QStringLiteral("SELECT s.Data_PointID, s.ID, %1 FROM Data_Point p JOIN Data_Sample s "
                                          "ON s.Data_PointID = p.ID WHERE p.Data_LineID = ? AND p.ID BETWEEN ? AND ? "
                                          "AND s.USE <> 0 ORDER BY p.ID, s.ID")
                               .arg(joinNames(m_columns, QString(), QStringLiteral("s."))));
    if (m_ok)
        run(firstPoint);
    if (!m_ok) {
        FileTurns::noteFailure(m_query.lastError());
        qWarning() << "ProjectDb" << "LineSamples" << "line" << lineId << m_query.lastError().text();
    }
}

LineSamples::~LineSamples() { m_query.finish(); }

void LineSamples::pause()
{
    // A statement stepped to its end has let the file go already.
    if (!m_ok || !m_hasRow || m_paused)
        return;
    m_query.finish();
    m_paused = true;
}

bool LineSamples::run(int fromPoint)
{
    m_query.bindValue(0, m_lineId);
    m_query.bindValue(1, fromPoint);
    m_query.bindValue(2, m_lastPoint);
    m_paused = false;
    m_running.start();
    m_ok = m_query.exec() && advance();
    return m_ok;
}

bool LineSamples::advance()
{
    m_hasRow = m_query.next();
    if (m_hasRow) {
        m_rowPoint = m_query.value(0).toInt();
    } else if (m_query.lastError().isValid()) {
        // Ended at a row that cannot be read (a damaged page, or the file held).
        FileTurns::noteFailure(m_query.lastError());
        qWarning() << "ProjectDb" << "LineSamples" << "after point" << m_rowPoint << m_query.lastError().text();
        m_ok = false;
    }
    return m_ok;
}

bool LineSamples::next(int pointId, QVector<Data_Sample> *out)
{
    out->clear();
    if (m_ok && m_paused) {
        // Asking for the connection tells a writer that steps aside on a timer that the file
        // is wanted again (FileTurns).
        m_db.database();
        if (!run(pointId)) {
            FileTurns::noteFailure(m_query.lastError());
            qWarning() << "ProjectDb" << "LineSamples" << "line" << m_lineId << "from point" << pointId
                       << m_query.lastError().text();
        }
    }
    while (m_ok && m_hasRow && m_rowPoint < pointId)
        advance();
    while (m_ok && m_hasRow && m_rowPoint == pointId) {
        out->append(Data_Sample(m_query.value(1).toInt()));
        Data_Sample &row = out->last();
        for (int i = 0; i < m_columns.size(); ++i)
            m_columns[i]->set(row, m_query.value(i + 2));
        advance();
    }
    if (m_ok) {
        if (m_running.elapsed() >= HoldMs)
            pause();  // the file is free again while the caller works on this point
        return true;
    }
    // The row the statement could not read belongs to this point or a later one; read one
    // by one, each point tells for itself.
    return m_db.fetchSamplesOfPoint(pointId, out, true, m_names);
}
