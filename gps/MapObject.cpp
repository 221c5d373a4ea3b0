/*
 * Keeps a grid of tile pixmaps keyed by (column, row) and paints each one into a square of side
 * tileWidth in scene units. setGeometry stores an inclusive integer range and calls updateTiles,
 * which empties the grid, puts a white 256×256 placeholder at every position in the range and
 * emits tileRequest for each. setTile only replaces tiles that are already held, so images that
 * arrive for positions outside the current range are dropped. setTileWidth empties the grid
 * without refilling it, so setGeometry must follow before anything is drawn again. The item's
 * bounds are set separately through setBoundingRect.
 */
#include "MapObject.h"

#include <QPainter>

#include <map>

namespace {
// Tiles are kept row by row, then by column.
struct RowMajor {
    bool operator()(const QPoint &a, const QPoint &b) const
    {
        // Compares the row first, so the map iterates row by row, and each row runs left to right.
        return a.y() != b.y() ? a.y() < b.y() : a.x() < b.x();
    }
};
} // namespace

struct MapObject::Private {
    QRectF range;
    QRectF bounds;
    double tileWidth = 0.0;
    std::map<QPoint, QPixmap, RowMajor> tiles;
};

MapObject::MapObject(QGraphicsItem *parent)
    : QGraphicsObject(parent)
    , d(std::make_unique<Private>())
{
    // The painted result is cached in device pixels, so setTile and updateTiles must call update()
    // to invalidate the cache.
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
}

MapObject::~MapObject() = default;

QRectF MapObject::boundingRect() const
{
    return d->bounds;
}

void MapObject::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *)
{
    const double tw = d->tileWidth;
    painter->setPen(Qt::NoPen);
    for (const auto &tile : d->tiles) {
        const QRectF target(tile.first.x() * tw, tile.first.y() * tw, tw, tw);
        // The whole pixmap is scaled into its square, whatever its pixel size, whether it is the
        // placeholder or a downloaded image.
        painter->drawPixmap(target, tile.second, QRectF(tile.second.rect()));
    }
}

QRectF MapObject::tileRange() const { return d->range; }
double MapObject::tileWidth() const { return d->tileWidth; }

QList<QPoint> MapObject::heldTiles() const
{
    QList<QPoint> held;
    for (const auto &tile : d->tiles)
        held << tile.first;
    return held;
}

QPixmap MapObject::tile(const QPoint &pos) const
{
    const auto it = d->tiles.find(pos);
    return it == d->tiles.end() ? QPixmap() : it->second;
}

void MapObject::setTile(const QPoint &pos, const QPixmap &image)
{
    const auto it = d->tiles.find(pos);
    // A position that is not held, such as one from a request made before the range last changed,
    // is ignored.
    if (it == d->tiles.end())
        return;
    it->second = image;
    update();
}

void MapObject::setTileWidth(double width)
{
    d->tileWidth = width;
    d->tiles.clear();
}

void MapObject::setGeometry(const QRect &range)
{
    // QRect's right and bottom are inclusive, so columns (3..6) and rows (5..7) become the range
    // (3, 5, 4, 3).
    d->range = QRectF(range.left(), range.top(), range.right() - range.left() + 1,
                      range.bottom() - range.top() + 1);
    updateTiles();
}

void MapObject::setBoundingRect(const QRectF &rect)
{
    // Must come before the bounds change so the scene can update its index for the old rect.
    prepareGeometryChange();
    d->bounds = rect;
    update();
}

void MapObject::updateTiles()
{
    d->tiles.clear();
    const int left = int(d->range.x()), top = int(d->range.y());
    const int width = int(d->range.width()), height = int(d->range.height());
    QPixmap blank(256, 256);
    blank.fill(Qt::white);
    for (int i = left; i < left + width; ++i) {
        for (int j = top; j < top + height; ++j) {
            const QPoint pos(i, j);
            if (d->tiles.count(pos))
                continue;
            d->tiles[pos] = blank;
            // Emitted only after the placeholder is stored, so a directly connected receiver that
            // answers at once through setTile finds the position held.
            emit tileRequest(pos);
        }
    }
    update();
}
