// The tile map widget against the tile stand-in: which tiles it asks for after resizes, zooms
// and pans, the wheel, the source switch, the mouse signals, and items that keep their size
// on screen.
#include "MapFixture.h"
#include "MapItem.h"
#include "MapLoader.h"
#include "MapObject.h"
#include "MapView.h"

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPixmapCache>
#include <QWheelEvent>

#include <cmath>
#include <memory>

// Lets QVariant, and so QSignalSpy, carry Qt::MouseButton, the type of the second argument of
// clickCoords.
Q_DECLARE_METATYPE(Qt::MouseButton)

namespace {

QImage grabViewport(MapView &view)
{
    // Runs pending paints and tile arrivals first, so the grab shows the current state. RGB32
    // gives plain opaque pixels to compare.
    QApplication::processEvents();
    return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool close(QRgb p, QColor colour, int tolerance)
{
    // Compares each channel within an inclusive tolerance and ignores alpha.
    return std::abs(qRed(p) - colour.red()) <= tolerance && std::abs(qGreen(p) - colour.green()) <= tolerance
        && std::abs(qBlue(p) - colour.blue()) <= tolerance;
}

// The rectangle around every pixel close to a colour.
QRect colourExtent(const QImage &image, QColor colour, int tolerance = 90)
{
    // Starting from a null QRect, the first match becomes the extent and |= widens it pixel by
    // pixel. With no match the result stays null, with width and height 0.
    QRect extent;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (close(image.pixel(x, y), colour, tolerance))
                extent |= QRect(x, y, 1, 1);
    return extent;
}

// Width in pixels of a line crossing column x between two rows, drawn in a colour without
// red on the light grey of the world: antialiased edge pixels count by their coverage.
double lineWidth(const QImage &image, int x, int top, int bottom)
{
    // Qt::lightGray has red 192. A fully covered pixel with no red counts 1, a pixel with red 96
    // counts 0.5, and pixels at or above the background count 0.
    const double background = QColor(Qt::lightGray).red();
    double width = 0.0;
    // The row window is clamped to the image, so windows near the top or bottom edge are cut short
    // rather than read out of range.
    for (int y = std::max(0, top); y < std::min(image.height(), bottom); ++y)
        width += std::max(0.0, background - qRed(image.pixel(x, y))) / background;
    return width;
}

void wheel(MapView &view, int delta, QPointF at = QPointF(-1, -1))
{
    // A negative x is the "not given" default and puts the wheel at the middle of the viewport.
    if (at.x() < 0)
        at = QPointF(view.viewport()->rect().center());
    // The vertical angle delta carries the turn, where 120 is one standard notch. The pixel delta
    // is empty and the direction is not inverted.
    QWheelEvent event(at, view.viewport()->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, delta),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &event);
}

void mouse(MapView &view, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    // Sent straight to the viewport, so the view's mouse handling runs before this call returns.
    QMouseEvent event(type, QPointF(pos), QPointF(view.viewport()->mapToGlobal(pos)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &event);
}

// Every tile that touches the visible area is held by the tile layer.
bool visibleTilesHeld(MapView &view, QString *missing)
{
    // The visible area in scene units, from the viewport's top-left corner to its bottom-right
    // corner.
    const QRectF visible(view.mapToScene(QPoint(0, 0)),
                         view.mapToScene(QPoint(view.viewport()->width(), view.viewport()->height())));
    const double tw = view.tileLayer()->tileWidth();
    const QList<QPoint> held = view.tileLayer()->heldTiles();
    // Indices start at the left edge divided by the tile width and stop once a tile starts at or
    // past the right edge. With left 1000, right 1800 and width 256, i runs from 3 to 7.
    for (int i = int(visible.left() / tw); i * tw < visible.right(); ++i) {
        for (int j = int(visible.top() / tw); j * tw < visible.bottom(); ++j) {
            if (!held.contains(QPoint(i, j))) {
                *missing = QStringLiteral("(%1, %2)").arg(i).arg(j);
                return false;
            }
        }
    }
    return true;
}

// Ground metres of one screen pixel near Beijing at the current zoom.
float onePixel()
{
    // 40075016.7 m around the equator spread over 134217728 = 2^27 scene units, times cos 39.9°,
    // gives about 0.229 m per unit at Beijing's latitude.
    const double unitMetres = 40075016.7 / 134217728.0 * std::cos(39.9 * M_PI / 180.0);
    // Multiplied by the view's scale. At zoom 17, where the wheel test reads a scale of 8, one
    // pixel is about 1.83 m.
    return float(TileSource::instance().scale() * unitMetres);
}

QPixmap squareMarker(QColor colour)
{
    // A 64-pixel square of one colour. The tests request 30 by 30 on screen, so the on-screen size
    // comes from setPixmap and not from the pixmap.
    QPixmap pixmap(64, 64);
    pixmap.fill(colour);
    return pixmap;
}

} // namespace

class TestMapView : public QObject
{
    Q_OBJECT

