// A towed sounding storing into a project while the operator reads its long towed line:
//
//   bench_towed_reads [points] [seconds] [sync-ms]   (default 40,000 points per channel line,
//                                                    5 s per step, every sync as the disk
//                                                    has it, or slowed by sync-ms)
//
// The project is the towed one of BenchTowed.h with `points` points on each of its five
// channel lines (kept at ORVEX_BENCH_TOWED_READS when that names a file; the sounding's
// lines are removed again at the end). A towed sounding at 375 Hz with five receivers is
// handed to the project tree on a new line, each repeat as the controller hands it on,
// while, one step after the other (each from a writer that has caught up):
//
//   baseline      nothing else reads the file
//   select line   a double click on the first channel line: its matrix on the thread pool
//   select points double clicks on points near the line's end, one every 100 ms
//   usf export    the USF export of the whole project (the window thread is busy meanwhile,
//                 so no repeat is handed on; the sounding goes on from where it is after it)
//   usf, hiccup   the same asked for while one sync of the disk takes 300 ms: repeats
//                 still wait to be written when the export begins
//   notes export  the export of the notes (each point's samples read)
//
// Reported per step: how long the read took (read_ms) and the step (ran_ms), repeats handed
// on; the largest storing lag (DataModel_Index::storeLagMs): max_lag sampled every ms from
// another thread, at_store as the stores handed on met it, which is what the tree's bounds
// look at; the longest a writer waited for the file (writer_wait) and a connection held it
// only to read (read_hold), both watched on SQLite's file locks; the longest sync; the
// longest the window thread handed nothing on (gui_gap); whether the sounding was stopped,
// with the messages shown. The exit code is 0 when no step stopped the sounding, 2
// otherwise, 1 when the run could not be made. Run it on a quiet machine (or on a memory
// file system, with sync-ms standing for the disk) and compare builds in the same session.
#include "../tests/projectdata/SlowDisk.h"
#include "BenchRun.h"
#include "BenchTowed.h"
#include "DataModel_Index.h"
#include "Data_Calc.h"
#include "MessageSeam.h"
#include "RecvNum.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <functional>

