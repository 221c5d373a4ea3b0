#pragma once
#include <QBrush>
#include <QGraphicsItem>
#include <QPainterPath>
#include <QPen>

#include <memory>

// A vector marker shape of a map item, in the item's own (screen-sized) pixels.
class MapItemPath : public QGraphicsItem
{
public:
    MapItemPath(const QPainterPath &path, QGraphicsItem *parent);
    ~MapItemPath() override;

    void setPen(const QPen &pen, int state);      // 3: all three states
    void setBrush(const QBrush &brush, int state);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
