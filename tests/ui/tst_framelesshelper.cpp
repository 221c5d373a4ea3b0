// The frameless window: the title-bar hit test, the edge classification, the title-bar
// height and scale factor with their signals, and the move / resize requests the window
// makes of the window system (seen through the seam, no window manager involved).

#include "FramelessHelper.h"
#include "NativeWindowHelper.h"
#include "NativeWindowTester.h"
#include "WindowHitTest.h"
#include "WindowSystemSeam.h"

#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

Q_DECLARE_METATYPE(QMargins)

namespace {

// Records every request; answers with `taken` (false: the window system refuses).
class RecordingRequests : public WindowSystemSeam
{
public:
    QStringList requests;
    bool taken = true;
    bool startMove(QWindow *) override
    {
        requests << QStringLiteral("move");
        return taken;
    }
    bool startResize(QWindow *, Qt::Edges edges) override
    {
        QStringList sides;
        if (edges & Qt::TopEdge)
            sides << "top";
        if (edges & Qt::BottomEdge)
            sides << "bottom";
        if (edges & Qt::LeftEdge)
            sides << "left";
        if (edges & Qt::RightEdge)
            sides << "right";
        requests << QStringLiteral("resize ") + sides.join('+');
        return taken;
    }
};

// A tester with fixed answers, for the classification alone.
class FixedTester : public NativeWindowTester
{
public:
    bool title = true;
    QMargins resizeMargins() const override { return {}; }
    QMargins maximizedMargins() const override { return {}; }
    bool hitTest(const QPoint &) const override { return title; }
};

QWidget *child(QWidget *parent, const QRect &geometry, const char *name)
{
    auto *w = new QWidget(parent);
    w->setObjectName(name);
    w->setGeometry(geometry);
    return w;
}

// A 400 × 300 window with a title strip of plain and excluded widgets:
//   plain (0..99 × 0..39), button (100..159, excluded) holding inner (its direct child) which
//   holds deep, bar (200..299, excluded) holding forced (a title-bar widget), page (0..399 ×
//   90..299) below the title strip.
struct TitleWindow {
    QWidget window;
    QWidget *plain, *button, *inner, *deep, *bar, *forced, *page;
    FramelessHelper *helper;

    TitleWindow()
    {
        window.resize(400, 300);
        plain = child(&window, {0, 0, 100, 40}, "plain");
        button = child(&window, {100, 0, 60, 40}, "button");
        inner = child(button, {0, 0, 60, 40}, "inner");
        deep = child(inner, {10, 10, 20, 20}, "deep");
        bar = child(&window, {200, 0, 100, 40}, "bar");
        forced = child(bar, {0, 0, 50, 40}, "forced");
        page = child(&window, {0, 90, 400, 210}, "page");
        helper = new FramelessHelper(&window);
        helper->setTitleBarHeight(85);
        helper->addExcludedWidget(button);
        helper->addExcludedWidget(bar);
        helper->addTitleBarWidget(forced);
    }
};

// A top-level window that counts the presses and double clicks its widgets were given (plain
// children pass theirs on to it).
class PressCounter : public QWidget
{
public:
    int presses = 0;
    int doubleClicks = 0;

protected:
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void mouseDoubleClickEvent(QMouseEvent *) override { ++doubleClicks; }
};

// Sends one mouse event to the native window, as the window system would.
void send(QWindow *w, QEvent::Type type, const QPoint &local, Qt::MouseButtons buttons = Qt::LeftButton)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, local, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &event);
}

// A shown frameless 400 × 300 window (unless given another geometry) with resize margins of
// 3 and a title bar of 85 rows; children are added before show().
struct FramelessWindow {
    PressCounter window;
    FramelessHelper *helper;

    explicit FramelessWindow(const QRect &geometry = QRect(0, 0, 400, 300))
    {
        window.setWindowFlags(Qt::FramelessWindowHint);
        window.setGeometry(geometry);
        helper = new FramelessHelper(&window);
        helper->setResizeMargins(3, 3, 3, 3);
        helper->setTitleBarHeight(85);
    }
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
    QWindow *handle() const { return window.windowHandle(); }
};

}  // namespace

