// The tile-source registry: names, zoom limits, scene conversions both ways on WGS84 and
// GCJ-02 sources, URLs from the configured hosts, distances.
#include "GeoConvert.h"
#include "TileSource.h"

#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {
// Points are (longitude, latitude): x is longitude and y is latitude, as in the (-180, 0) and (1,
// 0) cases below.
const QPointF kBeijing(116.391305, 39.90553);
// The scene width in zoom-20 pixels: tileSize 256 times worldTiles 524288 gives 134217728.
// Longitude 180 maps to x = N, and the centre (N/2, N/2) maps to (0, 0).
constexpr double N = 134217728.0;

// Writes both hosts into the Map group of config.ini in the current folder. The QSettings object
// writes them out when it goes out of scope, before loadHostConfig reads them.
void writeHosts(const QString &amap, const QString &tianditu)
{
    QSettings config(QStringLiteral("config.ini"), QSettings::IniFormat);
    config.beginGroup(QStringLiteral("Map"));
    config.setValue(QStringLiteral("AmapHost"), amap);
    config.setValue(QStringLiteral("TiandituHost"), tianditu);
}
} // namespace

// All slots share the one TileSource singleton and run in the order declared, so each starts from
// the source, zoom and hosts left by the slot before it.
class TestTileSource : public QObject
{
    Q_OBJECT
    QTemporaryDir folder;
    // Captured when the object is constructed, before initTestCase changes folder, so that
    // cleanupTestCase can return to it.
    QString previousFolder = QDir::currentPath();
    TileSource *registry = nullptr;

private slots:
    void initTestCase()
    {
        // A folder of our own: the registry reads its config.ini when first used.
        QVERIFY(folder.isValid());
        // Without this, writeHosts would write the config.ini that the registry reads into the
        // folder the test was started from.
        QVERIFY(QDir::setCurrent(folder.path()));
        writeHosts(QStringLiteral("tiles.example:8080"), QStringLiteral("127.0.0.1:9"));
        registry = &TileSource::instance();
    }

    void cleanupTestCase() { QDir::setCurrent(previousFolder); }

    void freshRegistry()
    {
        // Before any setSource, the name and tile folder are empty, with zoom 20, scale 1 and
        // maxZoom 20.
        QCOMPARE(registry->sourceName(), QString());
        QCOMPARE(registry->zoom(), 20);
        QCOMPARE(registry->scale(), 1.0);
        QCOMPARE(registry->tileSize(), 256);
        QCOMPARE(registry->worldTiles(), 524288);
        QCOMPARE(registry->maxZoom(), 20);
        QCOMPARE(registry->tilesDir(), QString());
        // No source yet: conversions without a transform.
        QCOMPARE(registry->coordsToScene(QPointF(-180, 0)), QPointF(0, 67108864));
        // instance() must return the same object on every call.
        QCOMPARE(&TileSource::instance(), registry);
    }

    void namesAndSwitching()
    {
        QCOMPARE(registry->sourceNames(), (QStringList{"Amap", "AmapSat", "TdtSat", "Tianditu"}));
        // An unknown name returns false and leaves the current source, here none, unchanged.
        QVERIFY(!registry->setSource(QStringLiteral("OSM")));
        QCOMPARE(registry->sourceName(), QString());
        QVERIFY(registry->setSource(QStringLiteral("TdtSat")));
        QCOMPARE(registry->sourceName(), QStringLiteral("TdtSat"));
        QCOMPARE(registry->sourceDir(), QStringLiteral("/tdtsat"));

        // The current source is a copy: replacing or removing its name changes nothing until
        // the next setSource.
        TileSourceInfo other;
        other.cacheDir = QStringLiteral("/other");
        // addSource under an existing name replaces that entry, yet the source already chosen
        // keeps its own folder.
        registry->addSource(QStringLiteral("TdtSat"), other);
        QCOMPARE(registry->sourceDir(), QStringLiteral("/tdtsat"));
        registry->addSource(QStringLiteral("Other"), other);
        QCOMPARE(registry->sourceNames().size(), 5);
        registry->removeSource(QStringLiteral("Other"));
        registry->removeSource(QStringLiteral("TdtSat"));
        QCOMPARE(registry->sourceName(), QStringLiteral("TdtSat"));
        QCOMPARE(registry->sourceDir(), QStringLiteral("/tdtsat"));
        // The built-in sources come back with the hosts.
        registry->loadHostConfig();
        QCOMPARE(registry->sourceNames(), (QStringList{"Amap", "AmapSat", "TdtSat", "Tianditu"}));
    }

