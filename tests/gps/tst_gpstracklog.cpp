/*
 * Checks GPSTrackLog, which appends GPS fixes as CSV rows to one file per local hour under
 * ./GPSData and reads positions back for a time range. init makes a fresh temporary directory
 * current for each test and replaces the log's clock with m_now. File names, rotation and the
 * PC_Time column therefore follow times the test sets. Writing goes createFile, then writeRow per
 * fix, with rotateIfHourChanged ticks switching files and close flushing. The static
 * loadHistoricalData reads the files directly, so several tests write through the log and then
 * check what it loads.
 */
#include "GPSTrackLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <cmath>

namespace {

// A file created new, or found empty, starts with exactly this line.
const QByteArray kHeader = "Timestamp,Time,Latitude,Longitude,Altitude,Speed,HDOP,X,Y,PC_Time\n";

// A wall-clock time in the process's zone; with the suite's UTC+8 zone, 14:20:10 here is 06:20:10
// UTC.
QDateTime local(int day, int hour, int minute, int second)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, second), Qt::LocalTime);
}

// The fix carries Speed 2.5 and HDOP 0.9 attributes and stores its time in UTC; the written Time
// column shows it in local time again.
QGeoInfo fixAt(const QDateTime &time, double lat = 39.90553, double lon = 116.391305)
{
    QGeoInfo fix;
    fix.Time = time.toUTC();
    fix.Latitude = lat;
    fix.Longitude = lon;
    fix.Altitude = 52.3;
    fix.Attributes.insert(int(GeoAttribute::Speed), 2.5);
    fix.Attributes.insert(int(GeoAttribute::Hdop), 0.9);
    return fix;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    // A sentinel text so a missing file fails comparisons visibly instead of passing as empty.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

class tst_GpsTrackLog : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void localZoneIsFarFromUtc();
    void headerOnceAndRows();
    void rowColumns_data();
    void rowColumns();
    void existingFileAppended_data();
    void existingFileAppended();
    void noRowWithoutFileTimeOrPosition();
    void flushOnEveryFifthSecond();
    void rotationFollowsTheHour();
    void newHourGetsFileWithoutSource();
    void folderThatCannotBeMade();
    void fullDiskIsReported();
    void loadRangeAcrossTwoFiles();
    void loadSkipsBadRowsAndFiles();
    void loadEmptyRanges();

private:
    // Created in init and deleted in cleanup only after the log is gone, so the log's file is
    // closed before the directory is removed.
    QTemporaryDir *m_dir = nullptr;
    QString m_oldCwd;
    QDateTime m_now;
    GPSTrackLog *m_log = nullptr;
};

void tst_GpsTrackLog::init()
{
    m_oldCwd = QDir::currentPath();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // The log writes under the relative path GPSData, so the current directory is moved into the
    // temporary one.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_now = local(5, 14, 20, 0);
    m_log = new GPSTrackLog;
    // Every time the log asks for goes through this lambda, so tests steer it by assigning m_now.
    m_log->setClock([this] { return m_now; });
}

void tst_GpsTrackLog::cleanup()
{
    // Deleted before the directory so its open file is released first.
    delete m_log;
    m_log = nullptr;
    QDir::setCurrent(m_oldCwd);
    delete m_dir;
    m_dir = nullptr;
}

void tst_GpsTrackLog::localZoneIsFarFromUtc()
{
    // The suite runs with TZ=Asia/Shanghai so that local and UTC hours differ.
    QCOMPARE(local(5, 14, 0, 0).offsetFromUtc(), 8 * 3600);
}

