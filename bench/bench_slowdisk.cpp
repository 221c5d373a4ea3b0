// The whole window in a towed survey onto a disk whose syncs are slow (every fsync that
// ends a commit waits that long first, as on a slow or stalling disk), with the program's
// own bounds on the soundings waiting to be written:
//
//   bench_slowdisk [sync-ms] [rate] [seconds]   (default 100 ms syncs, 375 Hz, a run of at
//                                               most 60 s; five receivers; offscreen unless
//                                               a display is set)
//   BENCH_SLOWDISK_STALL=start-ms:length-ms     the disk also stalls once, that long from
//                                               that time after the start: every sync
//                                               meanwhile waits until it is over
//   BENCH_SLOWDISK_EIO=n[:k]                    the n-th sync from the start fails with an
//                                               I/O error (as a disk that reports EIO), and
//                                               so do the k-1 after it (k 1 by default)
//   BENCH_SLOWDISK_EIO=n:all                    every sync from the n-th on fails so (a disk
//                                               that has failed)
//
// Reported: what one towed repeat holds while it waits; when the status panel first said
// that the disk falls behind and when storing stopped the sounding (seconds from the start,
// soundings waiting, MB they hold); the most that waited and the file's largest lag while
// repeats were handed on; resident memory at the start, at the stop and its peak; closing
// the project afterwards: how long it waited, whether the progress dialog showed, the event
// loop's longest stall meanwhile; repeats handed on, told as stored and in the file; every
// message box, with its time. With a stall: the file's lag when the last repeat was handed
// on, and when it came back under a second after the stall. With I/O errors: when the first
// came, and the stop and the boxes counted from it. Also whether every receiver's line is
// there once with its points numbered 0..n-1, and the room left on the project's file
// system at the stop and at the end. The exit code is 0 when every repeat told as stored is
// in the file and no other is, nothing handed on was lost but on a disk that failed for
// good (where the sounding stopped and what was lost was told with its count), and a
// sounding that stopped for its backlog did so within a second of its bound; 2 otherwise, 1
// when the run could not be made.
#include "../tests/projectdata/SlowDisk.h"
#include "BenchMemory.h"
#include "BenchRun.h"
#include "BenchSimThread.h"
#include "BenchWindowApp.h"
#include "DataModel_Index.h"
#include "LogHandler.h"
#include "MainWindow.h"
#include "MessageSeam.h"
#include "ORVEX_Collector.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {
const QString Send = QStringLiteral("127.18.1.9");
const QString Recv = QStringLiteral("127.18.1.10");
constexpr int Receivers = 5;
constexpr double MB = 1024.0 * 1024.0;

FILE *g_report = stdout;

// Message boxes, each kept as "title/text" with when it came (on the run's clock).
class TimedMessages : public MessageSeam
{
public:
    explicit TimedMessages(const QElapsedTimer &run)
        : m_run(run)
    {
    }
    void showMessage(Icon, QWidget *, const QString &title, const QString &text) override
    {
        texts << title + QLatin1Char('/') + text;
        seconds << (m_run.isValid() ? m_run.elapsed() / 1000.0 : 0.0);
    }
    QStringList texts;
    QList<double> seconds;

private:
    const QElapsedTimer &m_run;
};

