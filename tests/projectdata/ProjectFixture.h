/*
 * Builds small project files for the tests through ProjectDb and reads them back. createFile opens
 * the file, creates the tables and upgrades it. addLine, addPoint and addSample then insert rows,
 * each child pointing at its parent by ID, and return the inserted object or null when the insert
 * fails. fileBytes, masterRows and rowCount give the raw bytes, the schema rows and the table
 * counts for comparison.
 */
#pragma once
// Small project files for the tests, written through the program's own data access.
#include "ProjectDb.h"
#include "SampleBlob.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSqlQuery>
#include <QStringList>

namespace fixture {

inline QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array, the same as an empty file.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QStringList masterRows(const QSqlDatabase &db)
{
    QSqlQuery q(db);
    // Leaving out SQLite's own tables and ordering by rowid keeps the rows in creation order, each
    // as "type|name|sql".
    q.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY rowid"));
    QStringList rows;
    while (q.next())
        rows << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString() + QLatin1Char('|')
                    + q.value(2).toString();
    return rows;
}

inline int rowCount(const QSqlDatabase &db, const QString &table)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT count(*) FROM ") + table);
    // Gives -1 when the query fails, for example on a missing table; the table name goes into the
    // SQL as given.
    return q.next() ? q.value(0).toInt() : -1;
}

inline std::shared_ptr<Data_Line> addLine(ProjectDb &db, double name, int type = 0)
{
    auto line = std::make_shared<Data_Line>();
    line->NAME = name;
    line->TYPE = type;
    line->USE = 1;
    return db.insert(*line) ? line : nullptr;
}

inline std::shared_ptr<Data_Point> addPoint(ProjectDb &db, int lineId, double name, int type = 0,
                                            const QString &note = QString(), int use = 1)
{
    auto point = std::make_shared<Data_Point>();
    point->NAME = name;
    point->TYPE = type;
    point->USE = use;
    point->NOTE = note;
    // The parent is referenced by an object made from lineId alone.
    point->Data_LineID = std::make_shared<Data_Line>(lineId);
    return db.insert(*point) ? point : nullptr;
}

// A sample with the given decay; the transmitter waveforms are optional.
struct SampleSpec {
    QVector<double> times;
    QVector<double> values;
    QVector<double> send;
    QVector<double> off;
    qint64 startTime = 1765512345678;
    double sendFs = 25.0;
    int period = 500;
    int use = 1;
    int type = 1;
};

inline std::shared_ptr<Data_Sample> addSample(ProjectDb &db, int pointId, const SampleSpec &spec)
{
    auto s = std::make_shared<Data_Sample>();
    s->StartTime = spec.startTime;
    s->TYPE = spec.type;
    s->PERIOD = spec.period;
    s->DATA_RECV = vectorToSampleBlob(spec.values);
    s->DATA_RECV_POS = vectorToSampleBlob(spec.times);
    // Each time position gets a length of 1.6, so n times give n lengths.
    s->DATA_RECV_LEN = vectorToSampleBlob(QVector<double>(spec.times.size(), 1.6));
    s->DATA_SEND = vectorToSampleBlob(spec.send);
    s->DATA_SOFF = vectorToSampleBlob(spec.off);
    s->SendFs = spec.sendFs;
    // These rates are fixed; only SendFs comes from the spec.
    s->SampleSendFs = 2000000.0;
    s->SampleOffFs = 2000000.0;
    s->RecvFs = 625000.0;
    s->USE = spec.use;
    s->Data_PointID = std::make_shared<Data_Point>(pointId);
    return db.insert(*s) ? s : nullptr;
}

inline bool createFile(ProjectDb &db, const QString &path)
{
    // Each step runs only if the one before it succeeded.
    return db.open(path) && db.createTables().type() == QSqlError::NoError && db.upgrade();
}

}  // namespace fixture
