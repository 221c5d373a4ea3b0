#include "GPSMapOverlay.h"

#include "MapItem.h"
#include "MapView.h"

#include <QPen>

#include <cmath>

const QPointF GPSMapOverlay::Home(116.391305, 39.90553);

namespace {
QPen trackPen(const QColor &color, int width)
{
    return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}
} // namespace

GPSMapOverlay::GPSMapOverlay(QWidget *parent, const QPixmap &locationPin, const QPixmap &markPin)
    : QObject(parent)
    , m_view(new MapView(parent))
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
    m_location->setPixmap(locationPin, QSize(30, 30), 0);
    m_location->setLabel(tr("当前位置"), QPoint(0, 30));
    m_location->setZValue(2);

    m_mark = m_view->addMapItem();
    m_mark->setSelectable(false);
    m_mark->setMovable(false);
    m_mark->setPixmap(markPin, QSize(60, 60), 0);
    m_mark->setZValue(3);
    m_mark->setLabel(tr("当前点"), QPoint(0, 30));
    m_mark->setVisible(false);

    m_liveTrack = m_view->addMapItem();
    m_liveTrack->setPen(trackPen(Qt::blue, 3), 0);

    m_history = m_view->addMapItem();
    m_history->setPen(trackPen(Qt::red, 2), 0);
    m_history->setZValue(0);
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
}

bool GPSMapOverlay::locationInView() const
{
    const QRectF visible = m_view->mapToScene(m_view->viewport()->rect()).boundingRect();
    return m_location->sceneBoundingRect().intersects(visible);
}

void GPSMapOverlay::followPosition(const QPointF &lonLat)
{
    if (!locationInView())
        m_view->centerOnCoords(lonLat);
    m_location->setCoords(lonLat);
    m_liveTrack->appendCoords(lonLat);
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
}

void GPSMapOverlay::hideMark()
{
    m_mark->setVisible(false);
}

void GPSMapOverlay::setHistory(const QVector<QPointF> &points)
{
    m_history->setPolyline(points, false);
}
