// Map items on a map without tile server: how points, lines and boxes are built from
// coordinates, what they draw with in each state, and how they follow the zoom.
#include "MapItem.h"
#include "MapView.h"
#include "TileSource.h"

#include <QApplication>
#include <QDir>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>

Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {

const QPointF kBeijing(116.391305, 39.90553);

QImage grabViewport(MapView &view)
{
    QApplication::processEvents();
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// How many pixels of the picture are this colour, give or take.
int countColour(const QImage &image, QColor colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor p = image.pixelColor(x, y);
            if (std::abs(p.red() - colour.red()) < 40 && std::abs(p.green() - colour.green()) < 40
                && std::abs(p.blue() - colour.blue()) < 40)
                ++n;
        }
    return n;
}

void mouse(MapView &view, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(view.viewport()->mapToGlobal(pos)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
}

} // namespace

class TestMapItems : public QObject
{
    Q_OBJECT
    QTemporaryDir folder;
    QString previousFolder = QDir::currentPath();
    std::unique_ptr<MapView> view;

private slots:
    void initTestCase()
    {
        qRegisterMetaType<Qt::MouseButton>();
        // No config.ini here: no tile server, nothing is downloaded.
        QVERIFY(folder.isValid());
        QVERIFY(QDir::setCurrent(folder.path()));
    }

    void cleanupTestCase() { QDir::setCurrent(previousFolder); }

    void init()
    {
        view = std::make_unique<MapView>();
        view->resize(600, 400);
        view->setSource(QStringLiteral("Tianditu"));
        view->setZoom(16);
        view->centerOnCoords(kBeijing);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->tileLayer();  // white placeholders only: the map has no server
    }

    void cleanup() { view.reset(); }

    void appendingStartsTheLine()
    {
        MapItem *track = view->addMapItem();
        QCOMPARE(track->coordinates(), QVector<QPointF>{QPointF(0, 0)});
        track->appendCoords(kBeijing);
        track->appendCoords(kBeijing + QPointF(0.001, 0));
        QCOMPARE(track->coordinates().size(), 2);  // the constructor's (0, 0) is gone
        QCOMPARE(track->kind(), int(MapItem::Polyline));
        QVERIFY(!track->hasGeometry());
        const QRectF bounds = track->boundingRect();
        const QPointF s = TileSource::instance().coordsToScene(kBeijing);
        QVERIFY(bounds.contains(s));
        QVERIFY(bounds.width() < 2000);

        // A first vertex at longitude exactly 0 is a placeholder: the line starts again.
        MapItem *line = view->addMapItem();
        line->setPolyline({QPointF(0, 51.5), QPointF(0.1, 51.5)});
        line->appendCoords(kBeijing);
        QCOMPARE(line->coordinates(), (QVector<QPointF>{QPointF(0.1, 51.5), kBeijing}));
    }

    void aPointThatGrowsIntoALine()
    {
        MapItem *item = view->addMapItem();
        item->setCoords(kBeijing);
        grabViewport(*view);  // drawn once as a point: scaled to the zoom
        QCOMPARE(item->scale(), TileSource::instance().scale());
        item->appendCoords(kBeijing + QPointF(0.001, 0.001));
        // The line starts at the point, not at the world's corner, and is drawn unscaled.
        QCOMPARE(item->coordinates().size(), 2);
        QCOMPARE(item->pos(), QPointF(0, 0));
        QCOMPARE(item->scale(), 1.0);
        QVERIFY(item->boundingRect().width() < 2000);
        QVERIFY(item->boundingRect().contains(TileSource::instance().coordsToScene(kBeijing)));
    }

    void boxesAndReprojection()
    {
        MapItem *box = view->addMapItem();
        const QPointF ne = kBeijing + QPointF(0.01, 0.01);
        box->setRectangle(ne, kBeijing);  // second corner south-west: a negative size, same box
        QCOMPARE(box->kind(), int(MapItem::Rectangle));
        QVERIFY(box->hasGeometry());
        const QRectF before = box->boundingRect();
        MapItem *ring = view->addMapItem();
        ring->setEllipse(kBeijing, ne);
        QCOMPARE(ring->kind(), int(MapItem::Ellipse));

        // A reprojection on the same source changes nothing; on a GCJ-02 source it moves.
        box->reproject();
        QCOMPARE(box->boundingRect(), before);
        view->setSource(QStringLiteral("Amap"));
        QVERIFY(box->boundingRect().left() > before.left() + 1500);
        QCOMPARE(box->coordinates(), (QVector<QPointF>{ne, kBeijing}));

        MapItem *empty = view->addMapItem();
        empty->setPolyline({});
        QVERIFY(empty->coordinates().isEmpty());
        empty->reproject();  // nothing to re-apply
        QVERIFY(empty->coordinates().isEmpty());
        QVERIFY(empty->boundingRect().isEmpty() || empty->boundingRect().width() < 100);
    }

    void penPerState()
    {
        view->setSource(QStringLiteral("Tianditu"));
        const double span = 0.002;
        MapItem *all = view->addMapItem();
        all->setSelectable(true);
        all->setPen(QPen(QColor(255, 0, 0), 5), 3);
        all->setPolyline({kBeijing + QPointF(-span, 0), kBeijing + QPointF(span, 0)});
        MapItem *normalOnly = view->addMapItem();
        normalOnly->setSelectable(true);
        normalOnly->setPen(QPen(QColor(0, 0, 255), 5), 0);
        normalOnly->setPolyline({kBeijing + QPointF(-span, 0.001), kBeijing + QPointF(span, 0.001)});

        QImage image = grabViewport(*view);
        QVERIFY(countColour(image, QColor(255, 0, 0)) > 300);
        QVERIFY(countColour(image, QColor(0, 0, 255)) > 300);
        QCOMPARE(countColour(image, QColor(0, 0, 0)), 0);

        QSignalSpy selected(normalOnly, &MapItem::selected);
        all->setItemSelected(true);
        normalOnly->setItemSelected(true);
        image = grabViewport(*view);
        QVERIFY(countColour(image, QColor(255, 0, 0)) > 300);  // state 3 reached the selected pen
        QCOMPARE(countColour(image, QColor(0, 0, 255)), 0);     // state 0 did not
        QVERIFY(countColour(image, QColor(0, 0, 0)) > 50);       // the black 1-pixel default
    }

    void boundsGrowWithTheScale()
    {
        view->setSource(QStringLiteral("Tianditu"));
        MapItem *line = view->addMapItem();
        line->setPen(QPen(Qt::red, 6), 3);
        line->setPolyline({kBeijing, kBeijing + QPointF(0.01, 0)});
        view->setZoom(20);
        const double margin20 = line->coordinates().isEmpty() ? 0 : line->boundingRect().height();
        view->setZoom(16);
        const double margin16 = line->boundingRect().height();
        // The path is flat: the height is the pen's reach on both sides, in screen pixels.
        QVERIFY2(margin20 >= 6 && margin20 < 16, qPrintable(QString::number(margin20)));
        QCOMPARE(margin16, margin20 * 16);
    }

    void longTrackIsWholeAfterPanning_data()
    {
        QTest::addColumn<QColor>("colour");
        QTest::newRow("opaque pen") << QColor(255, 0, 0);
        QTest::newRow("translucent pen") << QColor(255, 0, 0, 160);
    }

    void longTrackIsWholeAfterPanning()
    {
        QFETCH(QColor, colour);
        // 3000 vertices, half a metre apart, east-west through the middle and far beyond.
        QVector<QPointF> vertices;
        for (int i = 0; i < 3000; ++i)
            vertices << kBeijing + QPointF(-0.03 + 0.00002 * i, 0.00001 * std::sin(i / 50.0));
        MapItem *track = view->addMapItem();
        track->setPen(QPen(colour, 3), 3);
        track->setPolyline(vertices);
        grabViewport(*view);

        // Dragged west by 250 pixels in steps: the item cache fills in what comes into view.
        QPoint p(500, 300);
        mouse(*view, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        for (int i = 0; i < 5; ++i) {
            p -= QPoint(50, 0);
            mouse(*view, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
            QApplication::processEvents();
        }
        mouse(*view, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
        const QImage image = grabViewport(*view);
        const int row = view->mapFromScene(TileSource::instance().coordsToScene(kBeijing)).y();
        for (int x = 5; x < image.width(); x += 40) {
            int reddish = 0;
            for (int y = row - 8; y <= row + 8; ++y) {
                const QColor c = image.pixelColor(x, y);
                reddish += c.red() > 200 && c.green() < 160 ? 1 : 0;
            }
            QVERIFY2(reddish >= 2, qPrintable(QStringLiteral("no track at column %1").arg(x)));
        }
    }

    void labelShowsWhenItFits()
    {
        view->setSource(QStringLiteral("Tianditu"));
        MapItem *line = view->addMapItem();
        line->setPolyline({kBeijing, kBeijing + QPointF(0.002, 0)});  // 745 pixels at zoom 20, 12 at 14
        line->setLabel(QStringLiteral("a label far wider than the line"), QPoint());
        QGraphicsItem *label = line->childItems().value(0);
        QVERIFY(label);
        view->setZoom(14);
        grabViewport(*view);
        QVERIFY(!label->isVisible());
        QCOMPARE(label->scale(), TileSource::instance().scale());
        view->setZoom(20);
        grabViewport(*view);
        QVERIFY(label->isVisible());
        // Centred on the line.
        const QPointF centre = label->mapToScene(label->boundingRect().center());
        QVERIFY((centre - line->boundingRect().center()).manhattanLength() < 2.0);
    }

    void markerPressMoveRelease()
    {
        MapItem *marker = view->addMapItem();
        QPixmap square(20, 20);
        square.fill(Qt::magenta);
        marker->setPixmap(square, QSize(30, 30));
        marker->setCoords(kBeijing);
        marker->setMovable(true);
        marker->setSelectable(true);
        marker->setPixmapRotation(std::nan(""));  // no course yet: no turn
        QCOMPARE(marker->childItems().value(0)->rotation(), 0.0);
        QSignalSpy pressed(marker, &MapItem::pressed);
        QSignalSpy movedTo(marker, &MapItem::movedTo);

        const QPoint at = view->mapFromScene(marker->pos());
        mouse(*view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(pressed.count(), 1);
        QCOMPARE(pressed.at(0).at(0).toBool(), true);
        mouse(*view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(pressed.count(), 2);
        QCOMPARE(pressed.at(1).at(0).toBool(), false);
        QCOMPARE(movedTo.count(), 0);  // it did not move
        QVERIFY(!marker->isMoving());
    }

    void markerStaysCentredWhenTurned()
    {
        MapItem *marker = view->addMapItem();
        QPixmap square(64, 64);
        square.fill(QColor(0, 200, 0));
        marker->setPixmap(square, QSize(24, 24));
        marker->setCoords(kBeijing);
        marker->setPixmapRotation(45);
        const QImage image = grabViewport(*view);
        const QPoint at = view->mapFromScene(marker->pos());
        const auto green = [&image](QPoint p) {
            const QColor c = image.pixelColor(p);
            return c.green() > 150 && c.red() < 80 && c.blue() < 80;
        };
        QVERIFY(green(at));
        // A diamond now: its corners reach 24 / sqrt(2) = 17 pixels out along the axes, and
        // the square's corners are gone.
        for (const QPoint corner : {QPoint(15, 0), QPoint(-15, 0), QPoint(0, 15), QPoint(0, -15)})
            QVERIFY(green(at + corner));
        for (const QPoint corner : {QPoint(11, 11), QPoint(-11, -11)})
            QVERIFY(!green(at + corner));
    }
};

QTEST_MAIN(TestMapItems)
#include "tst_mapitems.moc"
