/*
 * Parses NMEA 0183 sentences into a QGeoInfo. nmeaParseSentence trims the text, lets
 * nmeaSentenceType check the '$', the length and the checksum, splits the text before '*' on
 * commas, and passes the fields to a parser for GGA, RMC, VTG or ZDA; GSA and GLL are recognised
 * but not parsed. Field readers reject empty, non-numeric and non-finite values, so a missing
 * field leaves the earlier value in place. A position is written only when both coordinates and
 * both hemisphere letters parse and lie in range. GGA has no date, so it takes one from the
 * computer clock through nmeaDateTimeNear.
 */
#include "Nmea.h"

#include <QList>

#include <cmath>
#include <cstring>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    // OR-ing with 0x20 lowers an upper-case letter, so 'B' becomes 'b' and gives 11. It is only
    // correct after isHexDigit has passed.
    return (c | 0x20) - 'a' + 10;
}

bool allDigits(const QByteArray &text)
{
    for (char c : text)
        if (!isDigit(c))
            return false;
    return true;
}

// Receivers put blanks before "$" and the caller may leave the line end on; neither is part
// of the sentence.
void trimSentence(const char *&data, int &len)
{
    while (len > 0 && (*data == ' ' || *data == '\t' || *data == '\r' || *data == '\n')) {
        ++data;
        --len;
    }
    while (len > 0 && (data[len - 1] == '\r' || data[len - 1] == '\n')) {
        --len;
    }
}

// An index past the end counts as absent, so short sentences are read without bounds errors.
bool present(const QList<QByteArray> &f, int i) { return i < f.size() && !f.at(i).isEmpty(); }

