/*
 * Draws the vector marker shape of a map item, with a pen and a brush for each state that
 * mapItemState picks from the style option. The constructor fills states 0 to 2 with the shared
 * defaults. setPen widens the bounds by the widest pen reach. paint tells the parent MapItem its
 * selection and hover state through childPainted, and press and release go to reportPress, so the
 * parent must be a MapItem.
 */
#include "MapItemPath.h"

#include "MapItem.h"
#include "MapItemStyle.h"
#include "TileSource.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <map>

struct MapItemPath::Private {
    TileSource &registry = TileSource::instance();
    QPainterPath path;
    std::map<int, QPen> pens;
    std::map<int, QBrush> brushes;
};

MapItemPath::MapItemPath(const QPainterPath &path, QGraphicsItem *parent)
    : QGraphicsItem(parent)
    , d(std::make_unique<Private>())
{
    d->path = path;
    // Every state starts with an entry, so paint finds one for states 0, 1 and 2. Any other state
    // falls back to no brush and a default QPen.
    for (int state = 0; state < 3; ++state) {
        d->pens[state] = mapItemDefaultPen();
        d->brushes[state] = mapItemDefaultBrush();
    }
    // Without hover events the scene never sets State_MouseOver, so the hovered pen and brush
    // (state 1) would never show.
    setAcceptHoverEvents(true);
}

MapItemPath::~MapItemPath() = default;

void MapItemPath::setPen(const QPen &pen, int state)
{
    prepareGeometryChange();  // the pen's width is part of the bounds
    mapItemSetForState(d->pens, pen, state);
    update();
}

void MapItemPath::setBrush(const QBrush &brush, int state)
{
    mapItemSetForState(d->brushes, brush, state);
    update();
}

QRectF MapItemPath::boundingRect() const
{
    // The outline is drawn half outside the path: without this margin it would leave trails.
    const double reach = mapItemPensReach(d->pens);
    return d->path.boundingRect().adjusted(-reach, -reach, reach, reach);
}

QPainterPath MapItemPath::shape() const
{
    return d->path;
}

void MapItemPath::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    const int state = mapItemState(option);
    const bool isSelected = option->state & QStyle::State_Selected;
    const bool isHovered = option->state & QStyle::State_MouseOver;
    const auto pen = d->pens.find(state);
    const auto brush = d->brushes.find(state);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(brush == d->brushes.end() ? QBrush(Qt::NoBrush) : brush->second);
    painter->setPen(pen == d->pens.end() ? QPen() : pen->second);
    painter->drawPath(d->path);

    // The parent is only static_cast, not checked, so this item may only be made as the child of a
    // MapItem.
    static_cast<MapItem *>(parentItem())->childPainted(isSelected, isHovered);
}

void MapItemPath::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    // The base handler runs first, so Qt's own selection and moving still apply before the parent
    // hears of the press.
    QGraphicsItem::mousePressEvent(event);
    static_cast<MapItem *>(parentItem())->reportPress(true, event->button());
}

void MapItemPath::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsItem::mouseReleaseEvent(event);
    static_cast<MapItem *>(parentItem())->reportPress(false, event->button());
}
