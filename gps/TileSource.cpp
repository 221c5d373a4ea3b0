/*
 * Keeps the process-wide table of tile sources and converts between scene pixels and
 * longitude/latitude. setHosts rebuilds the four built-in records from two host names; added
 * sources sit beside them in a map sorted by name. setSource copies one record into the current
 * slot. tileUrl and both conversions use that copy, passing positions through its toMap or
 * fromMap. The constructor registers the built-ins, then reads the hosts from config.ini.
 */
#include "TileSource.h"

#include "GeoConvert.h"

#include <QDebug>
#include <QSettings>
#include <QUrl>

#include <cmath>
#include <map>

namespace {

constexpr double Pi = 3.141592653589793;
constexpr double TwoPi = 6.283185307179586;
constexpr double DegPerRad = 57.29577951308232;
constexpr double RadPerDeg = 0.017453292519943295;

QPointF identityTransform(const QPointF &lonLat)
{
    return lonLat;
}

struct BuiltIn {
    const char *name;
    bool tianditu;          // served by the Tianditu-style host, else the Amap-style one
    const char *pathQuery;  // the Tianditu ones get the access token appended
    const char *cacheDir;
};

// tileUrl fills %1, %2 and %3 with column, row and level.
const BuiltIn kBuiltIns[] = {
    {"Amap", false, "/appmaptile?lang=zh_cn&size=1&style=7&x=%1&y=%2&z=%3", "/amap"},
    {"AmapSat", false, "/appmaptile?lang=zh_cn&size=1&style=6&x=%1&y=%2&z=%3", "/amapsat"},
    {"Tianditu", true, "/DataServer?T=vec_w&X=%1&Y=%2&L=%3&tk=", "/tianditu"},
    {"TdtSat", true, "/DataServer?T=img_w&X=%1&Y=%2&L=%3&tk=", "/tdtsat"},
};

// "name" or "name:port" as an URL authority; empty when it is none (logged).
QString usableHost(const QString &configured, const char *key)
{
    const QString host = configured.trimmed();
    if (host.isEmpty())
        return QString();
    // The host is parsed as the authority of a root URL. Anything that adds a path ("/"), user
    // info ("@"), a query or a fragment changes those parts, and the host is refused.
    const QUrl url(QStringLiteral("http://") + host + QLatin1Char('/'), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || url.path() != QLatin1String("/")
        || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment()) {
        qWarning() << "TileSource" << "setHosts" << "unusable tile server host for" << key << host;
        return QString();
    }
    return host;
}

TileSourceInfo builtInInfo(const BuiltIn &b, const QString &host)
{
    TileSourceInfo info;
    if (!host.isEmpty()) {
        info.urlTemplate = QStringLiteral("http://") + host + QLatin1String(b.pathQuery);
        if (b.tianditu)
            info.urlTemplate += QLatin1String(TileSource::TiandituToken);
    }
    info.cacheDir = QLatin1String(b.cacheDir);
    if (b.tianditu) {
        info.toMap = identityTransform;
        info.fromMap = identityTransform;
    } else {
        // Amap-style sources get the wgs84ToGcj02/gcj02ToWgs84 pair; Tianditu ones leave positions
        // unchanged.
        info.toMap = wgs84ToGcj02;
        info.fromMap = gcj02ToWgs84;
    }
    return info;
}

} // namespace

const char *const TileSource::TiandituToken = "7c3e0a91b5d24f68a0e9c17d42b65f30";

struct TileSource::Private {
    std::map<QString, TileSourceInfo> sources;  // QString's operator< compares UTF-16 units
    TileSourceInfo current;
    QString name;
    QString tilesDir;
    int maxZoom = 20;
    int zoom = 20;
    int tileSize = 256;
    // tileSize × worldTiles = 256 × 524288 = 134217728, the side of the whole world in scene units
    // for both conversions.
    int worldTiles = 524288;
    double scale = 1.0;
};

TileSource::TileSource()
    : d(std::make_unique<Private>())
{
    setHosts(QString(), QString());
    loadHostConfig();
}

TileSource::~TileSource() = default;

TileSource &TileSource::instance()
{
    static TileSource registry;
    return registry;
}

QStringList TileSource::sourceNames() const
{
    QStringList names;
    for (const auto &entry : d->sources)
        names << entry.first;
    return names;
}

bool TileSource::setSource(const QString &name)
{
    // An unknown name returns false and leaves the current source and its name unchanged.
    const auto it = d->sources.find(name);
    if (it == d->sources.end())
        return false;
    d->current = it->second;
    d->name = name;
    return true;
}

void TileSource::addSource(const QString &name, const TileSourceInfo &info)
{
    // Replaces a record of the same name. The current copy changes only at the next setSource, or
    // at setHosts for a built-in name.
    d->sources[name] = info;
}

