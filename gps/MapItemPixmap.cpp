/*
 * Draws a map item's marker image for each state. In the normal state QGraphicsPixmapItem draws
 * it. Hovered or selected, that state's own image is drawn in the normal image's rectangle, and
 * then the state's brush tints the normal image's opaque pixels. The clip region for the tint is
 * built from the state-0 mask on first use and built again after the state-0 image changes. Each
 * paint reports selection and hover to the parent MapItem, and presses and releases go to its
 * reportPress.
 */
#include "MapItemPixmap.h"

#include "MapItem.h"
#include "MapItemStyle.h"

#include <QBitmap>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QStyleOptionGraphicsItem>

#include <map>

struct MapItemPixmap::Private {
    std::map<int, QPixmap> pixmaps;
    std::map<int, QBrush> brushes;
    QRegion tintClip;  // opaque pixels of the state-0 image, made when first needed
    // A flag is kept because an empty region is itself a valid result and cannot mark "not made
    // yet".
    bool tintClipMade = false;
};

MapItemPixmap::MapItemPixmap(const QPixmap &pixmap, QGraphicsItem *parent)
    : QGraphicsPixmapItem(pixmap, parent)
    , d(std::make_unique<Private>())
{
    d->pixmaps[0] = pixmap;
    // States 1 and 2 start null, so paint falls back to the normal image until setStatePixmap
    // gives them one.
    d->pixmaps[1] = QPixmap();
    d->pixmaps[2] = QPixmap();
    for (int state = 0; state < 3; ++state)
        d->brushes[state] = QBrush(Qt::NoBrush);
    setAcceptHoverEvents(true);
}

MapItemPixmap::~MapItemPixmap() = default;

void MapItemPixmap::setStatePixmap(const QPixmap &pixmap, int state)
{
    d->pixmaps[state] = pixmap;
    if (state == 0) {
        // Only the state-0 image is set on the item, so it alone fixes the bounds and shape. The
        // tint clip comes from it and must be built again.
        setPixmap(pixmap);
        d->tintClipMade = false;
    }
    update();
}

void MapItemPixmap::setBrush(const QBrush &brush, int state)
{
    d->brushes[state] = brush;
    update();
}

void MapItemPixmap::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget)
{
    const int state = mapItemState(option);
    const bool isSelected = option->state & QStyle::State_Selected;
    const bool isHovered = option->state & QStyle::State_MouseOver;

    // The state's own image is drawn in place of the normal one, never set on the item:
    // setting it here would ask for another paint, and the normal one would have to be put
    // back by hand.
    const QPixmap statePixmap = state == 0 ? QPixmap() : d->pixmaps[state];
    if (statePixmap.isNull()) {
        QStyleOptionGraphicsItem plain(*option);
        plain.state &= ~QStyle::State_Selected;  // no selection frame around a marker
        QGraphicsPixmapItem::paint(painter, &plain, widget);
    } else {
        painter->setRenderHint(QPainter::SmoothPixmapTransform, transformationMode() == Qt::SmoothTransformation);
        // The state image is stretched into the normal image's rectangle. For example, a 64 x 64
        // hovered image over a 32 x 32 marker is drawn at 32 x 32, so the bounds never change with
        // state.
        painter->drawPixmap(QRectF(offset(), QSizeF(pixmap().size())), statePixmap, QRectF(statePixmap.rect()));
    }
    const QBrush tint = state == 0 ? QBrush(Qt::NoBrush) : d->brushes[state];
    if (tint.style() != Qt::NoBrush) {
        if (!d->tintClipMade) {
            const QBitmap mask = pixmap().mask();
            // A pixmap with no alpha has a null mask, so the whole image rectangle is tinted. The
            // region is in pixmap coordinates, which is why it is shifted by offset() when used.
            d->tintClip = mask.isNull() ? QRegion(pixmap().rect()) : QRegion(mask);
            d->tintClipMade = true;
        }
        painter->save();
        painter->setClipRegion(d->tintClip.translated(offset().toPoint()), Qt::IntersectClip);
        // The fill covers the bounding rectangle, and the clip cuts it down to opaque pixels.
        // IntersectClip keeps any clip the scene has already set.
        painter->fillRect(boundingRect(), tint);
        painter->restore();
    }

    static_cast<MapItem *>(parentItem())->childPainted(isSelected, isHovered);
}

void MapItemPixmap::mousePressEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsPixmapItem::mousePressEvent(event);
    static_cast<MapItem *>(parentItem())->reportPress(true, event->button());
}

void MapItemPixmap::mouseReleaseEvent(QGraphicsSceneMouseEvent *event)
{
    QGraphicsPixmapItem::mouseReleaseEvent(event);
    static_cast<MapItem *>(parentItem())->reportPress(false, event->button());
}
