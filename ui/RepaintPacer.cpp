#include "RepaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

RepaintPacer::RepaintPacer(QWidget *window, int intervalMs)
    : QObject(window)
    , m_window(window)
    , m_intervalMs(intervalMs)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &RepaintPacer::repaintNow);
    window->installEventFilter(this);
}

bool RepaintPacer::eventFilter(QObject *watched, QEvent *event)
{
    // Qt posts one update request to the window for all its widgets' updates and keeps
    // collecting them until that request is handled: holding it back holds them all.
    if (watched != m_window || event->type() != QEvent::UpdateRequest || m_passing)
        return false;
    const qint64 since = m_sinceRepaint.isValid() ? m_sinceRepaint.elapsed() : qint64(m_intervalMs);
    if (since >= m_intervalMs && !m_timer.isActive()) {
        m_sinceRepaint.start();
        return false;
    }
    if (!m_timer.isActive())
        m_timer.start(int(qMax<qint64>(0, m_intervalMs - since)));
    return true;
}

void RepaintPacer::repaintNow()
{
    m_sinceRepaint.start();
    QEvent request(QEvent::UpdateRequest);
    m_passing = true;
    QCoreApplication::sendEvent(m_window, &request);
    m_passing = false;
}
