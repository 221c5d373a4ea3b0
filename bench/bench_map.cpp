// The tile map at 1920 x 1080: filling the view from the disk cache (the first fill of a
// fresh process, then repeated) and from the memory cache, against decoding the same tile
// files alone; and one wheel-zoom step with a 2000-vertex track on the map, against the
// same step with no track. Tiles are the stand-in's, written to disk before any timing.
#include "MapItem.h"
#include "MapObject.h"
#include "MapView.h"
#include "TileImage.h"
#include "TileSource.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

namespace {

const QPointF kBeijing(116.391305, 39.90553);
const QSize kScreen(1920, 1080);
double g_coldFillMs = 0.0;
int g_coldTiles = 0;

// Writes the stand-in's tiles around Beijing for a zoom into the disk cache.
bool writeTiles(int zoom)
{
    TileSource &registry = TileSource::instance();
    registry.setSource(QStringLiteral("Tianditu"));
    registry.setZoom(zoom);
    const double tw = 256.0 * std::pow(2.0, 20 - zoom);
    const QPointF centre = registry.coordsToScene(kBeijing);
    const int cx = int(centre.x() / tw), cy = int(centre.y() / tw);
    for (int x = cx - 7; x <= cx + 7; ++x) {
        for (int y = cy - 5; y <= cy + 5; ++y) {
            const QString path = QStringLiteral("tiles/tianditu/z%1/%2/x%3/%4/y%5.png")
                                     .arg(zoom).arg(x / 1024).arg(x).arg(y / 1024).arg(y);
            if (!QDir().mkpath(QFileInfo(path).path()))
                return false;
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(TileImage::png(TileImage::Source::TdtSat, x, y, zoom - 1)) < 0)
                return false;
        }
    }
    return true;
}

std::unique_ptr<MapView> makeView()
{
    auto view = std::make_unique<MapView>();
    view->resize(kScreen);
    view->setTilesDir(QStringLiteral("./tiles"));
    view->setSource(QStringLiteral("Tianditu"));
    view->setZoom(16);
    view->centerOnCoords(kBeijing);
    view->show();
    return view;
}

// Draws the whole viewport as a window's backing store would get it: into one image kept
// from frame to frame.
void draw(MapView &view, QImage &frame)
{
    view.viewport()->render(&frame);
    benchmark::DoNotOptimize(frame.constBits());
}

QImage frameFor(const MapView &view)
{
    return QImage(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
}

// Fills the tile layer anew and draws the whole viewport once.
void fillAndDraw(MapView &view, QImage &frame)
{
    view.tileLayer()->updateTiles();
    draw(view, frame);
}

void BM_FillFromDiskFirst(benchmark::State &state)
{
    for (auto _ : state)
        state.SetIterationTime(g_coldFillMs / 1000.0);
    state.counters["tiles"] = g_coldTiles;
}
BENCHMARK(BM_FillFromDiskFirst)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_FillFromDisk(benchmark::State &state)
{
    QPixmapCache::clear();  // disk hits are not kept in memory, so every fill reads the files
    auto view = makeView();
    QApplication::processEvents();
    QImage frame = frameFor(*view);
    for (auto _ : state)
        fillAndDraw(*view, frame);
    state.counters["tiles"] = view->tileLayer()->heldTiles().size();
}
BENCHMARK(BM_FillFromDisk)->Unit(benchmark::kMillisecond);

// The floor of the above: reading and decoding the same files, nothing else.
void BM_DecodeTileFilesOnly(benchmark::State &state)
{
    auto view = makeView();
    QStringList files;
    for (const QPoint &p : view->tileLayer()->heldTiles())
        files << QStringLiteral("tiles/tianditu/z16/%1/x%2/%3/y%4.png").arg(p.x() / 1024).arg(p.x()).arg(p.y() / 1024).arg(p.y());
    for (auto _ : state) {
        for (const QString &name : files) {
            QFile file(name);
            QPixmap pixmap;
            if (file.open(QIODevice::ReadOnly))
                pixmap.loadFromData(file.readAll());
            benchmark::DoNotOptimize(pixmap);
        }
    }
    state.counters["tiles"] = files.size();
}
BENCHMARK(BM_DecodeTileFilesOnly)->Unit(benchmark::kMillisecond);

// Puts every tile of the current view into the memory cache.
void warmMemory(MapView &view)
{
    for (const QPoint &p : view.tileLayer()->heldTiles())
        QPixmapCache::insert(QStringLiteral("/tianditu/z%1/%2/x%3/%4/y%5.png")
                                 .arg(view.zoom()).arg(p.x() / 1024).arg(p.x()).arg(p.y() / 1024).arg(p.y()),
                             view.tileLayer()->tile(p));
}

void BM_FillFromMemory(benchmark::State &state)
{
    QPixmapCache::clear();
    auto view = makeView();
    warmMemory(*view);
    QImage frame = frameFor(*view);
    for (auto _ : state)
        fillAndDraw(*view, frame);
    state.counters["tiles"] = view->tileLayer()->heldTiles().size();
}
BENCHMARK(BM_FillFromMemory)->Unit(benchmark::kMillisecond);

void wheel(MapView &view, int delta)
{
    const QPoint centre = view.viewport()->rect().center();
    QWheelEvent event(QPointF(centre), QPointF(view.viewport()->mapToGlobal(centre)), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

// One wheel notch in or out (zoom 16 <-> 17, tiles in memory) and the frame drawn after it.
void BM_ZoomStep(benchmark::State &state)
{
    QPixmapCache::clear();
    auto view = makeView();
    warmMemory(*view);
    view->setZoom(17);
    warmMemory(*view);
    view->setZoom(16);
    const int vertices = int(state.range(0));
    if (vertices > 0) {
        // A winding field track about 6 km long through the view.
        QVector<QPointF> track;
        for (int i = 0; i < vertices; ++i) {
            const double t = double(i) / vertices;
            track << kBeijing + QPointF(-0.03 + 0.06 * t, 0.012 * std::sin(t * 40.0));
        }
        MapItem *item = view->addMapItem();
        item->setPen(QPen(QColor(30, 90, 220), 3), 3);
        item->setPolyline(track);
    }
    QApplication::processEvents();
    QImage frame = frameFor(*view);
    int delta = 120;
    for (auto _ : state) {
        wheel(*view, delta);
        draw(*view, frame);
        delta = -delta;
    }
    state.counters["vertices"] = vertices;
}
BENCHMARK(BM_ZoomStep)->Arg(0)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // A folder of our own: its config.ini names no tile server, so nothing is downloaded.
    QTemporaryDir dir;
    if (!dir.isValid() || !QDir::setCurrent(dir.path()) || !writeTiles(16) || !writeTiles(17)) {
        qCritical("bench_map: cannot write the tiles");
        return 1;
    }
    TileSource::instance().setZoom(20);

    // The first fill of this process, from disk: view made, tiles read, first frame drawn.
    QElapsedTimer timer;
    timer.start();
    {
        auto view = makeView();
        QImage frame = frameFor(*view);
        draw(*view, frame);
        g_coldFillMs = timer.nsecsElapsed() / 1e6;
        g_coldTiles = view->tileLayer()->heldTiles().size();
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
