#pragma once
// A small stored project for the project tree's selection, edit and export tests, written
// through the program's own data access, with stand-ins for the GPS panel and the
// modal dialogs.
//
// Decays are chosen so that every exported number can be worked out by hand: stored at
// the gate times 100, 1000 and 10000 us (three table gates, no smoothing below 11
// values), no turn-off waveform (turn-off time 0: no shift), gain divisor 11, and a
// current waveform of 8 values giving 2 A.
//
//   line 5 (single, USE 1, NOTE "line five")
//     point 10  TEM, NOTE "100.5,30.25,2"   samples A, A
//     point 20  TEM                         samples A, B (B: turn-off time 1 us)
//     point 30  self-check                  samples A, A
//     point 40  TEM, USE 0                  samples A, A
//     point 50  TYPE 7                      samples A, A (the second with USE 0)
//   line 7 (continuous, USE 1)  points named 100, 101, 102, one sample A each
//   line 9 (single, USE 0)      one point 10, samples A, A
//   line 10007 (continuous, USE 0: receiver channel 1 of line 7)  points 0, 1, 2, one sample B each
#include "AppGlobals.h"
#include "AutoGateTimes.h"
#include "Data_Calc.h"
#include "MessageSeam.h"
#include "ProjectFixture.h"
#include "ProjectTransaction.h"

#include <QPointF>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <cmath>
#include <ctime>
#include <memory>