void tst_GpsTrackLog::headerOnceAndRows()
{
    QVERIFY(m_log->createFile());
    QVERIFY(m_log->isOpen());
    // Named from the clock: two-digit year, month, day and local hour.
    QCOMPARE(m_log->fileName(), QStringLiteral("./GPSData/GPS_26030514.csv"));
    QVERIFY(m_log->writeRow(fixAt(local(5, 14, 20, 10)), QPointF(447949.451, 4419217.05)));
    m_log->close();
    QVERIFY(!m_log->isOpen());
    QVERIFY(m_log->fileName().isEmpty());

    // A second start within the hour appends to the same file, without a second header.
    m_now = local(5, 14, 40, 0);
    QVERIFY(m_log->createFile());
    QVERIFY(m_log->writeRow(fixAt(local(5, 14, 40, 1)), QPointF(1, 2)));
    // Starting again while the file is open closes it first; nothing is lost.
    QVERIFY(m_log->createFile());
    QVERIFY(m_log->writeRow(fixAt(local(5, 14, 40, 2)), QPointF(1, 2)));
    m_log->close();

    const QList<QByteArray> lines = contents("GPSData/GPS_26030514.csv").split('\n');
    // Header, three rows and the empty piece after the last newline.
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines.at(0) + "\n", kHeader);
    // Unix seconds of the fix (06:20:10 UTC gives 1772691610), its local time, latitude,
    // longitude, altitude with two decimals, speed, HDOP, the X and Y passed in, and the clock's
    // time, still 14:20:00.
    QCOMPARE(lines.at(1), QByteArray("1772691610,2026-03-05 14:20:10,39.90553,116.391305,52.30,2.5,0.9,"
                                     "447949.451,4419217.05,2026-03-05 14:20:00"));
    QVERIFY(lines.at(2).startsWith("1772692801,2026-03-05 14:40:01,"));
    QVERIFY(lines.at(3).startsWith("1772692802,2026-03-05 14:40:02,"));
    QVERIFY(lines.at(4).isEmpty());
}

void tst_GpsTrackLog::rowColumns_data()
{
    QTest::addColumn<double>("altitude");
    QTest::addColumn<double>("speed");  // NaN: not received
    QTest::addColumn<double>("x");
    QTest::addColumn<QByteArray>("columns");  // Altitude,Speed,HDOP,X
    QTest::newRow("altitude two decimals") << 1234.5 << 2.5 << 447949.4514 << QByteArray("1234.50,2.5,0.9,447949.4514");
    // Altitude gets a fixed two decimals (-3.00), while speed and X drop trailing zeros (0,
    // 500000).
    QTest::newRow("negative altitude") << -3.0 << 0.0 << 500000.0 << QByteArray("-3.00,0,0.9,500000");
    QTest::newRow("no altitude") << std::nan("") << 2.5 << 1.0 << QByteArray("nan,2.5,0.9,1");
    QTest::newRow("speed all digits") << 52.3 << 1.0 / 3.0 << 1.0 << QByteArray("52.30,0.3333333333333333,0.9,1");
    QTest::newRow("no speed") << 52.3 << std::nan("") << 1.0 << QByteArray("52.30,nan,0.9,1");
    QTest::newRow("no X") << 52.3 << 2.5 << std::nan("") << QByteArray("52.30,2.5,0.9,nan");
}

void tst_GpsTrackLog::rowColumns()
{
    QFETCH(double, altitude);
    QFETCH(double, speed);
    QFETCH(double, x);
    QFETCH(QByteArray, columns);
    QGeoInfo fix = fixAt(local(5, 14, 20, 10), -39.905530001, -116.3913051234);
    fix.Altitude = altitude;
    // For a NaN row the attribute is removed, so nan in the output stands for a speed never
    // received.
    if (std::isnan(speed))
        fix.Attributes.remove(int(GeoAttribute::Speed));
    else
        fix.Attributes.insert(int(GeoAttribute::Speed), speed);
    QVERIFY(m_log->createFile());
    QVERIFY(m_log->writeRow(fix, QPointF(x, -4419217.0499)));
    m_log->close();
    const QByteArray row = contents("GPSData/GPS_26030514.csv").mid(kHeader.size());
    // Latitude and longitude keep 11 significant digits: -39.905530001 stays as is and
    // -116.3913051234 becomes -116.39130512.
    QCOMPARE(row, "1772691610,2026-03-05 14:20:10,-39.905530001,-116.39130512," + columns
                      + ",-4419217.0499,2026-03-05 14:20:00\n");
}

void tst_GpsTrackLog::existingFileAppended_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<QByteArray>("after");  // once opened again
    const QByteArray row = "1772691600,2026-03-05 14:20:00,39.9,116.4,52.30,nan,nan,1,2,2026-03-05 14:20:00\n";
    QTest::newRow("empty gets header") << QByteArray() << kHeader;
    QTest::newRow("whole rows kept") << kHeader + row << kHeader + row;
    // A row cut short (full disk, power loss) is ended, so the next row stays a row of its own.
    QTest::newRow("cut row ended") << kHeader + row.left(30) << kHeader + row.left(30) + "\n";
    QTest::newRow("cut header ended") << kHeader.left(9) << kHeader.left(9) + "\n";
}

