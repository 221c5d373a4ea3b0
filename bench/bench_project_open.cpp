// Opening projects up to the built tree, each next to a plain SQLite C API read of the
// columns the opening needs, of the same file in the same run (plain_ms, open_vs_plain).
//
// BM_OpenProject: 500 single-mode lines x 20 points x 10 samples (100,000 samples), written
// through the program's own data access with small waveforms in every sample.
// BM_OpenTowedProject: the towed project of BenchTowed.h, 5 channel lines x 200,000 points
// with one 375 Hz sample each (1,000,000 samples, about 17 GB): time to the built tree,
// resident memory added by the open project (tree included) and the peak on the way, the
// time to close it again, and what the loaded lines (a point with its sample) and a tree
// item cost on the heap. plain_with_flags_ms: once, the plain reading of the samples'
// small columns that lie behind their waveforms (USE, SendFs, the point link) besides.
//
// Debug lines are dropped (the program writes them to its log file).
#include "BenchMemory.h"
#include "BenchRun.h"
#include "BenchProject.h"
#include "BenchTowed.h"
#include "DataModel_Index.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <malloc.h>

namespace {

constexpr int kLines = 500;
constexpr int kPoints = 20;
constexpr int kSamples = 10;
constexpr int kTowedPoints = 200000;

QTemporaryDir *g_dir = nullptr;
QString g_path;

double heapMB() { return mallinfo2().uordblks / (1024.0 * 1024.0); }

double median(QVector<double> v)
{
    if (v.isEmpty())
        return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double plainReadMs(const QString &path, qint64 expectedSamples, benchmark::State &state)
{
    double checksum = 0.0;
    qint64 samples = 0;
    const double ms = BenchTowed::medianMs(1, [&] { samples = BenchTowed::readOpeningColumns(path, &checksum); });
    benchmark::DoNotOptimize(checksum);
    if (samples != expectedSamples)
        state.SkipWithError("plain read incomplete");
    return ms;
}

void BM_OpenProject(benchmark::State &state)
{
    QVector<double> open, plain;
    double before = 0.0, withTree = 0.0;
    for (auto _ : state) {
        BenchMemory::settle();
        before = BenchMemory::residentMB();
        QElapsedTimer t;
        t.start();
        DataModel_Index tree;
        if (!tree.setHORM(g_path)) {
            state.SkipWithError("cannot open the project");
            break;
        }
        open.append(t.nsecsElapsed() / 1e6);
        state.SetIterationTime(open.last() / 1e3);
        withTree = BenchMemory::residentMB();
        if (tree.topLevelItemCount() != kLines)
            state.SkipWithError("tree incomplete");
        plain.append(plainReadMs(g_path, qint64(kLines) * kPoints * kSamples, state));
    }
    state.counters["plain_ms"] = median(plain);
    state.counters["open_vs_plain"] = median(open) / std::max(median(plain), 1e-9);
    state.counters["rss_before_MB"] = before;
    state.counters["rss_with_tree_MB"] = withTree;
    state.counters["file_MB"] = QFile(g_path).size() / (1024.0 * 1024.0);
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

void BM_OpenTowedProject(benchmark::State &state)
{
    const QString path = BenchTowed::project(*g_dir, kTowedPoints);
    if (path.isEmpty()) {
        state.SkipWithError("cannot write the towed project");
        return;
    }
    const qint64 samples = qint64(BenchTowed::kChannels) * kTowedPoints;
    // What the loaded lines cost, without the tree: the data access alone.
    double linesHeapMB = 0.0;
    {
        BenchMemory::settle();
        const double heap0 = heapMB();
        ProjectDb db;
        QVector<std::shared_ptr<Data_Line>> lines;
        if (!db.open(path) || !db.fetchLines(&lines)) {
            state.SkipWithError("cannot read the lines");
            return;
        }
        linesHeapMB = heapMB() - heap0;
    }
    QVector<double> open, plain, closing, added, peak, treeHeap;
    for (auto _ : state) {
        BenchMemory::settle();
        const double rss0 = BenchMemory::residentMB();
        const double heap0 = heapMB();
        QElapsedTimer t;
        auto *tree = new DataModel_Index;
        t.start();
        const bool opened = tree->setHORM(path);
        open.append(t.nsecsElapsed() / 1e6);
        state.SetIterationTime(open.last() / 1e3);
        added.append(BenchMemory::residentMB() - rss0);
        peak.append(BenchMemory::peakMB() - rss0);
        treeHeap.append(heapMB() - heap0);
        int items = 0;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            items += tree->topLevelItem(i)->childCount();
        if (!opened || tree->topLevelItemCount() != BenchTowed::kChannels || items != samples)
            state.SkipWithError("towed project not opened in full");
        t.restart();
        delete tree;  // closes the project
        closing.append(t.nsecsElapsed() / 1e6);
        plain.append(plainReadMs(path, samples, state));
    }
    // Once, for comparison: what reading the samples' flags behind their waveforms costs.
    double checksum = 0.0;
    state.counters["plain_with_flags_ms"] =
        BenchTowed::medianMs(1, [&] { BenchTowed::readOpeningColumnsWithFlags(path, &checksum); });
    benchmark::DoNotOptimize(checksum);
    state.counters["samples"] = double(samples);
    state.counters["file_GB"] = QFile(path).size() / 1e9;
    state.counters["plain_ms"] = median(plain);
    state.counters["open_vs_plain"] = median(open) / std::max(median(plain), 1e-9);
    state.counters["close_ms"] = median(closing);
    state.counters["rss_added_MB"] = median(added);
    state.counters["rss_peak_added_MB"] = median(peak);
    // Heap per point (with its one sample) as the data access loads it, and per tree item
    // on top of that.
    state.counters["point_B"] = linesHeapMB * 1024 * 1024 / samples;
    state.counters["item_B"] = (median(treeHeap) - linesHeapMB) * 1024 * 1024 / samples;
}
BENCHMARK(BM_OpenTowedProject)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(BenchRun::messages);
    QApplication app(argc, argv);  // the tree is a widget
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QTemporaryDir dir;
    g_dir = &dir;
    g_path = dir.filePath(QStringLiteral("bench.ORVEX"));
    if (!dir.isValid() || !writeBenchProject(g_path, kLines, kPoints, kSamples)) {
        qCritical("bench_project_open: cannot write the project file");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
