#pragma once
// A towed project as the fastest setting (375 Hz) stores it, for the benchmarks of large
// projects, and the plain SQLite C API readings they are measured against.
//
// Five receiver channel lines (7, 10007, ..., 40007, continuous), each of `points` points
// with one sample, written in storing order (per repeat, channel by channel: a point, then
// its sample) with the program's own tables and indexes. Every sample holds what a 375 Hz
// repeat stores: 341 automatic gates (values, centres and widths: 3 x 2728 bytes) and the
// transmitter's two 500-value waveforms at 2 MHz (2 x 4000 bytes), 16,184 bytes of blobs.
// 1,000,000 samples make a file of about 17 GB.
//
// Writing takes a while: with ORVEX_BENCH_TOWED set to a file path the project is kept
// there and used again by later runs (and by another build of the benchmarks); it is
// written under a temporary name and moved there only when complete.
#include "AutoGateTimes.h"
#include "Data_Calc.h"
#include "ProjectDb.h"
#include "SampleBlob.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cmath>
#include <sqlite3.h>

namespace BenchTowed {

constexpr int kChannels = 5;
constexpr double kLineName = 7.0;
constexpr double kSendFs = 375.0;
constexpr double kRepeatMs = 1000.0 / kSendFs;  // stacking 1
constexpr qint64 kFirstStart = 1765512345678;     // 2025-12-12, ms since the epoch

struct Blobs {
    QByteArray recv, pos, len, send, off;
};

// One repeat as the simulator's earth and transmitter give it: a power-law decay over the
// automatic gates, a 10 A bipolar current and a 30 us turn-off ramp, with a little noise.
struct Repeat {
    QVector<double> recv, pos, len, send, off;
};

inline Repeat towedRepeat()
{
    const double sampleUs = 1.6;  // the receiver's 625 kHz
    const QVector<double> ends = calcAutoGateTimes(kSendFs, 625000.0, 1250);
    Repeat r;
    double start = ends.value(0);
    for (int i = 0; i < ends.size(); ++i) {
        if (i > 0)
            start = ends[i - 1] + sampleUs;
        const double centre = (start + ends[i]) * 0.5;
        r.pos.append(centre);
        r.len.append(ends[i] - start < 0.01 ? sampleUs : ends[i] - start);
        r.recv.append(0.5 * std::pow(centre, -1.5) * (1.0 + ((i * 7919) % 13 - 6) * 2e-3));
    }
    r.send.resize(500);
    r.off.resize(500);
    for (int i = 0; i < 500; ++i) {
        const int quarter = i * 4 / 500;
        const double noise = ((i * 104729) % 17 - 8) * 1e-3;
        r.send[i] = (quarter == 0 ? 10.0 : quarter == 2 ? -10.0 : 0.0) + noise;
        const double t = i / 2.0;  // us at 2 MHz
        r.off[i] = (t < 30.0 ? 10.0 * (1.0 - t / 30.0) : 0.0) + noise * 0.5;
    }
    return r;
}

inline Blobs towedBlobs()
{
    const Repeat r = towedRepeat();
    return {vectorToSampleBlob(r.recv), vectorToSampleBlob(r.pos), vectorToSampleBlob(r.len),
            vectorToSampleBlob(r.send), vectorToSampleBlob(r.off)};
}

inline bool exec(sqlite3 *db, const char *sql) { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

inline bool writeFile(const QString &path, int points)
{
    QFile::remove(path);
    {
        ProjectDb schema;  // the program's own tables, indexes and project row
        if (!schema.open(path) || schema.createTables().type() != QSqlError::NoError || !schema.upgrade())
            return false;
        Data_Project project(1);
        Data_WorkSet workSet;
        if (!schema.insert(project) || !schema.insert(workSet))
            return false;
    }
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt *line = nullptr, *point = nullptr, *sample = nullptr;
    bool ok = exec(db, "PRAGMA synchronous = OFF")
              && sqlite3_prepare_v2(db, "INSERT INTO Data_Line (NAME, TYPE, USE, NOTE) VALUES (?, 1, 1, 'V1.1.0 (Build 251201)')",
                                    -1, &line, nullptr) == SQLITE_OK
              && sqlite3_prepare_v2(db, "INSERT INTO Data_Point (NAME, USE, NOTE, TYPE, Data_LineID) VALUES (?, 1, ?, 0, ?)",
                                    -1, &point, nullptr) == SQLITE_OK
              && sqlite3_prepare_v2(db,
                                    "INSERT INTO Data_Sample (StartTime, DeviceType, TYPE, PERIOD, DATA_RECV, "
                                    "DATA_RECV_POS, DATA_RECV_LEN, DATA_SEND, DATA_SOFF, SendFs, SampleSendFs, "
                                    "SampleOffFs, RecvFs, USE, NOTE, Data_PointID) "
                                    "VALUES (?, 1, 1, 1, ?, ?, ?, ?, ?, ?, 2000000, 2000000, 625000, 1, NULL, ?)",
                                    -1, &sample, nullptr) == SQLITE_OK;
    const Blobs blobs = towedBlobs();
    const auto bindBlob = [](sqlite3_stmt *s, int i, const QByteArray &b) {
        sqlite3_bind_blob(s, i, b.constData(), b.size(), SQLITE_STATIC);
    };
    qint64 lineIds[kChannels] = {};
    ok = ok && exec(db, "BEGIN");
    for (int c = 0; ok && c < kChannels; ++c) {
        sqlite3_bind_double(line, 1, kLineName + 10000.0 * c);
        ok = sqlite3_step(line) == SQLITE_DONE;
        sqlite3_reset(line);
        lineIds[c] = sqlite3_last_insert_rowid(db);
    }
    for (int r = 0; ok && r < points; ++r) {
        // The crew walks north-east at about 1.5 m/s.
        const QByteArray note = QStringLiteral("%1,%2,0")
                                    .arg(116.39748123 + r * 4.7e-8, 0, 'g', 11)
                                    .arg(39.908692345 + r * 3.6e-8, 0, 'g', 11)
                                    .toUtf8();
        const qint64 startTime = kFirstStart + qint64(std::llround(r * kRepeatMs));
        for (int c = 0; ok && c < kChannels; ++c) {
            sqlite3_bind_double(point, 1, r);
            sqlite3_bind_text(point, 2, note.constData(), note.size(), SQLITE_STATIC);
            sqlite3_bind_int64(point, 3, lineIds[c]);
            ok = sqlite3_step(point) == SQLITE_DONE;
            sqlite3_reset(point);
            sqlite3_bind_int64(sample, 1, startTime);
            bindBlob(sample, 2, blobs.recv);
            bindBlob(sample, 3, blobs.pos);
            bindBlob(sample, 4, blobs.len);
            bindBlob(sample, 5, blobs.send);
            bindBlob(sample, 6, blobs.off);
            sqlite3_bind_double(sample, 7, kSendFs);
            sqlite3_bind_int64(sample, 8, sqlite3_last_insert_rowid(db));
            ok = ok && sqlite3_step(sample) == SQLITE_DONE;
            sqlite3_reset(sample);
        }
        if (ok && r % 20000 == 19999)
            ok = exec(db, "COMMIT") && exec(db, "BEGIN");
    }
    ok = ok && exec(db, "COMMIT");
    sqlite3_finalize(line);
    sqlite3_finalize(point);
    sqlite3_finalize(sample);
    sqlite3_close(db);
    return ok;
}

// The towed project of `points` points per line: the kept one named by the environment
// variable `keptVariable` when it is there, else written (into dir when that variable is not set).
// Empty when it cannot be written.
inline QString project(const QTemporaryDir &dir, int points, const char *keptVariable = "ORVEX_BENCH_TOWED")
{
    const QString kept = qEnvironmentVariable(keptVariable);
    const QString path = kept.isEmpty() ? dir.filePath(QStringLiteral("towed.ORVEX")) : kept;
    if (!kept.isEmpty() && QFile::exists(path))
        return path;
    fprintf(stderr, "writing the towed project (%d samples) to %s ...\n", kChannels * points, qPrintable(path));
    const QString partial = path + QStringLiteral(".partial");
    if (!writeFile(partial, points) || !QFile::rename(partial, path)) {
        QFile::remove(partial);
        return QString();
    }
    return path;
}

// ---- Plain readings through the SQLite C API ------------------------------------------

class Reader
{
public:
    explicit Reader(const QString &path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(m_db);
            m_db = nullptr;
        }
    }
    ~Reader() { sqlite3_close(m_db); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    // Steps through every row of sql and hands the statement to row; the number of rows,
    // -1 when the statement fails.
    template <class Row>
    qint64 each(const char *sql, Row &&row)
    {
        sqlite3_stmt *s = nullptr;
        if (!m_db || sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK)
            return -1;
        qint64 rows = 0;
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            row(s);
            ++rows;
        }
        sqlite3_finalize(s);
        return rc == SQLITE_DONE ? rows : -1;
    }

private:
    sqlite3 *m_db = nullptr;
};

inline QByteArray blobAt(sqlite3_stmt *s, int column)
{
    // Points into SQLite's buffer: valid until the next step.
    return QByteArray::fromRawData(static_cast<const char *>(sqlite3_column_blob(s, column)),
                                   sqlite3_column_bytes(s, column));
}

// The columns a project tree needs to list a project, read and summed: every line and
// point row, and of every sample its key, its point and its receipt time. The point link
// is the last column of a sample, behind its waveforms: it is read from its index, as the
// cheapest plain reading would. Returns the number of sample rows (-1 on failure).
inline qint64 readOpeningColumns(const QString &path, double *checksum)
{
    Reader r(path);
    double sum = 0.0;
    qint64 bytes = 0;
    const qint64 lines = r.each("SELECT ID, NAME, TYPE, USE, NOTE FROM Data_Line ORDER BY ID", [&](sqlite3_stmt *s) {
        sum += sqlite3_column_double(s, 1);
        bytes += sqlite3_column_bytes(s, 4);
    });
    const qint64 points = r.each("SELECT ID, NAME, USE, NOTE, TYPE, Data_LineID FROM Data_Point ORDER BY ID",
                                 [&](sqlite3_stmt *s) {
                                     sum += sqlite3_column_double(s, 1) + sqlite3_column_int(s, 5);
                                     bytes += sqlite3_column_bytes(s, 3);
                                 });
    const qint64 keys = r.each("SELECT Data_PointID, ID FROM Data_Sample ORDER BY Data_PointID, ID",
                               [&](sqlite3_stmt *s) { sum += sqlite3_column_int(s, 0) + sqlite3_column_int(s, 1); });
    const qint64 samples = r.each("SELECT ID, StartTime FROM Data_Sample ORDER BY ID", [&](sqlite3_stmt *s) {
        sum += sqlite3_column_int(s, 0) + double(sqlite3_column_int64(s, 1));
    });
    *checksum = sum + bytes;
    return lines < 0 || points < 0 || keys != samples ? -1 : samples;
}

// The same columns with the small ones of every sample that lie behind its waveforms
// (USE, SendFs, the point link) read from the table, as a tree that lists them must.
inline qint64 readOpeningColumnsWithFlags(const QString &path, double *checksum)
{
    Reader r(path);
    double sum = 0.0;
    const qint64 samples = r.each("SELECT ID, Data_PointID, USE, PERIOD, SendFs, StartTime FROM Data_Sample ORDER BY ID",
                                  [&](sqlite3_stmt *s) {
                                      sum += sqlite3_column_int(s, 1) + sqlite3_column_int(s, 2)
                                             + sqlite3_column_int(s, 3) + sqlite3_column_double(s, 4)
                                             + double(sqlite3_column_int64(s, 5));
                                  });
    *checksum = sum;
    return samples;
}

// Every used sample read and decoded, with the decay chain of an exported sounding on
// each record: its current, its turn-off time and its gated decay. Returns the number of
// records (-1 on failure).
inline qint64 readDecodeChain(const QString &path, double *checksum)
{
    Reader r(path);
    double sum = 0.0;
    const qint64 rows = r.each(
        "SELECT DATA_RECV, DATA_RECV_POS, DATA_SEND, DATA_SOFF, SampleOffFs FROM Data_Sample WHERE USE <> 0 ORDER BY ID",
        [&](sqlite3_stmt *s) {
            QVector<double> values = Data_Calc::byteArrayToVector(blobAt(s, 0));
            QVector<double> times = Data_Calc::byteArrayToVector(blobAt(s, 1));
            const double current = Data_Calc::sendIFromWave(Data_Calc::byteArrayToVector(blobAt(s, 2)));
            const double off = Data_Calc::calcOffTime(sqlite3_column_double(s, 4),
                                                      Data_Calc::byteArrayToVector(blobAt(s, 3)));
            Data_Calc::processDecay(&values, &times, off, 0);
            sum += current + off + values.value(0) + times.size();
        });
    *checksum = sum;
    return rows;
}

// Median of a few timings, in ms.
template <class F>
double medianMs(int runs, F &&f)
{
    QVector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        ms.append(t.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

}  // namespace BenchTowed
