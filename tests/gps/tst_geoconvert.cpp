/*
 * Checks GeoConvert's coordinate functions against fixed numbers. These cover the WGS84 to GCJ-02
 * shift, its inverse and the region test that decides when the shift applies. They also cover the
 * choice of a 3-degree CGCS2000 zone from longitude, Gauss-Krüger projection and its inverse,
 * validation of projection definitions, and the text forms of a coordinate. Failures show up as
 * NaN results or an empty string, and several rows pin down rounding at zone and carry boundaries.
 */
#include "GeoConvert.h"

#include <QtTest>

#include <cmath>

namespace {
// The degree sign U+00B0, put in place of "d" so the expected strings below stay ASCII.
const QString kDeg = QString(QChar(0x00B0));

// "10° 58' 59.97\" N" with the degree sign written as "d".
QString text(const char *withD)
{
    return QString::fromUtf8(withD).replace(QLatin1Char('d'), kDeg);
}
} // namespace

class tst_GeoConvert : public QObject
{
    Q_OBJECT
private slots:
    void gcj02KnownPoint();
    void gcj02OutsideChina_data();
    void gcj02OutsideChina();
    void centralMeridian_data();
    void centralMeridian();
    void gaussKrueger_data();
    void gaussKrueger();
    void gaussKruegerFailureIsNaN_data();
    void gaussKruegerFailureIsNaN();
    void inverseZone114();
    void projValidatorDefinitions();
    void coordText_data();
    void coordText();
};

void tst_GeoConvert::gcj02KnownPoint()
{
    // Shifting Tian'anmen to GCJ-02 moves it about 0.0062 degrees east and 0.0014 north. The
    // inverse applied to the same input moves it by about as much the other way.
    const QPointF gcj = wgs84ToGcj02(QPointF(116.391305, 39.90553));
    QVERIFY(std::abs(gcj.x() - 116.3975459) < 1e-7);
    QVERIFY(std::abs(gcj.y() - 39.9069312) < 1e-7);
    const QPointF wgs = gcj02ToWgs84(QPointF(116.391305, 39.90553));
    QVERIFY(std::abs(wgs.x() - 116.3850641) < 1e-7);
    QVERIFY(std::abs(wgs.y() - 39.9041288) < 1e-7);
    // There and back stays within a few metres, as the tile maps need.
    const QPointF back = gcj02ToWgs84(gcj);
    // 5e-5 degrees is about 5.5 m of latitude.
    QVERIFY(std::abs(back.x() - 116.391305) < 5e-5);
    QVERIFY(std::abs(back.y() - 39.90553) < 5e-5);
}

// The region test treats 72.0 as outside but 72.004 as inside, so the western edge lies between
// them. NaN counts as outside.
void tst_GeoConvert::gcj02OutsideChina_data()
{
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    QTest::addColumn<bool>("outside");
    QTest::newRow("origin") << 0.0 << 0.0 << true;
    QTest::newRow("lon 72.0") << 72.0 << 40.0 << true;
    QTest::newRow("west edge inside") << 72.004 << 40.0 << false;
    QTest::newRow("east of edge") << 137.8348 << 40.0 << true;
    QTest::newRow("north of edge") << 110.0 << 55.8272 << true;
    QTest::newRow("south of edge") << 110.0 << 0.8292 << true;
    QTest::newRow("Sydney") << 151.2 << -33.87 << true;
    QTest::newRow("NaN") << std::nan("") << 40.0 << true;
    QTest::newRow("Wuhan") << 114.3 << 30.6 << false;
}

void tst_GeoConvert::gcj02OutsideChina()
{
    QFETCH(double, lon);
    QFETCH(double, lat);
    QFETCH(bool, outside);
    QCOMPARE(isOutsideChina(lat, lon), outside);
    const QPointF p(lon, lat);
    // Outside the region both directions return the point unchanged. A NaN input comes back as
    // NaN, which is checked apart because NaN never compares equal.
    if (outside) {
        const QPointF there = wgs84ToGcj02(p);
        const QPointF back = gcj02ToWgs84(p);
        QVERIFY(there == p || (std::isnan(there.x()) && std::isnan(p.x())));
        QVERIFY(back == p || (std::isnan(back.x()) && std::isnan(p.x())));
    } else {
        QVERIFY(wgs84ToGcj02(p) != p);
    }
}

