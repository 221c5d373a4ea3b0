// The whole program in a towed survey: the main window shown at 1100 x 680 with its live
// plots, continuous mode at the given rate (stacking 1, five receivers), every repeat
// stored in a project file, the program's log written as it runs. The instrument is the
// device simulator on a thread of its own at real time; its transmitter stops by itself
// after rate x seconds repeats.
//
//   bench_live [seconds] [rate]    (default 120 s at 25 Hz; rates up to 375 Hz; offscreen
//                                   unless a display is set)
//
// Reported, with the machine's load average before and after:
// - whether the controller stopped the sounding, and its status text then;
// - repeats sent by the transmitter, handed on by the controller (uploads), stored (shown
//   in the project tree, and counted in the file at the end) and lost (sent, never
//   handed on);
// - repeats still waiting when the transmitter made its last repeat: the repeats it had
//   made by then that were not yet written to the file, split into those the controller
//   had not yet turned into uploads and those handed on but not yet written (the writes
//   are looked at with every tick of the 10 ms timer below, so this errs by at most a
//   tick, or a stall, towards more waiting);
// - the longest wait of a 10 ms timer on the GUI thread (how long its event loop stalled);
// - the GUI thread's busy share (its CPU time over the wall time from start to stop) and
//   its CPU time per repeat; the CPU time of the program's other threads beside it;
// - the memory the sounding holds per stored point (a point of one receiver's line): the
//   growth of the resident size from 10 s into the sounding (after warm-up) to its end,
//   when every repeat handed on is shown, over the points stored meanwhile; freed heap is
//   handed back to the kernel before each reading, so that only what is kept counts.
// The exit code is 0 when every goal printed is met, 2 when one is not, 1 when the run
// could not be made. With BENCH_LIVE_STALLS set, every wait over 100 ms is listed on
// standard error with the monotonic time it ended (the clock of perf record -k
// CLOCK_MONOTONIC), to find what the GUI thread did meanwhile; with BENCH_LIVE_GRAB set to
// a file name, the window is saved there as an image when the transmitter has stopped.
#include "BenchMemory.h"
#include "BenchSimThread.h"
#include "BenchWindowApp.h"
#include "DataModel_Index.h"
#include "LogHandler.h"
#include "MainWindow.h"
#include "MessageSeam.h"
#include "ORVEX_Collector.h"

#include <QAbstractItemModel>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <vector>

namespace {
const QString Send = QStringLiteral("127.18.0.9");
const QString Recv = QStringLiteral("127.18.0.10");
constexpr int Receivers = 5;
constexpr double MaxRate = 375.0;
// Goals of a run.
constexpr int MostWaiting = 50;
constexpr double LongestStallMs = 100.0;
constexpr double BusiestAt25Hz = 20.0;
// The memory per stored point is measured from then on: the plots, caches and the
// writer's connection have reached their size.
constexpr qint64 WarmUpNs = 10000000000LL;

FILE *g_report = stdout;

qint64 steadyNs() { return BenchSimThread::steadyNs(); }

double cpuSeconds(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    return QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Runs the event loop until done or ms have passed.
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

// How many of the ascending times lie at or before `at`.
int countUntil(const std::vector<qint64> &times, qint64 at)
{
    return int(std::upper_bound(times.begin(), times.end(), at) - times.begin());
}

// Boxes are counted and logged: nobody is there to close them.
class CountingSeam : public MessageSeam
{
public:
    void showMessage(Icon, QWidget *, const QString &title, const QString &text) override
    {
        ++shown;
        qWarning() << "bench_live" << "message box" << title << text;
    }
    int shown = 0;
};

// The longest gap between two ticks of a 10 ms timer on this thread.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = steadyNs();
            if (onTick)
                onTick(now);
            const double ms = (now - m_last) / 1e6;
            // What onTick took (a memory reading) is the benchmark's, not the program's.
            m_last = onTick ? steadyNs() : now;
            if (ms > longestMs) {
                longestMs = ms;
                longestAtS = (now - m_start) / 1e9;
            }
            if (ms > LongestStallMs) {
                ++over;
                if (qEnvironmentVariableIsSet("BENCH_LIVE_STALLS"))
                    std::fprintf(stderr, "stall %.1f ms ending at monotonic %.6f s\n", ms, now / 1e9);
            }
        });
    }
    void start()
    {
        m_start = m_last = steadyNs();
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    std::function<void(qint64)> onTick;
    double longestMs = 0.0;
    double longestAtS = 0.0;  // when it ended, from the start
    int over = 0;

private:
    QTimer m_timer;
    qint64 m_start = 0;
    qint64 m_last = 0;
};

const char *yesNo(bool b) { return b ? "yes" : "NO"; }