namespace treefixture {

// 2025-12-12 04:05:06 UTC; the suites run with TZ=UTC.
constexpr qint64 kT0 = 1765512306000;

// Gated (divided by 11): 1e-3, 1e-5, 1e-7 at 100, 1000 and 10000 us.
inline fixture::SampleSpec sampleA(qint64 start)
{
    fixture::SampleSpec s;
    s.times = {100.0, 1000.0, 10000.0};
    s.values = {1.1e-2, 1.1e-4, 1.1e-6};
    s.send = {0.0, 2.0, 0.0, 0.0, 0.0, -2.0, 0.0, 0.0};
    s.startTime = start;
    return s;
}

// Gated: 0.1, 1e-3, 1e-5; six flat zeros of turn-off waveform give 1 us at 2 MHz.
inline fixture::SampleSpec sampleB(qint64 start)
{
    fixture::SampleSpec s = sampleA(start);
    s.values = {1.1, 1.1e-2, 1.1e-4};
    s.off = QVector<double>(6, 0.0);
    return s;
}

inline bool setText(ProjectDb &db, const QString &table, const QString &column, const QString &text, int id)
{
    QSqlQuery q(db.database());
    return q.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE ID = ?").arg(table, column))
           && (q.addBindValue(text), q.addBindValue(id), q.exec());
}

// One point with its samples; spec (start, use) pairs pick A or B by the flag b.
struct SampleOf {
    bool b;
    qint64 start;
    int use;
};

inline bool addPointWithSamples(ProjectDb &db, int lineId, double name, int type, const QString &note, int use,
                                const QVector<SampleOf> &samples)
{
    const auto point = fixture::addPoint(db, lineId, name, type, note, use);
    if (!point)
        return false;
    for (const SampleOf &s : samples) {
        fixture::SampleSpec spec = s.b ? sampleB(s.start) : sampleA(s.start);
        spec.use = s.use;
        if (!fixture::addSample(db, point->ID, spec))
            return false;
    }
    return true;
}

inline bool writeTreeFixture(const QString &path)
{
    ProjectDb db;
    if (!fixture::createFile(db, path))
        return false;
    const qint64 s = 1000;
    const auto line5 = fixture::addLine(db, 5, 0);
    if (!line5 || !setText(db, QStringLiteral("Data_Line"), QStringLiteral("NOTE"), QStringLiteral("line five"),
                           line5->ID))
        return false;
    bool ok = addPointWithSamples(db, line5->ID, 10, 0, QStringLiteral("100.5,30.25,2"), 1,
                                  {{false, kT0, 1}, {false, kT0 + s, 1}})
              && addPointWithSamples(db, line5->ID, 20, 0, QString(), 1,
                                     {{false, kT0 + 60 * s, 1}, {true, kT0 + 61 * s, 1}})
              && addPointWithSamples(db, line5->ID, 30, 1, QString(), 1,
                                     {{false, kT0 + 120 * s, 1}, {false, kT0 + 121 * s, 1}})
              && addPointWithSamples(db, line5->ID, 40, 0, QString(), 0,
                                     {{false, kT0 + 180 * s, 1}, {false, kT0 + 181 * s, 1}})
              && addPointWithSamples(db, line5->ID, 50, 7, QString(), 1,
                                     {{false, kT0 + 240 * s, 1}, {false, kT0 + 241 * s, 0}});
    const auto line7 = fixture::addLine(db, 7, 1);
    ok = ok && line7;
    for (int i = 0; ok && i < 3; ++i)
        ok = addPointWithSamples(db, line7->ID, 100 + i, 0, QString(), 1, {{false, kT0 + (600 + i) * s, 1}});
    const auto line9 = fixture::addLine(db, 9, 0);
    ok = ok && line9
         && addPointWithSamples(db, line9->ID, 10, 0, QString(), 1,
                                {{false, kT0 + 900 * s, 1}, {false, kT0 + 901 * s, 1}});
    const auto channel = fixture::addLine(db, 10007, 1);
    ok = ok && channel;
    for (int i = 0; ok && i < 3; ++i)
        ok = addPointWithSamples(db, channel->ID, i, 0, QString(), 1, {{true, kT0 + (600 + i) * s, 1}});
    QSqlQuery q(db.database());
    return ok && q.exec(QStringLiteral("UPDATE Data_Line SET USE = 0 WHERE NAME IN (9, 10007)"));
}

// A line of count TEM points named 0, 1, ..., one sample A each, stored in one
// transaction.
inline bool writeLongLine(const QString &path, double name, int type, int count)
{
    ProjectDb db;
    if (!fixture::createFile(db, path))
        return false;
    ProjectTransaction transaction(db.database());
    const auto line = fixture::addLine(db, name, type);
    if (!line)
        return false;
    for (int i = 0; i < count; ++i)
        if (!addPointWithSamples(db, line->ID, i, 0, QString(), 1, {{false, kT0 + i * 1000, 1}}))
            return false;
    return transaction.commit();
}

// A project as the field records it, for exports that must not change by a byte: decays
// over the 341 automatic gates of 375 Hz with a little noise (so smoothing, turn-off
// alignment, gating and the earliest-gate cut all act), 500-value current and turn-off
// waveforms at 2 MHz (a 30 us ramp), and the kinds of points every export treats apart.
//
//   line 3 (single, NOTE "walk")
//     point 10  TEM, NOTE "116.3974812,39.90869234,1"  three samples
//     point 20  TEM                                    three samples, the second with USE 0
//     point 30  self-check                             two samples
//     point 40  TEM, USE 0                             one sample
//   line 8 (continuous)      points 0..3, one sample each
//   line 10008 (continuous)  points 0..3, one sample each (receiver channel 1 of line 8)
inline fixture::SampleSpec fieldSample(qint64 start, int seed, double scale)
{
    fixture::SampleSpec s;
    const QVector<double> ends = calcAutoGateTimes(375.0, 625000.0, 1250);
    double from = ends.value(0);
    for (int i = 0; i < ends.size(); ++i) {
        if (i > 0)
            from = ends[i - 1] + 1.6;
        const double centre = (from + ends[i]) * 0.5;
        s.times << centre;
        s.values << scale * 0.5 * std::pow(centre, -1.5) * (1.0 + ((i * 7919 + seed * 104729) % 13 - 6) * 4e-3);
    }
    for (int i = 0; i < 500; ++i) {
        const int quarter = i * 4 / 500;
        const double noise = ((i * 31 + seed * 17) % 11 - 5) * 2e-3;
        s.send << (quarter == 0 ? 9.5 + seed * 0.1 : quarter == 2 ? -9.5 - seed * 0.1 : 0.0) + noise;
        const double t = i / 2.0;
        s.off << (t < 30.0 ? 9.5 * (1.0 - t / 30.0) : 0.0) + noise * 0.5;
    }
    s.startTime = start;
    s.sendFs = 375.0;
    s.period = 1;
    return s;
}

inline bool writeFieldFixture(const QString &path)
{
    ProjectDb db;
    if (!fixture::createFile(db, path))
        return false;
    ProjectTransaction transaction(db.database());
    const qint64 t0 = kT0 + 123;
    int seed = 0;
    const auto addPoint = [&](int lineId, double name, int type, const QString &note, int use,
                              const QVector<int> &sampleUse, qint64 start) {
        const auto point = fixture::addPoint(db, lineId, name, type, note, use);
        bool ok = bool(point);
        for (int k = 0; ok && k < sampleUse.size(); ++k) {
            fixture::SampleSpec spec = fieldSample(start + 2667 * k, ++seed, 1.0 + 0.05 * k);
            spec.use = sampleUse[k];
            spec.type = type == 1 ? 2 : 1;
            ok = bool(fixture::addSample(db, point->ID, spec));
        }
        return ok;
    };
    const auto line3 = fixture::addLine(db, 3, 0);
    bool ok = line3 && setText(db, QStringLiteral("Data_Line"), QStringLiteral("NOTE"), QStringLiteral("walk"), line3->ID)
              && addPoint(line3->ID, 10, 0, QStringLiteral("116.3974812,39.90869234,1"), 1, {1, 1, 1}, t0)
              && addPoint(line3->ID, 20, 0, QString(), 1, {1, 0, 1}, t0 + 60000)
              && addPoint(line3->ID, 30, 1, QString(), 1, {1, 1}, t0 + 120000)
              && addPoint(line3->ID, 40, 0, QString(), 0, {1}, t0 + 180000);
    const auto line8 = fixture::addLine(db, 8, 1);
    const auto channel = fixture::addLine(db, 10008, 1);
    ok = ok && line8 && channel;
    for (int i = 0; ok && i < 4; ++i)
        ok = addPoint(line8->ID, i, 0, QString(), 1, {1}, t0 + 600000 + 2667 * i)
             && addPoint(channel->ID, i, 0, QString(), 1, {1}, t0 + 600000 + 2667 * i);
    return ok && transaction.commit();
}

// One value of a stored row, read with plain SQL on a connection of its own.
inline QVariant storedValue(const QString &path, const QString &sql)
{
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_plain"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(sql) && q.next())
                value = q.value(0);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_plain"));
    return value;
}

inline bool execPlain(const QString &path, const QString &sql)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("tst_plain"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tst_plain"));
    return ok;
}

// Records what the tree asks of the GPS panel; the history is a fixed two-point track.
class FakeGPSMap : public GPSMapInterface
{
public:
    QVector<QPointF> marks;
    QVector<QPair<QDateTime, QDateTime>> historyRequests;
    QVector<QVector<QPointF>> tracks;

