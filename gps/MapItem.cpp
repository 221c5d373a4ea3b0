/*
 * Shows one geographic feature on the tile map as a graphics item: a point marker, a polyline
 * track, a rectangle or an ellipse. Positions are kept as (longitude, latitude) and turned into
 * scene coordinates through the shared TileSource, so reproject can rebuild every shape from them
 * after the projection changes. A point item is moved to its scene position and scaled with the
 * map, and its look comes from a pixmap child and/or a shape child. A path item stays at the scene
 * origin and draws its path with cosmetic pens, three per state, and its bounds grow with the map
 * scale. Children report their painted state back through childPainted, and presses and drags are
 * turned into the pressed, moved and movedTo signals.
 */
#include "MapItem.h"

#include "MapItemPath.h"
#include "MapItemPixmap.h"
#include "MapItemStyle.h"
#include "TileSource.h"

#include <QDebug>
#include <QGraphicsSimpleTextItem>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <cmath>
#include <map>

namespace {

// The map's position of a coordinate; false for one that is not a finite number or has no
// finite place on the map (the poles).
bool toScene(const TileSource &registry, const QPointF &coords, QPointF *scene)
{
    // A non-finite coordinate is refused before the registry sees it, so callers can leave the
    // item unchanged.
    if (!std::isfinite(coords.x()) || !std::isfinite(coords.y()))
        return false;
    *scene = registry.coordsToScene(coords);
    return std::isfinite(scene->x()) && std::isfinite(scene->y());
}

} // namespace