// The resident size once freed heap has gone back to the kernel, in bytes.
double keptBytes()
{
    malloc_trim(0);
    return BenchMemory::residentMB() * 1024.0 * 1024.0;
}
}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int seconds = argc >= 2 ? qMax(5, atoi(argv[1])) : 120;
    const double rate = argc >= 3 ? atof(argv[2]) : 25.0;
    if (!(rate > 0.0 && rate <= MaxRate)) {
        std::fprintf(stderr, "bench_live: rate %s Hz: give a rate above 0 and up to 375\n", argc >= 3 ? argv[2] : "");
        return 1;
    }
    g_report = BenchWindowApp::reportStream("bench_live");

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    installLogHandler();
    int result = 0;
    {
        const std::unique_ptr<QApplication> app = BenchWindowApp::create(argc, argv);
        CountingSeam seam;
        MessageSeam::install(&seam);
        const QString loadBefore = loadAverage();

        const int repeats = qMax(1, int(rate * seconds + 0.5));
        BenchSimThread sim;
        if (!sim.start(BenchWindowApp::devices(Send, Recv, Receivers), repeats, BenchSimThread::End::TransmitterStops)) {
            std::fprintf(g_report, "bench_live: the simulator did not start\n");
            return 1;
        }

        MainWindow window;
        auto *collector = window.findChild<ORVEX_Collector *>();
        auto *tree = window.findChild<DataModel_Index *>();
        BenchWindowApp::pointAt(window, Send, Recv);
        std::vector<qint64> uploadTimes;
        std::vector<qint64> storedTimes;  // when the tree showed each repeat's last point
        uploadTimes.reserve(size_t(repeats) + 16);
        storedTimes.reserve(size_t(repeats) + 16);
        int pointItems = 0;
        QObject::connect(collector, &ORVEX_Collector::dataUpload, &window,
                         [&uploadTimes] { uploadTimes.push_back(steadyNs()); });
        QObject::connect(tree->model(), &QAbstractItemModel::rowsInserted, &window,
                         [&](const QModelIndex &parent, int first, int last) {
                             if (!parent.isValid() || parent.parent().isValid())
                                 return;  // a line or a sample, not a point
                             for (int i = first; i <= last; ++i)
                                 if (++pointItems % Receivers == 0)
                                     storedTimes.push_back(steadyNs());
                         });
        bool stoppedByController = false;
        QString stopStatus;
        double stoppedAfter = 0.0;
        bool ownStop = false;
        qint64 startNs = 0;
        QObject::connect(collector, &ORVEX_Collector::cmdSampleStop, &window, [&] {
            if (ownStop || stoppedByController)
                return;
            stoppedByController = true;
            stoppedAfter = (steadyNs() - startNs) / 1e9;
            // The controller says why before it stops.
            stopStatus = collector->StatusConnect();
        });

        const QString project = dir.filePath(QStringLiteral("live.ORVEX"));
        if (!BenchWindowApp::readyToTow(window, project, rate)) {
            std::fprintf(g_report, "bench_live: the devices did not connect\n");
            return 1;
        }

        StallMeter stalls;
        // Repeats written by then (committed on the storing thread), looked at every tick:
        // the tree shows them a little later.
        std::vector<std::pair<qint64, int>> written;
        written.reserve(size_t(seconds) * 120 + 1024);
        // The resident size and the points shown, once after warm-up.
        double warmBytes = -1.0;
        int warmPoints = 0;
        stalls.onTick = [&](qint64 now) {
            written.push_back({now, int(uploadTimes.size()) - tree->pendingStores()});
            if (warmBytes < 0.0 && now - startNs >= WarmUpNs) {
                warmPoints = pointItems;
                warmBytes = keptBytes();
            }
        };
        QElapsedTimer wall;
        const double cpu0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const double process0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double sim0 = sim.cpuSeconds();
        wall.start();
        startNs = steadyNs();
        stalls.start();
        emit collector->onBtnSampleStart();
        const auto running = [&] { return !stoppedByController; };
        // The transmitter's run, then the controller catching up with what it made.
        waitFor([&] { return sim.lastRepeatNs() != 0 || !running(); }, seconds * 1000 + 30000);
        waitFor([&] { return int(uploadTimes.size()) >= sim.repeatsSoFar() || !running(); }, 30000);
        const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpu0;
        const double elapsed = wall.elapsed() / 1000.0;
        if (qEnvironmentVariableIsSet("BENCH_LIVE_GRAB"))
            window.grab().save(qEnvironmentVariable("BENCH_LIVE_GRAB"));
        stalls.stop();
        ownStop = true;
        collector->onBtnSampleStop();
        waitFor([&] { return collector->SampleStatus() == ORVEX_Collector::IDLE; }, 5000);
        // Whatever was handed on is stored by now, or never will be.
        waitFor([&] { return storedTimes.size() >= uploadTimes.size(); }, 30000);
        const double others = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - process0 - cpu
                              - (sim.cpuSeconds() - sim0);
        const qint64 lastNs = sim.lastRepeatNs();

        const int sent = sim.repeatsSoFar();
        const int handedOn = int(uploadTimes.size());
        const int stored = int(storedTimes.size());
        // The end of the sounding: everything handed on is written and shown (waited for
        // here when the disk is behind, as closing would: the soundings waiting to be
        // written are not what the tree keeps).
        tree->finishStoring();
        const double endBytes = keptBytes();
        const int endPoints = pointItems;
        window.on_pushButton_Project_Close_clicked();
        const int inFile = BenchWindowApp::repeatsInFile(project, Receivers);
        const int lost = sent - handedOn;

        std::fprintf(g_report, "bench_live: continuous %g Hz x 1 stacking, %d receivers, main window 1100x680 (%s), "
                               "live plots, every repeat stored\n",
                     rate, Receivers, qPrintable(QGuiApplication::platformName()));
        std::fprintf(g_report, "  load average before %s, after %s\n", qPrintable(loadBefore), qPrintable(loadAverage()));
        std::fprintf(g_report, "  run %.1f s from start to stop\n", elapsed);
        if (stoppedByController)
            std::fprintf(g_report, "  sounding STOPPED by the controller after %.1f s: %s\n", stoppedAfter,
                         qPrintable(stopStatus));
        else
            std::fprintf(g_report, "  sounding never stopped by the controller\n");
        std::fprintf(g_report, "  repeats: sent %d, handed on %d, stored %d (in the file %d), lost %d\n", sent,
                     handedOn, stored, inFile, lost);
        bool waitingKnown = lastNs != 0;
        int waiting = 0;
        if (waitingKnown) {
            const int handedBy = countUntil(uploadTimes, lastNs);
            // The last look before then (at most one tick, or one stall, early).
            int storedBy = 0;
            for (const auto &w : written)
                if (w.first <= lastNs)
                    storedBy = w.second;
            waiting = sent - storedBy;
            std::fprintf(g_report,
                         "  waiting when the transmitter stopped: %d (not yet handed on %d, handed on but not yet "
                         "written %d)\n",
                         waiting, sent - handedBy, handedBy - storedBy);
        } else {
            std::fprintf(g_report, "  waiting when the transmitter stopped: unknown (it did not finish its run)\n");
        }
        std::fprintf(g_report, "  event loop: longest wait of a 10 ms timer %.1f ms (ended %.1f s after the start), "
                               "waits over %.0f ms: %d\n",
                     stalls.longestMs, stalls.longestAtS, LongestStallMs, stalls.over);
        const double busy = 100.0 * cpu / elapsed;
        std::fprintf(g_report, "  GUI thread busy %.1f %% (%.2f s CPU), %.3f ms per repeat; other threads of the "
                               "program %.2f s CPU\n",
                     busy, cpu, handedOn ? 1000.0 * cpu / handedOn : 0.0, others);
        if (warmBytes >= 0.0 && endPoints > warmPoints)
            std::fprintf(g_report, "  memory: resident %.1f MB at %.0f s, %.1f MB at the end; %.0f bytes per stored "
                                   "point (%d points stored meanwhile)\n",
                         warmBytes / 1048576.0, WarmUpNs / 1e9, endBytes / 1048576.0,
                         (endBytes - warmBytes) / (endPoints - warmPoints), endPoints - warmPoints);
        else
            std::fprintf(g_report, "  memory: unknown (the sounding ended before %.0f s)\n", WarmUpNs / 1e9);
        if (seam.shown > 0)
            std::fprintf(g_report, "  message boxes shown: %d (see the log)\n", seam.shown);

        bool met = !stoppedByController && lost == 0 && waitingKnown && waiting <= MostWaiting
                   && stalls.longestMs <= LongestStallMs && stored == handedOn && inFile == stored;
        std::fprintf(g_report, "  goals: never stopped %s, 0 lost %s, all stored %s, waiting <= %d %s, "
                               "longest wait <= %.0f ms %s",
                     yesNo(!stoppedByController), yesNo(lost == 0), yesNo(stored == handedOn && inFile == stored),
                     MostWaiting, yesNo(waitingKnown && waiting <= MostWaiting), LongestStallMs,
                     yesNo(stalls.longestMs <= LongestStallMs));
        if (rate == 25.0) {
            met = met && busy <= BusiestAt25Hz;
            std::fprintf(g_report, ", GUI thread <= %.0f %% busy %s", BusiestAt25Hz, yesNo(busy <= BusiestAt25Hz));
        }
        std::fprintf(g_report, " -> %s\n", met ? "met" : "NOT MET");
        std::fflush(g_report);
        result = met ? 0 : 2;
        MessageSeam::install(nullptr);
    }
    removeLogHandler();
    return result;
}
