#pragma once
// A towed window (TowedWindow.h) whose project file lies on a disk the test slows, stalls
// or fills (SlowDisk.h): the disk is made before the window, so that every connection of
// the project goes through it, and the window goes before the stand-in and the disk. And
// what watches the window's waits on such a disk: the operator's clicks and keys that reach
// it.

#include "../projectdata/SlowDisk.h"
#include "SimulatorThread.h"
#include "TowedWindow.h"

#include <memory>

namespace WindowTest {

struct SlowDiskWindow {
    QTemporaryDir probe;
    store::SlowDisk disk;
    DeviceSimulator sim;
    std::unique_ptr<Rig> rig;
    QString file;

    // Whether the connections of Qt's driver go through the disk: where they do not, there
    // is nothing to run on.
    bool diskWorks() { return disk.works(probe.filePath(QStringLiteral("probe.sqlite"))); }
    // The stand-in at send and recv started, the window made and ready to tow into a new
    // project `name` in its folder.
    bool ready(const QString &send, const QString &recv, const QString &name)
    {
        if (!sim.start(towedSim(send, recv))) {
            qWarning() << "SlowDiskWindow" << "ready" << sim.errorString();
            return false;
        }
        rig = std::make_unique<Rig>(TowedIni, send, recv);
        file = rig->path(name);
        return readyToTow(*rig, file);
    }
    // The stand-in at send and recv started, the window made, shown and active, no project
    // open yet.
    bool shown(const QString &send, const QString &recv)
    {
        if (!sim.start(towedSim(send, recv))) {
            qWarning() << "SlowDiskWindow" << "shown" << sim.errorString();
            return false;
        }
        rig = std::make_unique<Rig>(TowedIni, send, recv);
        rig->window->resize(1100, 680);
        rig->window->show();
        rig->window->activateWindow();
        return QTest::qWaitForWindowActive(rig->window.get());
    }
};

// Counts the clicks and keys that reach the program while it is armed.
class ActionsSeen : public QObject
{
public:
    ActionsSeen() { qApp->installEventFilter(this); }
    ~ActionsSeen() override { qApp->removeEventFilter(this); }
    bool armed = false;
    QStringList seen;

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
            if (armed)
                seen << QStringLiteral("%1 to %2").arg(int(event->type())).arg(receiver->objectName());
            break;
        default:
            break;
        }
        return false;
    }
};

// The fastest survey (TowedWindow.h) over such a disk: the stand-in on a thread of its own,
// as the instrument, and the window ready to tow at 375 Hz, stacking 1.
struct FastestSlowDiskWindow {
    QTemporaryDir probe;
    store::SlowDisk disk;
    SimulatorThread sim;
    std::unique_ptr<Rig> rig;
    QString file;

    bool diskWorks() { return disk.works(probe.filePath(QStringLiteral("probe.sqlite"))); }
    bool ready(const QString &send, const QString &recv, const QString &name)
    {
        if (!sim.start(fastestSim(send, recv))) {
            qWarning() << "FastestSlowDiskWindow" << "ready" << sim.errorString();
            return false;
        }
        rig = std::make_unique<Rig>(FastestIni, send, recv);
        file = rig->path(name);
        if (!readyToTow(*rig, file))
            return false;
        WindowRoad::setText(rig->widget("ParamFs"), QStringLiteral("375"));
        WindowRoad::setText(rig->widget("ParamPeriod"), QStringLiteral("1"));
        return rig->collector()->ParamFs() == 375.0 && rig->collector()->ParamPeriod() == 1;
    }
};

} // namespace WindowTest