QPen mapItemDefaultPen()
{
    // A one-pixel solid black pen; square caps and bevel joins match what mapItemPenReach assumes
    // for the default.
    return QPen(QBrush(Qt::black), 1.0, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

QBrush mapItemDefaultBrush()
{
    // Fully transparent, so paint treats a polyline with the default brush as unfilled and takes
    // the thinned drawing path.
    return QBrush(QColor(0, 0, 0, 0));
}

// Half the width, more at the corners of square caps and mitre joins, and a pixel of
// antialiasing.
double mapItemPenReach(const QPen &pen)
{
    // Example: a width-2 pen with bevel joins reaches 2 × 0.5 × √2 + 1 ≈ 2.41 pixels; a width-0
    // (cosmetic hairline) pen counts as width 1.
    const double width = pen.widthF() > 0.0 ? pen.widthF() : 1.0;
    // With mitre joins the factor is at least the mitre limit: limit 2 on a width-2 pen gives 2 ×
    // 0.5 × 2 + 1 = 3.
    const double corner = pen.joinStyle() == Qt::MiterJoin ? std::max(std::sqrt(2.0), pen.miterLimit())
                                                            : std::sqrt(2.0);
    return width * 0.5 * corner + 1.0;
}

double mapItemPensReach(const std::map<int, QPen> &pens)
{
    double reach = 0.0;
    // States 0 to 2 are the ones mapItemState returns; a state without its own pen is measured
    // with the default pen, so the bounds cover whichever pen is drawn.
    for (int state = 0; state < 3; ++state) {
        const auto it = pens.find(state);
        reach = std::max(reach, mapItemPenReach(it == pens.end() ? mapItemDefaultPen() : it->second));
    }
    return reach;
}

int mapItemState(const QStyleOptionGraphicsItem *option)
{
    // Selected outranks hover, so a hovered selected item is drawn with the state 2 pen and brush.
    if (option->state & QStyle::State_Selected)
        return 2;
    if (option->state & QStyle::State_MouseOver)
        return 1;
    return 0;
}

struct MapItem::Private {
    // The shared coordinate registry whose projection and scale every conversion here uses.
    TileSource &registry = TileSource::instance();
    MapItemPath *shapeChild = nullptr;
    MapItemPixmap *pixmapChild = nullptr;
    QGraphicsSimpleTextItem *label = nullptr;
    bool selectable = false;
    bool movable = false;
    bool geometrySet = false;
    bool closed = false;
    // Set by itemChange while the mouse is pressed and cleared by reportPress on release, which
    // then emits movedTo once.
    bool movedWhilePressed = false;
    bool pressed = false;
    // The last hovered and selected values emitted, so setHoveredState and setSelectedState signal
    // only on changes.
    bool hoveredReported = false;
    bool selectedReported = false;
    QFont labelFont{QStringLiteral("mono"), 12, 57, false};
    QColor labelColor = Qt::black;
    Kind kind = Point;
    QPointF labelOffset;
    std::map<int, QPen> pens;
    std::map<int, QBrush> brushes;
    QPainterPath path;
    // Starts with a (0, 0) placeholder that the first appendCoords removes, because its longitude
    // is 0.
    QVector<QPointF> coordinates{QPointF(0, 0)};
    double boundsScale = 1.0;  // the scale the bounding rectangle was made for
    // A polyline as drawn at drawnScale, without the vertices that move it by less than half
    // a screen pixel: a long track costs what it shows, not what it holds.
    QList<QPolygonF> drawnParts;
    double drawnScale = 0.0;  // 0: to be made
};

namespace {

// Douglas-Peucker: the fewest vertices that stay within the tolerance of the line.
QList<QPolygonF> thinnedPolyline(const QPainterPath &path, double tolerance)
{
    QList<QPolygonF> thinned;
    // Each subpath is thinned on its own, so breaks between subpaths survive.
    for (const QPolygonF &part : path.toSubpathPolygons()) {
        const int n = part.size();
        // Parts of one or two points have nothing to drop.
        if (n < 3) {
            thinned.append(part);
            continue;
        }
        QVector<bool> keep(n, false);
        keep[0] = keep[n - 1] = true;
        QVector<QPair<int, int>> spans{{0, n - 1}};
        while (!spans.isEmpty()) {
            // Spans are worked off a stack instead of by recursion, so a track of many thousands
            // of vertices cannot exhaust the call stack.
            const auto [first, last] = spans.takeLast();
            const QPointF a = part[first];
            const QPointF ab = part[last] - a;
            const double length = std::hypot(ab.x(), ab.y());
            double worst = -1.0;
            int at = -1;
            for (int i = first + 1; i < last; ++i) {
                const QPointF ap = part[i] - a;
                // Distance to the line through a and the last point, from the cross product over
                // the length; when both ends coincide, as on a closed loop, the distance to a is
                // used.
                const double off = length > 0.0 ? std::abs(ab.x() * ap.y() - ab.y() * ap.x()) / length
                                                : std::hypot(ap.x(), ap.y());
                if (off > worst) {
                    worst = off;
                    at = i;
                }
            }
            // Example: with tolerance 0.5 a vertex 0.3 off the chord is dropped with its whole
            // span, while one 2.0 off is kept and both halves are checked again.
            if (at >= 0 && worst > tolerance) {
                keep[at] = true;
                spans.append({first, at});
                spans.append({at, last});
            }
        }
        QPolygonF kept;
        for (int i = 0; i < n; ++i)
            if (keep[i])
                kept << part[i];
        thinned.append(kept);
    }
    return thinned;
}

// The runs of consecutive segments that reach into a rectangle.
QList<QPolygonF> runsWithin(const QList<QPolygonF> &parts, const QRectF &rect)
{
    QList<QPolygonF> runs;
    for (const QPolygonF &part : parts) {
        bool open = false;  // the last run goes on
        // Runs break at the first segment outside the rectangle: segments 1 out, 2 and 3 in, 4
        // out, 5 in give two runs, the second starting at segment 5's first point.
        for (int i = 1; i < part.size(); ++i) {
            const QPointF a = part[i - 1], b = part[i];
            // Extents rather than QRectF::intersects: a flat segment has an empty rectangle.
            const bool touches = std::min(a.x(), b.x()) <= rect.right() && std::max(a.x(), b.x()) >= rect.left()
                && std::min(a.y(), b.y()) <= rect.bottom() && std::max(a.y(), b.y()) >= rect.top();
            if (!touches) {
                open = false;
                continue;
            }
            // A run starts at the first point of its first segment, so a segment that only crosses
            // the rectangle is drawn whole.
            if (!open)
                runs.append(QPolygonF(QVector<QPointF>{a}));
            runs.last() << b;
            open = true;
        }
    }
    return runs;
}

} // namespace

MapItem::MapItem(QGraphicsItem *parent)
    : QGraphicsObject(parent)
    , d(std::make_unique<Private>())
{
    // All three states get a pen and brush up front, so boundingRect and paint never meet a
    // missing state.
    for (int state = 0; state < 3; ++state) {
        d->pens[state] = mapItemDefaultPen();
        d->brushes[state] = mapItemDefaultBrush();
    }
    setZValue(1.0);
    setAcceptHoverEvents(true);
    // Caches the drawing in device pixels; the item repaints only after update() or a change of
    // its transform.
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    // Without this flag Qt does not send ItemPositionHasChanged, and itemChange could not report
    // drags.
    setFlag(QGraphicsItem::ItemSendsGeometryChanges);
    setFlag(QGraphicsItem::ItemUsesExtendedStyleOption);  // the exposed rectangle, to skip what is not shown
}

MapItem::~MapItem()
{
    // Deleting a child item also removes it from this item, so the base destructor does not reach
    // it again.
    delete d->pixmapChild;
    delete d->label;
    delete d->shapeChild;
}

void MapItem::setCoords(const QPointF &coords)
{
    QPointF scene;
    // A coordinate with no finite scene position leaves the item where it was.
    if (!toScene(d->registry, coords, &scene))
        return;
    if (d->coordinates.isEmpty())
        d->coordinates.append(coords);
    else
        d->coordinates[0] = coords;
    // Only the first coordinate and the position change; the kind and any path stay as they were.
    setPos(scene);
}

void MapItem::appendCoords(const QPointF &coords)
{
    QPointF scene;
    if (!toScene(d->registry, coords, &scene))
        return;
    // Announced before the path grows, since boundingRect follows the path.
    prepareGeometryChange();
    d->kind = Polyline;
    // Removing the longitude-0 entry also resets the path, so the line is rebuilt from the real
    // points below.
    if (!d->coordinates.isEmpty() && d->coordinates.first().x() == 0.0) {
        d->coordinates.removeFirst();
        d->path = QPainterPath();
    }
    d->coordinates.append(coords);
    if (d->path.elementCount() == 0) {
        // A point item turning into a line starts from its point, not from the scene origin.
        for (const QPointF &c : qAsConst(d->coordinates)) {
            QPointF s;
            if (!toScene(d->registry, c, &s))
                continue;
            if (d->path.elementCount() == 0)
                d->path.moveTo(s);
            else
                d->path.lineTo(s);
        }
    } else {
        d->path.lineTo(scene);
    }
    // Zero forces paint to thin the grown path again.
    d->drawnScale = 0.0;
    // Path items keep scene coordinates in their path, so they sit at the scene origin unscaled.
    setPos(0, 0);
    syncScale();
    update();
}

void MapItem::setPolyline(const QVector<QPointF> &coords, bool closed)
{
    prepareGeometryChange();
    // Marks the item as having explicit geometry, which hasGeometry reports; appendCoords does not
    // set it.
    d->geometrySet = true;
    d->kind = Polyline;
    d->path = QPainterPath();
    d->coordinates.clear();
    d->closed = closed;
    for (const QPointF &c : coords) {
        QPointF s;
        if (!toScene(d->registry, c, &s))
            continue;  // a fix without a position leaves a gap, not a jump to nowhere
        // Only positions that reach the scene are stored, so reproject rebuilds the same vertex
        // list.
        d->coordinates.append(c);
        if (d->path.elementCount() == 0)
            d->path.moveTo(s);
        else
            d->path.lineTo(s);
    }
    if (closed && d->path.elementCount() > 0)
        d->path.closeSubpath();
    d->drawnScale = 0.0;
    setPos(0, 0);
    syncScale();
    update();
}

void MapItem::setRectangle(const QPointF &corner1, const QPointF &corner2)
{
    setBoxGeometry(Rectangle, corner1, corner2);
}

void MapItem::setEllipse(const QPointF &corner1, const QPointF &corner2)
{
    setBoxGeometry(Ellipse, corner1, corner2);
}

void MapItem::setBoxGeometry(Kind kind, const QPointF &corner1, const QPointF &corner2)
{
    QPointF s1, s2;
    if (!toScene(d->registry, corner1, &s1) || !toScene(d->registry, corner2, &s2))
        return;
    // The box is spanned from the first corner to the second; both corners must convert, or
    // nothing changes.
    const QRectF box(s1, QSizeF(s2.x() - s1.x(), s2.y() - s1.y()));
    prepareGeometryChange();
    d->geometrySet = true;
    d->kind = kind;
    d->coordinates = {corner1, corner2};
    d->path = QPainterPath();
    if (kind == Ellipse)
        d->path.addEllipse(box);
    else
        d->path.addRect(box);
    d->drawnScale = 0.0;
    setPos(0, 0);
    syncScale();
    update();
}

void MapItem::reproject()
{
    if (d->coordinates.isEmpty())
        return;
    // A copy, because each setter below clears or replaces d->coordinates while reading its input.
    const QVector<QPointF> coords = d->coordinates;
    switch (d->kind) {
    case Point:
        setCoords(coords.first());
        break;
    case Polyline:
        setPolyline(coords, d->closed);
        break;
    case Rectangle:
        setRectangle(coords.value(0), coords.value(1));
        break;
    case Ellipse:
        setEllipse(coords.value(0), coords.value(1));
        break;
    }
    // Rebuilding moves the path, so the label is re-anchored on the new path centre.
    if (d->label && !d->path.isEmpty())
        placeLabel();
}

QPointF MapItem::coords() const
{
    // Meaningful for point items; path items stay at the scene origin, so this gives the
    // coordinate of that origin.
    return d->registry.sceneToCoords(pos());
}

void MapItem::setPen(const QPen &pen, int state)
{
    // The pen's width is part of the bounds.
    prepareGeometryChange();
    // The shape child gets the same pen, so point markers follow the item's state styles.
    mapItemSetForState(d->pens, pen, state);
    if (d->shapeChild)
        d->shapeChild->setPen(pen, state);
}

void MapItem::setBrush(const QBrush &brush, int state)
{
    mapItemSetForState(d->brushes, brush, state);
    if (d->shapeChild)
        d->shapeChild->setBrush(brush, state);
}

void MapItem::setPixmap(const QPixmap &pixmap, const QSize &size, int state)
{
    if (size.isEmpty()) {
        qWarning() << "MapItem" << "setPixmap" << "empty marker size" << size;
        return;
    }
    // The source is drawn stretched to size onto a transparent canvas, so each state's pixmap has
    // the same size.
    QPixmap scaled(size);
    scaled.fill(Qt::transparent);
    {
        QPainter painter(&scaled);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(QRect(QPoint(0, 0), size), pixmap);
    }
    // Once a pixmap child exists, later calls only set another state's pixmap; the child keeps its
    // first size and position.
    if (d->pixmapChild) {
        d->pixmapChild->setStatePixmap(scaled, state);
        return;
    }
    d->pixmapChild = new MapItemPixmap(scaled, this);
    d->pixmapChild->setStatePixmap(scaled, state);
    adoptFlags(d->pixmapChild);
    // Centring the child on the item's origin puts the marker's middle on the position and makes
    // setPixmapRotation turn it about its centre.
    const QPointF centre = d->pixmapChild->boundingRect().center();
    d->pixmapChild->setTransformOriginPoint(centre);
    d->pixmapChild->setTransformationMode(Qt::SmoothTransformation);
    d->pixmapChild->setPos(-centre);
}

void MapItem::setPixmapBrush(const QBrush &brush, int state)
{
    if (d->pixmapChild)
        d->pixmapChild->setBrush(brush, state);
}

void MapItem::setPixmapRotation(double degrees)
{
    // Non-finite angles are ignored, so a missing heading keeps the last rotation.
    if (d->pixmapChild && std::isfinite(degrees))
        d->pixmapChild->setRotation(degrees);
}

void MapItem::setShape(const QPainterPath &path)
{
    // Only the first shape is used; later calls, including the rounded-rect and ellipse helpers,
    // are ignored.
    if (d->shapeChild)
        return;
    d->shapeChild = new MapItemPath(path, this);
    adoptFlags(d->shapeChild);
    const QPointF centre = d->shapeChild->boundingRect().center();
    d->shapeChild->setTransformOriginPoint(centre);
    // Moved by its own centre, so the shape sits centred on the item's position.
    d->shapeChild->setPos(-centre);
}

void MapItem::setRoundedRectShape(const QSize &size, const QSize &radii)
{
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, size.width(), size.height()), radii.width(), radii.height(),
                        Qt::AbsoluteSize);
    setShape(path);
}

