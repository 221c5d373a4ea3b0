#pragma once
#include <QBrush>
#include <QGraphicsPixmapItem>
#include <QPixmap>

#include <memory>

// The marker image of a map item, with an image and a tint brush per state (0 normal,
// 1 hovered, 2 selected). Hovered or selected, it shows that state's image when one is set
// and tints the marker's opaque pixels with that state's brush when it is not Qt::NoBrush.
class MapItemPixmap : public QGraphicsPixmapItem
{
public:
    MapItemPixmap(const QPixmap &pixmap, QGraphicsItem *parent);
    ~MapItemPixmap() override;

    void setStatePixmap(const QPixmap &pixmap, int state);
    void setBrush(const QBrush &brush, int state);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
