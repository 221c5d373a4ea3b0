/*
 * Converts positions between WGS84, the GCJ-02 shift used by the tile maps and CGCS2000
 * Gauss-Krueger metres, and formats positions as degree text. All PROJ handles come from one
 * process-wide context whose messages are sent to the Qt log. The forward conversion picks the
 * 3-degree zone of each point and keeps that zone's handle in a function-local cache, while the
 * inverse always uses the zone of central meridian 114. Failed conversions return NaN points
 * rather than throwing, and the formatting helpers carry rounded-up minutes and seconds into the
 * next unit.
 */
#include "GeoConvert.h"

#include <QtDebug>

#include <proj.h>

#include <cmath>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kGcjA = 6378245.0;
constexpr double kGcjEe = 0.00669342162296594323;
constexpr double kDegToRad = 0.017453292519943295;
constexpr double kRadToDeg = 57.29577951308232;
constexpr double kHeight = 70.0;  // no datum shift takes place, so it changes nothing

// The %1 placeholder takes the zone's central meridian in degrees; the scale factor is 1 and the
// origin is the equator.
const char *const kZoneDefinition =
    "+proj=tmerc +lat_0=0 +lon_0=%1 +k=1 +x_0=500000 +y_0=0 +ellps=GRS80 +units=m +no_defs";

QPointF noPoint()
{
    return QPointF(std::numeric_limits<double>::quiet_NaN(),
                   std::numeric_limits<double>::quiet_NaN());
}

// PROJ writes its complaints to stderr unless told otherwise; ours go to the log.
void projLog(void *, int level, const char *message)
{
    if (level <= PJ_LOG_ERROR)
        qDebug() << "PROJ" << message;
}

PJ_CONTEXT *projContext()
{
    // Built on first use and never destroyed, so handles created from it stay valid for the whole
    // run.
    static PJ_CONTEXT *const context = [] {
        PJ_CONTEXT *c = proj_context_create();
        proj_log_func(c, nullptr, projLog);
        return c;
    }();
    return context;
}

projPJ zone114()
{
    // Built once and shared by every inverse conversion; a definition PROJ refuses leaves a null
    // handle that cgcs2000ToWgs84 checks on each call.
    static const ProjHandle handle(
        proj_create(projContext(), QString::fromLatin1(kZoneDefinition).arg(114).toUtf8()));
    return handle.get();
}

// Offsets in degrees of the GCJ-02 shift at a point.
QPointF gcjOffset(double lon, double lat)
{
    // The polynomials take their inputs relative to longitude 105 and latitude 35.
    double dLat = gcjOffsetLat(lon - 105.0, lat - 35.0);
    double dLon = gcjOffsetLon(lon - 105.0, lat - 35.0);
    const double phi = lat / 180.0 * kPi;
    const double magic = 1.0 - kGcjEe * std::sin(phi) * std::sin(phi);
    const double s = std::sqrt(magic);
    // The polynomial values are turned into degrees: latitude through the term
    // kGcjA(1−kGcjEe)/magic^1.5 and longitude through kGcjA/√magic·cos φ, both taken at the
    // point's latitude.
    dLat = dLat * 180.0 / ((kGcjA * (1.0 - kGcjEe)) / (magic * s) * kPi);
    dLon = dLon * 180.0 / (kGcjA / s * std::cos(phi) * kPi);
    return QPointF(dLon, dLat);
}

bool finitePoint(const PJ_COORD &c)
{
    // PROJ signals a failed transform with HUGE_VAL coordinates, which these tests reject together
    // with NaN.
    return std::isfinite(c.xy.x) && std::isfinite(c.xy.y) && c.xy.x != HUGE_VAL
        && c.xy.y != HUGE_VAL;
}

} // namespace

void ProjHandleDeleter::operator()(projPJ handle) const
{
    proj_destroy(handle);
}

bool isOutsideChina(double lat, double lon)
{
    // Written so that NaN counts as outside.
    return !(lon >= 72.004 && lon <= 137.8347 && lat >= 0.8293 && lat <= 55.8271);
}

