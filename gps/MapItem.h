#pragma once
#include <QBrush>
#include <QFont>
#include <QGraphicsObject>
#include <QPainterPath>
#include <QPen>
#include <QPixmap>
#include <QPointF>
#include <QSize>
#include <QVector>

#include <memory>

class MapItemPath;
class MapItemPixmap;

// An overlay of the map placed by (longitude, latitude): a point (marker image, vector
// shape, label), a polyline, a rectangle or an ellipse. Markers, labels and line widths keep
// their size on screen at every zoom. State indexes of pens and brushes: 0 normal, 1 hovered,
// 2 selected; 3 given to setPen/setBrush means all three.
// Coordinates that are not finite numbers (a fix not there yet) are ignored.
class MapItem : public QGraphicsObject
{
    Q_OBJECT
public:
    enum Kind { Point = 0, Polyline = 1, Rectangle = 2, Ellipse = 3 };

    explicit MapItem(QGraphicsItem *parent = nullptr);
    ~MapItem() override;

    void setCoords(const QPointF &coords);
    void appendCoords(const QPointF &coords);
    void setPolyline(const QVector<QPointF> &coords, bool closed = false);
    void setRectangle(const QPointF &corner1, const QPointF &corner2);
    void setEllipse(const QPointF &corner1, const QPointF &corner2);
    // Re-applies the coordinates after the tile source changed.
    void reproject();
    QPointF coords() const;

    void setPen(const QPen &pen, int state = 3);
    void setBrush(const QBrush &brush, int state = 3);
    void setPixmap(const QPixmap &pixmap, const QSize &size, int state = 0);
    void setPixmapBrush(const QBrush &brush, int state);
    void setPixmapRotation(double degrees);
    void setShape(const QPainterPath &path);
    void setRoundedRectShape(const QSize &size, const QSize &radii);
    void setEllipseShape(const QSize &size);
    void setLabel(const QString &text, const QPoint &offset = QPoint());
    void setLabelFont(const QFont &font);
    void setLabelColor(const QColor &color);
    QFont labelFont() const;
    // The label's rectangle in the item's own coordinates (screen pixels for a point item);
    // empty without a label, or while it is hidden.
    QRectF labelRect() const;
    // A point item's label shown or hidden (a geometry item's label shows when it fits).
    void setLabelShown(bool shown);
    void setSelectable(bool selectable);
    void setMovable(bool movable);
    void setItemSelected(bool selected);

    QVector<QPointF> coordinates() const;
    int kind() const;
    bool hasGeometry() const;
    bool isMoving() const;
    void setSelectedState(bool selected);
    void setHoveredState(bool hovered);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

signals:
    void selected(bool state);
    void hovered(bool state);
    void pressed(bool state, Qt::MouseButton button);
    void moved(const QPointF &coords);
    void movedTo(const QPointF &coords);

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;

private:
    friend class MapItemPath;
    friend class MapItemPixmap;
    friend class MapView;

    // Follows the registry's scale: point items are scaled by it, geometry items keep scale 1
    // and grow their bounds with it.
    void syncScale();
    void reportPress(bool state, Qt::MouseButton button);
    // A marker child was drawn in this selection and hover state: the item follows the
    // child's selection and reports changes of either.
    void childPainted(bool selected, bool hovered);
    void placeLabel();
    void setFlagWithChildren(GraphicsItemFlag flag, bool on);
    void adoptFlags(QGraphicsItem *child);
    void setBoxGeometry(Kind kind, const QPointF &corner1, const QPointF &corner2);

    struct Private;
    std::unique_ptr<Private> d;
};
