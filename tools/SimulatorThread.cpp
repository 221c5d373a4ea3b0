/*
 * Runs a DeviceSimulator on its own QThread. Creation, every call and deletion are all sent to a
 * context object that lives on that thread, and the caller blocks until each one has finished.
 */
#include "SimulatorThread.h"

#include <QDebug>

SimulatorThread::~SimulatorThread()
{
    if (!m_thread.isRunning())
        return;
    // The simulator is deleted on the thread it was created on. The caller waits for that before
    // the thread is told to quit.
    QMetaObject::invokeMethod(&m_context, [this] { delete m_sim; }, Qt::BlockingQueuedConnection);
    m_sim = nullptr;
    m_thread.quit();
    m_thread.wait();
}

bool SimulatorThread::start(const DeviceSimulatorConfig &config)
{
    if (m_thread.isRunning()) {
        m_error = QStringLiteral("already started");
        qWarning() << "SimulatorThread" << "start" << m_error;
        return false;
    }
    m_thread.start();
    // The context has to be on m_thread before anything is invoked on it, so that the work runs
    // there.
    m_context.moveToThread(&m_thread);
    bool ok = false;
    // The lambda captures by reference. This works because the blocking call returns only after
    // the lambda has run, so ok and m_error are already written when they are read below.
    QMetaObject::invokeMethod(
        &m_context,
        [&] {
            auto *sim = new DeviceSimulator;
            ok = sim->start(config);
            if (ok) {
                m_sim = sim;
                return;
            }
            m_error = sim->errorString();
            delete sim;
        },
        Qt::BlockingQueuedConnection);
    if (!ok)
        qWarning() << "SimulatorThread" << "start" << m_error;
    return ok;
}

void SimulatorThread::call(const std::function<void(DeviceSimulator *)> &work)
{
    if (!m_sim)
        return;
    // The caller waits until work has returned.
    QMetaObject::invokeMethod(&m_context, [&] { work(m_sim); }, Qt::BlockingQueuedConnection);
}
