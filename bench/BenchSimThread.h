#pragma once
// The device simulator on a thread of its own, whose devices go away right after a fixed
// number of repeats (their records of the last one already on the wire): every repeat
// made must come out of the controller as one upload.
#include "SimulatorThread.h"

#include <QObject>
#include <QTimer>
#include <atomic>

class BenchSimThread
{
public:
    bool start(const DeviceSimulatorConfig &cfg, int repeats)
    {
        if (!m_sim.start(cfg))
            return false;
        m_sim.call([this, repeats](DeviceSimulator *sim) {
            sim->trace()->setLimit(64);
            SimTransmitter *tx = sim->transmitter();
            // The receivers answer repeatCompleted first (connected earlier); then the
            // devices close, from the event loop, after their last pushes.
            QObject::connect(tx, &SimTransmitter::repeatCompleted, tx, [this, sim, tx, repeats] {
                if (tx->repeatsDone() < repeats || m_made.load() > 0)
                    return;
                m_made = tx->repeatsDone();
                QTimer::singleShot(0, sim, [sim] { sim->stop(); });
            });
        });
        return true;
    }

    // Repeats the transmitter made before the devices went away; 0 while they run.
    int repeatsMade() const { return m_made.load(); }

private:
    std::atomic<int> m_made{0};  // before m_sim: the simulator's thread writes it till the end
    SimulatorThread m_sim;
};
