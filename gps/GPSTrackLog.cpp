/*
 * Writes GPS positions as CSV rows into one file per local clock hour and reads a time range of
 * those files back as a track. createFile opens the current hour's file for appending, writeRow
 * adds rows with periodic flushes, and rotateIfHourChanged, called on each tick, replaces the file
 * when the hour key changes. The clock is injectable and is always turned into local time, so file
 * names, hour keys and the PC_Time column follow the computer's local hour. Reading is static and
 * needs no open file.
 */
#include "GPSTrackLog.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTextStream>
#include <QtDebug>

#include <cmath>

namespace {

const char *const kFolder = "GPSData";
const char *const kHourFormat = "yyMMddhh";
const char *const kTimeFormat = "yyyy-MM-dd hh:mm:ss";
// All the digits needed to read the same double back.
constexpr int kShortest = QLocale::FloatingPointShortest;

QString hourKey(const QDateTime &localTime)
{
    return localTime.toString(QLatin1String(kHourFormat));
}

QString number(double value, int precision)
{
    return QString::number(value, 'g', precision);
}

// Whether a file stops inside a row, as a write cut short by a full disk or a power loss
// leaves it; a row appended to it would be glued onto the cut one and lost with it.
bool endsInsideRow(const QString &path)
{
    QFile file(path);
    // An unreadable, empty or unseekable file counts as not cut, so createFile then adds no extra
    // newline.
    if (!file.open(QIODevice::ReadOnly) || file.size() == 0 || !file.seek(file.size() - 1))
        return false;
    // Only the final byte is read: a file ending "…,12:00:03" with no newline gives true, and
    // createFile starts the next row on a fresh line.
    char last = '\n';
    return file.getChar(&last) && last != '\n';
}

} // namespace

const char *const GPSTrackLog::Header =
    "Timestamp,Time,Latitude,Longitude,Altitude,Speed,HDOP,X,Y,PC_Time\n";

GPSTrackLog::GPSTrackLog()
    : m_clock([] { return QDateTime::currentDateTime(); })
{
}

GPSTrackLog::~GPSTrackLog()
{
    close();
}

void GPSTrackLog::setClock(Clock clock)
{
    m_clock = std::move(clock);
}

QDateTime GPSTrackLog::now() const
{
    // Converting here keeps hour keys local even when an injected clock returns UTC times.
    return m_clock().toLocalTime();
}

QString GPSTrackLog::filePath(const QDateTime &time)
{
    return QStringLiteral("./%1/GPS_%2.csv")
        .arg(QLatin1String(kFolder), hourKey(time.toLocalTime()));
}

bool GPSTrackLog::createFile()
{
    // Closing first flushes the previous hour's rows before the handle is replaced; a failed open
    // below then leaves no file open.
    close();
    if (!QDir(QLatin1String(kFolder)).exists() && !QDir().mkpath(QLatin1String(kFolder)))
        qWarning() << "GPSTrackLog" << "createFile" << "cannot create folder" << kFolder;
    const QDateTime time = now();
    auto file = std::make_unique<QFile>(filePath(time));
    // Checked before the append-mode open, while the file still holds only what earlier runs left.
    const bool cutRow = endsInsideRow(file->fileName());
    if (!file->open(QIODevice::Append | QIODevice::Text)) {
        qWarning() << "GPSTrackLog" << "createFile" << file->fileName() << file->errorString();
        return false;
    }
    // Also an existing empty file, left by a failed start, gets the header.
    const QByteArray start = file->size() == 0 ? QByteArray(Header) : QByteArray(cutRow ? "\n" : "");
    // A failed header or newline is only logged; the file stays open and rows are still appended.
    if (!start.isEmpty() && (file->write(start) < 0 || !file->flush()))
        qWarning() << "GPSTrackLog" << "createFile" << file->fileName() << file->errorString();
    m_file = std::move(file);
    m_fileHour = hourKey(time);
    // Each new file gets its own first-failure warning from writeFailed.
    m_writeFailed = false;
    return true;
}

void GPSTrackLog::close()
{
    if (!m_file)
        return;
    if (!m_file->flush())
        writeFailed("close");
    m_file->close();
    m_file.reset();
    m_fileHour.clear();
}

bool GPSTrackLog::isOpen() const
{
    return bool(m_file);
}