void MapItem::setEllipseShape(const QSize &size)
{
    QPainterPath path;
    // Integer halves: a width of 5 spans −2 to 3, and setShape's centring then shifts it by half a
    // pixel.
    path.addEllipse(QRectF(-(size.width() / 2), -(size.height() / 2), size.width(), size.height()));
    setShape(path);
}

void MapItem::setLabel(const QString &text, const QPoint &offset)
{
    // The first call creates the label with the stored font and colour; later calls only change
    // the text.
    if (!d->label) {
        d->label = new QGraphicsSimpleTextItem(text, this);
        d->label->setFont(d->labelFont);
        d->label->setBrush(QBrush(d->labelColor));
    } else {
        d->label->setText(text);
    }
    d->labelOffset = offset;
    placeLabel();
    syncScale();
}

void MapItem::placeLabel()
{
    // Path items anchor their label at the path's centre, point items at their own origin; needs
    // an existing label.
    const QPointF anchor = d->path.isEmpty() ? QPointF(0, 0) : d->path.boundingRect().center();
    const QPointF centre = d->label->boundingRect().center();
    // Scaled about its own centre, so it stays centred on anchor + offset at every zoom.
    d->label->setTransformOriginPoint(centre);
    d->label->setPos(anchor + d->labelOffset - centre);
}

