#pragma once
// Set-up of the benchmarks that run the program's main window: the report goes where
// standard output went (the program echoes its log there, which goes nowhere here), the
// application is made as the program makes it, with its resources and style sheet, and the
// window is pointed at the instrument stand-in and made ready for a towed survey; and the
// repeats the project file holds at the end.
#include "ApplicationSetup.h"
#include "BenchRun.h"
#include "DataModel_Index.h"
#include "DeviceSimulator.h"
#include "MainWindow.h"
#include "ORVEX_Collector.h"
#include "OrvexResources.h"
#include "StyleSheetPreprocessor.h"
#include "StyleTheme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace BenchWindowApp {

// Standard output from now on goes nowhere; the stream returned goes where it went.
inline FILE *reportStream(const char *bench)
{
    const int reportFd = dup(STDOUT_FILENO);
    FILE *report = reportFd >= 0 ? fdopen(reportFd, "w") : stderr;
    if (!std::freopen("/dev/null", "w", stdout))
        std::fprintf(stderr, "%s: standard output not redirected\n", bench);
    return report;
}

inline std::unique_ptr<QApplication> create(int &argc, char **argv)
{
    std::unique_ptr<QApplication> app = createApplication(argc, argv);
    initOrvexResources();
    StyleSheetPreprocessor preprocessor(styleSheetFolder());
    app->setStyleSheet(themedStyleSheet(preprocessor, QGuiApplication::primaryScreen()->geometry()));
    return app;
}

// The instrument stand-in: the transmitter at `send`, `receivers` receivers from `recv` on,
// at the controller's port.
inline DeviceSimulatorConfig devices(const QString &send, const QString &recv, int receivers)
{
    DeviceSimulatorConfig cfg;
    cfg.transmitterAddress = send;
    cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(recv, receivers);
    cfg.port = ORVEX_Collector::DevicePort;
    return cfg;
}

// The window's controller pointed at the stand-in; no Wi-Fi report is asked for.
inline void pointAt(MainWindow &window, const QString &send, const QString &recv)
{
    auto *collector = window.findChild<ORVEX_Collector *>();
    collector->setProperty("DeviceIP_Send", send);
    collector->setProperty("DeviceIP_Recv", recv);
    collector->SetWifiReportProvider([] { return QString(); });
    window.findChild<DataModel_Index *>()->setWifiReportProvider([] { return QString(); });
}

// The window shown at 1100 x 680 with a new project at `project`, the devices connected and
// set for continuous soundings at `rate` Hz, stacking 1. False when they do not connect.
inline bool readyToTow(MainWindow &window, const QString &project, double rate)
{
    auto *collector = window.findChild<ORVEX_Collector *>();
    window.resize(1100, 680);
    window.show();
    // The state machine starts from the event loop, before any click can open a project.
    BenchRun::runUntil([&] { return collector->IsActive(QStringLiteral("DeviceWaitSet")); }, 5000);
    window.openProject(project);
    if (!BenchRun::runUntil([&] { return collector->SampleStatus() == ORVEX_Collector::IDLE; }, 15000))
        return false;
    collector->setProperty("ContinueMode", ORVEX_Collector::Continue);
    collector->SetParamFs(rate);
    collector->SetParamPeriod(1);
    return true;
}

// The towed repeats in the project file (its points, one per receiver and repeat); -1 when
// it cannot be read.
inline int repeatsInFile(const QString &path, int receivers)
{
    const QString name = QStringLiteral("bench-window-check");
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM Data_Point")) && q.next())
                count = q.value(0).toInt() / receivers;
        }
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

}  // namespace BenchWindowApp