namespace {

constexpr int Receivers = BenchTowed::kChannels;
constexpr double SoundingLine = 9.0;

// The storing lag, sampled every ms from a thread of its own: the window thread does not
// look while an export holds it.
class LagWatch : public QThread
{
public:
    explicit LagWatch(const DataModel_Index &tree) : m_tree(tree) {}
    std::atomic<bool> stop{false};
    std::atomic<qint64> largestMs{0};

protected:
    void run() override
    {
        while (!stop) {
            const qint64 lag = m_tree.storeLagMs();
            if (lag > largestMs)
                largestMs = lag;
            QThread::msleep(1);
        }
    }

private:
    const DataModel_Index &m_tree;
};

// A towed sounding handed on at 375 Hz from the window thread's event loop, each repeat a
// fresh upload as the controller makes it.
class Sounding
{
public:
    explicit Sounding(DataModel_Index &tree)
        : m_tree(tree)
    {
        const BenchTowed::Repeat r = BenchTowed::towedRepeat();
        m_upload.SampleMode = 0;
        m_upload.ContinueMode = 1;
        m_upload.ParamFs = float(BenchTowed::kSendFs);
        m_upload.ParamPeriod = 1;
        m_upload.ParamRepeat = 1;
        st_TEMSendData send;
        send.SendFs = BenchTowed::kSendFs;
        send.SampleSendFs = send.SampleOffFs = 2000000.0;
        send.SendData = r.send;
        send.OffData = r.off;
        m_upload.SendList.append(send);
        for (int c = 0; c < Receivers; ++c) {
            st_RecvData_RXB4470 record;
            record.Type = 1;
            record.SendFs = BenchTowed::kSendFs;
            record.RecvFs = 625000.0;
            record.TimePos = r.pos;
            record.TimeLen = r.len;
            record.RecvData = r.recv;
            m_upload.RecvList[size_t(c)].append(record);
        }
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { handOn(); });
    }
    void start()
    {
        m_clock.start();
        m_due = 0;
        m_sinceTick.invalidate();
        m_timer.start(1);
    }
    // The repeats the devices would have sent meanwhile are not handed on: the schedule
    // starts again from now (the window thread was held).
    void resync()
    {
        m_clock.restart();
        m_due = 0;
    }
    void stop() { m_timer.stop(); }
    bool isRunning() const { return m_timer.isActive(); }
    int handedOn() const { return m_handedOn; }
    // The longest the window thread did not hand on (its event loop held), since asked last.
    qint64 takeLongestGapMs()
    {
        const qint64 gap = m_longestGapMs;
        m_longestGapMs = 0;
        return gap;
    }
    // The largest lag a store was handed on with (what the tree's bounds look at).
    qint64 takeLargestSeenMs()
    {
        const qint64 lag = m_largestSeenMs;
        m_largestSeenMs = 0;
        return lag;
    }

private:
    void handOn()
    {
        if (m_sinceTick.isValid())
            m_longestGapMs = std::max(m_longestGapMs, m_sinceTick.elapsed());
        m_sinceTick.start();
        const qint64 due = qint64(m_clock.elapsed() * BenchTowed::kSendFs / 1000.0);
        for (; m_due < due; ++m_due) {
            const qint64 start = BenchTowed::kFirstStart + qint64(m_handedOn * BenchTowed::kRepeatMs);
            for (auto &list : m_upload.RecvList)
                for (auto &record : list)
                    record.StartTime = start;
            m_tree.dataUpload(m_upload);
            m_tree.dataSave(true);
            m_largestSeenMs = std::max(m_largestSeenMs, m_tree.storeLagMs());
            ++m_handedOn;
        }
    }

    DataModel_Index &m_tree;
    ORVEX_Data m_upload;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QElapsedTimer m_sinceTick;
    qint64 m_longestGapMs = 0;
    qint64 m_largestSeenMs = 0;
    qint64 m_due = 0;
    int m_handedOn = 0;
};