void MapItem::setLabelFont(const QFont &font)
{
    d->labelFont = font;
    if (d->label) {
        d->label->setFont(font);
        placeLabel();
    }
}

void MapItem::setLabelColor(const QColor &color)
{
    d->labelColor = color;
    if (d->label)
        d->label->setBrush(QBrush(color));
}

QFont MapItem::labelFont() const
{
    return d->label ? d->label->font() : QFont();
}

QRectF MapItem::labelRect() const
{
    return d->label && d->label->isVisible() ? d->label->mapRectToParent(d->label->boundingRect()) : QRectF();
}

void MapItem::setLabelShown(bool shown)
{
    // Only point items obey this; a path item's label visibility is set by syncScale at each
    // scale.
    if (d->label && d->path.isEmpty())
        d->label->setVisible(shown);
}

void MapItem::setSelectable(bool selectable)
{
    d->selectable = selectable;
    // The children get the flag too, since a click on a marker lands on the child, not on this
    // item.
    setFlagWithChildren(QGraphicsItem::ItemIsSelectable, selectable);
}

void MapItem::setMovable(bool movable)
{
    d->movable = movable;
    setFlagWithChildren(QGraphicsItem::ItemIsMovable, movable);
}

void MapItem::setFlagWithChildren(GraphicsItemFlag flag, bool on)
{
    setFlag(flag, on);
    for (QGraphicsItem *child : {static_cast<QGraphicsItem *>(d->pixmapChild), static_cast<QGraphicsItem *>(d->shapeChild)}) {
        if (child)
            child->setFlag(flag, on);
    }
}

