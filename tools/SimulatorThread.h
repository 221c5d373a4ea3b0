#pragma once
// The device simulator on a thread of its own, created, run and destroyed there: its
// devices go on pushing while the thread that reads them is busy, as the instrument does.
//
//   SimulatorThread sim;
//   if (!sim.start(cfg)) qFatal("%s", qPrintable(sim.errorString()));
//   sim.call([](DeviceSimulator *s) { s->transmitter()->setRepeatLimit(100); });

#include "DeviceSimulator.h"

#include <QObject>
#include <QString>
#include <QThread>
#include <functional>

class SimulatorThread
{
public:
    SimulatorThread() = default;
    // Destroys the simulator on its thread, then ends the thread.
    ~SimulatorThread();
    SimulatorThread(const SimulatorThread &) = delete;
    SimulatorThread &operator=(const SimulatorThread &) = delete;

    // Starts the thread and a simulator on it; false when the simulator cannot start (see
    // errorString) or one was started already.
    bool start(const DeviceSimulatorConfig &config);
    QString errorString() const { return m_error; }

    // Runs `work` with the simulator on its thread and waits for it. Nothing runs before
    // a successful start.
    void call(const std::function<void(DeviceSimulator *)> &work);

private:
    QThread m_thread;
    QObject m_context;  // lives on m_thread: what is invoked on it runs there
    DeviceSimulator *m_sim = nullptr;
    QString m_error;
};