// The points a text says were not written ("...N个测点未保存"), 0 when it says none.
int pointsNotWritten(const QString &text)
{
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)个测点未保存")).match(text);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// When the backlog was told or made the stop, and how large it was then.
struct Moment {
    double s = -1.0;
    int waiting = 0;
    qint64 bytes = 0;
    qint64 lagMs = 0;
    void print(const char *what) const
    {
        if (s < 0)
            std::fprintf(g_report, "  %s: never\n", what);
        else
            std::fprintf(g_report, "  %s: %.1f s after the start, the file %.1f s behind, %d repeats waiting, %.1f MB\n",
                         what, s, lagMs / 1000.0, waiting, bytes / MB);
    }
};
// Whether each line is in the file once and its points are numbered 0..n-1 without a
// duplicate or a gap ("whole: ..."), or what is wrong.
QString numberingOf(const QString &path)
{
    const QString name = QStringLiteral("bench-slowdisk-numbering");
    QStringList wrong;
    int lines = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        QSqlQuery q(db);
        if (!db.open() || !q.exec(QStringLiteral("SELECT l.NAME, count(p.ID), count(DISTINCT p.NAME), min(p.NAME), "
                                                 "max(p.NAME), (SELECT count(*) FROM Data_Line o WHERE o.NAME = "
                                                 "l.NAME) FROM Data_Line l LEFT JOIN Data_Point p ON p.Data_LineID = "
                                                 "l.ID GROUP BY l.ID ORDER BY l.ID"))) {
            wrong << QStringLiteral("not read: ") + q.lastError().text();
        }
        while (q.next()) {
            ++lines;
            const int points = q.value(1).toInt();
            const bool whole = q.value(5).toInt() == 1 && q.value(2).toInt() == points
                               && (points == 0 || (q.value(3).toInt() == 0 && q.value(4).toInt() == points - 1));
            if (!whole)
                wrong << QStringLiteral("line %1: %2 points, %3 numbers from %4 to %5, %6 lines of the number")
                             .arg(q.value(0).toDouble())
                             .arg(points)
                             .arg(q.value(2).toInt())
                             .arg(q.value(3).toDouble())
                             .arg(q.value(4).toDouble())
                             .arg(q.value(5).toInt());
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (wrong.isEmpty())
        return QStringLiteral("whole: %1 lines, each once, points numbered 0..n-1").arg(lines);
    return wrong.join(QStringLiteral("; "));
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int syncMs = argc >= 2 ? qMax(0, atoi(argv[1])) : 100;
    const double rate = argc >= 3 ? atof(argv[2]) : 375.0;
    const int seconds = argc >= 4 ? qMax(5, atoi(argv[3])) : 60;
    if (!(rate > 0.0 && rate <= 375.0)) {
        std::fprintf(stderr, "bench_slowdisk: give a rate above 0 and up to 375 Hz\n");
        return 1;
    }
    int stallAtMs = -1;
    int stallForMs = 0;
    if (const QByteArray stall = qgetenv("BENCH_SLOWDISK_STALL"); !stall.isEmpty()) {
        const QList<QByteArray> parts = stall.split(':');
        bool atOk = false;
        bool forOk = false;
        if (parts.size() == 2) {
            stallAtMs = parts[0].toInt(&atOk);
            stallForMs = parts[1].toInt(&forOk);
        }
        if (!atOk || !forOk || stallAtMs < 0 || stallForMs <= 0) {
            std::fprintf(stderr, "bench_slowdisk: BENCH_SLOWDISK_STALL is start-ms:length-ms\n");
            return 1;
        }
    }
    int failingSync = 0;
    int failingCount = 1;  // 0: every sync from failingSync on
    if (const QByteArray eio = qgetenv("BENCH_SLOWDISK_EIO"); !eio.isEmpty()) {
        const QList<QByteArray> parts = eio.split(':');
        bool firstOk = false;
        bool countOk = parts.size() == 1;
        failingSync = parts[0].toInt(&firstOk);
        if (parts.size() == 2) {
            countOk = true;
            failingCount = parts[1] == "all" ? 0 : parts[1].toInt(&countOk);
            countOk = countOk && (failingCount > 0 || parts[1] == "all");
        }
        if (!firstOk || !countOk || failingSync <= 0) {
            std::fprintf(stderr, "bench_slowdisk: BENCH_SLOWDISK_EIO is n, n:k or n:all (the first sync that fails, "
                                 "how many in a row)\n");
            return 1;
        }
    }
    g_report = BenchWindowApp::reportStream("bench_slowdisk");

    QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    installLogHandler();
    int result = 0;
    {
        const std::unique_ptr<QApplication> app = BenchWindowApp::create(argc, argv);
        QElapsedTimer run;
        TimedMessages seam(run);
        MessageSeam::install(&seam);
        store::SlowDisk disk;
        if (!disk.works(dir.filePath(QStringLiteral("probe.sqlite")))) {
            std::fprintf(g_report, "bench_slowdisk: Qt's SQLite driver does not use the SQLite linked here\n");
            return 1;
        }

        BenchSimThread sim;
        if (!sim.start(BenchWindowApp::devices(Send, Recv, Receivers), qMax(1, int(rate * seconds)),
                       BenchSimThread::End::TransmitterStops)) {
            std::fprintf(g_report, "bench_slowdisk: the simulator did not start\n");
            return 1;
        }
        MainWindow window;
        auto *collector = window.findChild<ORVEX_Collector *>();
        auto *tree = window.findChild<DataModel_Index *>();
        BenchWindowApp::pointAt(window, Send, Recv);
        const QString project = dir.filePath(QStringLiteral("slow.ORVEX"));
        if (!BenchWindowApp::readyToTow(window, project, rate)) {
            std::fprintf(g_report, "bench_slowdisk: the devices did not connect\n");
            return 1;
        }

        int handedOn = 0;
        qint64 repeatBytes = 0;
        qint64 mostBytes = 0;
        int mostWaiting = 0;
        qint64 mostLagMs = 0;
        qint64 lastLagMs = 0;
        double stallEndS = -1.0;
        double backUnderSecondS = -1.0;
        int toldStored = 0;
        Moment told, stopped;
        double stopMB = 0.0;
        double stopRoomMB = -1.0;
        double eioS = -1.0;
        QObject::connect(collector, &ORVEX_Collector::dataUpload, &window, [&](const ORVEX_Data &d) {
            if (handedOn++ == 0)
                repeatBytes = store::towedRepeatWeight(d, Receivers);
        });
        QObject::connect(collector, &ORVEX_Collector::dataSave, &window, [&] {
            mostBytes = qMax(mostBytes, tree->pendingStoreBytes());
            mostWaiting = qMax(mostWaiting, tree->pendingStores());
            lastLagMs = tree->storeLagMs();
            mostLagMs = qMax(mostLagMs, lastLagMs);
            if (stallEndS >= 0 && backUnderSecondS < 0 && lastLagMs < 1000)
                backUnderSecondS = run.elapsed() / 1000.0;
        });
        QObject::connect(tree, &DataModel_Index::storeDone, &window,
                         [&](bool committed) { toldStored += committed ? 1 : 0; });
        QObject::connect(tree, &DataModel_Index::storeStatusChanged, &window, [&](const QString &text) {
            if (told.s < 0 && !text.isEmpty())
                told = {run.elapsed() / 1000.0, tree->pendingStores(), tree->pendingStoreBytes(), tree->storeLagMs()};
        });
        QObject::connect(tree, &DataModel_Index::stopSounding, &window, [&] {
            stopped = {run.elapsed() / 1000.0, tree->pendingStores(), tree->pendingStoreBytes(), tree->storeLagMs()};
            stopMB = BenchMemory::residentMB();
            stopRoomMB = QStorageInfo(dir.path()).bytesAvailable() / MB;
        });

        BenchMemory::settle();
        const double startMB = BenchMemory::residentMB();
        disk.setSyncDelayMs(syncMs);
        run.start();
        int syncsAtStart = 0;
        QTimer eioWatch;
        if (failingSync > 0) {
            syncsAtStart = store::SlowDisk::syncs();
            disk.failSyncs(syncsAtStart + failingSync, failingCount);
            QObject::connect(&eioWatch, &QTimer::timeout, &window, [&] {
                if (eioS < 0 && store::SlowDisk::syncs() >= syncsAtStart + failingSync)
                    eioS = run.elapsed() / 1000.0;
            });
            eioWatch.start(20);
        }
        if (stallAtMs >= 0) {
            QTimer::singleShot(stallAtMs, Qt::PreciseTimer, &window, [&] { disk.setStalled(true); });
            QTimer::singleShot(stallAtMs + stallForMs, Qt::PreciseTimer, &window, [&] {
                disk.setStalled(false);
                stallEndS = run.elapsed() / 1000.0;
            });
        }
        emit collector->onBtnSampleStart();
        BenchRun::runUntil([&] { return stopped.s >= 0 || sim.lastRepeatNs() != 0; }, seconds * 1000 + 30000);
        BenchRun::runUntil([&] { return collector->SampleStatus() == ORVEX_Collector::IDLE; }, 5000);
        if (collector->SampleStatus() != ORVEX_Collector::IDLE) {
            collector->onBtnSampleStop();
            BenchRun::runUntil([&] { return collector->SampleStatus() == ORVEX_Collector::IDLE; }, 5000);
        }
        const int waitingAtClose = tree->pendingStores();
        const bool stillStalled = stallAtMs >= 0 && stallEndS < 0;
        if (stillStalled)
            disk.setStalled(false);  // closing measures the writer, not the rest of the stall

        // Closing waits for the rest: how long, and how still the event loop stood meanwhile.
        double longestStallMs = 0.0;
        bool dialogShown = false;
        QElapsedTimer sinceTick;
        QElapsedTimer closing;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, &window, [&] {
            longestStallMs = qMax(longestStallMs, sinceTick.nsecsElapsed() / 1e6);
            sinceTick.start();
            if (auto *d = window.findChild<QProgressDialog *>())
                dialogShown = dialogShown || d->isVisible();
        });
        const int boxesBeforeClose = seam.texts.size();
        closing.start();
        sinceTick.start();
        ticker.start(10);
        window.on_pushButton_Project_Close_clicked();
        const double closeS = closing.elapsed() / 1000.0;
        longestStallMs = qMax(longestStallMs, sinceTick.nsecsElapsed() / 1e6);  // a close that held it all along
        ticker.stop();
        disk.setSyncDelayMs(0);
        const int inFile = BenchWindowApp::repeatsInFile(project, Receivers);
        const QString numbering = numberingOf(project);
        const double endRoomMB = QStorageInfo(dir.path()).bytesAvailable() / MB;

        std::fprintf(g_report, "bench_slowdisk: continuous %g Hz x 1 stacking, %d receivers, syncs slowed by %d ms; "
                               "the file may lag %.1f s (told), %.1f s or %.0f MB (stop)\n",
                     rate, Receivers, syncMs, DataModel_Index::StoreLagToldMs / 1000.0,
                     DataModel_Index::StoreLagStopMs / 1000.0, DataModel_Index::StoreBacklogStopBytes / MB);
        std::fprintf(g_report, "  a towed repeat waiting to be written holds %.1f KB\n", repeatBytes / 1024.0);
        told.print("status panel: the disk falls behind");
        stopped.print("sounding stopped by storing");
        if (stallAtMs >= 0) {
            std::fprintf(g_report, "  the disk stalled at %.1f s for %.1f s%s\n", stallAtMs / 1000.0,
                         stallForMs / 1000.0, stillStalled ? " (ended early at the close)" : "");
            std::fprintf(g_report, "  the file %.2f s behind when the last repeat was handed on; ", lastLagMs / 1000.0);
            if (backUnderSecondS < 0)
                std::fprintf(g_report, "not back under 1 s after the stall\n");
            else
                std::fprintf(g_report, "back under 1 s at %.1f s, %.1f s after the stall\n", backUnderSecondS,
                             backUnderSecondS - stallEndS);
        }
        std::fprintf(g_report, "  most waiting: %d repeats, %.1f MB; the file at most %.2f s behind\n", mostWaiting,
                     mostBytes / MB, mostLagMs / 1000.0);
        if (stopped.s >= 0)
            std::fprintf(g_report, "  resident memory: %.0f MB at the start, %.0f MB at the stop, peak %.0f MB\n",
                         startMB, stopMB, BenchMemory::peakMB());
        else
            std::fprintf(g_report, "  resident memory: %.0f MB at the start, peak %.0f MB\n", startMB,
                         BenchMemory::peakMB());
        std::fprintf(g_report, "  closing the project: %d repeats still waiting, closed after %.1f s, progress "
                               "dialog %s, longest stall of the event loop %.0f ms\n",
                     waitingAtClose, closeS, dialogShown ? "shown" : "not shown", longestStallMs);
        if (failingSync > 0) {
            if (failingCount == 0)
                std::fprintf(g_report, "  every sync from the %d-th from the start on failed with an I/O error, the first "
                                       "at %.1f s\n",
                             failingSync, eioS);
            else
                std::fprintf(g_report, "  syncs %d..%d from the start failed with an I/O error (%d in a row), the first at "
                                       "%.1f s\n",
                             failingSync, failingSync + failingCount - 1, failingCount, eioS);
            if (stopped.s >= 0 && eioS >= 0)
                std::fprintf(g_report, "  the sounding stopped %.1f s after the first error\n", stopped.s - eioS);
        }
        std::fprintf(g_report, "  repeats: sent %d, handed on %d, told as stored %d, in the file %d\n", sim.repeatsSoFar(),
                     handedOn, toldStored, inFile);
        std::fprintf(g_report, "  the file's lines: %s\n", qPrintable(numbering));
        if (stopped.s >= 0)
            std::fprintf(g_report, "  room on the project's file system: %.2f MB at the stop, %.2f MB at the end\n",
                         stopRoomMB, endRoomMB);
        else
            std::fprintf(g_report, "  room on the project's file system at the end: %.2f MB\n", endRoomMB);
        int notWrittenTold = 0;  // points, by the last box that counted them
        for (int i = 0; i < seam.texts.size(); ++i) {
            const QString &text = seam.texts.at(i);
            std::fprintf(g_report, "  message box at %.1f s", seam.seconds.at(i));
            if (eioS >= 0 && seam.seconds.at(i) >= eioS)
                std::fprintf(g_report, " (%.1f s after the first error)", seam.seconds.at(i) - eioS);
            std::fprintf(g_report, "%s: %s\n", i >= boxesBeforeClose ? ", at the close" : "", qPrintable(text));
            if (pointsNotWritten(text) > 0)
                notWrittenTold = pointsNotWritten(text);
        }
        const int lost = handedOn - inFile;
        // Only a disk that failed for good may cost repeats, each of them told.
        const bool lostTold = lost == 0 || (failingSync > 0 && failingCount == 0 && notWrittenTold == lost * Receivers);
        if (lost > 0)
            std::fprintf(g_report, "  not written: %d repeats (%d points); the boxes told %d points\n", lost,
                         lost * Receivers, notWrittenTold);
        const bool inTime = stopped.s < 0 || stopped.lagMs <= DataModel_Index::StoreLagStopMs + 1000;
        const bool met = toldStored == inFile && lostTold && inTime && numbering.startsWith(QLatin1String("whole"))
                         && mostBytes <= DataModel_Index::StoreBacklogStopBytes + 64 * repeatBytes;
        std::fprintf(g_report, "  -> %s\n",
                     !met              ? "NOT MET"
                     : lost > 0        ? "the disk failed: stopped, what was not written told"
                     : stopped.s >= 0  ? "stopped at the bound, nothing lost"
                                       : "kept up, nothing lost");
        std::fflush(g_report);
        result = met ? 0 : 2;
        MessageSeam::install(nullptr);
    }
    removeLogHandler();
    return result;
}