void TileSource::removeSource(const QString &name)
{
    d->sources.erase(name);
}

QString TileSource::sourceName() const { return d->name; }
QString TileSource::sourceDir() const { return d->current.cacheDir; }
TileSourceInfo TileSource::source() const { return d->current; }
QString TileSource::tilesDir() const { return d->tilesDir; }
void TileSource::setTilesDir(const QString &dir) { d->tilesDir = dir; }
int TileSource::tileSize() const { return d->tileSize; }
int TileSource::worldTiles() const { return d->worldTiles; }
int TileSource::maxZoom() const { return d->maxZoom; }
int TileSource::zoom() const { return d->zoom; }
double TileSource::scale() const { return d->scale; }
void TileSource::setScale(double scale) { d->scale = scale; }

void TileSource::setZoom(int zoom)
{
    if (zoom > 0 && zoom <= d->maxZoom)
        d->zoom = zoom;
}

void TileSource::tileUrl(int x, int y, int z, QString &url) const
{
    if (d->current.urlTemplate.isEmpty()) {
        url.clear();
        return;
    }
    // Each arg replaces the lowest-numbered placeholder left, so x, y and z land on %1, %2 and %3.
    url = d->current.urlTemplate.arg(x).arg(y).arg(z);
}

QPointF TileSource::sceneToCoords(const QPointF &scene) const
{
    // Inverse Web Mercator on a square of side n. Example: scene (0, n/2) gives longitude −180 and
    // latitude atan(sinh 0) = 0, before fromMap.
    const double n = double(d->tileSize) * double(d->worldTiles);
    QPointF lonLat(scene.x() / n * 360.0 - 180.0,
                   std::atan(std::sinh(Pi - TwoPi * scene.y() / n)) * DegPerRad);
    if (d->current.fromMap)
        lonLat = d->current.fromMap(lonLat);
    return lonLat;
}

QPointF TileSource::coordsToScene(const QPointF &lonLat) const
{
    // Example with no toMap: (0, 0) gives x = 180/360 × 134217728 = 67108864 and y = (0.5 −
    // log(1)/π × 0.5) × n = 67108864, the centre.
    const QPointF mapped = d->current.toMap ? d->current.toMap(lonLat) : lonLat;
    const double n = double(d->tileSize) * double(d->worldTiles);
    const double phi = mapped.y() * RadPerDeg;
    // std::trunc rather than an integer cast: out-of-range or NaN input stays defined.
    const double x = std::trunc((mapped.x() + 180.0) / 360.0 * n);
    const double y = std::trunc((0.5 - std::log(std::tan(phi) + 1.0 / std::cos(phi)) / Pi * 0.5) * n);
    return QPointF(x, y);
}

float TileSource::distance(const QPointF &a, const QPointF &b)
{
    const auto same = [](double p, double q) {
        // Equal to about twelve digits, relative to the smaller magnitude; two zeros count as
        // equal, and equal points skip acos.
        return std::abs(p - q) * 1e12 <= std::min(std::abs(p), std::abs(q));
    };
    if (same(a.x(), b.x()) && same(a.y(), b.y()))
        return 0.0f;
    const double l1 = a.x() * RadPerDeg, p1 = a.y() * RadPerDeg;
    const double l2 = b.x() * RadPerDeg, p2 = b.y() * RadPerDeg;
    // Spherical law of cosines. Example: (0, 0) to (0, 1) gives acos(cos 1°) = 0.0174533 rad,
    // about 111197 m.
    const double c = std::cos(p2) * std::cos(p1) * std::cos(l2 - l1) + std::sin(p2) * std::sin(p1);
    // Rounding can push the cosine of nearly equal points just past 1.
    return float(6371109.0 * std::acos(std::min(1.0, std::max(-1.0, c))));
}

void TileSource::setHosts(const QString &amapHost, const QString &tiandituHost)
{
    const QString amap = usableHost(amapHost, "AmapHost");
    const QString tianditu = usableHost(tiandituHost, "TiandituHost");
    for (const BuiltIn &b : kBuiltIns) {
        const QString name = QLatin1String(b.name);
        d->sources[name] = builtInInfo(b, b.tianditu ? tianditu : amap);
        // A current built-in source is refreshed, so a host change takes effect without another
        // setSource.
        if (d->name == name)
            d->current = d->sources[name];
    }
}

void TileSource::loadHostConfig(const QString &iniPath)
{
    // A missing file or key reads as empty, which leaves the built-ins without templates.
    QSettings config(iniPath, QSettings::IniFormat);
    config.beginGroup(QStringLiteral("Map"));
    setHosts(config.value(QStringLiteral("AmapHost")).toString(),
             config.value(QStringLiteral("TiandituHost")).toString());
}
