#pragma once
#include "Nmea.h"

#include <QDateTime>
#include <QPointF>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

class QFile;

// The hourly GPS track log: "./GPSData/GPS_yyMMddhh.csv" below the working directory, one
// row per shown position, and the reader that brings a time range back as a track.
// The GPS panel owns one and calls rotateIfHourChanged() on every tick of its timer.
class GPSTrackLog
{
public:
    using Clock = std::function<QDateTime()>;  // the computer's local time

    GPSTrackLog();
    ~GPSTrackLog();
    GPSTrackLog(const GPSTrackLog &) = delete;
    GPSTrackLog &operator=(const GPSTrackLog &) = delete;

    void setClock(Clock clock);

    // Closes an open file, then opens (appending) the file of the current hour; an empty or
    // new file gets the header. False when the file cannot be opened: no log until the next
    // createFile.
    bool createFile();
    // Flushes, closes and drops the open file, if any.
    void close();
    bool isOpen() const;
    QString fileName() const;  // of the open file; empty when none is open

    // Appends the row of one shown position, with its Gauss-Krueger (X, Y). Nothing is
    // written without an open file, or for a fix without a valid time or position. False
    // also when the row or a flush of the rows before it fails.
    bool writeRow(const QGeoInfo &fix, const QPointF &xy);

    // A new clock hour gets its own file: an open file of another hour is replaced, and when
    // no file is open, one is opened once the hour changes.
    void rotateIfHourChanged();

    // The logged positions (longitude, latitude) whose Time lies in [start, end], from the
    // files of every clock hour between the two. True when at least one was found.
    static bool loadHistoricalData(const QDateTime &start, const QDateTime &end,
                                   QVector<QPointF> &points);

    static const char *const Header;
    // "./GPSData/GPS_yyMMddhh.csv" of the local hour of time.
    static QString filePath(const QDateTime &time);

private:
    QDateTime now() const;
    // Logs the first write failure of the open file; false.
    bool writeFailed(const char *function);

    Clock m_clock;
    std::unique_ptr<QFile> m_file;
    QString m_fileHour;      // yyMMddhh of the open file
    QString m_lastTickHour;  // yyMMddhh seen by the last rotateIfHourChanged
    bool m_writeFailed = false;
};
