#pragma once
// The device simulator on a thread of its own, created and destroyed there, whose
// transmitter stops after a fixed number of repeats: every repeat it made must come out
// of the controller as one upload.
#include "DeviceSimulator.h"

#include <QObject>
#include <QThread>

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
                // transmitter's next repeat is put out of reach.
                QObject::connect(tx, &SimTransmitter::repeatCompleted, tx, [tx, repeats] {
                    if (tx->repeatsDone() >= repeats)
                        tx->setTimeScale(1e6);
                });
            },
            Qt::BlockingQueuedConnection);
        return ok;
    }

    int repeatsDone()
    {
        int n = 0;
        QMetaObject::invokeMethod(&m_context, [&] { n = m_sim->transmitter()->repeatsDone(); },
                                  Qt::BlockingQueuedConnection);
        return n;
    }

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
};