// A new marker child takes the item's flags.
void MapItem::adoptFlags(QGraphicsItem *child)
{
    // Needed because a child made after setSelectable or setMovable would otherwise miss those
    // flags.
    child->setFlag(QGraphicsItem::ItemIsSelectable, d->selectable);
    child->setFlag(QGraphicsItem::ItemIsMovable, d->movable);
}

void MapItem::setItemSelected(bool selected)
{
    setSelected(selected);
    // Only the pixmap child is selected along with the item; the shape child is not.
    if (d->pixmapChild)
        d->pixmapChild->setSelected(selected);
}

QVector<QPointF> MapItem::coordinates() const { return d->coordinates; }
int MapItem::kind() const { return d->kind; }
bool MapItem::hasGeometry() const { return d->geometrySet; }
bool MapItem::isMoving() const { return d->movedWhilePressed; }

void MapItem::setSelectedState(bool selected)
{
    if (d->selectedReported == selected)
        return;
    d->selectedReported = selected;
    emit this->selected(selected);
}

void MapItem::setHoveredState(bool hovered)
{
    if (d->hoveredReported == hovered)
        return;
    d->hoveredReported = hovered;
    emit this->hovered(hovered);
}

void MapItem::childPainted(bool selected, bool hovered)
{
    // The item's own selection follows what the child drew, then the signals report any change.
    if (isSelected() != selected)
        setSelected(selected);
    setHoveredState(hovered);
    setSelectedState(selected);
}

void MapItem::reportPress(bool state, Qt::MouseButton button)
{
    // Repeated reports of the same press state are dropped, so each press and release is signalled
    // once.
    if (d->pressed == state)
        return;
    d->pressed = state;
    emit pressed(state, button);
    if (!state && d->movedWhilePressed) {
        d->movedWhilePressed = false;
        // A drag ends with one movedTo at the final position; a press and release without movement
        // sends none.
        emit movedTo(d->registry.sceneToCoords(pos()));
    }
}

