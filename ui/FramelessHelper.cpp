/*
 * Makes a frameless widget act as a framed window. FramelessHelperPrivate holds all the state and
 * also serves as the NativeWindowTester that the native half asks for margins and title-bar hits.
 * FramelessHelper sets that state, owns the private part through d, and filters events of the
 * window and of the title widget. The native helper is created once the window has a native
 * handle, either in the constructor or on WinIdChange. The maximised flag and the announced
 * title-bar height are kept up to date from those filtered events.
 */
#include "FramelessHelper.h"

#include "NativeWindowHelper.h"
#include "NativeWindowTester.h"

#include <QEvent>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <QWindow>
#include <QtMath>

class FramelessHelperPrivate : public NativeWindowTester
{
public:
    QMargins resizeMargins() const override { return m_resizeMargins; }
    QMargins maximizedMargins() const override { return m_maximizedMargins; }
    bool hitTest(const QPoint &p) const override;

    int titleBarHeight() const;
    double scaleFactor() const { return m_nativeHelper ? m_nativeHelper->scaleFactor() : 1.0; }

    QWidget *m_window = nullptr;
    QPointer<NativeWindowHelper> m_nativeHelper;
    QMargins m_resizeMargins;
    QMargins m_maximizedMargins;
    int m_titleBarHeight = 0;
    QPointer<QWidget> m_titleWidget;
    int m_shownHeight = 0;  // the height last announced by titleBarHeightChanged
    QSet<QWidget *> m_titleBarWidgets;
    QSet<QWidget *> m_excludedWidgets;
    bool m_maximized = false;
};

int FramelessHelperPrivate::titleBarHeight() const
{
    if (!m_titleWidget)
        return m_titleBarHeight;
    // The lower edge of the title widget in window coordinates: a widget at y = 4 with height 30
    // gives 34.
    return m_titleWidget->mapTo(m_window, QPoint(0, m_titleWidget->height())).y();
}

bool FramelessHelperPrivate::hitTest(const QPoint &p) const
{
    // `p` is in device pixels; the widgets below are found in the window's own coordinates.
    const double scale = scaleFactor();
    // Scaled to device pixels, like p: a height of 34 at scale 1.5 gives 51.
    const int h = int(titleBarHeight() * scale);
    if (h == 0 || !m_window)
        return false;
    // Only a positive height cuts off points at or below it; a negative one lets every point
    // through to the widget walk.
    if (h > 0 && p.y() >= h)
        return false;

    // Back to window coordinates: (75, 30) at scale 1.5 becomes (50, 20).
    const QPoint local(qFloor(p.x() / scale), qFloor(p.y() / scale));
    QVector<QWidget *> chain{m_window};
    // The walk builds the chain from the window down to the deepest child under the point, capped
    // at 32 entries.
    while (chain.size() < 32) {
        QWidget *last = chain.last();
        QWidget *child = last->childAt(last == m_window ? local : last->mapFrom(m_window, local));
        if (!child)
            break;
        chain << child;
    }
    // A point over no child at all is bare window area and counts as title bar.
    if (chain.size() == 1)
        return true;
    // The walk goes from the deepest widget upward, and the first listed one decides. A title-bar
    // widget inside an excluded one still counts as title bar, while a label inside an excluded
    // button does not.
    for (int i = chain.size() - 1; i > 0; --i) {
        QWidget *w = chain.at(i);
        if (m_titleBarWidgets.contains(w))
            return true;
        if (m_excludedWidgets.contains(w) || m_excludedWidgets.contains(w->parentWidget()))
            return false;
    }
    return true;
}

// The window becomes the parent, so it owns the helper. The filter is installed first so that a
// WinIdChange arriving later can still create the native helper.
FramelessHelper::FramelessHelper(QWidget *window) : QObject(window), d(new FramelessHelperPrivate)
{
    Q_ASSERT(window);
    d->m_window = window;
    window->installEventFilter(this);
    if (window->windowHandle())
        createNativeHelper();
}

FramelessHelper::~FramelessHelper()
{
    // The native window may outlive this helper: it must stop asking a tester that is gone.
    if (d->m_nativeHelper)
        d->m_nativeHelper->setTester(nullptr);
}