class TestFramelessHelper : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void titleBarHitTest_data();
    void titleBarHitTest();
    void titleWidgetSetsTheStrip();
    void scaleFactorWidensTheStrip();
    void heightSignalOnlyOnChange();
    void maximizedSignals();
    void buttonsActOnTheWindow();

    void edgeClassification_data();
    void edgeClassification();

    void requestsPerRegion_data();
    void requestsPerRegion();
    void refusedMoveFollowsThePointer();
    void qtRequestsRefusedHere();
    void refusedResizeFollowsThePointer_data();
    void refusedResizeFollowsThePointer();
    void clickOnTitleBarAsksNothing();
    void doubleClickOnTitleBar();
    void cursorShowsResizeZones();
    void helperOutlivedByNativeWindow();

private:
    RecordingRequests m_requests;
};

void TestFramelessHelper::init()
{
    m_requests = RecordingRequests();
    WindowSystemSeam::install(&m_requests);
}

void TestFramelessHelper::cleanup() { WindowSystemSeam::install(nullptr); }

void TestFramelessHelper::titleBarHitTest_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("title");
    QTest::newRow("no widget under the point") << QPoint(350, 10) << true;
    QTest::newRow("plain widget") << QPoint(50, 20) << true;
    QTest::newRow("excluded widget's direct child") << QPoint(105, 5) << false;
    QTest::newRow("two levels below an excluded widget") << QPoint(115, 15) << true;
    QTest::newRow("title-bar widget inside an excluded one") << QPoint(210, 20) << true;
    QTest::newRow("excluded widget itself") << QPoint(260, 20) << false;
    QTest::newRow("last row of the strip") << QPoint(350, 84) << true;
    QTest::newRow("row 85") << QPoint(350, 85) << false;
    QTest::newRow("page below") << QPoint(50, 120) << false;
}

void TestFramelessHelper::titleBarHitTest()
{
    QFETCH(QPoint, point);
    QFETCH(bool, title);
    TitleWindow w;
    QCOMPARE(w.helper->scaleFactor(), 1.0);
    QCOMPARE(w.helper->tester()->hitTest(point), title);
}

void TestFramelessHelper::titleWidgetSetsTheStrip()
{
    TitleWindow w;
    auto *titleWidget = child(&w.window, {0, 0, 400, 80}, "title");
    titleWidget->lower();
    w.window.show();  // a hidden widget gets its resize events only when shown
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    QSignalSpy heights(w.helper, &FramelessHelper::titleBarHeightChanged);
    w.helper->setTitleWidget(titleWidget);
    // The page's first controls start right under the title widget: they are not title bar,
    // whatever height was given by number.
    QCOMPARE(w.helper->titleBarHeight(), 80);
    QCOMPARE(heights.takeFirst().at(0).toInt(), 80);
    QVERIFY(w.helper->tester()->hitTest({350, 79}));
    QVERIFY(!w.helper->tester()->hitTest({350, 80}));
    w.helper->setTitleBarHeight(85);
    QCOMPARE(w.helper->titleBarHeight(), 80);
    QVERIFY(heights.isEmpty());

    titleWidget->resize(400, 60);
    QCOMPARE(heights.takeFirst().at(0).toInt(), 60);
    QVERIFY(!w.helper->tester()->hitTest({350, 60}));
    w.helper->setTitleWidget(nullptr);
    QCOMPARE(w.helper->titleBarHeight(), 85);
    QCOMPARE(heights.takeFirst().at(0).toInt(), 85);

    w.helper->setTitleBarHeight(0);
    QVERIFY(!w.helper->tester()->hitTest({350, 0}));
}

void TestFramelessHelper::scaleFactorWidensTheStrip()
{
    TitleWindow w;
    QSignalSpy relayed(w.helper, &FramelessHelper::scaleFactorChanged);
    w.window.setWindowFlags(Qt::FramelessWindowHint);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window));
    NativeWindowHelper *native = w.helper->nativeHelper();
    QVERIFY(native);
    QVERIFY(native->isActive());
    QCOMPARE(native->scaleFactor(), w.window.windowHandle()->screen()->devicePixelRatio());

    QSignalSpy own(native, &NativeWindowHelper::scaleFactorChanged);
    native->setScaleFactor(1.5);
    native->setScaleFactor(1.5);
    QCOMPARE(own.size(), 1);
    QCOMPARE(relayed.size(), 1);
    QCOMPARE(relayed.first().at(0).toDouble(), 1.5);
    QCOMPARE(w.helper->scaleFactor(), 1.5);

    // 85 rows at 1.5 are 127 device rows; the widgets are still found where they are.
    QVERIFY(w.helper->tester()->hitTest({570, 126}));
    QVERIFY(!w.helper->tester()->hitTest({570, 127}));
    QVERIFY(!w.helper->tester()->hitTest({160, 10}));  // 106, 6 in the window: the button's child

    native->setScaleFactor(1.0);
    QCOMPARE(relayed.size(), 2);
}