// Removes the sounding's channel lines, so that a kept project serves the next run as it was.
bool clearSounding(const QString &path)
{
    const QString name = QStringLiteral("bench-reads");
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            const QString lines = QStringLiteral("SELECT ID FROM Data_Line WHERE NAME % 10000 = %1").arg(SoundingLine);
            ok = q.exec(QStringLiteral("DELETE FROM Data_Sample WHERE Data_PointID IN (SELECT ID FROM Data_Point "
                                       "WHERE Data_LineID IN (%1))").arg(lines))
                && q.exec(QStringLiteral("DELETE FROM Data_Point WHERE Data_LineID IN (%1)").arg(lines))
                && q.exec(QStringLiteral("DELETE FROM Data_Line WHERE ID IN (%1)").arg(lines));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

struct Step {
    const char *name;
    double readMs = -1.0;  // the read itself, when it ends on its own
    double ranMs = 0.0;
    int handedOn = 0;
    qint64 lagMs = 0;
    qint64 seenLagMs = 0;
    double writerWaitMs = 0.0;
    double readHoldMs = 0.0;
    double syncMs = 0.0;
    qint64 guiGapMs = 0;
    int stops = 0;
    QStringList messages;
};

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(BenchRun::messages);
    QApplication app(argc, argv);
    const int points = argc > 1 ? std::max(1000, atoi(argv[1])) : 40000;
    const int stepMs = (argc > 2 ? std::max(1, atoi(argv[2])) : 5) * 1000;
    const int syncMs = argc > 3 ? std::max(0, atoi(argv[3])) : 0;
    BenchRun::KeptMessages seam;
    MessageSeam::install(&seam);
    RecvNum::set(Receivers);

    QTemporaryDir dir;
    const QString path = BenchTowed::project(dir, points, "ORVEX_BENCH_TOWED_READS");
    if (!dir.isValid() || path.isEmpty()) {
        std::fprintf(stderr, "bench_towed_reads: cannot write the towed project\n");
        return 1;
    }
    // The sounding's lines of an earlier run that did not end go first.
    if (!clearSounding(path)) {
        std::fprintf(stderr, "bench_towed_reads: cannot clear the sounding's lines\n");
        return 1;
    }
    store::SlowDisk disk(syncMs);
    if (!disk.works(dir.filePath(QStringLiteral("probe.sqlite")))) {
        std::fprintf(stderr, "bench_towed_reads: Qt's SQLite driver does not use the SQLite linked here\n");
        return 1;
    }

    Data_Calc calc;
    DataModel_Index tree;
    tree.setDataCalc(&calc);
    QElapsedTimer opening;
    opening.start();
    if (!tree.setHORM(path)) {
        std::fprintf(stderr, "bench_towed_reads: cannot open %s\n", qPrintable(path));
        return 1;
    }
    const double openMs = opening.nsecsElapsed() / 1e6;
    QModelIndex longLine;
    for (int row = 0; row < tree.model()->rowCount(); ++row) {
        const QModelIndex item = tree.model()->index(row, 0);
        if (item.data().toString().startsWith(QStringLiteral("%1 (").arg(BenchTowed::kLineName))) {
            longLine = item;
            break;
        }
    }
    if (!longLine.isValid()) {
        std::fprintf(stderr, "bench_towed_reads: the long line is not in the tree\n");
        return 1;
    }
    int matrices = 0, stops = 0;
    QObject::connect(&tree, &DataModel_Index::onData_Recv_Line, [&matrices] { ++matrices; });
    tree.setProperty("LineNo", SoundingLine);
    tree.setProperty("PointNo", 0.0);
    Sounding sounding(tree);
    // As the controller does when storing stops the sounding: no more repeats, and the
    // sounding is over (the next step starts another one).
    QObject::connect(&tree, &DataModel_Index::stopSounding, [&] {
        ++stops;
        sounding.stop();
        tree.dataSave(false);
    });
    LagWatch lag(tree);
    lag.start();
    sounding.start();
    BenchRun::runUntil([] { return false; }, 1000);  // the writer under way

    QList<Step> steps;
    // Runs a step: `read` starts it (and may hold the window thread); the sounding goes on
    // until `done`, then stepMs longer.
    const auto measure = [&](const char *name, const std::function<void()> &read, const std::function<bool()> &done) {
        Step step;
        step.name = name;
        // Each step from a writer that has caught up, the sounding under way again.
        sounding.stop();
        BenchRun::runUntil([&tree] { return tree.pendingStores() == 0; }, 120000);
        sounding.start();
        BenchRun::runUntil([] { return false; }, 300);
        lag.largestMs = 0;
        store::SlowDisk::resetLocks();
        const int handedBefore = sounding.handedOn();
        const int stopsBefore = stops;
        const int messagesBefore = seam.texts.size();
        sounding.takeLongestGapMs();
        sounding.takeLargestSeenMs();
        QElapsedTimer ran;
        ran.start();
        read();
        sounding.resync();
        BenchRun::runUntil(done, 600000);
        step.readMs = ran.nsecsElapsed() / 1e6;
        QElapsedTimer after;
        after.start();
        BenchRun::runUntil([&after, stepMs] { return after.elapsed() >= stepMs; }, stepMs);
        step.ranMs = ran.nsecsElapsed() / 1e6;
        step.handedOn = sounding.handedOn() - handedBefore;
        step.lagMs = lag.largestMs;
        step.seenLagMs = sounding.takeLargestSeenMs();
        step.writerWaitMs = store::SlowDisk::longestWriteWaitUs() / 1e3;
        step.readHoldMs = store::SlowDisk::longestReadHoldUs() / 1e3;
        step.syncMs = store::SlowDisk::longestSyncUs() / 1e3;
        step.guiGapMs = sounding.takeLongestGapMs();
        step.stops = stops - stopsBefore;
        step.messages = seam.texts.mid(messagesBefore);
        steps << step;
    };
    const auto always = [] { return true; };

    measure("baseline", [] {}, always);
    steps.last().readMs = -1.0;
    measure("select line", [&] { tree.onDoubleClicked(longLine); }, [&matrices] { return matrices > 0; });
    {
        QElapsedTimer since;
        int k = 0;
        measure(
            "select points",
            [&] {
                since.start();
                tree.onDoubleClicked(tree.model()->index(points - 1 - (k++ % 60), 0, longLine));
            },
            [&] {
                if (since.elapsed() >= stepMs)
                    return true;
                if (since.elapsed() >= 100 * k)
                    tree.onDoubleClicked(tree.model()->index(points - 1 - (k++ % 60), 0, longLine));
                return false;
            });
        steps.last().readMs = -1.0;
    }
    const QString target = dir.filePath(QStringLiteral("export.txt"));
    const auto exportInto = [&](const std::function<void(QTextStream &)> &write) {
        QFile file(target);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            QTextStream out(&file);
            write(out);
        }
    };
    measure("usf export", [&] { exportInto([&](QTextStream &out) { tree.onExportData_USF(out); }); }, always);
    // One sync of the disk takes 300 ms (a hiccup, as any disk has now and then) just as the
    // export is asked for: the export waits for the repeats then waiting with the event loop
    // running, so that more are handed on meanwhile, and begins with those still to be
    // written.
    measure(
        "usf, hiccup",
        [&] {
            disk.setSyncDelayMs(300);
            BenchRun::runUntil([&tree] { return tree.pendingStores() >= 10; }, 2000);
            disk.setSyncDelayMs(syncMs);  // only the sync under way is slow
            exportInto([&](QTextStream &out) { tree.onExportData_USF(out); });
        },
        always);
    measure("notes export", [&] { exportInto([&](QTextStream &out) { tree.onExportLog(out); }); }, always);

    sounding.stop();
    tree.finishStoring();
    lag.stop = true;
    lag.wait();
    tree.closeProject();
    clearSounding(path);

    std::printf("towed project: 5 channel lines of %d points (375 Hz samples), opened in %.1f s%s\n", points,
                openMs / 1e3, syncMs > 0 ? qPrintable(QStringLiteral(", every sync slowed by %1 ms").arg(syncMs)) : "");
    std::printf("a towed sounding at 375 Hz, 5 receivers, stored beside each step:\n\n");
    std::printf("%-13s %7s %7s %7s %8s %8s %11s %11s %9s %8s %s\n", "step", "read_ms", "ran_ms", "repeats",
                "max_lag", "at_store", "writer_wait", "read_hold", "max_sync", "gui_gap", "stopped");
    int stopped = 0;
    for (const Step &s : qAsConst(steps)) {
        std::printf("%-13s %7s %7.0f %7d %5lld ms %5lld ms %8.1f ms %8.1f ms %6.1f ms %5lld ms %s\n", s.name,
                    s.readMs < 0 ? "-" : qPrintable(QString::number(s.readMs, 'f', 0)), s.ranMs, s.handedOn,
                    static_cast<long long>(s.lagMs), static_cast<long long>(s.seenLagMs), s.writerWaitMs,
                    s.readHoldMs, s.syncMs, static_cast<long long>(s.guiGapMs), s.stops > 0 ? "yes" : "no");
        for (const QString &m : s.messages)
            std::printf("    message: %s\n", qPrintable(m));
        stopped += s.stops;
    }
    MessageSeam::install(nullptr);
    return stopped > 0 ? 2 : 0;
}
