/*
 * Builds the panel's tile map and its four items, then keeps them current: followPosition moves
 * the location pin and extends the live track, showMark and hideMark place or hide the flag, and
 * setHistory sets the stored track. Whenever the pins move on screen (a new position, the mark, a
 * tile source change or a zoom), separateLabels places the two labels again so that neither covers
 * the other or the arrow.
 */
#include "GPSMapOverlay.h"

#include "MapItem.h"
#include "MapView.h"

#include <QPen>

#include <cmath>

// The start view's centre; the location pin also sits here until the first position arrives.
const QPointF GPSMapOverlay::Home(116.391305, 39.90553);

namespace {
QPen trackPen(const QColor &color, int width)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// Pins in screen pixels, centred on their place; labels below them, or above.
constexpr int LocationPin = 30;
// Twice the location pin, so the flag stands well above its foot; a label above it therefore needs
// the larger offset.
constexpr int MarkPin = 60;
const QPoint LabelBelow(0, 30);
const QPoint LocationLabelAbove(0, -30);
const QPoint MarkLabelAbove(0, -42);  // clear of the flag
} // namespace

GPSMapOverlay::GPSMapOverlay(QWidget *parent, const QPixmap &locationPin, const QPixmap &markPin)
    : QObject(parent)
    , m_view(new MapView(parent))
    , m_placeText(tr("当前位置"))
    , m_pointText(tr("当前点"))
{
    m_view->setObjectName(QStringLiteral("mapView"));
    connect(m_view, &MapView::zoomChanged, this, &GPSMapOverlay::zoomChanged);
    m_view->setTilesDir(QStringLiteral("./tiles"));
    m_view->setSource(QStringLiteral("Amap"));
    m_view->setZoom(16);
    m_view->centerOnCoords(Home);

    m_location = m_view->addMapItem();
    m_location->setCoords(Home);
    m_location->setSelectable(false);
    m_location->setMovable(false);
    m_location->setPixmap(locationPin, QSize(LocationPin, LocationPin), 0);
    m_location->setLabel(m_placeText, LabelBelow);
    // Stacking order: the mark (3) over the location (2) over the stored track (0), so the arrow
    // never hides the flag.
    m_location->setZValue(2);

    m_mark = m_view->addMapItem();
    m_mark->setSelectable(false);
    m_mark->setMovable(false);
    m_mark->setPixmap(markPin, QSize(MarkPin, MarkPin), 0);
    m_mark->setZValue(3);
    m_mark->setLabel(m_pointText, LabelBelow);
    // Hidden until showMark gives it a place.
    m_mark->setVisible(false);

    m_liveTrack = m_view->addMapItem();
    m_liveTrack->setPen(trackPen(Qt::blue, 3), 0);

    m_history = m_view->addMapItem();
    m_history->setPen(trackPen(Qt::red, 2), 0);
    m_history->setZValue(0);

    // The labels' distance on screen changes with the zoom.
    connect(m_view, &MapView::zoomChanged, this, &GPSMapOverlay::separateLabels);
}

QWidget *GPSMapOverlay::widget() const
{
    return m_view;
}

QStringList GPSMapOverlay::sourceNames() const
{
    return m_view->sourceNames();
}

void GPSMapOverlay::setSource(const QString &name)
{
    m_view->setSource(name);
    separateLabels();  // the items moved by the source's own offset
}

bool GPSMapOverlay::locationInView() const
{
    // The viewport's rectangle in scene coordinates, as the bounding box of its mapped corners.
    const QRectF visible = m_view->mapToScene(m_view->viewport()->rect()).boundingRect();
    // A pin that is only partly visible still counts as in view.
    return m_location->sceneBoundingRect().intersects(visible);
}

void GPSMapOverlay::followPosition(const QPointF &lonLat)
{
    // Tested before the pin moves, so the view recentres only once the old place has left the
    // screen; while the pin shows, the user's own panning stays.
    if (!locationInView())
        m_view->centerOnCoords(lonLat);
    m_location->setCoords(lonLat);
    m_liveTrack->appendCoords(lonLat);
    separateLabels();
}

void GPSMapOverlay::turnLocation(double course)
{
    if (std::isfinite(course))
        m_location->setPixmapRotation(course);
}

void GPSMapOverlay::showMark(const QPointF &lonLat)
{
    m_mark->setCoords(lonLat);
    m_mark->setVisible(true);
    m_view->centerOnCoords(lonLat);
    separateLabels();
}

void GPSMapOverlay::hideMark()
{
    m_mark->setVisible(false);
    separateLabels();
}

QRectF GPSMapOverlay::onScreen(const MapItem *item) const
{
    if (!item->isVisible() || item->labelRect().isEmpty())
        return QRectF();
    // The label rectangle is relative to the pin, so shifting it by the pin's viewport position
    // gives viewport pixels.
    return item->labelRect().translated(m_view->mapFromScene(item->pos()));
}

QRectF GPSMapOverlay::locationLabelOnScreen() const
{
    return onScreen(m_location);
}

QRectF GPSMapOverlay::markLabelOnScreen() const
{
    return onScreen(m_mark);
}

void GPSMapOverlay::separateLabels()
{
    // Back to the defaults first, so a placement chosen at another zoom, or a hidden place label,
    // does not linger.
    m_location->setLabel(m_placeText, LabelBelow);
    m_location->setLabelShown(true);
    m_mark->setLabel(m_pointText, LabelBelow);
    if (!m_mark->isVisible())
        return;
    const QPointF place = m_view->mapFromScene(m_location->pos());
    const QPointF point = m_view->mapFromScene(m_mark->pos());
    const QSizeF placeLabel = m_location->labelRect().size();
    const QSizeF pointLabel = m_mark->labelRect().size();
    const auto at = [](const QPointF &pin, const QPoint &offset, const QSizeF &size) {
        // A rectangle of the label's size centred on the pin plus its offset.
        return QRectF(pin + offset - QPointF(size.width() / 2, size.height() / 2), size);
    };
    // The arrow shows where the crew is: no label may cover it.
    const QRectF arrow = at(place, QPoint(), QSizeF(LocationPin, LocationPin));
    // Tried in order, and the first that keeps both labels apart and off the arrow wins. For
    // example, with the mark on the place itself and labels 20 px tall, both below overlap; the
    // mark's label above spans -52 to -32, clear of the arrow's -15 to 15, so that is chosen.
    const struct {
        QPoint point, place;
    } placements[] = {{LabelBelow, LabelBelow},
                      {MarkLabelAbove, LabelBelow},
                      {LabelBelow, LocationLabelAbove},
                      {MarkLabelAbove, LocationLabelAbove}};
    for (const auto &p : placements) {
        const QRectF pointRect = at(point, p.point, pointLabel);
        const QRectF placeRect = at(place, p.place, placeLabel);
        if (!pointRect.intersects(placeRect) && !pointRect.intersects(arrow)) {
            m_mark->setLabel(m_pointText, p.point);
            m_location->setLabel(m_placeText, p.place);
            return;
        }
    }
    // No placement keeps them apart: the point keeps its label, the arrow alone shows the
    // crew's place.
    m_location->setLabelShown(false);
}

void GPSMapOverlay::setHistory(const QVector<QPointF> &points)
{
    m_history->setPolyline(points, false);
}