void MapItem::syncScale()
{
    // Point items scale with the registry so their markers keep their size on screen; path items
    // stay at scale 1 because their path is already in scene units.
    const double s = d->registry.scale();
    if (d->path.isEmpty()) {
        if (scale() != s)
            setScale(s);
        return;
    }
    if (scale() != 1.0)
        setScale(1.0);
    // The bounds depend on the scale through the cosmetic pen reach, so a scale change is
    // announced before boundingRect changes.
    if (d->boundsScale != s) {
        prepareGeometryChange();
        d->boundsScale = s;
    }
    if (d->label) {
        // The label of a path item is scaled with the map, like a point marker.
        if (d->label->scale() != s)
            d->label->setScale(s);
        d->label->setVisible(d->label->boundingRect().width() <= d->path.boundingRect().width() / s);
    }
}

QRectF MapItem::boundingRect() const
{
    if (d->path.isEmpty()) {
        // A point item's bounds are those of its marker child; with neither child it has none.
        if (d->shapeChild)
            return d->shapeChild->mapRectToParent(d->shapeChild->boundingRect());
        if (d->pixmapChild)
            return d->pixmapChild->mapRectToParent(d->pixmapChild->boundingRect());
        return QRectF();
    }
    // Pens are cosmetic: their reach is in screen pixels, so the bounds grow with the scale.
    const double m = mapItemPensReach(d->pens) * d->boundsScale;
    return d->path.boundingRect().adjusted(-m, -m, m, m);
}

QPainterPath MapItem::shape() const
{
    // Only a selectable path item answers hit tests with its path; otherwise the empty shape
    // leaves clicks to the children.
    if (!d->path.isEmpty() && d->selectable)
        return d->path;
    return QPainterPath();
}

void MapItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *)
{
    // Run at paint time, since the map scale can change without this item being told.
    syncScale();
    if (d->path.isEmpty())
        return;
    const int state = mapItemState(option);
    // States outside 0 to 2 get default styles the first time they are painted.
    if (!d->pens.count(state))
        d->pens[state] = mapItemDefaultPen();
    if (!d->brushes.count(state))
        d->brushes[state] = mapItemDefaultBrush();
    QPen pen = d->pens[state];
    // The same width on screen at every zoom.
    pen.setCosmetic(true);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(pen);
    const QBrush &brush = d->brushes[state];
    painter->setBrush(brush);
    const bool filled = brush.style() != Qt::NoBrush && brush.color().alpha() > 0;
    // Shapes and filled polylines are drawn whole; only an unfilled polyline takes the thinned,
    // clipped path below.
    if (d->kind != Polyline || filled) {
        painter->drawPath(d->path);
        return;
    }
    painter->setBrush(Qt::NoBrush);
    // A track: drawn from its thinned vertices, only the segments that reach the exposed area.
    const double s = d->registry.scale();
    // Thinning is redone only when the scale changes or the geometry was reset to drawnScale 0.
    if (d->drawnScale != s) {
        d->drawnParts = thinnedPolyline(d->path, 0.5 * s);
        d->drawnScale = s;
    }
    // The exposed area is widened by the pen's reach in scene units, so strokes of segments just
    // outside it are still drawn.
    const double m = mapItemPenReach(pen) * s;
    const QRectF exposed = option->exposedRect.isEmpty() ? boundingRect() : option->exposedRect;
    const QList<QPolygonF> runs = runsWithin(d->drawnParts, exposed.adjusted(-m, -m, m, m));
    if (pen.style() == Qt::SolidLine && pen.brush().isOpaque()) {
        // Separate segments rasterise many times faster than one long antialiased stroke;
        // with an opaque pen their overlaps do not show, and square caps close the joints.
        QVector<QLineF> lines;
        for (const QPolygonF &run : runs)
            for (int i = 1; i < run.size(); ++i)
                lines.append(QLineF(run[i - 1], run[i]));
        pen.setCapStyle(Qt::SquareCap);
        painter->setPen(pen);
        painter->drawLines(lines);
    } else {
        for (const QPolygonF &run : runs)
            painter->drawPolyline(run);
    }
}

QVariant MapItem::itemChange(GraphicsItemChange change, const QVariant &value)
{
    // Only moves during a press are reported, so setCoords and reproject emit no moved signal.
    if (change == ItemPositionHasChanged && d->pressed) {
        d->movedWhilePressed = true;
        emit moved(d->registry.sceneToCoords(value.toPointF()));
    }
    return QGraphicsObject::itemChange(change, value);
}
