#pragma once
#include <QPointF>
#include <QString>

#include <limits>
#include <memory>

// PROJ's handle type, declared here so that users of this header need not see proj.h.
struct PJconsts;
using projPJ = PJconsts *;

// Frees a PROJ handle when its owner goes.
struct ProjHandleDeleter {
    void operator()(projPJ handle) const;
};
using ProjHandle = std::unique_ptr<PJconsts, ProjHandleDeleter>;

// Points in degrees are QPointF(longitude, latitude). Everything here runs on the GUI
// thread: the PROJ handles share one context.

// Whether a point lies outside the rectangle around China where the GCJ-02 shift applies.
bool isOutsideChina(double lat, double lon);
// The GCJ-02 offset polynomials, x = longitude - 105, y = latitude - 35.
double gcjOffsetLat(double x, double y);
double gcjOffsetLon(double x, double y);
QPointF wgs84ToGcj02(const QPointF &lonLat);
// One step back without iteration: good to a few metres, as the tile maps need.
QPointF gcj02ToWgs84(const QPointF &lonLat);

// Central meridian of the 3-degree zone that contains lon (degrees, -180 to 180).
int cgcs2000CentralMeridian(double lon);
// The CGCS2000 Gauss-Krueger zone of lon; empty when lon is not a longitude or PROJ refuses.
ProjHandle cgcs2000Projection(double lon);
// (X easting with 500000 m false easting, Y northing) in metres in the zone of the point;
// NaN for both when the point cannot be converted.
QPointF wgs84ToCgcs2000(const QPointF &lonLat);
// (longitude, latitude) in degrees of (X, Y) in the fixed zone of central meridian 114.
QPointF cgcs2000ToWgs84(const QPointF &xy);
// Whether PROJ accepts a "+proj=..." definition.
bool projValidator(const QString &definition);

enum class GeoCoordFormat : int {
    Degrees = 0,
    DegreesHemisphere = 1,
    DegreesMinutes = 2,
    DegreesMinutesHemisphere = 3,
    DegreesMinutesSeconds = 4,
    DegreesMinutesSecondsHemisphere = 5
};

struct GeoCoord {
    double latitude = std::numeric_limits<double>::quiet_NaN();
    double longitude = std::numeric_limits<double>::quiet_NaN();
    double altitude = std::numeric_limits<double>::quiet_NaN();  // metres; NaN: none

    // "lat, lon" or "lat, lon, altm"; empty when the position is not a valid one.
    QString toString(GeoCoordFormat format) const;
};
