#pragma once
// A towed sounding through the main window against the instrument stand-in: two receivers,
// a 1 s repeat in 20 ms (or the fastest survey's five in real time), the project on line 300
// in towed mode.

#include "FrameTrace.h"
#include "ILibRecv_RXB4470.h"
#include "SimTransmitter.h"
#include "WindowRoad.h"
#include "iLibSend.h"

namespace WindowTest {

constexpr int TowedReceivers = 2;
inline const QByteArray TowedIni = "[SysConf]\nRecvNum=2\n";

inline DeviceSimulatorConfig towedSim(const QString &send, const QString &recv)
{
    return WindowRoad::simConfig(send, recv, TowedReceivers);
}

// The fastest survey the crew runs: five receivers, the stand-in in real time (375 repeats a
// second at 375 Hz).
constexpr int FastestReceivers = 5;
inline const QByteArray FastestIni = "[SysConf]\nRecvNum=5\n";

inline DeviceSimulatorConfig fastestSim(const QString &send, const QString &recv)
{
    DeviceSimulatorConfig cfg = WindowRoad::simConfig(send, recv, FastestReceivers);
    cfg.timeScale = 1.0;
    return cfg;
}

// The window (made with TowedIni) shown, a new project at `file`, the devices online, line
// 300 in towed mode: the Start button starts the sounding. False when the project does not
// open or the devices do not come online.
inline bool readyToTow(Rig &rig, const QString &file)
{
    rig.window->resize(1100, 680);
    rig.window->show();
    rig.dialogs.fileName = file;
    rig.widget<QPushButton>("pushButton_Project_New")->click();
    ORVEX_Collector *c = rig.collector();
    if (!rig.window->isProjectOpen()
        || !QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WindowRoad::WaitMs))
        return false;
    rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_SampleControl"));
    auto *lineNo = rig.widget<QLineEdit>("LineNo");
    lineNo->setText(QStringLiteral("300"));
    emit lineNo->editingFinished();
    rig.widget<QComboBox>("ContinueMode")->setCurrentIndex(1);
    return true;
}

// Repeats the stand-in sent whole: a waveform from the transmitter and a record from every
// receiver (a device that took its stop first sends no more of a repeat the others finish).
inline int wholeRepeatsSent(const DeviceSimulator &sim)
{
    int whole = sim.trace()->pushesSent(QStringLiteral("TX"), iLibSend::PushWaveform);
    for (int i = 0; i < TowedReceivers; ++i)
        whole = qMin(whole, sim.trace()->pushesSent(QStringLiteral("RX%1").arg(i), ILibRecv_RXB4470::PushData));
    return whole;
}

// The file holds, whole, the points of line 300 and a sample of each on every receiver.
inline void checkTowedFile(const QString &path, int points)
{
    const WindowRoad::ProjectFile file(path);
    QCOMPARE(file.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(file.count(QStringLiteral("SELECT count(*) FROM Data_Point p JOIN Data_Line l ON p.Data_LineID = l.ID "
                                       "WHERE l.NAME = 300")),
             points);
    QCOMPARE(file.count(QStringLiteral("SELECT count(*) FROM Data_Sample")), TowedReceivers * points);
}

} // namespace WindowTest