    MapFixture fixture;
    std::unique_ptr<MapView> view;

    // First waits for the expected number of server requests, then for the loader to drain, each
    // for up to 5 s.
    void waitForTiles(int expected)
    {
        QTRY_COMPARE_WITH_TIMEOUT(fixture.server.requests().size(), expected, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(view->loader()->pendingCount(), 0, 5000);
    }

private slots:
    void initTestCase()
    {
        // Needed by the spies on clickCoords, which store a Qt::MouseButton.
        qRegisterMetaType<Qt::MouseButton>();
        QVERIFY(fixture.start());
    }

    void init()
    {
        QPixmapCache::clear();
        QDir(QStringLiteral("tiles")).removeRecursively();
        view = std::make_unique<MapView>();
        view->resize(800, 600);
        view->setTilesDir(QStringLiteral("./tiles"));
        view->setSource(QStringLiteral("Amap"));
        view->setZoom(16);
        view->centerOnCoords(beijing());
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // The start-up downloads finish and their requests are then forgotten, so each test counts
        // only its own requests. The start-up tiles stay in memory.
        QTRY_COMPARE_WITH_TIMEOUT(view->loader()->pendingCount(), 0, 5000);
        fixture.server.clearRequests();
    }

    void cleanup()
    {
        view.reset();
        // Runs events left over from the destroyed view before the next test builds a new one.
        QApplication::processEvents();
    }

    void visibleRangeIsRequestedAndShown()
    {
        const QRectF range = view->tileLayer()->tileRange();
        // One to two tiles beyond the visible area to the right and below.
        QCOMPARE(int(range.width()), int(800 / 256.0 + 2));
        QCOMPARE(int(range.height()), int(600 / 256.0 + 2));
        QString missing;
        QVERIFY2(visibleTilesHeld(*view, &missing), qPrintable(missing));
        // Every held tile has its stand-in image: none is still the white placeholder.
        for (const QPoint &pos : view->tileLayer()->heldTiles()) {
            const QImage tile = view->tileLayer()->tile(pos).toImage();
            QCOMPARE(tile.pixelColor(10, 10), QColor(TileImage::background(TileImage::Source::Amap)));
        }
    }

    void resizeRequestsTheNewTiles()
    {
        view->resize(1600, 1000);
        QApplication::processEvents();
        QString missing;
        QVERIFY2(visibleTilesHeld(*view, &missing), qPrintable(missing));
        // Tiles downloaded before come from the memory cache: only the new ones are asked for.
        const int held = view->tileLayer()->heldTiles().size();
        // The 5 by 4 = 20 tiles of the start-up range are still in memory, so only the tiles that
        // are new after the resize reach the server.
        waitForTiles(held - 4 * 5);
    }

    void panKeepingTheRangeRequestsNothing()
    {
        const QRectF before = view->tileLayer()->tileRange();
        QSignalSpy requests(view->tileLayer(), &MapObject::tileRequest);
        // A few pixels: the first column and row stay as they are (Beijing is not on a tile edge here).
        const QPointF sceneCentre = view->mapToScene(view->viewport()->rect().center());
        // Scene units per screen pixel, so 2 * scale moves the view by two pixels.
        const double scale = TileSource::instance().scale();
        view->centerOn(sceneCentre + QPointF(2 * scale, 2 * scale));
        // Recomputes the tile range at once instead of waiting for the event loop.
        view->updateView();
        QCOMPARE(view->tileLayer()->tileRange(), before);
        QCOMPARE(requests.count(), 0);

        // Half a viewport to the east: a new range, every tile of it held.
        view->centerOn(sceneCentre + QPointF(400 * scale, 0));
        view->updateView();
        QVERIFY(view->tileLayer()->tileRange() != before);
        QString missing;
        QVERIFY2(visibleTilesHeld(*view, &missing), qPrintable(missing));
        QVERIFY(requests.count() > 0);
    }

    void dragPansAndRequests()
    {
        QSignalSpy clicks(view.get(), &MapView::clickCoords);
        QSignalSpy cursor(view.get(), &MapView::cursorCoords);
        QSignalSpy presses(view.get(), &MapView::pressCoords);
        const QPointF before = view->centerCoords();
        QPoint p(400, 300);
        mouse(*view, QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
        for (int i = 0; i < 10; ++i) {
            // Ten steps of (-60, -40) drag the map 600 pixels left and 400 up in all.
            p += QPoint(-60, -40);
            mouse(*view, QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
        }
        mouse(*view, QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
        QVERIFY(view->centerCoords().x() > before.x());  // dragged west: the map shows more east
        // A drag gives no click and no cursor signal, only the press and the release, whose second
        // argument is false.
        QCOMPARE(clicks.count(), 0);
        QCOMPARE(cursor.count(), 0);
        QCOMPARE(presses.count(), 2);
        QCOMPARE(presses.at(1).at(1).toBool(), false);
        QString missing;
        QVERIFY2(visibleTilesHeld(*view, &missing), qPrintable(missing));
    }

    void clickAndMoveSignals()
    {
        QSignalSpy clicks(view.get(), &MapView::clickCoords);
        QSignalSpy cursor(view.get(), &MapView::cursorCoords);
        QSignalSpy presses(view.get(), &MapView::pressCoords);
        // The middle pixel, rounding down: 399 for a width of 800, 299 for a height of 600.
        const QPoint centre((view->viewport()->width() - 1) / 2, (view->viewport()->height() - 1) / 2);
        mouse(*view, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
        mouse(*view, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(presses.count(), 2);
        const QPointF clicked = clicks.at(0).at(0).toPointF();
        // TileSource::distance is compared with onePixel, so it is in metres. The click lands
        // within 20 m of the centred place.
        QVERIFY(TileSource::distance(clicked, beijing()) < 20.0f);
        QCOMPARE(clicks.at(0).at(1).value<Qt::MouseButton>(), Qt::LeftButton);

        // Moving with the right button, or with both, is no drag.
        mouse(*view, QEvent::MouseMove, centre + QPoint(30, 0), Qt::NoButton, Qt::RightButton);
        mouse(*view, QEvent::MouseMove, centre + QPoint(60, 0), Qt::NoButton, Qt::LeftButton | Qt::RightButton);
        mouse(*view, QEvent::MouseMove, centre + QPoint(90, 0), Qt::NoButton, Qt::NoButton);
        // All three moves give cursor signals: a move with the right button, or with both buttons,
        // is reported like a move with no button.
        QCOMPARE(cursor.count(), 3);
        QVERIFY(cursor.at(2).at(0).toPointF().x() > cursor.at(0).at(0).toPointF().x());
    }

    void wheelCountsWholeNotches()
    {
        QSignalSpy zooms(view.get(), &MapView::zoomChanged);
        QSignalSpy scales(view.get(), &MapView::scaleFactorChanged);
        QList<QString> order;
        connect(view.get(), &MapView::zoomChanged, this, [&order] { order << "zoom"; });
        connect(view.get(), &MapView::scaleFactorChanged, this, [&order] { order << "scale"; });

        wheel(*view, 120);
        QCOMPARE(view->zoom(), 17);
        // zoomChanged comes before scaleFactorChanged, and the scale at zoom 17 is 8.
        QCOMPARE(order, (QList<QString>{"zoom", "scale"}));
        QCOMPARE(scales.at(0).at(0).toDouble(), 8.0);

        // A touchpad: four small deltas make one level, not four.
        for (int i = 0; i < 4; ++i)
            wheel(*view, 30);
        QCOMPARE(view->zoom(), 18);
        // Three deltas of -30 gather -90 and fall short of a notch. The fourth reaches -120 and
        // zooms out.
        for (int i = 0; i < 3; ++i)
            wheel(*view, -30);
        QCOMPARE(view->zoom(), 18);
        wheel(*view, -30);
        QCOMPARE(view->zoom(), 17);
        // A turn back discards what the other way had gathered.
        wheel(*view, 90);
        wheel(*view, -60);
        wheel(*view, 90);
        QCOMPARE(view->zoom(), 17);
        // A purely horizontal scroll zooms nowhere.
        wheel(*view, 0);
        QCOMPARE(view->zoom(), 17);
        // 16 to 17, 17 to 18, then 18 to 17. Moves that changed nothing emitted no zoomChanged.
        QCOMPARE(zooms.count(), 3);

        // The limits.
        view->setZoom(20);
        wheel(*view, 120);
        QCOMPARE(view->zoom(), 20);
        view->setZoom(4);
        wheel(*view, -120);
        QCOMPARE(view->zoom(), 4);
        view->setZoom(25);
        QCOMPARE(view->zoom(), 20);
        view->setZoom(-3);
        QCOMPARE(view->zoom(), 4);
    }

    void zoomRequestsTheNewLevel()
    {
        wheel(*view, 120);
        // Every tile held at the new level is a new one, so each must have been requested.
        waitForTiles(view->tileLayer()->heldTiles().size());
        for (const TileSimRequest &r : fixture.server.requests())
            QVERIFY2(r.target.endsWith("&z=16"), r.target.constData());  // program zoom 17, server level 16
        QString missing;
        QVERIFY2(visibleTilesHeld(*view, &missing), qPrintable(missing));
    }

    void wholeWorldAtZoomFour()
    {
        // At zoom 4 the world is 8 by 8 tiles of 256, 2048 pixels a side, which fits inside the
        // 2200-pixel viewport.
        view->resize(2200, 2200);
        view->setZoom(4);
        view->centerOnCoords(QPointF(0, 0));
        QApplication::processEvents();
        const QList<QPoint> held = view->tileLayer()->heldTiles();
        QCOMPARE(held.size(), 64);
        QCOMPARE(held.first(), QPoint(0, 0));
        // The held list runs from tile (0, 0) to tile (7, 7).
        QCOMPARE(held.last(), QPoint(7, 7));
    }

    void rangeIsRememberedAcrossZoom()
    {
        // The range of zoom 16 ...
        const QRect before = view->tileLayer()->tileRange().toRect();
        // ... zoom 17, then a place whose range at 17 has the same numbers: its tiles must be held.
        view->setZoom(17);
        const double tw = view->tileLayer()->tileWidth();
        // The centre of the old range's top-left tile at the new level.
        const QPointF topLeft(before.left() * tw + tw / 2, before.top() * tw + tw / 2);
        const double scale = TileSource::instance().scale();
        // Shifting by half the viewport puts that tile at the viewport's top-left corner, so the
        // zoom-17 range has the same numbers as the zoom-16 range.
        view->centerOn(topLeft + QPointF(400 * scale, 300 * scale));
        view->updateView();
        // A range remembered from the other level must not stop its tiles from being loaded here.
        QCOMPARE(view->tileLayer()->tileRange().toRect(), before);
        QString missing;
        QVERIFY2(visibleTilesHeld(*view, &missing), qPrintable(missing));
    }

    void sourceSwitchKeepsTheCentre()
    {
        const QPointF centre = view->centerCoords();
        const QPointF sceneBefore = view->mapToScene(view->viewport()->rect().center());
        MapItem *point = view->addMapItem();
        point->setCoords(beijing());
        const QPointF pointBefore = point->pos();

        view->setSource(QStringLiteral("Tianditu"));
        QCOMPARE(view->sourceName(), QStringLiteral("Tianditu"));
        // The geographic centre moves by less than one pixel across the switch.
        QVERIFY2(TileSource::distance(view->centerCoords(), centre) < onePixel(),
                 qPrintable(QString::number(TileSource::distance(view->centerCoords(), centre))));
        // The GCJ-02 shift near Beijing is several hundred metres: at zoom 20 about 0.15 m a unit.
        const QPointF shift = view->mapToScene(view->viewport()->rect().center()) - sceneBefore;
        QVERIFY2(std::hypot(shift.x(), shift.y()) > 1500, qPrintable(QString::number(std::hypot(shift.x(), shift.y()))));
        // Items keep their geographic place too.
        QVERIFY((point->pos() - pointBefore).manhattanLength() > 1500);
        // The item's coordinates stay within a metre of its place, while its scene position
        // follows the new source.
        QVERIFY(TileSource::distance(point->coords(), beijing()) < 1.0f);
        // Every visible tile comes again from the new source.
        waitForTiles(view->tileLayer()->heldTiles().size());
        for (const TileSimRequest &r : fixture.server.requests())
            QVERIFY(r.target.startsWith("/DataServer?T=vec_w"));

        QSignalSpy requests(view->tileLayer(), &MapObject::tileRequest);
        // Setting the current source again requests nothing.
        view->setSource(QStringLiteral("Tianditu"));
        QCOMPARE(requests.count(), 0);
        view->setSource(QStringLiteral("Amap"));
        QVERIFY(TileSource::distance(view->centerCoords(), centre) < onePixel());
    }

    void manySwitchesAndZoomsKeepThePlace_data()
    {
        QTest::addColumn<QSize>("viewport");
        QTest::addColumn<int>("zoom");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::newRow("even, zoom 16") << QSize(800, 600) << 16 << "Amap" << "Tianditu";
        // Odd viewport sizes put the middle between two pixels. Zoom 5 gives a large scale and
        // zoom 20 the smallest, with a different pair of sources.
        QTest::newRow("odd, zoom 16") << QSize(801, 601) << 16 << "Amap" << "Tianditu";
        QTest::newRow("odd, zoom 5") << QSize(645, 487) << 5 << "Amap" << "Tianditu";
        QTest::newRow("even, zoom 20") << QSize(800, 600) << 20 << "Tianditu" << "TdtSat";
        QTest::newRow("odd, zoom 20") << QSize(801, 601) << 20 << "Tianditu" << "TdtSat";
    }

    void manySwitchesAndZoomsKeepThePlace()
    {
        QFETCH(QSize, viewport);
        QFETCH(int, zoom);
        QFETCH(QString, from);
        QFETCH(QString, to);
        view->setSource(from);
        // The window is grown by its frame, so the viewport, not the widget, gets the row's size.
        // The QCOMPARE below checks this.
        view->resize(viewport + (view->size() - view->viewport()->size()));
        view->setZoom(zoom);
        view->centerOnCoords(beijing());
        QApplication::processEvents();
        QCOMPARE(view->viewport()->size(), viewport);
        const QPointF centre = view->centerCoords();
        auto off = [&] { return QString::number(TileSource::distance(view->centerCoords(), centre) / onePixel()) + " px"; };
        // Points land on whole scene units, which at zoom 20 are whole pixels: one unit more.
        const float tolerance = onePixel() * float(1.0 + 1.0 / TileSource::instance().scale());

        // A hundred round trips: a drift of a fraction of a pixel per switch would add up past the
        // tolerance.
        for (int i = 0; i < 100; ++i) {
            view->setSource(to);
            view->setSource(from);
        }
        QVERIFY2(TileSource::distance(view->centerCoords(), centre) < tolerance, qPrintable(off()));

        // Zooming in and out, by code (about the centre) or by the wheel with the mouse in the
        // middle: back at the start level the same place is in the middle.
        for (int i = 0; i < 50; ++i) {
            view->setZoom(zoom + 1);
            view->setZoom(zoom);
        }
        QVERIFY2(TileSource::distance(view->centerCoords(), centre) < tolerance, qPrintable(off()));
        for (int i = 0; i < 50; ++i) {
            // At zoom 20 the view cannot zoom in, so it zooms out first and back in.
            wheel(*view, zoom < 20 ? 120 : -120, QPointF(viewport.width() / 2.0, viewport.height() / 2.0));
            wheel(*view, zoom < 20 ? -120 : 120, QPointF(viewport.width() / 2.0, viewport.height() / 2.0));
        }
        QCOMPARE(view->zoom(), zoom);
        QVERIFY2(TileSource::distance(view->centerCoords(), centre) < tolerance, qPrintable(off()));
    }

    void wheelKeepsThePlaceUnderTheMouse()
    {
        // Off the middle: the place under the mouse stays under it, within a pixel, level after level.
        const QPoint mouseAt(150, 420);
        // The coordinates under the mouse before zooming, to compare with after each run of
        // notches.
        const QPointF place = TileSource::instance().sceneToCoords(view->mapToScene(mouseAt));
        for (int i = 0; i < 3; ++i)
            wheel(*view, 120, mouseAt);
        // Three notches take the view from 16 to 19.
        QCOMPARE(view->zoom(), 19);
        const QPointF after = TileSource::instance().sceneToCoords(view->mapToScene(mouseAt));
        QVERIFY2(TileSource::distance(after, place) < onePixel(), qPrintable(QString::number(TileSource::distance(after, place))));
        for (int i = 0; i < 3; ++i)
            wheel(*view, -120, mouseAt);
        QCOMPARE(view->zoom(), 16);
        const QPointF back = TileSource::instance().sceneToCoords(view->mapToScene(mouseAt));
        QVERIFY2(TileSource::distance(back, place) < onePixel(), qPrintable(QString::number(TileSource::distance(back, place))));
    }

    void nanCoordinatesAreIgnored()
    {
        const QPointF centre = view->centerCoords();
        const double nan = std::nan("");
        // A non-finite longitude or latitude is ignored, and the centre stays exactly where it
        // was.
        view->centerOnCoords(QPointF(nan, 40));
        view->centerOnCoords(QPointF(116, std::numeric_limits<double>::infinity()));
        QCOMPARE(view->centerCoords(), centre);

        MapItem *item = view->addMapItem();
        item->setCoords(beijing());
        const QPointF pos = item->pos();
        // A NaN position changes neither the item's place nor its stored coordinates.
        item->setCoords(QPointF(nan, nan));
        QCOMPARE(item->pos(), pos);
        QCOMPARE(item->coordinates().first(), beijing());

        MapItem *track = view->addMapItem();
        track->appendCoords(beijing());
        // The NaN vertex is dropped, so the track keeps only its two finite vertices.
        track->appendCoords(QPointF(nan, 39.9));
        track->appendCoords(beijing() + QPointF(0.01, 0));
        QCOMPARE(track->coordinates().size(), 2);
        // setPolyline drops the non-finite vertex in the same way.
        track->setPolyline({beijing(), QPointF(116.4, nan), beijing() + QPointF(0.01, 0.01)});
        QCOMPARE(track->coordinates().size(), 2);
        // The bounds stay small, so no infinite or NaN value reached the path.
        QVERIFY(track->boundingRect().width() < 1e5);
    }

    void itemsKeepTheirSizeOnScreen_data()
    {
        QTest::addColumn<int>("zoom");
        // From zoom 13 up to 20, so the sizes are checked across a range of scales.
        for (int z : {13, 16, 18, 20})
            QTest::addRow("zoom %d", z) << z;
    }

    void itemsKeepTheirSizeOnScreen()
    {
        QFETCH(int, zoom);
        view->setSource(QStringLiteral("Tianditu"));
        view->setZoom(zoom);
        view->centerOnCoords(beijing());

        // A 30 x 30 marker, centred on its place.
        MapItem *marker = view->addMapItem();
        marker->setPixmap(squareMarker(QColor(255, 0, 0)), QSize(30, 30));
        marker->setCoords(beijing());
        // A 3-pixel and a 9-pixel east-west line through the middle.
        const double scale = TileSource::instance().scale();
        // 134217728 / 360 ≈ 3.728e5 scene units per degree of longitude. So 300 * scale units span
        // about 300 screen pixels.
        const double span = 300 * scale / 3.728e5;  // about 300 screen pixels of longitude
        MapItem *thin = view->addMapItem();
        thin->setPen(QPen(QColor(0, 0, 255), 3), 3);
        thin->setPolyline({beijing() + QPointF(-span, 0.0), beijing() + QPointF(span, 0.0)});
        MapItem *wide = view->addMapItem();
        wide->setPen(QPen(QColor(0, 160, 0), 9), 3);
        // 4.86e5 ≈ 3.728e5 / cos 39.9°, the matching figure for latitude here. The wide line runs
        // about 80 pixels north of the thin one.
        const double north = 80 * scale / 4.86e5;  // about 80 screen pixels of latitude
        wide->setPolyline({beijing() + QPointF(-span, north), beijing() + QPointF(span, north)});

        view->tileLayer()->setVisible(false);  // lines on the plain background, to measure them
        const QImage image = grabViewport(*view);
        const QRect red = colourExtent(image, QColor(255, 0, 0));
        // The marker is 30 pixels wide and high, give or take one pixel of antialiasing, at every
        // zoom.
        QVERIFY2(red.width() >= 29 && red.width() <= 31 && red.height() >= 29 && red.height() <= 31,
                 qPrintable(QStringLiteral("%1 x %2").arg(red.width()).arg(red.height())));
        const QPoint centre = view->mapFromScene(marker->pos());
        // The red square's centre lies within 2 pixels of the marker's place.
        QVERIFY((red.center() - centre).manhattanLength() <= 2);
        // Columns beside the marker, so that only the lines cross them.
        const double thinWidth = lineWidth(image, centre.x() + 60, centre.y() - 20, centre.y() + 20);
        const double wideWidth = lineWidth(image, centre.x() + 60, centre.y() - 120, centre.y() - 40);
        // Both pens keep their width in screen pixels at every zoom, to within half a pixel.
        QVERIFY2(std::abs(thinWidth - 3.0) < 0.5, qPrintable(QString::number(thinWidth)));
        QVERIFY2(std::abs(wideWidth - 9.0) < 0.5, qPrintable(QString::number(wideWidth)));
    }

    void screenshot()
    {
        // Only when this environment variable names a folder is a picture of the map kept.
        // Otherwise the test is skipped.
        const QByteArray dir = qgetenv("ORVEX_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("set ORVEX_SCREENSHOT_DIR to keep a picture of the map");
        view->resize(900, 640);
        // Waits for the tiles the larger size brings in, so the picture is complete.
        QTRY_COMPARE_WITH_TIMEOUT(view->loader()->pendingCount(), 0, 5000);
        MapItem *marker = view->addMapItem();
        QPixmap arrow(64, 64);
        arrow.fill(Qt::transparent);
        {
            QPainter p(&arrow);
            p.setRenderHint(QPainter::Antialiasing);
            p.setBrush(QColor(220, 30, 30));
            p.setPen(QPen(Qt::white, 4));
            // An arrow on a transparent square, outlined in white, turned by 35 degrees below.
            p.drawPolygon(QPolygonF({QPointF(32, 4), QPointF(56, 60), QPointF(32, 46), QPointF(8, 60)}));
        }
        marker->setPixmap(arrow, QSize(30, 30));
        marker->setCoords(beijing());
        marker->setPixmapRotation(35);
        marker->setLabel(QStringLiteral("GPS"), QPoint(0, 26));
        MapItem *track = view->addMapItem();
        track->setPen(QPen(QColor(30, 90, 220), 3), 3);
        QVector<QPointF> line;
        for (int i = 0; i <= 40; ++i)
            line << beijing() + QPointF(-0.012 + i * 0.0006, -0.006 + 0.004 * std::sin(i / 5.0));
        track->setPolyline(line);
        track->setLabel(QStringLiteral("track"), QPoint());
        MapItem *area = view->addMapItem();
        area->setPen(QPen(QColor(0, 140, 60), 2), 3);
        area->setBrush(QColor(0, 140, 60, 50), 3);
        area->setRectangle(beijing() + QPointF(0.003, 0.004), beijing() + QPointF(0.009, 0.001));
        MapItem *ring = view->addMapItem();
        ring->setPen(QPen(QColor(200, 120, 0), 2), 3);
        ring->setEllipse(beijing() + QPointF(-0.010, 0.006), beijing() + QPointF(-0.004, 0.002));
        // The picture is written into the folder the variable names.
        const QString path = QString::fromLocal8Bit(dir) + QStringLiteral("/orvex-map-view.png");
        QVERIFY(grabViewport(*view).save(path));
        qInfo() << "map picture:" << path;
    }
};

// Builds the application object and runs the slots in declaration order. The .moc include is
// needed because Q_OBJECT is declared in this .cpp.
QTEST_MAIN(TestMapView)
#include "tst_mapview.moc"