double gcjOffsetLat(double x, double y)
{
    double r = -100.0 + 2.0 * x + 3.0 * y + 0.2 * y * y + 0.1 * x * y + 0.2 * std::sqrt(std::abs(x));
    r += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    r += (20.0 * std::sin(y * kPi) + 40.0 * std::sin(y / 3.0 * kPi)) * 2.0 / 3.0;
    r += (160.0 * std::sin(y / 12.0 * kPi) + 320.0 * std::sin(y * kPi / 30.0)) * 2.0 / 3.0;
    return r;
}

double gcjOffsetLon(double x, double y)
{
    double r = 300.0 + x + 2.0 * y + 0.1 * x * x + 0.1 * x * y + 0.1 * std::sqrt(std::abs(x));
    r += (20.0 * std::sin(6.0 * x * kPi) + 20.0 * std::sin(2.0 * x * kPi)) * 2.0 / 3.0;
    r += (20.0 * std::sin(x * kPi) + 40.0 * std::sin(x / 3.0 * kPi)) * 2.0 / 3.0;
    r += (150.0 * std::sin(x / 12.0 * kPi) + 300.0 * std::sin(x / 30.0 * kPi)) * 2.0 / 3.0;
    return r;
}

QPointF wgs84ToGcj02(const QPointF &lonLat)
{
    if (isOutsideChina(lonLat.y(), lonLat.x()))
        return lonLat;
    return lonLat + gcjOffset(lonLat.x(), lonLat.y());
}

QPointF gcj02ToWgs84(const QPointF &lonLat)
{
    if (isOutsideChina(lonLat.y(), lonLat.x()))
        return lonLat;
    return lonLat - gcjOffset(lonLat.x(), lonLat.y());
}

// Example: lon 113.4 gives floor(114.9 / 3) = 38, so 114; lon 112.4 gives floor(113.9 / 3) = 37,
// so 111.
int cgcs2000CentralMeridian(double lon)
{
    // floor, not truncation: west of Greenwich the zone of -2 degrees is that of -3.
    return int(std::floor((lon + 1.5) / 3.0)) * 3;
}

ProjHandle cgcs2000Projection(double lon)
{
    // Written with negated comparisons so that NaN is refused as well as out-of-range values.
    if (!(lon >= -180.0 && lon <= 180.0))
        return ProjHandle();
    const QByteArray definition =
        QString::fromLatin1(kZoneDefinition).arg(cgcs2000CentralMeridian(lon)).toUtf8();
    ProjHandle zone(proj_create(projContext(), definition.constData()));
    if (!zone)
        qWarning() << "GeoConvert" << "cgcs2000Projection" << "PROJ refused" << definition;
    return zone;
}

QPointF wgs84ToCgcs2000(const QPointF &lonLat)
{
    const double lon = lonLat.x();
    const double lat = lonLat.y();
    if (!(lat >= -90.0 && lat <= 90.0 && lon >= -180.0 && lon <= 180.0))
        return noPoint();  // no fix yet: nothing to convert, nothing to report
    // Every fix is converted; the crew stays in one zone for hours, so keep its handle
    // instead of building a projection from text each second.
    static int cachedMeridian = 0;
    static ProjHandle cachedZone;
    const int meridian = cgcs2000CentralMeridian(lon);
    // The cache starts empty, so the first call always builds a zone; example: moving from lon
    // 115.9 (zone 114) to 116.6 (zone 117) rebuilds it once.
    if (!cachedZone || cachedMeridian != meridian) {
        cachedZone = cgcs2000Projection(lon);
        cachedMeridian = meridian;
    }
    if (!cachedZone)
        return noPoint();
    // Radians go in because a projection built from a "+proj=" definition works in radians on its
    // angular side.
    const PJ_COORD out =
        proj_trans(cachedZone.get(), PJ_FWD, proj_coord(lon * kDegToRad, lat * kDegToRad, kHeight, 0));
    if (!finitePoint(out)) {
        qWarning() << "GeoConvert" << "wgs84ToCgcs2000" << "PROJ failed for" << lon << lat;
        return noPoint();
    }
    return QPointF(out.xy.x, out.xy.y);
}

