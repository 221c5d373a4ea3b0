// The main window in continuous mode against the simulated instrument: 25 Hz, stacking 1,
// five receivers, live plots on, every repeat stored. Reports the GUI thread's busy share
// (its CPU time over the wall time) and the repeats lost (sent by the transmitter but not
// handed on by the controller), over a run of the given seconds (default 120). The
// simulator runs on a thread of its own, so its work is not counted as the window's.
//
//   bench_live [seconds]     (offscreen unless a display is set)
#include "BenchSimThread.h"
#include "MainWindow.h"
#include "ORVEX_Collector.h"
#include "OrvexResources.h"
#include "StyleSheetPreprocessor.h"
#include "StyleTheme.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>

namespace {
const QString Send = QStringLiteral("127.18.0.9");
const QString Recv = QStringLiteral("127.18.0.10");

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// Runs the event loop, sleeping between events, until done or ms have passed.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    QTimer wake;  // looks at `done` now and then even when nothing else happens
    wake.start(20);
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

int storedPoints(const QString &path)
{
    int count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-live-check"));
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            if (q.exec(QStringLiteral("SELECT count(*) FROM Data_Point")) && q.next())
                count = q.value(0).toInt();
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench-live-check"));
    return count;
}
} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int seconds = argc >= 2 ? qMax(5, atoi(argv[1])) : 120;
    QApplication app(argc, argv);
    initOrvexResources();
    StyleSheetPreprocessor preprocessor(styleSheetFolder());
    app.setStyleSheet(themedStyleSheet(preprocessor, QGuiApplication::primaryScreen()->geometry()));

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());

    // The instrument on its own thread, at real time, for as many repeats as the run lasts.
    const int repeats = 25 * seconds;
    DeviceSimulatorConfig cfg;
    cfg.transmitterAddress = Send;
    cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(Recv, 5);
    cfg.port = ORVEX_Collector::DevicePort;
    BenchSimThread sim;
    if (!sim.start(cfg, repeats)) {
        std::fprintf(stderr, "bench_live: the simulator did not start\n");
        return 1;
    }

    int uploads = 0;
    int result = 0;
    {
        MainWindow window;
        auto *collector = window.findChild<ORVEX_Collector *>();
        collector->setProperty("DeviceIP_Send", Send);
        collector->setProperty("DeviceIP_Recv", Recv);
        collector->SetWifiReportProvider([] { return QString(); });
        QObject::connect(collector, &ORVEX_Collector::dataUpload, &window, [&uploads] { ++uploads; });
        window.resize(1100, 680);
        window.show();
        // The state machine starts from the event loop, before any click can open a project.
        waitFor([&] { return collector->IsActive(QStringLiteral("DeviceWaitSet")); }, 5000);
        const QString project = dir.filePath(QStringLiteral("live.ORVEX"));
        window.openProject(project);
        if (waitFor([&] { return collector->SampleStatus() == ORVEX_Collector::IDLE; }, 15000)) {
            collector->setProperty("ContinueMode", ORVEX_Collector::Continue);
            collector->SetParamFs(25.0);
            collector->SetParamPeriod(1);

            QElapsedTimer wall;
            const double cpu0 = threadCpuSeconds();
            wall.start();
            emit collector->onBtnSampleStart();
            // Every repeat the transmitter makes comes out as one upload, or is lost.
            waitFor([&] { return uploads >= repeats; }, seconds * 1000 + 5000);
            const double cpu = threadCpuSeconds() - cpu0;
            const double elapsed = wall.elapsed() / 1000.0;
            waitFor([] { return false; }, 500);
            collector->onBtnSampleStop();
            waitFor([&] { return collector->SampleStatus() == ORVEX_Collector::IDLE; }, 5000);
            const int sent = sim.repeatsMade();
            const int stored = storedPoints(project) / 5;
            std::printf("continuous 25 Hz x 1 stacking, 5 receivers, live plots, %.1f s:\n", elapsed);
            std::printf("  repeats sent by the transmitter %d, handed on %d, stored %d, lost %d\n", sent, uploads,
                        stored, sent - uploads);
            std::printf("  GUI thread busy %.1f %% (%.2f s CPU), %.2f ms per repeat (target < 50 %%, 0 lost)\n",
                        100.0 * cpu / elapsed, cpu, uploads ? 1000.0 * cpu / uploads : 0.0);
            result = sent - uploads <= 0 ? 0 : 2;
        } else {
            std::fprintf(stderr, "bench_live: the devices did not connect\n");
            result = 1;
        }
    }
    return result;
}