void TestFramelessHelper::heightSignalOnlyOnChange()
{
    QWidget window;
    FramelessHelper helper(&window);
    QSignalSpy heights(&helper, &FramelessHelper::titleBarHeightChanged);
    helper.setTitleBarHeight(85);
    helper.setTitleBarHeight(85);
    QCOMPARE(heights.size(), 1);
    QCOMPARE(helper.titleBarHeight(), 85);
    helper.setResizeMargins(3, 3, 3, 3);
    helper.setMaximizedMargins(QMargins(1, 2, 3, 4));
    QCOMPARE(helper.resizeMargins(), QMargins(3, 3, 3, 3));
    QCOMPARE(helper.maximizedMargins(), QMargins(1, 2, 3, 4));
    QCOMPARE(helper.tester()->resizeMargins(), QMargins(3, 3, 3, 3));
    QCOMPARE(helper.tester()->maximizedMargins(), QMargins(1, 2, 3, 4));
}

void TestFramelessHelper::maximizedSignals()
{
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.resize(300, 200);
    auto *helper = new FramelessHelper(&window);
    QSignalSpy maximized(helper, &FramelessHelper::maximizedChanged);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    helper->triggerMaximizeButtonAction();
    QTRY_VERIFY(window.windowHandle()->windowStates() & Qt::WindowMaximized);
    QTest::qWait(20);  // the window system's own confirmation changes nothing
    QCOMPARE(maximized.size(), 1);
    QVERIFY(helper->isMaximized());
    helper->triggerMaximizeButtonAction();
    QTRY_VERIFY(!(window.windowHandle()->windowStates() & Qt::WindowMaximized));
    QTest::qWait(20);
    QCOMPARE(maximized.size(), 2);
    QCOMPARE(maximized.at(0).at(0).toBool(), true);
    QCOMPARE(maximized.at(1).at(0).toBool(), false);
    QVERIFY(!helper->isMaximized());
}

