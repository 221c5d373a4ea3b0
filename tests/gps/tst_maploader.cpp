// The tile loader's three places (memory, disk, the tile stand-in), what it files and what it
// refuses to file, and what becomes of downloads that are overtaken by a switch or an abort.
#include "MapFixture.h"
#include "MapLoader.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPixmapCache>

namespace {

// A tile of one colour, as PNG bytes.
QByteArray pngOf(QColor colour)
{
    // The picture is 256 by 256 and filled with one colour, so any pixel tells which planted tile
    // came back. The PNG is written into a QBuffer over the returned QByteArray, so no file is
    // touched.
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Samples a single pixel at (10, 10). Every tile in these tests is filled with one colour, so this
// one pixel identifies the tile.
QColor colourOf(const QPixmap &pixmap)
{
    return pixmap.toImage().pixelColor(10, 10);
}

// Asks the process-wide QPixmapCache under the key the loader computes. A hit therefore means
// something filed the tile in memory under exactly that key.
bool inMemory(const QString &key)
{
    QPixmap cached;
    return QPixmapCache::find(key, &cached);
}

// The peak resident size of this process in KB ("VmHWM"), and its reset: false where the
// kernel does not allow it.
qint64 peakKb()
{
    // On a system without /proc the open fails and the result is -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // A status line reads like "VmHWM:    12345 kB". After the six-character label, the text is
    // trimmed and split on spaces, and the first field is taken, giving 12345.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

bool resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    // Writing the single byte "5" to clear_refs asks Linux to reset VmHWM to the current resident
    // size. A failed open or a short write reports false, and the caller then skips its memory
    // bound.
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

} // namespace

class TestMapLoader : public QObject
{
    Q_OBJECT
    MapFixture fixture;
    // Set once the fixture has started. Every key and folder path is read through this singleton,
    // so setSource and setZoom on it change what every loader computes.
    TileSource *registry = nullptr;
    // The tile most tests use. With folders of 1024 tiles, it files at zoom 16 under
    // /26/x26978/12/y12416.png, as the first keys row shows.
    const QPoint tile{26978, 12416};

    // Plants bytes exactly where the loader looks for the key, creating the key's sub-folders
    // first. This lets a test decide what the disk holds before loadTile runs.
    void writeFile(const QString &key, const QByteArray &bytes)
    {
        QVERIFY(QDir().mkpath(QFileInfo(registry->tilesDir() + key).path()));
        QFile file(registry->tilesDir() + key);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    void answerAfter(int ms)
    {
        TileSimOptions options;
        options.delayMs = ms;
        fixture.server.setOptions(options);
    }

private slots:
    void initTestCase()
    {
        // Lets QSignalSpy store the QPoint argument of the loaded signal.
        qRegisterMetaType<QPoint>();
        QVERIFY(fixture.start());
        registry = &TileSource::instance();
    }

    void init()
    {
        fixture.writeHosts(fixture.server.hostAndPort(), fixture.server.hostAndPort());
        fixture.server.setOptions(TileSimOptions());
        fixture.server.clearRequests();
        // With memory and disk emptied, every first loadTile is a miss unless the test plants a
        // tile itself.
        QPixmapCache::clear();
        QDir(QStringLiteral("tiles")).removeRecursively();
        // The same relative "tiles" folder that init removes and that several tests check is never
        // created.
        registry->setTilesDir(QStringLiteral("./tiles"));
        registry->setZoom(16);
    }

    // First: the registry has no current source yet.
    void noSourceLoadsNothing()
    {
        // Must stay the first test slot, because QTest runs private slots in declaration order and
        // later tests give the singleton a source.
        MapLoader loader;
        QSignalSpy loaded(&loader, &MapLoader::loaded);
        loader.loadTile(tile);
        // Lets queued events and network replies run, so a late emission or request would show up
        // in the checks below.
        fixture.settle();
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(loader.pendingCount(), 0);
        QVERIFY(fixture.server.requests().isEmpty());
    }

    // Folder numbers are the tile coordinate divided by 1024: 1023 stays in folder 0 and 1024
    // opens folder 1, while 26978 / 1024 gives 26 and 12416 / 1024 gives 12. The folder for the
    // source is its name in lower case.
    void keys_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QPoint>("pos");
        QTest::addColumn<QString>("key");
        QTest::newRow("Tianditu") << "Tianditu" << 16 << QPoint(26978, 12416) << "/tianditu/z16/26/x26978/12/y12416.png";
        QTest::newRow("last of folder 0") << "Amap" << 12 << QPoint(1023, 1023) << "/amap/z12/0/x1023/0/y1023.png";
        QTest::newRow("first of folder 1") << "AmapSat" << 12 << QPoint(1024, 1024) << "/amapsat/z12/1/x1024/1/y1024.png";
        QTest::newRow("origin") << "TdtSat" << 4 << QPoint(0, 0) << "/tdtsat/z4/0/x0/0/y0.png";
    }

    void keys()
    {
        QFETCH(QString, source);
        QFETCH(int, zoom);
        QFETCH(QPoint, pos);
        QFETCH(QString, key);
        // The key depends on the registry's current source and zoom, not on the loader, so both
        // are set before the key is asked for.
        QVERIFY(registry->setSource(source));
        registry->setZoom(zoom);
        MapLoader loader;
        QCOMPARE(loader.tileKey(pos), key);
    }

    void memoryHitIsEmittedAtOnce()
    {
        QVERIFY(registry->setSource(QStringLiteral("Amap")));
        MapLoader loader;
        // QPixmapCache counts its limit in kilobytes. With 100000 set, the single planted 256 by
        // 256 tile cannot be pushed out during the test.
        QCOMPARE(QPixmapCache::cacheLimit(), 100000);
        const QString key = loader.tileKey(tile);
        QPixmap red(256, 256);
        red.fill(Qt::red);
        // The same key is planted in memory (red) and on disk (blue), so the colour shows which
        // place answered first.
        QPixmapCache::insert(key, red);
        writeFile(key, pngOf(Qt::blue));  // were the disk read, blue would come

        QSignalSpy loaded(&loader, &MapLoader::loaded);
        loader.loadTile(tile);
        // Emitted synchronously inside loadTile: a memory hit needs no event loop.
        QCOMPARE(loaded.count(), 1);  // before loadTile returned
        QCOMPARE(loaded.at(0).at(0).toPoint(), tile);
        QCOMPARE(colourOf(loaded.at(0).at(1).value<QPixmap>()), QColor(Qt::red));
        // After settling there is still a single emission and no request, so a memory hit ends the
        // lookup.
        fixture.settle();
        QCOMPARE(loaded.count(), 1);
        QVERIFY(fixture.server.requests().isEmpty());
    }

    void diskHitIsEmittedAtOnce()
    {
        QVERIFY(registry->setSource(QStringLiteral("Tianditu")));
        MapLoader loader;
        const QString key = loader.tileKey(tile);
        writeFile(key, pngOf(Qt::blue));

        QSignalSpy loaded(&loader, &MapLoader::loaded);
        loader.loadTile(tile);
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(colourOf(loaded.at(0).at(1).value<QPixmap>()), QColor(Qt::blue));
        fixture.settle();
        QCOMPARE(loaded.count(), 1);
        QVERIFY(fixture.server.requests().isEmpty());
        // A disk hit is emitted but not copied into QPixmapCache.
        QVERIFY(!inMemory(key));  // the disk keeps it; memory is for downloads
    }

    void missIsDownloadedFiledAndCached()
    {
        QVERIFY(registry->setSource(QStringLiteral("Amap")));
        MapLoader loader;
        QSignalSpy loaded(&loader, &MapLoader::loaded);
        loader.loadTile(tile);
        // A miss emits nothing yet and counts one pending download until the reply is handled.
        QCOMPARE(loaded.count(), 0);
        QCOMPARE(loader.pendingCount(), 1);
        // QTRY_COMPARE keeps spinning the event loop until the delayed emission arrives or the
        // wait times out.
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(loader.pendingCount(), 0);

        QCOMPARE(fixture.server.requests().size(), 1);
        const TileSimRequest request = fixture.server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        // The servers count their levels one lower than the map.
        QCOMPARE(request.target, QByteArray("/appmaptile?lang=zh_cn&size=1&style=7&x=26978&y=12416&z=15"));
        // Every download carries this fixed User-Agent. The second comparison pins the constant's
        // exact text.
        QCOMPARE(request.header("User-Agent"), QByteArray(MapLoader::UserAgent));
        QCOMPARE(QByteArray(MapLoader::UserAgent),
                 QByteArray("Mozilla/5.0 (PC; U; Intel; Linux; en) AppleWebKit/420+ (KHTML, like Gecko)"));

        const QString key = loader.tileKey(tile);
        QFile file(registry->tilesDir() + key);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), TileSimServer::answer(request.target).second);  // the reply's bytes unchanged
        QVERIFY(inMemory(key));
        QCOMPARE(loaded.at(0).at(0).toPoint(), tile);
        QCOMPARE(colourOf(loaded.at(0).at(1).value<QPixmap>()), QColor(TileImage::background(TileImage::Source::Amap)));

        // Asked again: from memory, no second download.
        loader.loadTile(tile);
        // The second request is answered synchronously from memory: the count reaches 2 before any
        // event loop runs.
        QCOMPARE(loaded.count(), 2);
        fixture.settle();
        QCOMPARE(fixture.server.requests().size(), 1);
    }