QPointF cgcs2000ToWgs84(const QPointF &xy)
{
    qDebug() << "cgcs2000ToWgs84" << xy.x() << xy.y();
    if (!zone114() || !std::isfinite(xy.x()) || !std::isfinite(xy.y()))
        return noPoint();
    // X must include the 500000 m false easting, as wgs84ToCgcs2000 returns it, and the result is
    // only meaningful for points near meridian 114.
    const PJ_COORD out = proj_trans(zone114(), PJ_INV, proj_coord(xy.x(), xy.y(), kHeight, 0));
    if (!finitePoint(out)) {
        qWarning() << "GeoConvert" << "cgcs2000ToWgs84" << "PROJ failed for" << xy.x() << xy.y();
        return noPoint();
    }
    // The inverse returns radians, turned back into degrees as (longitude, latitude).
    return QPointF(out.lp.lam * kRadToDeg, out.lp.phi * kRadToDeg);
}

bool projValidator(const QString &definition)
{
    const ProjHandle handle(proj_create(projContext(), definition.toUtf8().constData()));
    qDebug() << "projValidator" << definition << (handle ? "Valide" : "not Valide");
    return bool(handle);
}

namespace {

const QChar kDegree(0x00B0);

QString degreesText(double v)
{
    return QString::number(v, 'f', 5) + kDegree;
}

QString degreesMinutesText(double v)
{
    // The value is already non-negative here, so int() drops the fraction toward zero.
    int d = int(v);
    double m = (v - d) * 60.0;
    // Printing with three decimals would show 60.000: v = 10.999995 gives m = 59.9997, which
    // becomes 11° 0.000'.
    if (m > 59.9995) {
        m = 0;
        ++d;
    }
    return QStringLiteral("%1%2 %3'").arg(d).arg(kDegree).arg(m, 0, 'f', 3);
}

QString degreesMinutesSecondsText(double v)
{
    int d = int(v);
    const double m = (v - d) * 60.0;
    // Example: v = 12.99999 gives m = 59.9994, 59 whole minutes and s = 59.964, which carries into
    // 13° 0' 0.00".
    int wholeMinutes = int(m);
    double s = (m - wholeMinutes) * 60.0;
    // Carry on the whole minutes: carrying on the fractional minutes moved 10°58'59.97"
    // to 11°0'0".
    if (s >= 59.95) {
        s = 0;
        if (++wholeMinutes >= 60) {
            wholeMinutes = 0;
            ++d;
        }
    }
    return QStringLiteral("%1%2 %3' %4\"").arg(d).arg(kDegree).arg(wholeMinutes).arg(s, 0, 'f', 2);
}

QString coordinateText(double value, GeoCoordFormat format, char positive, char negative)
{
    const double v = std::abs(value);
    QString text;
    switch (format) {
    case GeoCoordFormat::Degrees:
    case GeoCoordFormat::DegreesHemisphere:
        text = degreesText(v);
        break;
    case GeoCoordFormat::DegreesMinutes:
    case GeoCoordFormat::DegreesMinutesHemisphere:
        text = degreesMinutesText(v);
        break;
    default:
        text = degreesMinutesSecondsText(v);
        break;
    }
    // Odd enum values are the hemisphere variants, which add a letter instead of a minus sign; a
    // value of exactly 0 gets neither.
    const bool hemisphere = int(format) % 2 == 1;
    if (hemisphere) {
        if (value > 0)
            text += QStringLiteral(" ") + QLatin1Char(positive);
        else if (value < 0)
            text += QStringLiteral(" ") + QLatin1Char(negative);
    } else if (value < 0) {
        text.prepend(QLatin1Char('-'));
    }
    return text;
}

} // namespace

QString GeoCoord::toString(GeoCoordFormat format) const
{
    // Also rejects NaN, so the default-constructed GeoCoord formats as an empty string.
    if (!(latitude >= -90.0 && latitude <= 90.0 && longitude >= -180.0 && longitude <= 180.0))
        return QString();
    const QString lat = coordinateText(latitude, format, 'N', 'S');
    const QString lon = coordinateText(longitude, format, 'E', 'W');
    if (std::isnan(altitude))
        return QStringLiteral("%1, %2").arg(lat, lon);
    // 'g' with 6 significant digits prints 1234.5 as "1234.5m" and drops trailing zeros.
    return QStringLiteral("%1, %2, %3m").arg(lat, lon, QString::number(altitude, 'g', 6));
}
