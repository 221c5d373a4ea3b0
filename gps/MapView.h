#pragma once
#include <QGraphicsView>
#include <QPointF>
#include <QStringList>

#include <memory>

class MapItem;
class MapLoader;
class MapObject;
struct TileSourceInfo;

// The tile map widget: a scene as large as the world at zoom 20 holding the tile layer and
// the overlay items; zooms in whole levels with the wheel, pans by dragging, switches the
// tile source keeping the geographic centre, and reports (longitude, latitude) under the
// mouse.
class MapView : public QGraphicsView
{
    Q_OBJECT
public:
    explicit MapView(QWidget *parent = nullptr);
    ~MapView() override;

    void setZoom(int zoom);             // clamped to 4..20
    int zoom() const;
    // Ignored when the point is not a finite (longitude, latitude).
    void centerOnCoords(const QPointF &coords);
    // (longitude, latitude) of the viewport's middle, where centerOnCoords puts a point.
    QPointF centerCoords() const;
    void setSource(const QString &name);
    QString sourceName() const;
    QStringList sourceNames() const;
    void addSource(const QString &name, const TileSourceInfo &info);
    void removeSource(const QString &name);
    void setTilesDir(const QString &dir);

    MapItem *addMapItem();
    void removeMapItem(MapItem *item);
    void clearMapItems();

    void updateView();

    MapLoader *loader() const;
    MapObject *tileLayer() const;

signals:
    void zoomChanged(int zoom);
    void scaleFactorChanged(double factor);
    void cursorCoords(const QPointF &coords);
    void pressCoords(const QPointF &coords, bool pressed, Qt::MouseButton button);
    void clickCoords(const QPointF &coords, Qt::MouseButton button);

protected:
    void drawBackground(QPainter *painter, const QRectF &rect) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QPointF coordsAt(const QPoint &viewportPos) const;
    void zoomAbout(int zoom, const QPointF &anchor);
    // The scene point under a viewport point, to a fraction of a pixel.
    QPointF sceneAt(const QPointF &viewportPoint) const;
    // Scrolls so that a scene point lies under a viewport point, to the nearest whole pixel.
    void placeSceneAt(const QPointF &scenePoint, const QPointF &viewportPoint);

    struct Private;
    std::unique_ptr<Private> d;
};
