#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMetaType>
#include <QTime>

#include <limits>

// Keys of QGeoInfo::Attributes (as int). Key 3 is not used.
enum class GeoAttribute : int {
    Course = 0,            // degrees, true
    Speed = 1,             // metres per second
    Hdop = 2,
    FixQuality = 4,        // GGA quality indicator
    Satellites = 5,        // satellites in use
    MagneticVariation = 6  // degrees, east positive
};

// One GPS fix. Sentences only ever add to it or replace values; nothing is reset.
struct QGeoInfo {
    QDateTime Time;  // UTC; invalid until a sentence sets it
    double Latitude = std::numeric_limits<double>::quiet_NaN();
    double Longitude = std::numeric_limits<double>::quiet_NaN();
    double Altitude = std::numeric_limits<double>::quiet_NaN();
    QHash<int, double> Attributes;
};
Q_DECLARE_METATYPE(QGeoInfo)

enum class NmeaKind : int { Invalid = 0, GGA = 1, GSA = 2, GLL = 3, RMC = 4, VTG = 5, ZDA = 6 };

// Whether the two hex digits after the first "*" equal the XOR of the bytes between "$" and "*".
bool nmeaChecksumValid(const char *data, int len);
// The NmeaKind of a sentence; any talker. Leading blanks and a trailing line end are allowed.
int nmeaSentenceType(const char *data, int len);
// "hhmmss" with an optional fraction of up to three digits; *out written only on success.
bool nmeaParseTime(const QByteArray &field, QTime *out);
// ddmm.mmmm / dddmm.mmmm with hemisphere letters; both outputs written only on success.
bool nmeaParseCoord(const QByteArray &latField, char latHemisphere, const QByteArray &lonField,
                    char lonHemisphere, double *lat, double *lon);
// Updates *info from one sentence (without line end). True for GGA, RMC, VTG and ZDA.
// *valid (optional) receives the sentence's own fix-valid flag (GGA quality, RMC status).
bool nmeaParseSentence(const char *data, int len, QGeoInfo *info, bool *valid);
// The same with the computer's UTC clock given, for the date a GGA time of day is put on.
bool nmeaParseSentence(const char *data, int len, QGeoInfo *info, bool *valid,
                       const QDateTime &nowUtc);
// The UTC date-time of a receiver's time of day (GGA carries no date): the day of nowUtc,
// moved by one day when that would put the fix more than 12 hours away from the clock.
QDateTime nmeaDateTimeNear(const QTime &timeOfDay, const QDateTime &nowUtc);
