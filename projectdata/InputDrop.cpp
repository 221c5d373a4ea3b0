#include "InputDrop.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

InputDrop::InputDrop(QWidget *window)
    : m_modalBefore(QApplication::activeModalWidget())
    , m_window(window ? window->window() : QApplication::activeWindow())
{
    qApp->installEventFilter(this);
}

InputDrop::~InputDrop()
{
    qApp->removeEventFilter(this);
    if (m_window && m_window->isVisible() && !QApplication::activeWindow())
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
    return true;
}