QString GPSTrackLog::fileName() const
{
    return m_file ? m_file->fileName() : QString();
}

bool GPSTrackLog::writeRow(const QGeoInfo &fix, const QPointF &xy)
{
    // Rows need a file, a valid fix time and a finite position; Altitude, Speed, HDOP and X/Y may
    // still be NaN and are written as text.
    if (!m_file || !fix.Time.isValid() || !std::isfinite(fix.Latitude)
        || !std::isfinite(fix.Longitude))
        return false;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString row =
        QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8,%9,%10\n")
            .arg(fix.Time.toSecsSinceEpoch())
            .arg(fix.Time.toLocalTime().toString(QLatin1String(kTimeFormat)))
            .arg(number(fix.Latitude, 11))
            .arg(number(fix.Longitude, 11))
            .arg(QString::number(fix.Altitude, 'f', 2))
            .arg(number(fix.Attributes.value(int(GeoAttribute::Speed), nan), kShortest))
            .arg(number(fix.Attributes.value(int(GeoAttribute::Hdop), nan), kShortest))
            .arg(number(xy.x(), 11))
            .arg(number(xy.y(), 11))
            .arg(now().toString(QLatin1String(kTimeFormat)));
    // The row is encoded with the local 8-bit codec, so non-ASCII text would depend on the system
    // locale.
    if (m_file->write(row.toLocal8Bit()) < 0)
        return writeFailed("writeRow");
    // Flushing every fifth second bounds what a crash can lose without a write per fix.
    // Most write failures (a full disk, a pulled stick) only show here.
    if (fix.Time.time().second() % 5 == 0 && !m_file->flush())
        return writeFailed("writeRow");
    return true;
}

bool GPSTrackLog::writeFailed(const char *function)
{
    // Only the first failure since createFile is logged, so a full disk does not flood the log
    // once per fix; later calls still return false.
    if (!m_writeFailed)
        qWarning() << "GPSTrackLog" << function << m_file->fileName() << m_file->errorString();
    m_writeFailed = true;
    return false;
}

void GPSTrackLog::rotateIfHourChanged()
{
    // Compared with the file's own hour, so a tick that misses hh:00:00 still rotates.
    const QString hour = hourKey(now());
    // Example: a file opened at hour key 24031509 and a tick at 10:00:02 give 24031510, so a new
    // file is opened.
    if (m_file) {
        if (hour != m_fileHour)
            createFile();
    } else if (!m_lastTickHour.isEmpty() && hour != m_lastTickHour) {
        createFile();
    }
    m_lastTickHour = hour;
}

bool GPSTrackLog::loadHistoricalData(const QDateTime &start, const QDateTime &end,
                                     QVector<QPointF> &points)
{
    QVector<QPointF> found;
    if (start.isValid() && end.isValid()) {
        const QDateTime first = start.toLocalTime();
        // Starts at the top of start's local hour: start 10:30 and end 12:10 read the files for
        // 10, 11 and 12.
        QDateTime t(first.date(), QTime(first.time().hour(), 0), Qt::LocalTime);
        for (; t <= end; t = t.addSecs(3600)) {
            QFile file(filePath(t));
            if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
                continue;
            QTextStream in(&file);
            // The first line is taken as the header; a file with an empty first line is skipped
            // whole.
            if (in.readLine().isEmpty())
                continue;
            while (!in.atEnd()) {
                const QStringList fields = in.readLine().split(QLatin1Char(','));
                // Fields 1 to 3 (local time, latitude, longitude) are needed; shorter rows, such
                // as a cut last row, are skipped.
                if (fields.size() <= 3)
                    continue;
                const QDateTime time =
                    QDateTime::fromString(fields.at(1), QLatin1String(kTimeFormat));
                // The time is read from the Time column, not from the Unix timestamp, and is
                // compared exactly against both ends of the range.
                if (!time.isValid() || time < start || time > end)
                    continue;
                bool okLat = false, okLon = false;
                const double lat = fields.at(2).toDouble(&okLat);
                const double lon = fields.at(3).toDouble(&okLon);
                if (okLat && okLon && lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon <= 180.0)
                    found.append(QPointF(lon, lat));
            }
        }
    }
    points = found;
    return !points.isEmpty();
}
