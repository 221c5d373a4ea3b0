#pragma once
#include <QGraphicsObject>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QRectF>

#include <memory>

// The tile layer of the map: holds the tiles of the visible range (white until their image
// arrives) and draws each into its square of the scene.
class MapObject : public QGraphicsObject
{
    Q_OBJECT
public:
    explicit MapObject(QGraphicsItem *parent = nullptr);
    ~MapObject() override;

    QRectF boundingRect() const override;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Tile range held (first column, first row, columns, rows) and the tile width in scene units.
    QRectF tileRange() const;
    double tileWidth() const;
    // Held tile positions, row by row.
    QList<QPoint> heldTiles() const;
    QPixmap tile(const QPoint &pos) const;

signals:
    void tileRequest(const QPoint &pos);

public slots:
    void setTile(const QPoint &pos, const QPixmap &image);
    void setTileWidth(double width);
    void setGeometry(const QRect &range);
    void setBoundingRect(const QRectF &rect);
    void updateTiles();

private:
    struct Private;
    std::unique_ptr<Private> d;
};