    void unreadableFileIsDownloadedAgain_data()
    {
        // Each row plants a file that the disk lookup must refuse: text that is no image, images
        // of 12000 or 512 pixels a side, or a valid tile padded past MaxTileBytes. Each must lead
        // to one download that replaces the file.
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("HTML page") << QByteArray("<html>not a tile</html>");
        // Left by a version that took anything: never decoded again.
        QTest::newRow("12000 x 12000 image") << TileImage::hugePng(12000);
        QTest::newRow("512 x 512 image") << TileImage::hugePng(512);
        // A valid 256-pixel PNG followed by MaxTileBytes filler bytes, so the file is over the
        // bound even though its start decodes.
        QTest::newRow("past the size bound") << pngOf(Qt::red) + QByteArray(MapLoader::MaxTileBytes, 'x');
    }

    void unreadableFileIsDownloadedAgain()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(registry->setSource(QStringLiteral("Amap")));
        MapLoader loader;
        const QString key = loader.tileKey(tile);
        writeFile(key, bytes);
        QSignalSpy loaded(&loader, &MapLoader::loaded);
        loader.loadTile(tile);
        QTRY_COMPARE(loaded.count(), 1);
        QCOMPARE(fixture.server.requests().size(), 1);
        QFile file(registry->tilesDir() + key);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file now starts with the PNG signature, so the planted bytes were overwritten by the
        // downloaded tile.
        QVERIFY(file.readAll().startsWith("\x89PNG"));
    }

    void onlyRealTilesAreKept_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QPoint>("pos");
        // Status 0 leaves the server's options at their defaults. That row instead asks for column
        // 1 << 20 = 1048576, which the row's name gives as a tile the server does not have.
        QTest::newRow("404: no such tile") << 0 << QPoint(1 << 20, 0);
        QTest::newRow("500 error page") << 500 << QPoint(26978, 12416);
        QTest::newRow("200 with an HTML page") << 200 << QPoint(26978, 12416);
        QTest::newRow("503") << 503 << QPoint(26979, 12416);
    }

    void onlyRealTilesAreKept()
    {
        QFETCH(int, status);
        QFETCH(QPoint, pos);
        if (status) {
            TileSimOptions options;
            // An error rate of 1.0 makes every request fail with the row's status, including a 200
            // whose body is an HTML page.
            options.errorRate = 1.0;
            options.errorStatus = status;
            fixture.server.setOptions(options);
        }
        QVERIFY(registry->setSource(QStringLiteral("Amap")));
        MapLoader loader;
        QSignalSpy loaded(&loader, &MapLoader::loaded);
        loader.loadTile(pos);
        QTRY_COMPARE(fixture.server.requests().size(), 1);
        // The download has finished, whatever its outcome. The extra 50 ms settle catches any late
        // emission.
        QTRY_COMPARE(loader.pendingCount(), 0);
        fixture.settle(50);
        QCOMPARE(loaded.count(), 0);
        // Neither memory nor disk holds anything under the key, so no failure was remembered as a
        // tile.
        QVERIFY(!inMemory(loader.tileKey(pos)));
        QVERIFY(!QFile::exists(registry->tilesDir() + loader.tileKey(pos)));
        // The next request asks the server again.
        loader.loadTile(pos);
        // A second request reaching the server proves the failure was not cached as a negative
        // answer.
        QTRY_COMPARE(fixture.server.requests().size(), 2);
    }

    void oversizedRepliesAreRefused_data()
    {
        // floodBytes is given in MB and shifted left by 20 below. declared chooses whether the
        // body's length is announced, and side is the width of an oversized image, with 0 meaning
        // none.
        QTest::addColumn<qint64>("floodBytes");
        QTest::addColumn<bool>("declared");
        QTest::addColumn<int>("side");
        QTest::newRow("400 MB body, length declared") << qint64(400) << true << 0;
        QTest::newRow("400 MB body, no length") << qint64(400) << false << 0;
        QTest::newRow("420 KB image of 12000 x 12000") << qint64(0) << true << 12000;
        QTest::newRow("image of 512 x 512") << qint64(0) << true << 512;
    }

    void oversizedRepliesAreRefused()
    {
        QFETCH(qint64, floodBytes);
        QFETCH(bool, declared);
        QFETCH(int, side);
        TileSimOptions options;
        // For the 400 rows this is 400 << 20 = 419430400 bytes of body.
        options.floodBytes = floodBytes << 20;
        options.floodDeclared = declared;
        options.hugeSide = side;
        fixture.server.setOptions(options);
        QVERIFY(registry->setSource(QStringLiteral("Amap")));
        MapLoader loader;
        QSignalSpy loaded(&loader, &MapLoader::loaded);
        // The peak is reset before the download, so VmHWM growth afterwards belongs to this tile
        // alone.
        const bool measured = resetPeak();
        const qint64 before = peakKb();
        loader.loadTile(tile);
        QTRY_COMPARE_WITH_TIMEOUT(loader.pendingCount(), 0, 60000);
        fixture.settle(50);
        // VmHWM is in kB, so dividing by 1024 gives MB. For example, 70000 kB of growth is 68 MB
        // and would fail the 64 MB bound below.
        const qint64 grownMb = (peakKb() - before) / 1024;
        qInfo() << "peak resident size grew by" << grownMb << "MB";

        // Handled like any failed tile: nothing shown, nothing kept, asked again next time.
        QCOMPARE(loaded.count(), 0);
        QVERIFY(!inMemory(loader.tileKey(tile)));
        // Not even the tiles folder was created: nothing was written for a refused reply.
        QVERIFY(!QDir(QStringLiteral("tiles")).exists());
        // The bound is only checked where the peak could be reset. Otherwise VmHWM may hold a peak
        // from earlier tests.
        if (measured)
            QVERIFY2(grownMb < 64, qPrintable(QStringLiteral("%1 MB").arg(grownMb)));
        loader.loadTile(tile);
        QTRY_COMPARE(fixture.server.requests().size(), 2);
        // Aborts the second download, which is still pending at this point.
        loader.update();
    }

    void sourceSwitchFilesNothingUnderTheNewSource()
    {
        // The 300 ms delay lets the source switch below land while the Amap reply is still on its
        // way.
        answerAfter(300);
        QVERIFY(registry->setSource(QStringLiteral("Amap")));
        MapLoader loader;
        // Computed under Amap. After the switch, the same call gives the Tianditu key.
        const QString amapKey = loader.tileKey(tile);
        QSignalSpy loaded(&loader, &MapLoader::loaded);
        loader.loadTile(tile);
        QTRY_COMPARE(fixture.server.requests().size(), 1);
        QVERIFY(registry->setSource(QStringLiteral("Tianditu")));
        const QString tiandituKey = loader.tileKey(tile);
        QTRY_COMPARE_WITH_TIMEOUT(loader.pendingCount(), 0, 3000);
        fixture.settle(50);

        QCOMPARE(loaded.count(), 0);  // an Amap tile would be drawn on the Tianditu map
        QVERIFY(!inMemory(tiandituKey));
        QVERIFY(!QFile::exists(registry->tilesDir() + tiandituKey));
        // It is a good Amap tile, filed where it belongs.
        QVERIFY(QFile::exists(registry->tilesDir() + amapKey));
        QVERIFY(inMemory(amapKey));
    }

    void zoomChangeDropsTheOldLevel()
    {
        answerAfter(300);
        QVERIFY(registry->setSource(QStringLiteral("AmapSat")));
        MapLoader loader;
        // Taken at zoom 16, before the level changes while the reply is pending.
        const QString key16 = loader.tileKey(tile);
        QSignalSpy loaded(&loader, &MapLoader::loaded);
        loader.loadTile(tile);
        QTRY_COMPARE(fixture.server.requests().size(), 1);
        registry->setZoom(17);  // without update(): the reply still arrives
        QTRY_COMPARE_WITH_TIMEOUT(loader.pendingCount(), 0, 3000);
        fixture.settle(50);
        QCOMPARE(loaded.count(), 0);
        QVERIFY(!QFile::exists(registry->tilesDir() + loader.tileKey(tile)));
        QVERIFY(QFile::exists(registry->tilesDir() + key16));
    }

    void updateAbortsEveryPendingDownload()
    {
        answerAfter(300);
        QVERIFY(registry->setSource(QStringLiteral("Amap")));
        MapLoader loader;
        QSignalSpy loaded(&loader, &MapLoader::loaded);
        // Five neighbouring columns, so five distinct keys and five separate downloads.
        for (int i = 0; i < 5; ++i)
            loader.loadTile(tile + QPoint(i, 0));
        QCOMPARE(loader.pendingCount(), 5);
        // All five must have reached the server before the abort, so update() cancels downloads
        // that are in flight and not merely queued.
        QTRY_COMPARE(fixture.server.requests().size(), 5);
        loader.update();
        QCOMPARE(loader.pendingCount(), 0);
        // 600 ms is twice the reply delay, so any reply that survived the abort would have arrived
        // by now.
        fixture.settle(600);
        QCOMPARE(loaded.count(), 0);
        QVERIFY(!QDir(QStringLiteral("tiles")).exists());
    }

    void destroyedWithDownloadsPending()
    {
        answerAfter(200);
        QVERIFY(registry->setSource(QStringLiteral("Amap")));
        {
            MapLoader loader;
            loader.loadTile(tile);
            loader.loadTile(tile);  // twice while pending: two downloads
            // pendingCount counts downloads, not distinct tiles: the same tile asked for twice
            // counts 2.
            QCOMPARE(loader.pendingCount(), 2);
        }
        // Twice the reply delay after the loader is gone. The replies must not create the tiles
        // folder.
        fixture.settle(400);
        QVERIFY(!QDir(QStringLiteral("tiles")).exists());
    }

    void deadServerTimesOut()
    {
        answerAfter(5000);
        QVERIFY(registry->setSource(QStringLiteral("Amap")));
        MapLoader loader;
        QCOMPARE(loader.transferTimeout(), MapLoader::DefaultTransferTimeoutMs);
        // The 200 ms limit lies far inside the 5000 ms delay, and the 2000 ms wait below ends
        // before any reply could come. Only the timeout can empty the pending count.
        loader.setTransferTimeout(200);
        QSignalSpy loaded(&loader, &MapLoader::loaded);
        loader.loadTile(tile);
        QTRY_COMPARE_WITH_TIMEOUT(loader.pendingCount(), 0, 2000);
        QCOMPARE(loaded.count(), 0);
        QVERIFY(!QDir(QStringLiteral("tiles")).exists());
    }

    void withoutHostOnlyCachedTilesShow()
    {
        // Blank hosts leave the loader with nowhere to download from.
        fixture.writeHosts(QString(), QString());
        QVERIFY(registry->setSource(QStringLiteral("Tianditu")));
        MapLoader loader;
        QSignalSpy loaded(&loader, &MapLoader::loaded);
        writeFile(loader.tileKey(tile), pngOf(Qt::green));
        loader.loadTile(tile);
        loader.loadTile(tile + QPoint(1, 0));
        // Only the planted tile is emitted. The neighbour is neither requested nor left pending.
        QCOMPARE(loaded.count(), 1);
        QCOMPARE(loader.pendingCount(), 0);
        fixture.settle();
        QVERIFY(fixture.server.requests().isEmpty());
    }

    void noCacheRootKeepsTheDiskOut()
    {
        // An empty tiles folder keeps the disk out of both the lookup and the filing.
        registry->setTilesDir(QString());
        QVERIFY(registry->setSource(QStringLiteral("Amap")));
        MapLoader loader;
        QSignalSpy loaded(&loader, &MapLoader::loaded);
        loader.loadTile(tile);
        // The download still goes through and is emitted, and the tile is kept in memory only.
        QTRY_COMPARE(loaded.count(), 1);
        QVERIFY(!QDir(QStringLiteral("tiles")).exists());
        QVERIFY(inMemory(loader.tileKey(tile)));
    }
};

// Builds the application object and runs the slots in declaration order. The .moc include is
// needed because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(TestMapLoader)
#include "tst_maploader.moc"
