#pragma once
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// One online tile source: where its tiles come from, where they are cached, and how WGS84
// degrees map into the frame its tiles are drawn in.
struct TileSourceInfo {
    using Transform = std::function<QPointF(const QPointF &lonLat)>;

    // Complete URL with %1 column, %2 row, %3 server level; empty when the source has no
    // server configured (cached tiles only).
    QString urlTemplate;
    QString cacheDir;      // cache sub-folder with a leading "/"
    Transform toMap;       // WGS84 -> tile frame; empty: unchanged
    Transform fromMap;     // tile frame -> WGS84; empty: unchanged
};

// The process-wide registry of tile sources and the map's projection state: current source,
// zoom, scale, tile and world size, disk cache root. Scene coordinates are Web Mercator
// pixels of zoom 20; positions are QPointF(longitude, latitude) in degrees, WGS84.
// GUI thread only; only the first instance() call is safe from several threads.
class TileSource
{
public:
    static TileSource &instance();

    TileSource(const TileSource &) = delete;
    TileSource &operator=(const TileSource &) = delete;

    QStringList sourceNames() const;
    bool setSource(const QString &name);
    void addSource(const QString &name, const TileSourceInfo &info);
    void removeSource(const QString &name);
    QString sourceName() const;
    QString sourceDir() const;
    // The current source's record (a copy taken by setSource).
    TileSourceInfo source() const;

    QString tilesDir() const;
    void setTilesDir(const QString &dir);

    int tileSize() const;
    int worldTiles() const;
    int maxZoom() const;
    int zoom() const;
    void setZoom(int zoom);  // ignored outside 1..maxZoom()
    double scale() const;
    void setScale(double scale);

    // The current template filled with column x, row y and server level z; empty when the
    // current source has no server.
    void tileUrl(int x, int y, int z, QString &url) const;

    QPointF sceneToCoords(const QPointF &scene) const;
    QPointF coordsToScene(const QPointF &lonLat) const;
    // Great-circle distance in metres (sphere of radius 6371109 m).
    static float distance(const QPointF &a, const QPointF &b);

    // Tile server hosts ("name" or "name:port") of the Amap-style and the Tianditu-style
    // sources. The built-in sources' templates are rebuilt (an empty or unusable host leaves
    // that server's sources without a template) and a current built-in source follows.
    void setHosts(const QString &amapHost, const QString &tiandituHost);
    // Reads the hosts from the group "Map" ("AmapHost", "TiandituHost") of an ini file; the
    // registry reads "config.ini" of the working folder when it is created.
    void loadHostConfig(const QString &iniPath = QStringLiteral("config.ini"));

    // Access token of the Tianditu templates.
    static const char *const TiandituToken;

private:
    TileSource();
    ~TileSource();

    struct Private;
    std::unique_ptr<Private> d;
};
