#include "InputDrop.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <QWindow>

namespace {

// The presses thrown away whose releases have not come yet. While there are any, what
// belongs to them (a held key's repeats and its release, the moves and the release of a held
// button) is thrown away too, whether a drop is still on or not. A new press of the same
// key or button is a new gesture: its release was lost, and nothing is held any more.
class DroppedPresses : public QObject
{
public:
    static DroppedPresses &instance()
    {
        static QPointer<DroppedPresses> presses;
        if (!presses)
            presses = new DroppedPresses(qApp);
        return *presses;
    }

    // An input event a drop throws away.
    void dropped(const QEvent *event)
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::ShortcutOverride:  // a press that a shortcut takes comes only as this
            if (!static_cast<const QKeyEvent *>(event)->isAutoRepeat())
                m_keys.insert(static_cast<const QKeyEvent *>(event)->key());
            break;
        case QEvent::KeyRelease:
            if (!static_cast<const QKeyEvent *>(event)->isAutoRepeat())
                m_keys.remove(static_cast<const QKeyEvent *>(event)->key());
            break;
        case QEvent::MouseButtonPress:
            m_buttons |= static_cast<const QMouseEvent *>(event)->button();
            break;
        case QEvent::MouseButtonRelease:
            m_buttons &= ~static_cast<const QMouseEvent *>(event)->button();
            break;
        default:
            break;
        }
        follow();
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const bool belongs = belongsToADroppedPress(event);
        follow();
        return belongs;
    }

private:
    explicit DroppedPresses(QObject *parent)
        : QObject(parent)
    {
    }

    bool belongsToADroppedPress(const QEvent *event)
    {
        switch (event->type()) {
        case QEvent::Shortcut: {
            // What a held key's repeat would trigger: its override said which key it is.
            const bool repeat = m_repeatOverridden;
            m_repeatOverridden = false;
            return repeat;
        }
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride: {
            const auto *key = static_cast<const QKeyEvent *>(event);
            m_repeatOverridden = false;
            if (!m_keys.contains(key->key()))
                return false;
            if (key->isAutoRepeat()) {
                m_repeatOverridden = event->type() == QEvent::ShortcutOverride;
                return true;
            }
            m_keys.remove(key->key());
            return event->type() == QEvent::KeyRelease;
        }
        case QEvent::MouseMove:
            return static_cast<const QMouseEvent *>(event)->buttons() & m_buttons;
        case QEvent::MouseButtonPress:
            m_buttons &= ~static_cast<const QMouseEvent *>(event)->button();
            return false;
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            const Qt::MouseButton button = static_cast<const QMouseEvent *>(event)->button();
            if (!(m_buttons & button))
                return false;
            if (event->type() == QEvent::MouseButtonRelease)
                m_buttons &= ~button;
            return true;
        }
        default:
            return false;
        }
    }

    // Watches the input only while a press is held.
    void follow()
    {
        const bool held = !m_keys.isEmpty() || m_buttons != Qt::NoButton;
        if (held == m_watching)
            return;
        m_watching = held;
        if (held)
            qApp->installEventFilter(this);
        else
            qApp->removeEventFilter(this);
    }

    QSet<int> m_keys;
    Qt::MouseButtons m_buttons = Qt::NoButton;
    bool m_repeatOverridden = false;
    bool m_watching = false;
};

} // namespace

InputDrop::InputDrop(QWidget *window)
    : m_modalBefore(QApplication::activeModalWidget())
    , m_window(window ? window->window() : QApplication::activeWindow())
    , m_active(QGuiApplication::applicationState() == Qt::ApplicationActive)
{
    qApp->installEventFilter(this);
    // The program is left for another application, or taken up again: only the window
    // system's word counts (a dialog of the program that closes leaves it active).
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) { m_active = state == Qt::ApplicationActive; });
}

InputDrop::~InputDrop()
{
    qApp->removeEventFilter(this);
    if (m_window && m_window->isVisible() && m_active && !QApplication::activeWindow())
        m_window->activateWindow();
}

bool InputDrop::isInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::TabletMove:
    case QEvent::NativeGesture:
    case QEvent::Gesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

bool InputDrop::inNewBox(QObject *receiver) const
{
    QWidget *box = QApplication::activeModalWidget();
    if (!box || box == m_modalBefore)
        return false;
    if (receiver->isWidgetType())
        return box->isAncestorOf(static_cast<QWidget *>(receiver)) || receiver == box;
    return receiver->isWindowType() && static_cast<QWindow *>(receiver) == box->windowHandle();
}

bool InputDrop::eventFilter(QObject *receiver, QEvent *event)
{
    if (!isInput(event) || inNewBox(receiver))
        return false;
    ++m_dropped;
    DroppedPresses::instance().dropped(event);
    return true;
}