// Zones are 3 degrees wide, and the meridian is lon / 3 rounded half upward, times 3. So 118.5 / 3
// = 39.5 gives 120, -1.5 / 3 = -0.5 gives 0, and -2.0 / 3 = -0.667 rounds to -1, giving -3.
void tst_GeoConvert::centralMeridian_data()
{
    QTest::addColumn<double>("lon");
    QTest::addColumn<int>("meridian");
    QTest::newRow("Beijing") << 116.391305 << 117;
    QTest::newRow("118.49") << 118.49 << 117;
    QTest::newRow("118.5") << 118.5 << 120;
    QTest::newRow("73.4") << 73.4 << 72;
    QTest::newRow("0") << 0.0 << 0;
    QTest::newRow("-1.0") << -1.0 << 0;
    QTest::newRow("-1.5") << -1.5 << 0;
    // West of Greenwich the zone is the one that contains the point, not one nearer zero.
    QTest::newRow("-2.0") << -2.0 << -3;
    QTest::newRow("-4.6") << -4.6 << -6;
    QTest::newRow("-120.5") << -120.5 << -120;
    QTest::newRow("180") << 180.0 << 180;
    QTest::newRow("-180") << -180.0 << -180;
}

void tst_GeoConvert::centralMeridian()
{
    QFETCH(double, lon);
    QFETCH(int, meridian);
    QCOMPARE(cgcs2000CentralMeridian(lon), meridian);
    // Every point therefore lies within half a zone, 1.5 degrees, of its meridian.
    QVERIFY(std::abs(lon - meridian) <= 1.5);
    QVERIFY(cgcs2000Projection(lon) != nullptr);
}

void tst_GeoConvert::gaussKrueger_data()
{
    // Reference numbers from cs2cs (PROJ 9.1) with the same zone definitions.
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::newRow("Beijing, zone 117") << 116.391305 << 39.90553 << 447949.4514 << 4419217.0499;
    QTest::newRow("118.49, zone 117") << 118.49 << 30.0 << 643772.7208 << 3321048.2480;
    QTest::newRow("118.5, zone 120") << 118.5 << 30.0 << 355262.2509 << 3321060.8409;
    QTest::newRow("73.4, zone 72") << 73.4 << 40.0 << 619553.4922 << 4430468.0019;
    QTest::newRow("-2.0, zone -3") << -2.0 << 51.5 << 569439.7270 << 5708186.5147;
    QTest::newRow("-1.0, zone 0") << -1.0 << 51.5 << 430560.2730 << 5708186.5147;
    QTest::newRow("south, zone 150") << 151.2 << -33.87 << 611033.4398 << -3749889.7481;
    QTest::newRow("on meridian 114") << 114.0 << 22.5 << 500000.0 << 2489167.3111;
    QTest::newRow("Urumqi, zone 87") << 87.6 << 43.8 << 548285.1151 << 4851775.3027;
    QTest::newRow("Harbin, zone 126") << 126.6 << 45.75 << 546686.8354 << 5068473.8117;
}

void tst_GeoConvert::gaussKrueger()
{
    QFETCH(double, lon);
    QFETCH(double, lat);
    QFETCH(double, x);
    QFETCH(double, y);
    const QPointF xy = wgs84ToCgcs2000(QPointF(lon, lat));
    // Eastings and northings must agree to 1 mm, and a failure prints the computed value.
    QVERIFY2(std::abs(xy.x() - x) < 1e-3, qPrintable(QString::number(xy.x(), 'f', 4)));
    QVERIFY2(std::abs(xy.y() - y) < 1e-3, qPrintable(QString::number(xy.y(), 'f', 4)));
}