    void zoomLimits()
    {
        // Only zooms 1 to 20 are accepted; 0 and 21 are ignored and leave 16 in place. The slot
        // ends at 20 so that later slots see the default zoom.
        registry->setZoom(16);
        registry->setZoom(0);
        QCOMPARE(registry->zoom(), 16);
        registry->setZoom(21);
        QCOMPARE(registry->zoom(), 16);
        registry->setZoom(1);
        QCOMPARE(registry->zoom(), 1);
        registry->setZoom(20);
        QCOMPARE(registry->zoom(), 20);
    }

    void urls_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("url");
        // Tile (53955, 24810) at zoom 15 for every source. The Amap pair uses AmapHost and differs
        // only by style 7 or 6, and the Tianditu pair uses TiandituHost with T=vec_w or img_w and
        // the same tk value.
        QTest::newRow("Amap") << "Amap"
                              << "http://tiles.example:8080/appmaptile?lang=zh_cn&size=1&style=7&x=53955&y=24810&z=15";
        QTest::newRow("AmapSat") << "AmapSat"
                                 << "http://tiles.example:8080/appmaptile?lang=zh_cn&size=1&style=6&x=53955&y=24810&z=15";
        QTest::newRow("Tianditu") << "Tianditu"
                                  << "http://127.0.0.1:9/DataServer?T=vec_w&X=53955&Y=24810&L=15"
                                     "&tk=7c3e0a91b5d24f68a0e9c17d42b65f30";
        QTest::newRow("TdtSat") << "TdtSat"
                                << "http://127.0.0.1:9/DataServer?T=img_w&X=53955&Y=24810&L=15"
                                   "&tk=7c3e0a91b5d24f68a0e9c17d42b65f30";
    }

    void urls()
    {
        QFETCH(QString, source);
        QFETCH(QString, url);
        QVERIFY(registry->setSource(source));
        QString made;
        // tileUrl writes the result into its last argument.
        registry->tileUrl(53955, 24810, 15, made);
        QCOMPARE(made, url);
    }

    void hostsFromConfiguration()
    {
        // No host: the sources exist, but have nothing to download from.
        writeHosts(QString(), QString());
        registry->loadHostConfig();
        QVERIFY(registry->setSource(QStringLiteral("Amap")));
        QString url = QStringLiteral("stale");
        // url is preset so that the test sees tileUrl clear it to empty rather than leave it
        // untouched when there is no host.
        registry->tileUrl(1, 2, 3, url);
        QCOMPARE(url, QString());
        QCOMPARE(registry->sourceDir(), QStringLiteral("/amap"));

        // A host that is no host is refused like a missing one; the current source follows.
        writeHosts(QStringLiteral("bad host/path"), QStringLiteral("[::1]:8089"));
        registry->loadHostConfig();
        // Amap is still the current source, and loadHostConfig alone has taken its host away,
        // without another setSource.
        registry->tileUrl(1, 2, 3, url);
        QCOMPARE(url, QString());
        QVERIFY(registry->setSource(QStringLiteral("Tianditu")));
        registry->tileUrl(1, 2, 3, url);
        QVERIFY2(url.startsWith(QStringLiteral("http://[::1]:8089/DataServer?T=vec_w&X=1&Y=2&L=3&tk=")), qPrintable(url));

        // With an empty Tianditu host, the current Tianditu source gives no URL, while the Amap
        // host works after switching to AmapSat.
        registry->setHosts(QStringLiteral("127.0.0.1:8089"), QString());
        registry->tileUrl(1, 2, 3, url);
        QCOMPARE(url, QString());
        QVERIFY(registry->setSource(QStringLiteral("AmapSat")));
        registry->tileUrl(1, 2, 3, url);
        QCOMPARE(url, QStringLiteral("http://127.0.0.1:8089/appmaptile?lang=zh_cn&size=1&style=6&x=1&y=2&z=3"));
    }

    void sceneEdges()
    {
        // Tianditu is a WGS84 source, so the edges below need no shift.
        QVERIFY(registry->setSource(QStringLiteral("Tianditu")));
        QCOMPARE(registry->coordsToScene(QPointF(-180, 0)), QPointF(0, 67108864));
        QCOMPARE(registry->coordsToScene(QPointF(180, 0)).x(), N);
        QCOMPARE(registry->sceneToCoords(QPointF(0, 0)).x(), -180.0);
        // The top edge y = 0 is about 85.0511287798 degrees, the latitude at which the square
        // Mercator map ends.
        QVERIFY(std::abs(registry->sceneToCoords(QPointF(0, 0)).y() - 85.0511287798) < 1e-9);
        QCOMPARE(registry->sceneToCoords(QPointF(N / 2, N / 2)), QPointF(0, 0));
        // Whole pixels of zoom 20, whatever the input.
        const QPointF s = registry->coordsToScene(kBeijing);
        QCOMPARE(s.x(), std::trunc(s.x()));
        QCOMPARE(s.y(), std::trunc(s.y()));
        // Out-of-range and missing input stays defined.
        QVERIFY(std::isnan(registry->coordsToScene(QPointF(std::nan(""), 40)).x()));
        QVERIFY(registry->coordsToScene(QPointF(0, 89)).y() < 0);
    }

    void roundTrips_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QPointF>("coords");
        QTest::addColumn<double>("metres");
        for (const char *name : {"Tianditu", "TdtSat", "Amap", "AmapSat"}) {
            // Names starting with 'T' are the WGS84 sources; the Amap pair are GCJ-02.
            const bool wgs = QByteArray(name).startsWith('T');
            // One zoom-20 pixel is about 0.23 m here; the GCJ-02 way back is one step.
            const double tolerance = wgs ? 0.35 : 1.0;
            QTest::addRow("%s Beijing", name) << name << kBeijing << tolerance;
            QTest::addRow("%s Lhasa", name) << name << QPointF(91.1172, 29.6469) << tolerance;
            // Outside China there is no GCJ-02 shift, so every source gets the pixel tolerance.
            QTest::addRow("%s outside China", name) << name << QPointF(-3.7038, 40.4168) << 0.35;
            QTest::addRow("%s south-west", name) << name << QPointF(-70.6693, -33.4489) << 0.35;
        }
    }

    void roundTrips()
    {
        QFETCH(QString, source);
        QFETCH(QPointF, coords);
        QFETCH(double, metres);
        QVERIFY(registry->setSource(source));
        // The forward step truncates to a whole pixel, so the way back can miss by up to one pixel
        // diagonal: about 0.23 m across and 0.33 m diagonally, within the 0.35 m allowed.
        const QPointF back = registry->sceneToCoords(registry->coordsToScene(coords));
        QVERIFY2(TileSource::distance(back, coords) <= metres,
                 qPrintable(QString::number(TileSource::distance(back, coords))));
    }

    void gcjSourcesAreShifted()
    {
        QVERIFY(registry->setSource(QStringLiteral("Tianditu")));
        const QPointF wgs = registry->coordsToScene(kBeijing);
        QVERIFY(registry->setSource(QStringLiteral("Amap")));
        const QPointF gcj = registry->coordsToScene(kBeijing);
        // Amap draws Beijing where GCJ-02 puts it: some 550 m east and 150 m north.
        QVERIFY(registry->setSource(QStringLiteral("Tianditu")));
        // Read back through a WGS84 source, the Amap pixel is wgs84ToGcj02(kBeijing), so Amap
        // applies that transform on the way in.
        QVERIFY(TileSource::distance(registry->sceneToCoords(gcj), wgs84ToGcj02(kBeijing)) < 0.35f);
        // At about 0.23 m per pixel, 2000 pixels is about 460 m east; y grows southward, so a
        // smaller gcj.y means further north.
        QVERIFY(gcj.x() - wgs.x() > 2000);
        QVERIFY(wgs.y() - gcj.y() > 500);
        // Outside China both kinds agree.
        const QPointF madrid(-3.7038, 40.4168);
        const QPointF a = registry->coordsToScene(madrid);
        QVERIFY(registry->setSource(QStringLiteral("AmapSat")));
        // Exact equality: outside China no shift at all is applied.
        QCOMPARE(registry->coordsToScene(madrid), a);
    }

    void distances()
    {
        QCOMPARE(TileSource::distance(kBeijing, kBeijing), 0.0f);
        QCOMPARE(TileSource::distance(QPointF(0, 0), QPointF(0, 0)), 0.0f);
        // One degree of longitude along the equator should be about 111197 m, within a metre.
        QVERIFY(std::abs(TileSource::distance(QPointF(0, 0), QPointF(1, 0)) - 111197.0f) < 1.0f);
        // Nearly equal points whose cosine rounds past 1 still give a number.
        const float tiny = TileSource::distance(kBeijing, kBeijing + QPointF(1e-9, 0));
        QVERIFY(std::isfinite(tiny) && tiny < 0.01f);
    }
};

QTEST_GUILESS_MAIN(TestTileSource)
#include "tst_tilesource.moc"
