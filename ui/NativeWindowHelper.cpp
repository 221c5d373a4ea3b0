/*
 * Turns mouse input on a frameless window into moves, resizes and maximise toggles. The event
 * filter that the constructor installs sends presses, double clicks and moves to onPress,
 * onDoubleClick and onMove, and each of them classifies the point with hitTest, which scales
 * window coordinates and sizes by m_scaleFactor before WindowHitTest::classify sees them. A
 * title-bar press only arms a pending drag. The first move past the drag distance asks the window
 * system to move the window, and only when it declines does followPointer move or resize the
 * window from the geometry saved at the press.
 */
#include "NativeWindowHelper.h"

#include "NativeWindowTester.h"
#include "WindowSystemSeam.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>
#include <QtMath>

NativeWindowHelper::NativeWindowHelper(QWindow *window, NativeWindowTester *tester)
    : QObject(window), m_window(window), m_tester(tester)
{
    Q_ASSERT(window);
    watchScreen(window->screen());
    // The first factor is set directly, so no scaleFactorChanged is emitted for it; without a
    // screen it is 1.0.
    m_scaleFactor = m_screen ? m_screen->devicePixelRatio() : 1.0;
    // On a new screen the DPI connection moves to that screen and its ratio is taken, which emits
    // only if it differs.
    connect(window, &QWindow::screenChanged, this, [this](QScreen *screen) {
        watchScreen(screen);
        updateScaleFromScreen();
    });
    // A window without the frameless flag gets no filter, so the helper only follows its scale;
    // isActive reports which case applies.
    if (window->flags().testFlag(Qt::FramelessWindowHint)) {
        m_active = true;
        window->installEventFilter(this);
    }
}

NativeWindowHelper::NativeWindowHelper(QWindow *window) : NativeWindowHelper(window, nullptr) {}

// Releases an override cursor still shown, so the application is not left with a resize cursor.
NativeWindowHelper::~NativeWindowHelper() { hideResizeCursor(); }

void NativeWindowHelper::setScaleFactor(double factor)
{
    if (qFuzzyCompare(factor, m_scaleFactor))
        return;
    m_scaleFactor = factor;
    emit scaleFactorChanged(factor);
}

void NativeWindowHelper::watchScreen(QScreen *screen)
{
    // Drops the old screen's connection first, so a screen the window has left no longer changes
    // the factor.
    disconnect(m_screenDpi);
    m_screen = screen;
    if (screen)
        m_screenDpi = connect(screen, &QScreen::logicalDotsPerInchChanged, this,
                              &NativeWindowHelper::updateScaleFromScreen);
}

void NativeWindowHelper::updateScaleFromScreen()
{
    if (m_screen)
        setScaleFactor(m_screen->devicePixelRatio());
}

// A fixed width (minimum equal to maximum) counts as not resizable.
bool NativeWindowHelper::resizableH() const { return m_window->minimumWidth() < m_window->maximumWidth(); }

bool NativeWindowHelper::resizableV() const { return m_window->minimumHeight() < m_window->maximumHeight(); }

WindowHitTest::Code NativeWindowHelper::hitTest(const QPointF &windowPos) const
{
    // Sizes are rounded and points floored: at 1.5, a width of 400 becomes 600 and x 10.4 becomes
    // floor(15.6) = 15.
    const double s = m_scaleFactor;
    const auto scaled = [s](int v) { return qRound(v * s); };
    WindowHitTest::Geometry g;
    g.size = QSize(scaled(m_window->width()), scaled(m_window->height()));
    // Without a tester the margins stay zero and classify gets a null tester.
    if (m_tester) {
        const QMargins m = m_tester->resizeMargins();
        g.margins = QMargins(scaled(m.left()), scaled(m.top()), scaled(m.right()), scaled(m.bottom()));
    }
    g.frameWidth = scaled(WindowHitTest::DefaultFrameWidth);
    g.resizableH = resizableH();
    g.resizableV = resizableV();
    const QPoint p(qFloor(windowPos.x() * s), qFloor(windowPos.y() * s));
    return WindowHitTest::classify(g, p, m_tester);
}

