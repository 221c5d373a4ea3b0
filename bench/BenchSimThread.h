#pragma once
// The device simulator on a thread of its own, whose run ends after a fixed number of
// repeats: either the devices go away right after it (their records of the last one
// already on the wire), so every repeat made must come out of the controller as one
// upload, or the transmitter stops by itself and the devices stay connected while the
// controller catches up.
#include "SimulatorThread.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <ctime>

class BenchSimThread
{
public:
    enum class End { DevicesClose, TransmitterStops };

    // The steady clock of lastRepeatNs, for comparing with times taken on other threads.
    static qint64 steadyNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    bool start(const DeviceSimulatorConfig &cfg, int repeats, End end = End::DevicesClose)
    {
        if (!m_sim.start(cfg))
            return false;
        m_sim.call([this, repeats, end](DeviceSimulator *sim) {
            sim->trace()->setLimit(64);
            SimTransmitter *tx = sim->transmitter();
            if (end == End::TransmitterStops)
                tx->setRepeatLimit(repeats);
            // The receivers answer repeatCompleted first (connected earlier); then the
            // devices close, from the event loop, after their last pushes.
            QObject::connect(tx, &SimTransmitter::repeatCompleted, tx, [this, sim, tx, repeats, end] {
                m_soFar = tx->repeatsDone();
                if (tx->repeatsDone() < repeats || m_made.load() > 0)
                    return;
                m_lastNs = steadyNs();
                m_made = tx->repeatsDone();
                if (end == End::DevicesClose)
                    QTimer::singleShot(0, sim, [sim] { sim->stop(); });
            });
        });
        return true;
    }

    // Repeats the transmitter made in its run; 0 while it runs.
    int repeatsMade() const { return m_made.load(); }
    // Repeats it made so far (also of a run that a stop ended early).
    int repeatsSoFar() const { return m_soFar.load(); }
    // When it made its last repeat (steadyNs); 0 while it runs.
    qint64 lastRepeatNs() const { return m_lastNs.load(); }
    // CPU time of the simulator's thread so far.
    double cpuSeconds()
    {
        double s = 0.0;
        m_sim.call([&s](DeviceSimulator *) {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            s = double(ts.tv_sec) + ts.tv_nsec / 1e9;
        });
        return s;
    }

private:
    // Before m_sim: the simulator's thread writes them till the end.
    std::atomic<int> m_made{0};
    std::atomic<int> m_soFar{0};
    std::atomic<qint64> m_lastNs{0};
    SimulatorThread m_sim;
};
