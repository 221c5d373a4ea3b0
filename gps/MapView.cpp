#include "MapView.h"

#include "MapItem.h"
#include "MapLoader.h"
#include "MapObject.h"
#include "TileSource.h"

#include <QCursor>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace {
constexpr int MinZoom = 4;
constexpr int WheelNotch = 120;  // angle delta of one wheel notch

// The exact middle of a widget: between two pixels when a side is even.
QPointF middleOf(const QWidget *widget)
{
    return QPointF(widget->width() / 2.0, widget->height() / 2.0);
}
} // namespace

struct MapView::Private {
    TileSource &registry = TileSource::instance();
    MapLoader *loader = nullptr;
    MapObject *tiles = nullptr;
    bool dragging = false;
    quint64 tileWidth = 0;
    QRect tileRange;  // null: (0, 0, -1, -1)
    double worldTiles = 0.0;
    QVector<MapItem *> items;
    int wheelAngle = 0;  // angle delta not yet turned into a zoom step
};

MapView::MapView(QWidget *parent)
    : QGraphicsView(parent)
    , d(std::make_unique<Private>())
{
    d->worldTiles = d->registry.worldTiles();
    d->loader = new MapLoader(this);

    setDragMode(QGraphicsView::ScrollHandDrag);
    setRenderHint(QPainter::Antialiasing, true);
    setViewportUpdateMode(QGraphicsView::BoundingRectViewportUpdate);
    setBackgroundBrush(QBrush(Qt::darkGray));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    setCacheMode(QGraphicsView::CacheBackground);
    viewport()->setCursor(cursor());

    auto *scene = new QGraphicsScene(this);
    const double side = double(d->registry.tileSize()) * d->worldTiles;
    scene->setSceneRect(0, 0, side, side);
    setScene(scene);

    d->tiles = new MapObject;
    scene->addItem(d->tiles);

    connect(d->tiles, &MapObject::tileRequest, d->loader, &MapLoader::loadTile);
    connect(d->loader, &MapLoader::loaded, d->tiles, &MapObject::setTile);

    updateView();
}

MapView::~MapView()
{
    clearMapItems();
    delete d->loader;
    d->loader = nullptr;
    delete d->tiles;
    d->tiles = nullptr;
}

void MapView::setZoom(int zoom)
{
    // As the transformation anchor says: about the place under the mouse when it is over the
    // map, else about the middle.
    const QPointF anchor = underMouse() ? QPointF(viewport()->mapFromGlobal(QCursor::pos())) : middleOf(viewport());
    zoomAbout(zoom, anchor);
}

void MapView::zoomAbout(int zoom, const QPointF &anchor)
{
    zoom = std::max(std::min(zoom, d->registry.maxZoom()), MinZoom);
    // Re-applying the zoom it has must not abort downloads that its tiles still wait for.
    if (zoom != d->registry.zoom())
        d->loader->update();
    const QPointF anchorScene = sceneAt(anchor);
    d->registry.setZoom(zoom);
    const double scale = std::pow(2.0, d->registry.maxZoom() - zoom);
    d->registry.setScale(scale);
    setTransform(QTransform::fromScale(1.0 / scale, 1.0 / scale));
    // Qt anchors on whole pixels and reads the middle half a pixel off where it sets it, so
    // that every zoom in and out crept the map; the anchor is put back where it was.
    placeSceneAt(anchorScene, anchor);
    // Line widths and markers follow the scale before anything is drawn at it.
    for (MapItem *item : qAsConst(d->items))
        item->syncScale();
    updateView();
    emit zoomChanged(zoom);
    emit scaleFactorChanged(scale);
}

QPointF MapView::sceneAt(const QPointF &viewportPoint) const
{
    return viewportTransform().inverted().map(viewportPoint);
}

void MapView::placeSceneAt(const QPointF &scenePoint, const QPointF &viewportPoint)
{
    // Rounded, not truncated: the error of a round trip through coordinates must not become
    // a whole pixel.
    const QPointF view = transform().map(scenePoint);
    horizontalScrollBar()->setValue(qRound(view.x() - viewportPoint.x()));
    verticalScrollBar()->setValue(qRound(view.y() - viewportPoint.y()));
}

int MapView::zoom() const
{
    return d->registry.zoom();
}

void MapView::centerOnCoords(const QPointF &coords)
{
    if (!std::isfinite(coords.x()) || !std::isfinite(coords.y()))
        return;
    const QPointF scene = d->registry.coordsToScene(coords);
    if (!std::isfinite(scene.x()) || !std::isfinite(scene.y()))
        return;
    placeSceneAt(scene, middleOf(viewport()));
    updateView();
}

QPointF MapView::centerCoords() const
{
    // The very point centerOnCoords puts the centre at, so that a source switch does not move it.
    return d->registry.sceneToCoords(sceneAt(middleOf(viewport())));
}

void MapView::setSource(const QString &name)
{
    if (name == d->registry.sourceName())
        return;
    const QPointF centre = centerCoords();
    d->registry.setSource(name);
    for (MapItem *item : qAsConst(d->items))
        item->reproject();
    // Forgetting the range makes the re-centring refill every visible tile from the new
    // source, once: refilling again afterwards would download each tile twice.
    d->tileRange = QRect();
    centerOnCoords(centre);
    if (d->tileRange.isNull())
        d->tiles->updateTiles();  // the centre was no usable point: refill where the view is
}