void tst_GpsTrackLog::existingFileAppended()
{
    QFETCH(QByteArray, before);
    QFETCH(QByteArray, after);
    // GPSData is made by hand so the file exists before createFile finds it.
    QVERIFY(QDir().mkdir("GPSData"));
    writeFile("GPSData/GPS_26030514.csv", before);
    QVERIFY(m_log->createFile());
    // Closed right away, so only what createFile did to the existing file is compared.
    m_log->close();
    QCOMPARE(contents("GPSData/GPS_26030514.csv"), after);

    // The next row is read back whatever the file held.
    QVERIFY(m_log->createFile());
    QVERIFY(m_log->writeRow(fixAt(local(5, 14, 20, 10), 39.5, 116.5), QPointF(1, 2)));
    m_log->close();
    QVector<QPointF> points;
    // A range of a single instant: both ends count.
    QVERIFY(GPSTrackLog::loadHistoricalData(local(5, 14, 20, 10), local(5, 14, 20, 10), points));
    // Points come back as longitude then latitude.
    QCOMPARE(points, QVector<QPointF>{QPointF(116.5, 39.5)});
}

void tst_GpsTrackLog::noRowWithoutFileTimeOrPosition()
{
    // No file open yet, so the row is refused.
    QVERIFY(!m_log->writeRow(fixAt(local(5, 14, 20, 10)), QPointF(1, 2)));
    QVERIFY(m_log->createFile());
    QGeoInfo noTime = fixAt(local(5, 14, 20, 10));
    // A default QDateTime is invalid.
    noTime.Time = QDateTime();
    QVERIFY(!m_log->writeRow(noTime, QPointF(1, 2)));
    QGeoInfo noPosition = fixAt(local(5, 14, 20, 10));
    noPosition.Latitude = std::nan("");
    QVERIFY(!m_log->writeRow(noPosition, QPointF(1, 2)));
    m_log->close();
    // Refused rows leave only the header.
    QCOMPARE(contents("GPSData/GPS_26030514.csv"), kHeader);
}

void tst_GpsTrackLog::flushOnEveryFifthSecond()
{
    QVERIFY(m_log->createFile());
    const QString path = "GPSData/GPS_26030514.csv";
    QCOMPARE(contents(path), kHeader);
    // Fix second 11 is not a multiple of five: the row stays buffered, and the file still shows
    // only the header's newline.
    QVERIFY(m_log->writeRow(fixAt(local(5, 14, 20, 11)), QPointF(1, 2)));
    QCOMPARE(contents(path).count('\n'), 1);
    // Second 10 triggers a flush and both buffered rows land, giving three newlines; the trigger
    // is the fix's second, since the clock stays at 14:20:00.
    QVERIFY(m_log->writeRow(fixAt(local(5, 14, 20, 10)), QPointF(1, 2)));
    QCOMPARE(contents(path).count('\n'), 3);
}

void tst_GpsTrackLog::rotationFollowsTheHour()
{
    m_now = local(5, 14, 59, 58);
    QVERIFY(m_log->createFile());
    // Same hour as the open file, so nothing changes.
    m_log->rotateIfHourChanged();
    QCOMPARE(m_log->fileName(), QStringLiteral("./GPSData/GPS_26030514.csv"));
    QVERIFY(m_log->writeRow(fixAt(local(5, 14, 59, 58)), QPointF(1, 2)));
    // The tick of 15:00:00 was missed (the event loop was busy); the next one still rotates.
    m_now = local(5, 15, 0, 1);
    m_log->rotateIfHourChanged();
    QCOMPARE(m_log->fileName(), QStringLiteral("./GPSData/GPS_26030515.csv"));
    // Header plus the row at 14:59:58.
    QCOMPARE(contents("GPSData/GPS_26030514.csv").count('\n'), 2);  // flushed on close
    QCOMPARE(contents("GPSData/GPS_26030515.csv"), kHeader);
    m_log->rotateIfHourChanged();
    QCOMPARE(m_log->fileName(), QStringLiteral("./GPSData/GPS_26030515.csv"));
    // Across midnight the date changes with the hour.
    m_now = local(5, 23, 59, 59);
    // Switches to the 23 o'clock file first.
    m_log->rotateIfHourChanged();
    m_now = local(6, 0, 0, 0);
    m_log->rotateIfHourChanged();
    QCOMPARE(m_log->fileName(), QStringLiteral("./GPSData/GPS_26030600.csv"));
}