// Invalid input, including NaN, a latitude past 90, infinite and far out-of-range longitudes,
// yields NaN in both coordinates.
void tst_GeoConvert::gaussKruegerFailureIsNaN_data()
{
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("lat");
    QTest::newRow("no fix") << std::nan("") << std::nan("");
    QTest::newRow("lat NaN") << 116.0 << std::nan("");
    QTest::newRow("lat 95") << 116.0 << 95.0;
    QTest::newRow("lon 200") << 200.0 << 40.0;
    QTest::newRow("lon -inf") << -HUGE_VAL << 40.0;
    QTest::newRow("lon huge") << 1e300 << 40.0;
}

void tst_GeoConvert::gaussKruegerFailureIsNaN()
{
    QFETCH(double, lon);
    QFETCH(double, lat);
    const QPointF xy = wgs84ToCgcs2000(QPointF(lon, lat));
    QVERIFY(std::isnan(xy.x()));
    QVERIFY(std::isnan(xy.y()));
}

// Both points are read back against central meridian 114. The first is the forward row for 114,
// 22.5 on that meridian, and an easting 100 km west of 500000 returns a longitude just under 113.
// A NaN easting gives NaN for both.
void tst_GeoConvert::inverseZone114()
{
    QPointF lonLat = cgcs2000ToWgs84(QPointF(500000.0, 2489167.3111));
    QVERIFY(std::abs(lonLat.x() - 114.0) < 1e-9);
    QVERIFY(std::abs(lonLat.y() - 22.5) < 1e-8);
    lonLat = cgcs2000ToWgs84(QPointF(400000.0, 3000000.0));
    QVERIFY(std::abs(lonLat.x() - 112.991558282) < 1e-8);
    QVERIFY(std::abs(lonLat.y() - 27.108016271) < 1e-8);
    lonLat = cgcs2000ToWgs84(QPointF(std::nan(""), 3000000.0));
    QVERIFY(std::isnan(lonLat.x()) && std::isnan(lonLat.y()));
}

// Accepts definitions the projection library can build, and rejects an unknown projection, an
// unknown ellipsoid and an empty string.
void tst_GeoConvert::projValidatorDefinitions()
{
    QVERIFY(projValidator("+proj=latlong +datum=WGS84 +no_defs"));
    QVERIFY(projValidator("+proj=tmerc +lat_0=0 +lon_0=117 +k=1 +x_0=500000 +y_0=0 +ellps=GRS80 +units=m +no_defs"));
    QVERIFY(!projValidator("+proj=nonsense +ellps=GRS80"));
    QVERIFY(!projValidator("+proj=tmerc +ellps=nosuchellipsoid"));
    QVERIFY(!projValidator(QString()));
}

