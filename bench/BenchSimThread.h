#pragma once
// The device simulator on a thread of its own, created and destroyed there, whose
// devices go away right after a fixed number of repeats (their records of the last one
// already on the wire): every repeat made must come out of the controller as one upload.
#include "DeviceSimulator.h"

#include <QObject>
#include <QThread>
#include <QTimer>
#include <atomic>

class BenchSimThread
{
public:
    bool start(const DeviceSimulatorConfig &cfg, int repeats)
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        bool ok = false;
        QMetaObject::invokeMethod(
            &m_context,
            [&] {
                m_sim = new DeviceSimulator;
                ok = m_sim->start(cfg);
                m_sim->trace()->setLimit(64);
                SimTransmitter *tx = m_sim->transmitter();
                if (!tx)
                    return;
                // The receivers answer repeatCompleted first (connected earlier); then the
                // devices close, from the event loop, after their last pushes.
                DeviceSimulator *sim = m_sim;
                QObject::connect(tx, &SimTransmitter::repeatCompleted, tx, [this, sim, tx, repeats] {
                    if (tx->repeatsDone() < repeats || m_made.load() > 0)
                        return;
                    m_made = tx->repeatsDone();
                    QTimer::singleShot(0, sim, [sim] { sim->stop(); });
                });
            },
            Qt::BlockingQueuedConnection);
        return ok;
    }

    // Repeats the transmitter made before the devices went away; 0 while they run.
    int repeatsMade() const { return m_made.load(); }

    ~BenchSimThread()
    {
        QMetaObject::invokeMethod(&m_context, [&] { delete m_sim; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

private:
    QThread m_thread;
    QObject m_context;
    DeviceSimulator *m_sim = nullptr;
    std::atomic<int> m_made{0};
};