void tst_GpsTrackLog::newHourGetsFileWithoutSource()
{
    // No source was ever started: the first tick only notes the hour, the next hour opens
    // its file, with only the header.
    m_log->rotateIfHourChanged();
    // The first tick only records the hour; no file is opened or created.
    QVERIFY(!m_log->isOpen());
    QVERIFY(!QFile::exists("GPSData/GPS_26030514.csv"));
    m_now = local(5, 15, 0, 0);
    m_log->rotateIfHourChanged();
    QVERIFY(m_log->isOpen());
    m_log->close();
    QCOMPARE(contents("GPSData/GPS_26030515.csv"), kHeader);
}

void tst_GpsTrackLog::folderThatCannotBeMade()
{
    // A plain file named GPSData stands where the folder must go, so the folder cannot be created.
    writeFile("GPSData", "a file in the folder's place");
    // The one failed createFile is expected to warn twice.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("GPSTrackLog.*createFile"));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("GPSTrackLog.*createFile"));
    QVERIFY(!m_log->createFile());
    QVERIFY(!m_log->isOpen());
    QVERIFY(!m_log->writeRow(fixAt(local(5, 14, 20, 10)), QPointF(1, 2)));
}

void tst_GpsTrackLog::fullDiskIsReported()
{
    // Rows wait in the file's buffer, so a full disk shows only when they are flushed.
    // Only the real device: a plain file of that name would be written into and grow.
    struct stat st;
    // Skipped unless /dev/full exists as a character device.
    if (::stat("/dev/full", &st) != 0 || !S_ISCHR(st.st_mode))
        QSKIP("no /dev/full device here");
    QVERIFY(QDir().mkdir("GPSData"));
    // The hour's file becomes a link to /dev/full, which can be opened but fails every write for
    // lack of space.
    QVERIFY(QFile::link("/dev/full", "GPSData/GPS_26030514.csv"));
    // createFile still succeeds here, though with one warning.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("GPSTrackLog.*createFile"));
    QVERIFY(m_log->createFile());
    // Second 11 does not flush, so the failure stays hidden.
    QVERIFY(m_log->writeRow(fixAt(local(5, 14, 20, 11)), QPointF(1, 2)));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("GPSTrackLog.*writeRow"));
    // Second 15 flushes, and the failure surfaces as a warning and a false result.
    QVERIFY(!m_log->writeRow(fixAt(local(5, 14, 20, 15)), QPointF(1, 2)));
    // Second 20 flushes again and fails again.
    QVERIFY(!m_log->writeRow(fixAt(local(5, 14, 20, 20)), QPointF(1, 2)));
    m_log->close();
}

void tst_GpsTrackLog::loadRangeAcrossTwoFiles()
{
    // Rows written by the log itself from 9 to 12 o'clock, read back for 10:30 to 11:10.
    const QDateTime start = local(5, 10, 30, 0);
    const QDateTime end = local(5, 11, 10, 0);
    QVector<QPointF> expected;
    // Each of the hour files 9 to 12 gets seven rows; the longitude encodes hour, minute and
    // second, e.g. 10:45:00 gives 116.1045, so every expected point is distinct.
    for (int hour : {9, 10, 11, 12}) {
        m_now = local(5, hour, 0, 0);
        QVERIFY(m_log->createFile());
        for (const QTime &mmss : {QTime(0, 0, 0), QTime(0, 10, 0), QTime(0, 10, 1), QTime(0, 29, 59),
                                  QTime(0, 30, 0), QTime(0, 45, 0), QTime(0, 59, 59)}) {
            const QDateTime t = local(5, hour, mmss.minute(), mmss.second());
            const double lon = 116 + hour / 100.0 + mmss.minute() / 10000.0 + mmss.second() / 1e6;
            QVERIFY(m_log->writeRow(fixAt(t, 39.9, lon), QPointF(1, 2)));
            // Inclusive at both ends, as the loader is expected to be.
            if (t >= start && t <= end)
                expected << QPointF(lon, 39.9);
        }
    }
    m_log->close();
    QCOMPARE(expected.size(), 5);  // 10:30:00, 10:45:00, 10:59:59, 11:00:00, 11:10:00

    QVector<QPointF> points;
    // Rows from 9 and 12 o'clock fall outside and must not appear; the order follows time across
    // the two files in range.
    QVERIFY(GPSTrackLog::loadHistoricalData(start, end, points));
    QCOMPARE(points, expected);
    // The same range given in UTC reads the same local-hour files.
    QVERIFY(GPSTrackLog::loadHistoricalData(start.toUTC(), end.toUTC(), points));
    QCOMPARE(points, expected);
}