// Formats 0 to 5 give decimal degrees, decimal minutes, then degrees, minutes and seconds, with
// the odd formats showing hemisphere letters instead of signs. Degrees keep 5 decimals, minutes 3
// and seconds 2. Altitude is added in metres only when it is not NaN, with 6 significant digits,
// so 1234.5678 shows as 1234.57.
void tst_GeoConvert::coordText_data()
{
    QTest::addColumn<double>("lat");
    QTest::addColumn<double>("lon");
    QTest::addColumn<double>("alt");
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("expected");
    const double lat = 39.90553, lon = 116.391305, nan = std::nan("");
    QTest::newRow("0") << lat << lon << 52.3 << 0 << text("39.90553d, 116.39131d, 52.3m");
    QTest::newRow("1") << lat << lon << 52.3 << 1 << text("39.90553d N, 116.39131d E, 52.3m");
    QTest::newRow("2") << lat << lon << 52.3 << 2 << text("39d 54.332', 116d 23.478', 52.3m");
    QTest::newRow("3") << lat << lon << 52.3 << 3 << text("39d 54.332' N, 116d 23.478' E, 52.3m");
    QTest::newRow("4") << lat << lon << 52.3 << 4 << text("39d 54' 19.91\", 116d 23' 28.70\", 52.3m");
    QTest::newRow("5") << lat << lon << 52.3 << 5 << text("39d 54' 19.91\" N, 116d 23' 28.70\" E, 52.3m");
    QTest::newRow("5 no altitude") << lat << lon << nan << 5 << text("39d 54' 19.91\" N, 116d 23' 28.70\" E");
    QTest::newRow("altitude 6 digits") << lat << lon << 1234.5678 << 0 << text("39.90553d, 116.39131d, 1234.57m");
    QTest::newRow("south 5") << -lat << -lon << nan << 5 << text("39d 54' 19.91\" S, 116d 23' 28.70\" W");
    QTest::newRow("south 4") << -lat << -lon << nan << 4 << text("-39d 54' 19.91\", -116d 23' 28.70\"");
    QTest::newRow("south 0") << -lat << -lon << nan << 0 << text("-39.90553d, -116.39131d");
    QTest::newRow("south 2") << -lat << -lon << nan << 2 << text("-39d 54.332', -116d 23.478'");
    QTest::newRow("south 3") << -lat << -lon << nan << 3 << text("39d 54.332' S, 116d 23.478' W");
    // At exactly 0 the hemisphere formats give no letter.
    QTest::newRow("zero 1") << 0.0 << 0.0 << nan << 1 << text("0.00000d, 0.00000d");
    QTest::newRow("zero 4") << 0.0 << 0.0 << nan << 4 << text("0d 0' 0.00\", 0d 0' 0.00\"");
    // Seconds from 59.95 on carry into the minutes ...
    QTest::newRow("seconds carry") << 10 + 59.97 / 3600 << 1.0 << nan << 5 << text("10d 1' 0.00\" N, 1d 0' 0.00\" E");
    // ... and only a carry onto a whole 60 minutes reaches the degrees.
    QTest::newRow("no false degree carry") << 10 + 58 / 60.0 + 59.97 / 3600 << 1.0 << nan << 5
                                           << text("10d 59' 0.00\" N, 1d 0' 0.00\" E");
    // 10°59'59.97" rounds its seconds to 60.00, which pushes the minutes to 60 and the degrees to
    // 11.
    QTest::newRow("degree carry") << 10 + 59 / 60.0 + 59.97 / 3600 << 1.0 << nan << 5
                                  << text("11d 0' 0.00\" N, 1d 0' 0.00\" E");
    // 59.94 seconds stay below the rounding carry.
    QTest::newRow("seconds below carry") << 10 + 58 / 60.0 + 59.94 / 3600 << 1.0 << nan << 4
                                         << text("10d 58' 59.94\", 1d 0' 0.00\"");
    // 10.99999999 degrees is 59.9999994 minutes, which rounds to 60.000 and carries to 11 degrees.
    QTest::newRow("minutes carry") << 10.99999999 << 1.0 << nan << 2 << text("11d 0.000', 1d 0.000'");
    // -90 is still in range and shows as 90 S.
    QTest::newRow("bounds") << -90.0 << 180.0 << nan << 3 << text("90d 0.000' S, 180d 0.000' E");
    // Latitude 91, longitude 181 and NaN each give an empty string, with or without altitude.
    QTest::newRow("lat 91") << 91.0 << lon << 52.3 << 5 << QString();
    QTest::newRow("lat 91 format 0") << 91.0 << lon << nan << 0 << QString();
    QTest::newRow("lon 181") << lat << 181.0 << nan << 1 << QString();
    QTest::newRow("NaN") << nan << nan << nan << 5 << QString();
}

void tst_GeoConvert::coordText()
{
    QFETCH(double, lat);
    QFETCH(double, lon);
    QFETCH(double, alt);
    QFETCH(int, format);
    QFETCH(QString, expected);
    GeoCoord coord;
    coord.latitude = lat;
    coord.longitude = lon;
    coord.altitude = alt;
    QCOMPARE(coord.toString(GeoCoordFormat(format)), expected);
}

QTEST_GUILESS_MAIN(tst_GeoConvert)
#include "tst_geoconvert.moc"
