#pragma once
#include <QObject>
#include <QPixmap>
#include <QPointF>
#include <QStringList>
#include <QVector>

class MapItem;
class MapView;
class QWidget;

// The panel's tile map and its four items: the receiver's position (an arrow turned to the
// course), the live track, the mark of a stored point and a stored track.
class GPSMapOverlay : public QObject
{
    Q_OBJECT
public:
    // The start view: this longitude and latitude at zoom 16.
    static const QPointF Home;

    GPSMapOverlay(QWidget *parent, const QPixmap &locationPin, const QPixmap &markPin);

    MapView *view() const { return m_view; }
    QWidget *widget() const;
    QStringList sourceNames() const;
    void setSource(const QString &name);

    // Centres the view on the new position when the marker had left the visible area, moves
    // the marker there and extends the live track.
    void followPosition(const QPointF &lonLat);
    // Degrees clockwise; a value that is not a number keeps the last turn.
    void turnLocation(double course);
    void showMark(const QPointF &lonLat);
    void hideMark();
    void setHistory(const QVector<QPointF> &points);

    MapItem *locationItem() const { return m_location; }
    MapItem *liveTrackItem() const { return m_liveTrack; }
    MapItem *markItem() const { return m_mark; }
    MapItem *historyItem() const { return m_history; }
    // Whether the marker shows inside the map's viewport.
    bool locationInView() const;

signals:
    void zoomChanged(int zoom);

private:
    MapView *m_view;
    MapItem *m_location;
    MapItem *m_liveTrack;
    MapItem *m_mark;
    MapItem *m_history;
};