void tst_GpsTrackLog::loadSkipsBadRowsAndFiles()
{
    QVERIFY(QDir().mkdir("GPSData"));
    // Only two of these rows load: 10:00:01, and 10:00:07, which has just four columns and a
    // trailing CR. The others fail on an empty or differently formatted time, too few columns, a
    // latitude that is text, NaN or above 90, or being blank.
    writeFile("GPSData/GPS_26030510.csv",
              kHeader
                  + "1,2026-03-05 10:00:01,39.5,116.5,52.30,nan,nan,1,2,x\n"
                    "1,,39.5,116.6,52.30,nan,nan,1,2,x\n"
                    "1,05.03.2026 10:00:02,39.5,116.7,52.30,nan,nan,1,2,x\n"
                    "1,2026-03-05 10:00:03,39.5\n"
                    "1,2026-03-05 10:00:04,north,116.8,52.30,nan,nan,1,2,x\n"
                    "1,2026-03-05 10:00:05,nan,116.9,52.30,nan,nan,1,2,x\n"
                    "1,2026-03-05 10:00:06,91,117.0,52.30,nan,nan,1,2,x\n"
                    "\n"
                    "1,2026-03-05 10:00:07,39.5,117.1\r\n");
    writeFile("GPSData/GPS_26030511.csv", "");  // no header: skipped
    // Starts with a blank line instead of the header, and even its row at 12:00:00, inside the
    // range, is not loaded.
    writeFile("GPSData/GPS_26030512.csv", "\n1,2026-03-05 12:00:00,39.5,117.2,52.30,nan,nan,1,2,x\n");
    QVector<QPointF> points;
    QVERIFY(GPSTrackLog::loadHistoricalData(local(5, 9, 0, 0), local(5, 13, 0, 0), points));
    QCOMPARE(points, (QVector<QPointF>{QPointF(116.5, 39.5), QPointF(117.1, 39.5)}));
}

void tst_GpsTrackLog::loadEmptyRanges()
{
    QVERIFY(m_log->createFile());
    QVERIFY(m_log->writeRow(fixAt(local(5, 14, 20, 10)), QPointF(1, 2)));
    m_log->close();
    // Prefilled to show that the loader clears the vector when it finds nothing.
    QVector<QPointF> points{QPointF(7, 7)};
    // A start after the end gives false and an empty result.
    QVERIFY(!GPSTrackLog::loadHistoricalData(local(5, 14, 30, 0), local(5, 14, 10, 0), points));
    QVERIFY(points.isEmpty());
    points = {QPointF(7, 7)};
    // Hours with no file give false and an empty result too.
    QVERIFY(!GPSTrackLog::loadHistoricalData(local(5, 16, 0, 0), local(5, 18, 0, 0), points));
    QVERIFY(points.isEmpty());
    // An invalid start is rejected.
    QVERIFY(!GPSTrackLog::loadHistoricalData(QDateTime(), local(5, 18, 0, 0), points));
    // The range is exactly the row's own time.
    QVERIFY(GPSTrackLog::loadHistoricalData(local(5, 14, 20, 10), local(5, 14, 20, 10), points));
    QCOMPARE(points.size(), 1);
}

QTEST_GUILESS_MAIN(tst_GpsTrackLog)
#include "tst_gpstracklog.moc"