QString MapView::sourceName() const
{
    return d->registry.sourceName();
}

QStringList MapView::sourceNames() const
{
    return d->registry.sourceNames();
}

void MapView::addSource(const QString &name, const TileSourceInfo &info)
{
    d->registry.addSource(name, info);
}

void MapView::removeSource(const QString &name)
{
    d->registry.removeSource(name);
}

void MapView::setTilesDir(const QString &dir)
{
    d->registry.setTilesDir(dir);
}

MapItem *MapView::addMapItem()
{
    auto *item = new MapItem;
    d->items.append(item);
    scene()->addItem(item);
    return item;
}

void MapView::removeMapItem(MapItem *item)
{
    d->items.removeOne(item);
    if (item)
        item->deleteLater();
}

void MapView::clearMapItems()
{
    for (MapItem *item : qAsConst(d->items))
        item->deleteLater();
    d->items.clear();
}

MapLoader *MapView::loader() const
{
    return d->loader;
}

MapObject *MapView::tileLayer() const
{
    return d->tiles;
}

void MapView::updateView()
{
    const QPointF topLeft = mapToScene(QPoint(0, 0));
    const QPointF bottomRight = mapToScene(QPoint(viewport()->width(), viewport()->height()));
    const QRectF visible(topLeft, bottomRight);
    d->tiles->setBoundingRect(visible);

    const double tw = d->registry.tileSize() * d->registry.scale();
    const QRectF world = sceneRect();
    QRect range;
    if (visible.width() > world.width() || visible.height() > world.height()) {
        range = QRect(QPoint(0, 0), QPoint(int(world.width() / tw) - 1, int(world.height() / tw) - 1));
    } else {
        const int left = int(std::trunc(std::trunc(visible.left()) / tw));
        const int top = int(std::trunc(std::trunc(visible.top()) / tw));
        const int right = left + int(visible.width() / tw + 2) - 1;
        const int bottom = top + int(visible.height() / tw + 2) - 1;
        range = QRect(QPoint(left, top), QPoint(right, bottom));
    }

    const quint64 width = quint64(tw);
    if (width != d->tileWidth) {
        d->tileWidth = width;
        d->tileRange = range;
        d->tiles->setTileWidth(tw);
        d->tiles->setGeometry(range);
    } else if (range != d->tileRange) {
        d->tileRange = range;
        d->tiles->setGeometry(range);
    }
}

QPointF MapView::coordsAt(const QPoint &viewportPos) const
{
    return d->registry.sceneToCoords(mapToScene(viewportPos));
}

void MapView::drawBackground(QPainter *painter, const QRectF &rect)
{
    QGraphicsView::drawBackground(painter, rect);
    QPen outline(Qt::black, 2.0);
    outline.setCosmetic(true);  // 2 screen pixels at every zoom
    painter->setPen(outline);
    painter->setBrush(Qt::lightGray);
    painter->drawRect(sceneRect());
}

void MapView::mousePressEvent(QMouseEvent *event)
{
    QGraphicsView::mousePressEvent(event);
    emit pressCoords(coordsAt(event->pos()), true, event->button());
}

void MapView::mouseMoveEvent(QMouseEvent *event)
{
    QGraphicsView::mouseMoveEvent(event);
    if (event->buttons() == Qt::LeftButton) {
        d->dragging = true;
        updateView();
    } else {
        emit cursorCoords(coordsAt(event->pos()));
    }
}

void MapView::mouseReleaseEvent(QMouseEvent *event)
{
    QGraphicsView::mouseReleaseEvent(event);
    viewport()->setCursor(cursor());
    const QPointF coords = coordsAt(event->pos());
    if (!d->dragging)
        emit clickCoords(coords, event->button());
    emit pressCoords(coords, false, event->button());
    d->dragging = false;
}

void MapView::wheelEvent(QWheelEvent *event)
{
    event->accept();  // the wheel zooms, it never scrolls
    const int delta = event->angleDelta().y();
    // Touchpads send many small deltas: a level per whole notch, not per event. A turn the
    // other way starts counting afresh.
    if ((delta > 0 && d->wheelAngle < 0) || (delta < 0 && d->wheelAngle > 0))
        d->wheelAngle = 0;
    d->wheelAngle += delta;
    const QPointF mouse = event->position();
    while (d->wheelAngle >= WheelNotch) {
        d->wheelAngle -= WheelNotch;
        if (d->registry.zoom() >= d->registry.maxZoom()) {
            d->wheelAngle = 0;
            return;
        }
        zoomAbout(d->registry.zoom() + 1, mouse);
    }
    while (d->wheelAngle <= -WheelNotch) {
        d->wheelAngle += WheelNotch;
        if (d->registry.zoom() < 2) {
            d->wheelAngle = 0;
            return;
        }
        zoomAbout(d->registry.zoom() - 1, mouse);
    }
}

void MapView::showEvent(QShowEvent *event)
{
    QGraphicsView::showEvent(event);
    updateView();
}

void MapView::resizeEvent(QResizeEvent *event)
{
    QGraphicsView::resizeEvent(event);
    updateView();
}