void FramelessHelper::setResizeMargins(int left, int top, int right, int bottom)
{
    setResizeMargins(QMargins(left, top, right, bottom));
}

void FramelessHelper::setResizeMargins(const QMargins &margins) { d->m_resizeMargins = margins; }

void FramelessHelper::setMaximizedMargins(int left, int top, int right, int bottom)
{
    setMaximizedMargins(QMargins(left, top, right, bottom));
}

void FramelessHelper::setMaximizedMargins(const QMargins &margins) { d->m_maximizedMargins = margins; }

QMargins FramelessHelper::resizeMargins() const { return d->m_resizeMargins; }

QMargins FramelessHelper::maximizedMargins() const { return d->m_maximizedMargins; }

void FramelessHelper::setTitleBarHeight(int value)
{
    // With a title widget set, this stored value does not change the effective height, so no
    // signal follows.
    d->m_titleBarHeight = value;
    refreshTitleBarHeight();
}

void FramelessHelper::setTitleWidget(QWidget *title)
{
    if (d->m_titleWidget)
        d->m_titleWidget->removeEventFilter(this);
    d->m_titleWidget = title;
    if (title)
        title->installEventFilter(this);
    refreshTitleBarHeight();
}

int FramelessHelper::titleBarHeight() const { return d->titleBarHeight(); }

void FramelessHelper::refreshTitleBarHeight()
{
    const int height = d->titleBarHeight();
    // m_shownHeight starts at 0, so a height of 0 is never announced.
    if (height == d->m_shownHeight)
        return;
    d->m_shownHeight = height;
    emit titleBarHeightChanged(height);
}

double FramelessHelper::scaleFactor() const { return d->scaleFactor(); }

bool FramelessHelper::isMaximized() const { return d->m_maximized; }

void FramelessHelper::addTitleBarWidget(QWidget *widget) { d->m_titleBarWidgets.insert(widget); }

void FramelessHelper::removeTitleBarWidget(QWidget *widget) { d->m_titleBarWidgets.remove(widget); }

void FramelessHelper::addExcludedWidget(QWidget *widget) { d->m_excludedWidgets.insert(widget); }

void FramelessHelper::removeExcludedWidget(QWidget *widget) { d->m_excludedWidgets.remove(widget); }

NativeWindowTester *FramelessHelper::tester() const { return d.get(); }

NativeWindowHelper *FramelessHelper::nativeHelper() const { return d->m_nativeHelper; }

void FramelessHelper::triggerMinimizeButtonAction() { d->m_window->showMinimized(); }

void FramelessHelper::triggerMaximizeButtonAction()
{
    if (d->m_window->windowState() & Qt::WindowMaximized)
        d->m_window->showNormal();
    else
        d->m_window->showMaximized();
}

void FramelessHelper::triggerCloseButtonAction() { d->m_window->close(); }

void FramelessHelper::createNativeHelper()
{
    QWindow *handle = d->m_window->windowHandle();
    // At most one native helper per FramelessHelper, and none until the window has a handle.
    if (d->m_nativeHelper || !handle)
        return;
    d->m_nativeHelper = new NativeWindowHelper(handle, d.get());
    connect(d->m_nativeHelper, &NativeWindowHelper::scaleFactorChanged, this, &FramelessHelper::scaleFactorChanged);
    const double factor = d->m_nativeHelper->scaleFactor();
    // Before this point scaleFactor() reported 1.0, so only a different factor is a change worth
    // announcing.
    if (!qFuzzyCompare(factor, 1.0))
        emit scaleFactorChanged(factor);
}

bool FramelessHelper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == d->m_window) {
        switch (event->type()) {
        case QEvent::WindowStateChange: {
            const bool maximized = d->m_window->windowState() & Qt::WindowMaximized;
            // Other state changes, such as minimising, emit nothing unless the maximised flag
            // itself flips.
            if (maximized != d->m_maximized) {
                d->m_maximized = maximized;
                emit maximizedChanged(maximized);
            }
            break;
        }
        case QEvent::WinIdChange:
            createNativeHelper();
            break;
        default:
            break;
        }
    } else if (watched == d->m_titleWidget && (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        refreshTitleBarHeight();
    }
    // The filter only observes; it never consumes the event.
    return QObject::eventFilter(watched, event);
}
