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
    // The two labels ("当前位置", "当前点") where the map shows them, in viewport pixels; an
    // empty rectangle for one that is not shown.
    QRectF locationLabelOnScreen() const;
    QRectF markLabelOnScreen() const;

signals:
    void zoomChanged(int zoom);

private:
    // When the place and the marked point lie so close on screen that their labels would
    // be drawn over each other, one label moves above its pin, or the place's label goes.
    void separateLabels();
    QRectF onScreen(const MapItem *item) const;

    MapView *m_view;
    QString m_placeText;
    QString m_pointText;
    MapItem *m_location;
    MapItem *m_liveTrack;
    MapItem *m_mark;
    MapItem *m_history;
};