bool NativeWindowHelper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return onPress(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonDblClick:
        return onDoubleClick(static_cast<QMouseEvent *>(event));
    case QEvent::MouseMove:
        return onMove(static_cast<QMouseEvent *>(event));
    case QEvent::MouseButtonRelease:
        // A release ends any fallback or pending drag and is consumed; otherwise it reaches the
        // window.
        if (m_drag != Drag::None) {
            m_drag = Drag::None;
            hideResizeCursor();
            return true;
        }
        break;
    case QEvent::Leave:
        // While dragging, the pointer may leave the window without losing the resize cursor.
        if (m_drag == Drag::None)
            hideResizeCursor();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

bool NativeWindowHelper::onPress(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const WindowHitTest::Code code = hitTest(event->localPos());
    // Presses on content go to the widgets.
    if (code == WindowHitTest::Client)
        return false;
    // A maximised window is neither dragged nor resized; a double click restores it.
    if (m_window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return code == WindowHitTest::Caption;

    // The press point and geometry are the base that followPointer adds the pointer's offset to.
    m_dragStart = event->globalPos();
    m_startGeometry = m_window->geometry();
    if (code == WindowHitTest::Caption) {
        // The move starts once the pointer really moves, so that a click or a double click
        // on the title bar stays with this window instead of going to the window manager.
        m_drag = Drag::Pending;
        return true;
    }
    m_dragEdges = WindowHitTest::edges(code);
    // True from startResize means the window system resizes, so the helper tracks nothing; false
    // falls back to Drag::Resize.
    m_drag = WindowSystemSeam::current().startResize(m_window, m_dragEdges) ? Drag::None : Drag::Resize;
    return true;
}

bool NativeWindowHelper::onDoubleClick(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || hitTest(event->localPos()) != WindowHitTest::Caption)
        return false;
    // A window of fixed width or height keeps its size: the double click is swallowed.
    if (!resizableH() || !resizableV())
        return true;
    // Toggles between maximised and normal.
    const bool maximised = m_window->windowStates() & Qt::WindowMaximized;
    // A widget's window goes through the widget, which keeps its own state in step (as the
    // window's maximise button does).
    if (QWidget *widget = QWidget::find(m_window->winId()))
        maximised ? widget->showNormal() : widget->showMaximized();
    else
        maximised ? m_window->showNormal() : m_window->showMaximized();
    return true;
}

bool NativeWindowHelper::onMove(QMouseEvent *event)
{
    if (m_drag == Drag::None) {
        // With no drag, only a move with no button pressed updates the zone cursor, and the event
        // still reaches the window.
        if (event->buttons() == Qt::NoButton)
            showCursorFor(hitTest(event->localPos()));
        return false;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        m_drag = Drag::None;  // the release went elsewhere
        return true;
    }
    if (m_drag == Drag::Pending) {
        // The distance is the Manhattan length: 3 px right and 2 px down is 5. Below the hint the
        // drag stays pending.
        if ((event->globalPos() - m_dragStart).manhattanLength() < QGuiApplication::styleHints()->startDragDistance())
            return true;
        // When the window system takes the move, the helper follows nothing itself.
        m_drag = WindowSystemSeam::current().startMove(m_window) ? Drag::None : Drag::Move;
    }
    if (m_drag != Drag::None)
        followPointer(event->globalPos());
    return true;
}

void NativeWindowHelper::followPointer(const QPoint &globalPos)
{
    const QPoint delta = globalPos - m_dragStart;
    if (m_drag == Drag::Move) {
        m_window->setPosition(m_startGeometry.topLeft() + delta);
        return;
    }
    QRect r = m_startGeometry;
    const auto clampW = [this](int w) { return qBound(m_window->minimumWidth(), w, m_window->maximumWidth()); };
    const auto clampH = [this](int h) { return qBound(m_window->minimumHeight(), h, m_window->maximumHeight()); };
    // The right edge stays put: with x 100, width 300 (right 399) and a delta of -50, the width is
    // 350 after clamping and the left edge is 399 + 1 - 350 = 50.
    if (m_dragEdges & Qt::LeftEdge)
        r.setLeft(m_startGeometry.right() + 1 - clampW(m_startGeometry.width() - delta.x()));
    // The left edge stays put and only the clamped width changes.
    if (m_dragEdges & Qt::RightEdge)
        r.setWidth(clampW(m_startGeometry.width() + delta.x()));
    // As for the left edge, the bottom stays fixed.
    if (m_dragEdges & Qt::TopEdge)
        r.setTop(m_startGeometry.bottom() + 1 - clampH(m_startGeometry.height() - delta.y()));
    if (m_dragEdges & Qt::BottomEdge)
        r.setHeight(clampH(m_startGeometry.height() + delta.y()));
    m_window->setGeometry(r);
}

void NativeWindowHelper::showCursorFor(WindowHitTest::Code code)
{
    const bool maximised = m_window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    // A maximised or full-screen window shows the arrow everywhere, because it is not resized.
    const Qt::CursorShape shape = maximised ? Qt::ArrowCursor : WindowHitTest::cursorShape(code);
    if (shape == Qt::ArrowCursor) {
        hideResizeCursor();
        return;
    }
    // An override, because the widgets under the zone set their own cursor whenever the
    // pointer enters one of them.
    if (m_cursorShown)
        QGuiApplication::changeOverrideCursor(shape);
    else
        QGuiApplication::setOverrideCursor(shape);
    m_cursorShown = true;
}

void NativeWindowHelper::hideResizeCursor()
{
    // The guard keeps restores paired with the one set, so an override set by other code is not
    // removed.
    if (!m_cursorShown)
        return;
    QGuiApplication::restoreOverrideCursor();
    m_cursorShown = false;
}