void TestFramelessHelper::buttonsActOnTheWindow()
{
    QWidget window;
    window.resize(300, 200);
    auto *helper = new FramelessHelper(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    helper->triggerMinimizeButtonAction();
    QTRY_VERIFY(window.windowState() & Qt::WindowMinimized);
    window.showNormal();
    helper->triggerCloseButtonAction();
    QVERIFY(!window.isVisible());
}

void TestFramelessHelper::edgeClassification_data()
{
    using namespace WindowHitTest;
    QTest::addColumn<QSize>("minimum");  // minimum == maximum on a side: that side is fixed
    QTest::addColumn<QMargins>("margins");
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<bool>("tester");
    QTest::addColumn<int>("code");

    const QSize free(0, 0), fixedWidth(200, 0), fixedBoth(200, 100);
    const QMargins three(3, 3, 3, 3);
    // 200 × 100 window, margins 3: left and top zones 0..3, right 197..199, bottom 97..99.
    QTest::newRow("left zone inner pixel") << free << three << QPoint(3, 50) << true << int(Left);
    QTest::newRow("left of client") << free << three << QPoint(4, 50) << true << int(Caption);
    QTest::newRow("right zone") << free << three << QPoint(197, 50) << true << int(Right);
    QTest::newRow("right of client") << free << three << QPoint(196, 50) << true << int(Caption);
    QTest::newRow("top") << free << three << QPoint(100, 3) << true << int(Top);
    QTest::newRow("bottom") << free << three << QPoint(100, 97) << true << int(Bottom);
    QTest::newRow("top left") << free << three << QPoint(0, 0) << true << int(TopLeft);
    QTest::newRow("top right") << free << three << QPoint(199, 2) << true << int(TopRight);
    QTest::newRow("bottom left") << free << three << QPoint(1, 98) << true << int(BottomLeft);
    QTest::newRow("bottom right") << free << three << QPoint(199, 99) << true << int(BottomRight);
    QTest::newRow("inside, tester says client") << free << three << QPoint(100, 50) << false << int(Client);

    QTest::newRow("fixed width: left") << fixedWidth << three << QPoint(0, 50) << true << int(Client);
    QTest::newRow("fixed width: right") << fixedWidth << three << QPoint(199, 50) << true << int(Client);
    QTest::newRow("fixed width: top") << fixedWidth << three << QPoint(100, 0) << true << int(Top);
    QTest::newRow("fixed width: bottom") << fixedWidth << three << QPoint(100, 99) << true << int(Bottom);
    QTest::newRow("fixed width: corner") << fixedWidth << three << QPoint(0, 0) << true << int(Client);
    QTest::newRow("fixed width: bottom right") << fixedWidth << three << QPoint(199, 99) << true << int(Client);
    QTest::newRow("fixed both: bottom") << fixedBoth << three << QPoint(100, 99) << true << int(Client);

    // Sides of 0 or less take the frame width (4): left zone 0..4, bottom 96..99.
    QTest::newRow("zero margin: left") << free << QMargins(0, 3, 3, 3) << QPoint(4, 50) << true << int(Left);
    QTest::newRow("zero margin: beyond") << free << QMargins(0, 3, 3, 3) << QPoint(5, 50) << true << int(Caption);
    QTest::newRow("negative margin: bottom") << free << QMargins(3, 3, 3, -2) << QPoint(100, 96) << true
                                             << int(Bottom);
    QTest::newRow("negative margin: above") << free << QMargins(3, 3, 3, -2) << QPoint(100, 95) << true
                                            << int(Caption);
    // Zones wider than the window: opposite edges at once fall to the tester.
    QTest::newRow("opposite edges") << free << QMargins(150, 3, 150, 3) << QPoint(100, 50) << true << int(Caption);
}

void TestFramelessHelper::edgeClassification()
{
    QFETCH(QSize, minimum);
    QFETCH(QMargins, margins);
    QFETCH(QPoint, point);
    QFETCH(bool, tester);
    QFETCH(int, code);
    WindowHitTest::Geometry g;
    g.size = QSize(200, 100);
    g.margins = margins;
    g.resizableH = minimum.width() < 200;
    g.resizableV = minimum.height() < 100;
    FixedTester fixed;
    fixed.title = tester;
    QCOMPARE(int(WindowHitTest::classify(g, point, &fixed)), code);
    if (code == WindowHitTest::Caption)  // no tester: all that is not an edge is title bar
        QCOMPARE(int(WindowHitTest::classify(g, point, nullptr)), code);
}

void TestFramelessHelper::requestsPerRegion_data()
{
    QTest::addColumn<QPoint>("point");
    QTest::addColumn<QString>("request");
    QTest::addColumn<bool>("consumed");
    QTest::newRow("title bar") << QPoint(350, 20) << "move" << true;
    QTest::newRow("plain title widget") << QPoint(50, 20) << "move" << true;
    QTest::newRow("left edge") << QPoint(1, 150) << "resize left" << true;
    QTest::newRow("right edge") << QPoint(398, 150) << "resize right" << true;
    QTest::newRow("top edge") << QPoint(200, 0) << "resize top" << true;
    QTest::newRow("bottom edge") << QPoint(200, 299) << "resize bottom" << true;
    QTest::newRow("top left corner") << QPoint(2, 2) << "resize top+left" << true;
    QTest::newRow("bottom right corner") << QPoint(399, 299) << "resize bottom+right" << true;
    QTest::newRow("excluded button") << QPoint(110, 20) << "" << false;
    QTest::newRow("page") << QPoint(200, 150) << "" << false;
}

void TestFramelessHelper::requestsPerRegion()
{
    QFETCH(QPoint, point);
    QFETCH(QString, request);
    QFETCH(bool, consumed);
    FramelessWindow f;
    auto *button = new QPushButton(&f.window);
    button->setGeometry(100, 0, 60, 40);
    child(&f.window, {0, 90, 400, 210}, "page");
    f.helper->addExcludedWidget(button);
    QVERIFY(f.show());
    QSignalSpy pressed(button, &QPushButton::pressed);

    // Press and drag a little: a resize starts with the press, a move with the drag.
    send(f.handle(), QEvent::MouseButtonPress, point);
    const bool onButton = button->geometry().contains(point);
    QCOMPARE(f.window.presses + pressed.size(), consumed ? 0 : 1);
    QCOMPARE(pressed.size(), onButton ? 1 : 0);
    if (request.startsWith("resize"))
        QCOMPARE(m_requests.requests, QStringList(request));
    else
        QVERIFY(m_requests.requests.isEmpty());
    send(f.handle(), QEvent::MouseMove, point + QPoint(0, 20));
    QCOMPARE(m_requests.requests, request.isEmpty() ? QStringList() : QStringList(request));
    send(f.handle(), QEvent::MouseButtonRelease, point + QPoint(0, 20), Qt::NoButton);
}

void TestFramelessHelper::refusedMoveFollowsThePointer()
{
    m_requests.taken = false;
    FramelessWindow f({100, 100, 400, 300});
    QVERIFY(f.show());
    QWindow *w = f.handle();
    const QPoint start = w->position();

    send(w, QEvent::MouseButtonPress, {200, 20});
    QCOMPARE(f.window.presses, 0);
    // The pointer moves 30 right and 15 down; the window keeps the press point under it.
    send(w, QEvent::MouseMove, {230, 35});
    QCOMPARE(m_requests.requests, QStringList("move"));
    QCOMPARE(w->position(), start + QPoint(30, 15));
    send(w, QEvent::MouseButtonRelease, {230, 35}, Qt::NoButton);
    // Afterwards a move without a button changes nothing.
    send(w, QEvent::MouseMove, {260, 60}, Qt::NoButton);
    QCOMPARE(w->position(), start + QPoint(30, 15));
}

void TestFramelessHelper::qtRequestsRefusedHere()
{
    // The headless platform has no window manager to take a move over: Qt's own request is
    // refused and the window follows the pointer.
    WindowSystemSeam::install(nullptr);
    FramelessWindow f({100, 100, 400, 300});
    QVERIFY(f.show());
    QWindow *w = f.handle();
    if (w->startSystemMove())
        QSKIP("this platform moves windows itself");
    send(w, QEvent::MouseButtonPress, {200, 20});
    send(w, QEvent::MouseMove, {150, 60});
    QCOMPARE(w->position(), QPoint(50, 140));
    send(w, QEvent::MouseButtonRelease, {150, 60}, Qt::NoButton);
    send(w, QEvent::MouseButtonPress, {399, 150});
    send(w, QEvent::MouseMove, {419, 150});
    QCOMPARE(w->geometry(), QRect(50, 140, 420, 300));
}

void TestFramelessHelper::refusedResizeFollowsThePointer_data()
{
    QTest::addColumn<QPoint>("press");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("geometry");
    // The window starts at 100, 100, 400 × 300; its minimum size is 250 × 200.
    QTest::newRow("right edge wider") << QPoint(398, 150) << QPoint(50, 7) << QRect(100, 100, 450, 300);
    QTest::newRow("left edge narrower") << QPoint(1, 150) << QPoint(40, 0) << QRect(140, 100, 360, 300);
    QTest::newRow("left edge stops at the minimum") << QPoint(1, 150) << QPoint(300, 0)
                                                    << QRect(250, 100, 250, 300);
    QTest::newRow("top left corner") << QPoint(2, 2) << QPoint(-20, -10) << QRect(80, 90, 420, 310);
    QTest::newRow("bottom stops at the minimum") << QPoint(200, 299) << QPoint(0, -500)
                                                 << QRect(100, 100, 400, 200);
}

void TestFramelessHelper::refusedResizeFollowsThePointer()
{
    QFETCH(QPoint, press);
    QFETCH(QPoint, delta);
    QFETCH(QRect, geometry);
    m_requests.taken = false;
    FramelessWindow f({100, 100, 400, 300});
    f.window.setMinimumSize(250, 200);
    QVERIFY(f.show());
    QWindow *w = f.handle();
    QCOMPARE(w->geometry(), QRect(100, 100, 400, 300));

    send(w, QEvent::MouseButtonPress, press);
    QCOMPARE(f.window.presses, 0);
    // The window moves under the pointer, so the pointer's global position is what counts.
    const QPoint global = w->mapToGlobal(press) + delta;
    QMouseEvent drag(QEvent::MouseMove, QPointF(press + delta), QPointF(press + delta), global, Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &drag);
    QCOMPARE(w->geometry(), geometry);
}

void TestFramelessHelper::clickOnTitleBarAsksNothing()
{
    FramelessWindow f;
    QVERIFY(f.show());
    QWindow *w = f.handle();
    // A twitch of the hand below the drag distance is still a click.
    send(w, QEvent::MouseButtonPress, {200, 20});
    send(w, QEvent::MouseMove, {202, 21});
    send(w, QEvent::MouseButtonRelease, {202, 21}, Qt::NoButton);
    QVERIFY(m_requests.requests.isEmpty());
    QCOMPARE(f.window.presses, 0);
    // Nor does a later move without a button start anything.
    send(w, QEvent::MouseMove, {260, 40}, Qt::NoButton);
    QVERIFY(m_requests.requests.isEmpty());
}

void TestFramelessHelper::doubleClickOnTitleBar()
{
    FramelessWindow f;
    QSignalSpy maximized(f.helper, &FramelessHelper::maximizedChanged);
    QVERIFY(f.show());
    QWindow *w = f.handle();

    // The window system confirms each state after a while: wait for it before the next click.
    send(w, QEvent::MouseButtonDblClick, {200, 20});
    QTRY_VERIFY(w->windowStates() & Qt::WindowMaximized);
    QTest::qWait(20);
    QCOMPARE(maximized.size(), 1);
    send(w, QEvent::MouseButtonDblClick, {200, 20});
    QTRY_VERIFY(!(w->windowStates() & Qt::WindowMaximized));
    QTest::qWait(20);
    QCOMPARE(maximized.size(), 2);
    QCOMPARE(maximized.at(1).at(0).toBool(), false);
    QCOMPARE(f.window.doubleClicks, 0);
    // Below the title bar a double click belongs to the widgets.
    send(w, QEvent::MouseButtonDblClick, {200, 150});
    QCOMPARE(f.window.doubleClicks, 1);

    // A window of fixed width keeps its size: the double click is swallowed.
    f.window.setFixedWidth(400);
    send(w, QEvent::MouseButtonDblClick, {200, 20});
    QTest::qWait(20);
    QCOMPARE(maximized.size(), 2);
    QCOMPARE(f.window.doubleClicks, 1);
    QVERIFY(!(f.window.windowState() & Qt::WindowMaximized));
}

void TestFramelessHelper::cursorShowsResizeZones()
{
    FramelessWindow f;
    auto *pointing = new QPushButton(&f.window);
    pointing->setGeometry(100, 100, 100, 40);
    pointing->setCursor(Qt::PointingHandCursor);
    QVERIFY(f.show());
    QWindow *w = f.handle();

    const struct {
        QPoint at;
        Qt::CursorShape shape;  // ArrowCursor: no resize cursor shown
    } moves[] = {
        {{1, 150}, Qt::SizeHorCursor},  {{398, 150}, Qt::SizeHorCursor}, {{200, 1}, Qt::SizeVerCursor},
        {{1, 1}, Qt::SizeFDiagCursor},  {{399, 299}, Qt::SizeFDiagCursor}, {{399, 0}, Qt::SizeBDiagCursor},
        {{150, 120}, Qt::ArrowCursor}, {{200, 299}, Qt::SizeVerCursor},   {{200, 200}, Qt::ArrowCursor},
    };
    // Over a zone the resize cursor overrides every widget's own; elsewhere the widgets'
    // cursors show again.
    for (const auto &m : moves) {
        send(w, QEvent::MouseMove, m.at, Qt::NoButton);
        const QCursor *over = QGuiApplication::overrideCursor();
        QCOMPARE(over ? over->shape() : Qt::ArrowCursor, m.shape);
    }
    send(w, QEvent::MouseMove, {1, 1}, Qt::NoButton);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w, &leave);
    QVERIFY(!QGuiApplication::overrideCursor());
}

void TestFramelessHelper::helperOutlivedByNativeWindow()
{
    FramelessWindow f;
    f.helper->setTitleBarHeight(40);
    QVERIFY(f.show());
    NativeWindowHelper *native = f.helper->nativeHelper();
    QCOMPARE(native->hitTest(QPointF(200, 150)), WindowHitTest::Client);
    delete f.helper;
    // Without its tester every point off the edges is title bar, and nothing dangles.
    QCOMPARE(native->hitTest(QPointF(200, 150)), WindowHitTest::Caption);
    QCOMPARE(native->hitTest(QPointF(0, 150)), WindowHitTest::Left);
    send(f.handle(), QEvent::MouseButtonPress, {200, 150});
    send(f.handle(), QEvent::MouseMove, {200, 180});
    QCOMPARE(m_requests.requests, QStringList("move"));
    QCOMPARE(f.window.presses, 0);
}

QTEST_MAIN(TestFramelessHelper)
#include "tst_framelesshelper.moc"