    bool isSourceOpen() const override { return false; }
    QPointF currentLonLat() const override { return QPointF(); }
    void setMarkPos(const QPointF &lonLat) override { marks.append(lonLat); }
    bool loadHistoricalData(const QDateTime &start, const QDateTime &end, QVector<QPointF> &points) override
    {
        historyRequests.append({start, end});
        points = {QPointF(100.5, 30.25), QPointF(100.6, 30.3)};
        return true;
    }
    void setTrack(const QVector<QPointF> &points) override { tracks.append(points); }
};

// Records every message and number dialog; the dialogs answer with a scripted value, or
// Cancel when none is set.
class ScriptedSeam : public MessageSeam
{
public:
    QStringList shown;
    QStringList asked;
    bool answer = false;
    double value = 0.0;

    void showMessage(Icon icon, QWidget *, const QString &title, const QString &text) override
    {
        const char *kind = icon == Icon::Critical ? "critical" : icon == Icon::Warning ? "warning" : "information";
        shown << QStringLiteral("%1|%2|%3").arg(QLatin1String(kind), title, text);
    }
    bool askDouble(QWidget *, const QString &title, const QString &label, double offered, double min, double max,
                   int decimals, double *result) override
    {
        asked << QStringLiteral("%1|%2|%3|%4|%5|%6").arg(title, label).arg(offered).arg(min, 0, 'f', 0)
                     .arg(max, 0, 'f', 0).arg(decimals);
        if (answer && result)
            *result = value;
        return answer;
    }
};

// Keeps readers out of a file, as a commit's sync does, until released.
class FileHeld
{
public:
    explicit FileHeld(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name());
        db.setDatabaseName(path);
        m_held = db.open() && QSqlQuery(db).exec(QStringLiteral("BEGIN EXCLUSIVE"));
    }
    ~FileHeld() { release(); }
    FileHeld(const FileHeld &) = delete;
    FileHeld &operator=(const FileHeld &) = delete;

    bool isHeld() const { return m_held; }
    void release()
    {
        if (!QSqlDatabase::contains(name()))
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(name(), false);
            if (m_held)
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            db.close();
        }
        QSqlDatabase::removeDatabase(name());
        m_held = false;
    }

private:
    static QString name() { return QStringLiteral("tst_held"); }
    bool m_held = false;
};


// What a suite of the tree runs in between enter() and leave(): times in UTC, as the
// fixture's texts are written, a folder of its own for its files, the scripted dialogs and
// the GPS stand-in in place of the program's, and the decay processor (its gate table
// loaded).
struct TreeSuiteStage {
    QTemporaryDir dir;
    int serial = 0;
    ScriptedSeam seam;
    FakeGPSMap gps;
    std::unique_ptr<Data_Calc> calc;
    GPSMapInterface *previousGps = nullptr;

    // False when the folder could not be made.
    bool enter()
    {
        qputenv("TZ", "UTC");
        tzset();
        MessageSeam::install(&seam);
        previousGps = g_GPSMap;
        g_GPSMap = &gps;
        calc.reset(new Data_Calc);
        return dir.isValid();
    }
    // A new file's path in the folder: prefix, then the next number.
    QString newPath(const QString &prefix) { return dir.filePath(QStringLiteral("%1%2.ORVEX").arg(prefix).arg(++serial)); }
    void leave()
    {
        MessageSeam::install(nullptr);
        g_GPSMap = previousGps;
    }
};

// The way of the connections prepared while it lives, the driver's timeout forced; found
// from the driver again afterwards.
struct ForcedWay {
    explicit ForcedWay(FileTurns::Way way)
    {
        if (way == FileTurns::Way::DriverTimeout)
            FileTurns::force(way);
    }
    ~ForcedWay() { FileTurns::detect(); }
    ForcedWay(const ForcedWay &) = delete;
    ForcedWay &operator=(const ForcedWay &) = delete;
};

}  // namespace treefixture
