#pragma once
// The window-system half of a frameless window on this platform. Dragging the title bar
// asks the window manager to move the window, a press on an edge or corner to resize it
// (QWindow::startSystemMove / startSystemResize, through WindowSystemSeam); where the window
// manager refuses, the window follows the pointer itself. A double click on the title bar
// maximises or restores a window that can be resized both ways; the cursor shows the resize
// zones. The scale factor is the device pixel ratio of the window's screen.

#include "WindowHitTest.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>

class NativeWindowTester;
class QMouseEvent;
class QScreen;
class QWindow;

class NativeWindowHelper : public QObject
{
    Q_OBJECT
public:
    // Without a tester every point that is neither an edge nor a corner is title bar. The
    // helper becomes a child of the window and acts only on a window with the frameless flag.
    NativeWindowHelper(QWindow *window, NativeWindowTester *tester);
    explicit NativeWindowHelper(QWindow *window);
    ~NativeWindowHelper() override;

    double scaleFactor() const { return m_scaleFactor; }
    // Emits scaleFactorChanged when the factor differs from the stored one.
    void setScaleFactor(double factor);
    // The tester's owner is going away: consult none from now on.
    void setTester(NativeWindowTester *tester) { m_tester = tester; }
    bool isActive() const { return m_active; }

    // Where a point given in window coordinates lies.
    WindowHitTest::Code hitTest(const QPointF &windowPos) const;

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void scaleFactorChanged(double factor);

private:
    enum class Drag { None, Pending, Move, Resize };  // Pending: title bar pressed, not moved yet

    bool resizableH() const;
    bool resizableV() const;
    bool onPress(QMouseEvent *event);
    bool onDoubleClick(QMouseEvent *event);
    bool onMove(QMouseEvent *event);
    void followPointer(const QPoint &globalPos);
    void showCursorFor(WindowHitTest::Code code);
    void hideResizeCursor();
    void watchScreen(QScreen *screen);
    void updateScaleFromScreen();

    QWindow *m_window;
    NativeWindowTester *m_tester;
    double m_scaleFactor = 1.0;
    bool m_active = false;
    QPointer<QScreen> m_screen;
    QMetaObject::Connection m_screenDpi;

    // The fallback when the window manager does not move or resize the window itself.
    Drag m_drag = Drag::None;
    Qt::Edges m_dragEdges;
    QPoint m_dragStart;    // global position of the press
    QRect m_startGeometry;
    bool m_cursorShown = false;
};