// A finite decimal number; "nan" and "inf" from a garbled field are not numbers here.
bool readDouble(const QList<QByteArray> &f, int i, double *out)
{
    if (!present(f, i))
        return false;
    bool ok = false;
    const double v = f.at(i).toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

bool readInt(const QList<QByteArray> &f, int i, int *out)
{
    if (!present(f, i))
        return false;
    bool ok = false;
    const int v = f.at(i).toInt(&ok);
    if (!ok)
        return false;
    *out = v;
    return true;
}

// ddmm.mmmm: digits with at most one ".", minutes below 60. Anything looser (signs,
// exponents, "nan") would turn a garbled field into a plausible wrong position.
bool readDegreesMinutes(const QByteArray &field, double *degrees)
{
    int dots = 0;
    int digits = 0;
    for (char c : field) {
        if (c == '.')
            ++dots;
        else if (isDigit(c))
            ++digits;
        else
            return false;
    }
    if (digits == 0 || dots > 1)
        return false;
    bool ok = false;
    const double v = field.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    double whole = 0;
    // Example: "4807.038" gives 48.07038 after dividing by 100. That splits into 48 whole degrees
    // and 7.038 minutes, which is about 48.1173 degrees.
    const double fraction = std::modf(v / 100.0, &whole);
    const double minutes = fraction * 100.0;
    // A field such as "4875.0" would have 75 minutes and is rejected.
    if (minutes >= 60.0)
        return false;
    *degrees = whole + minutes / 60.0;
    return true;
}

QDateTime utcDateTime(const QDate &date, const QTime &time)
{
    // QDateTime would put a valid date with an invalid time at midnight.
    if (!date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

void parseGga(const QList<QByteArray> &f, QGeoInfo *info, bool *valid, const QDateTime &nowUtc)
{
    int quality = 0;
    // A missing quality field leaves *valid as its caller left it. Quality 0 means no fix.
    if (valid && f.size() > 6 && present(f, 6))
        *valid = readInt(f, 6, &quality) && quality > 0;

    QTime time;
    if (present(f, 1) && nmeaParseTime(f.at(1), &time))
        info->Time = nmeaDateTimeNear(time, nowUtc);

    double lat = 0, lon = 0;
    // f.size() >= 6 makes index 5 readable. Each hemisphere field must be exactly one letter.
    const bool position = f.size() >= 6 && f.at(3).size() == 1 && f.at(5).size() == 1
        && nmeaParseCoord(f.at(2), f.at(3).at(0), f.at(4), f.at(5).at(0), &lat, &lon);

    int count = 0;
    double hdop = 0;
    if (readInt(f, 6, &quality))
        info->Attributes.insert(int(GeoAttribute::FixQuality), quality);
    if (readInt(f, 7, &count))
        info->Attributes.insert(int(GeoAttribute::Satellites), count);
    if (readDouble(f, 8, &hdop))
        info->Attributes.insert(int(GeoAttribute::Hdop), hdop);

    // Starts as NaN, so a fix without an altitude field sets Altitude to NaN instead of keeping
    // the older value.
    double altitude = std::numeric_limits<double>::quiet_NaN();
    readDouble(f, 9, &altitude);
    if (position) {
        info->Latitude = lat;
        info->Longitude = lon;
        info->Altitude = altitude;
    }
}

void parseRmc(const QList<QByteArray> &f, QGeoInfo *info, bool *valid)
{
    if (valid && f.size() > 2 && present(f, 2))
        *valid = f.at(2).at(0) == 'A';

    QDate date;
    // The field is ddmmyy. An impossible day or month gives an invalid QDate, and so an invalid
    // Time.
    if (f.size() > 9 && f.at(9).size() == 6 && allDigits(f.at(9))) {
        const QByteArray &d = f.at(9);
        // Two-digit years are this century's.
        date = QDate(2000 + d.mid(4, 2).toInt(), d.mid(2, 2).toInt(), d.mid(0, 2).toInt());
    }
    QTime time;
    if (!present(f, 1) || !nmeaParseTime(f.at(1), &time))
        time = QTime();

    double lat = 0, lon = 0;
    const bool position = f.size() >= 7 && f.at(4).size() == 1 && f.at(6).size() == 1
        && nmeaParseCoord(f.at(3), f.at(4).at(0), f.at(5), f.at(6).at(0), &lat, &lon);

    double value = 0;
    if (readDouble(f, 7, &value))
        info->Attributes.insert(int(GeoAttribute::Speed), value * 1.852 / 3.6);
    if (readDouble(f, 8, &value))
        info->Attributes.insert(int(GeoAttribute::Course), value);
    // Variation is recorded only with an E or W letter. West is stored as negative.
    if (f.size() > 11 && f.at(11).size() == 1 && (f.at(11).at(0) == 'E' || f.at(11).at(0) == 'W')
        && readDouble(f, 10, &value))
        info->Attributes.insert(int(GeoAttribute::MagneticVariation),
                                f.at(11).at(0) == 'W' ? -value : value);

    if (position) {
        info->Latitude = lat;
        info->Longitude = lon;
    }
    // RMC always overwrites Time, and leaves it invalid when either its date or its time is
    // unusable.
    info->Time = utcDateTime(date, time);
}

void parseVtg(const QList<QByteArray> &f, QGeoInfo *info)
{
    double value = 0;
    if (readDouble(f, 1, &value))
        info->Attributes.insert(int(GeoAttribute::Course), value);
    // VTG field 7 is in km/h, so dividing by 3.6 gives metres per second.
    if (f.size() > 7 && readDouble(f, 7, &value))
        info->Attributes.insert(int(GeoAttribute::Speed), value / 3.6);
}

void parseZda(const QList<QByteArray> &f, QGeoInfo *info)
{
    QTime time;
    if (!present(f, 1) || !nmeaParseTime(f.at(1), &time))
        time = QTime();
    QDate date;
    // The year must have four characters. A day that does not exist in its month, such as 31 in
    // month 2, still makes QDate invalid.
    if (f.size() > 4 && present(f, 2) && present(f, 3) && f.at(4).size() == 4) {
        bool okDay = false, okMonth = false, okYear = false;
        const uint day = f.at(2).toUInt(&okDay);
        const uint month = f.at(3).toUInt(&okMonth);
        const uint year = f.at(4).toUInt(&okYear);
        if (okDay && okMonth && okYear && day > 0 && month > 0 && year > 0 && day <= 31
            && month <= 12)
            date = QDate(int(year), int(month), int(day));
    }
    info->Time = utcDateTime(date, time);
}

} // namespace

bool nmeaChecksumValid(const char *data, int len)
{
    if (!data || len < 2)
        return false;
    // The search starts after the leading '$'.
    const void *found = std::memchr(data + 1, '*', size_t(len - 1));
    if (!found)
        return false;
    const int star = int(static_cast<const char *>(found) - data);
    // Two characters must follow the '*'.
    if (star + 2 >= len)
        return false;
    const char hi = data[star + 1];
    const char lo = data[star + 2];
    if (!isHexDigit(hi) || !isHexDigit(lo))
        return false;
    unsigned char sum = 0;
    for (int i = 1; i < star; ++i)
        sum ^= static_cast<unsigned char>(data[i]);
    // "*4F" gives 4·16 + 15 = 79.
    return sum == hexValue(hi) * 16 + hexValue(lo);
}

int nmeaSentenceType(const char *data, int len)
{
    if (!data)
        return int(NmeaKind::Invalid);
    trimSentence(data, len);
    // Only bytes 3 to 5 are compared, so any two-letter talker matches. For example, "$GPGGA" and
    // "$GNGGA" are both GGA.
    if (len <= 5 || data[0] != '$' || !nmeaChecksumValid(data, len))
        return int(NmeaKind::Invalid);
    static const struct {
        const char *id;
        NmeaKind kind;
    } kinds[] = {{"GGA", NmeaKind::GGA}, {"GSA", NmeaKind::GSA}, {"GLL", NmeaKind::GLL},
                 {"RMC", NmeaKind::RMC}, {"VTG", NmeaKind::VTG}, {"ZDA", NmeaKind::ZDA}};
    for (const auto &k : kinds)
        if (std::memcmp(data + 3, k.id, 3) == 0)
            return int(k.kind);
    return int(NmeaKind::Invalid);
}

bool nmeaParseTime(const QByteArray &field, QTime *out)
{
    const int dot = field.indexOf('.');
    const QByteArray hms = dot < 0 ? field : field.left(dot);
    if (hms.size() != 6 || !allDigits(hms))
        return false;
    QTime time(hms.mid(0, 2).toInt(), hms.mid(2, 2).toInt(), hms.mid(4, 2).toInt());
    if (!time.isValid())
        return false;
    if (dot >= 0) {
        const QByteArray fraction = field.mid(dot + 1, 3);
        if (!fraction.isEmpty() && allDigits(fraction)) {
            // Scales the fraction to milliseconds by its digit count: ".5" gives 500 ms, ".12"
            // gives 120 ms. Digits past the third are ignored.
            static const int scale[] = {0, 100, 10, 1};
            time = time.addMSecs(fraction.toInt() * scale[fraction.size()]);
        }
    }
    if (out)
        *out = time;
    return true;
}

bool nmeaParseCoord(const QByteArray &latField, char latHemisphere, const QByteArray &lonField,
                    char lonHemisphere, double *lat, double *lon)
{
    if ((latHemisphere != 'N' && latHemisphere != 'S')
        || (lonHemisphere != 'E' && lonHemisphere != 'W'))
        return false;
    double la = 0, lo = 0;
    if (!readDegreesMinutes(latField, &la) || !readDegreesMinutes(lonField, &lo))
        return false;
    if (latHemisphere == 'S')
        la = -la;
    if (lonHemisphere == 'W')
        lo = -lo;
    if (la < -90.0 || la > 90.0 || lo < -180.0 || lo > 180.0)
        return false;
    if (lat)
        *lat = la;
    if (lon)
        *lon = lo;
    return true;
}

QDateTime nmeaDateTimeNear(const QTime &timeOfDay, const QDateTime &nowUtc)
{
    const QDateTime now = nowUtc.toUTC();
    QDateTime fix = utcDateTime(now.date(), timeOfDay);
    if (!fix.isValid())
        return fix;
    // Example: with the clock at 23:50 and a fix at 00:05, the fix first lands about 23.75 hours
    // behind the clock. It is then moved to the next day.
    constexpr qint64 halfDay = 12LL * 3600 * 1000;
    const qint64 ahead = now.msecsTo(fix);
    // Around midnight UTC the receiver and the computer may be on different days.
    if (ahead > halfDay)
        fix = fix.addDays(-1);
    else if (ahead < -halfDay)
        fix = fix.addDays(1);
    return fix;
}

bool nmeaParseSentence(const char *data, int len, QGeoInfo *info, bool *valid)
{
    return nmeaParseSentence(data, len, info, valid, QDateTime::currentDateTimeUtc());
}

bool nmeaParseSentence(const char *data, int len, QGeoInfo *info, bool *valid,
                       const QDateTime &nowUtc)
{
    if (!info)
        return false;
    // Reset first, so a rejected sentence reports false.
    if (valid)
        *valid = false;
    const NmeaKind kind = NmeaKind(nmeaSentenceType(data, len));
    if (kind != NmeaKind::GGA && kind != NmeaKind::RMC && kind != NmeaKind::VTG
        && kind != NmeaKind::ZDA)
        return false;
    trimSentence(data, len);
    // The checksum check has already found a '*', so memchr does not return null here. Field 0 is
    // the "$..ddd" tag, so the field indices match the NMEA field numbers.
    const int star = int(static_cast<const char *>(std::memchr(data, '*', size_t(len))) - data);
    const QList<QByteArray> fields = QByteArray(data, star).split(',');
    switch (kind) {
    case NmeaKind::GGA:
        parseGga(fields, info, valid, nowUtc);
        break;
    case NmeaKind::RMC:
        parseRmc(fields, info, valid);
        break;
    case NmeaKind::VTG:
        parseVtg(fields, info);
        break;
    // After the filter above, ZDA is the only kind left.
    default:
        parseZda(fields, info);
        break;
    }
    return true;
}
