// Working in a large towed project: the project of BenchTowed.h (5 channel lines x 200,000
// points, one 375 Hz sample each, 1,000,000 samples; ORVEX_BENCH_TOWED_POINTS sets another
// number of points per line), opened once.
//
// BM_SelectTowedPoint: a double click on a point near the end of the first channel line,
// through the tree's selection path, until the decay processor has drawn the graphs: the
// decays of the five channels and the matrices of the 60 points around the point.
// BM_ExportUsfTowed: the USF export of the whole project (1,000,000 soundings) into a text
// file, next to a plain reading of the same sample rows through the SQLite C API, decoded,
// with Data_Calc's current, turn-off and decay chain on each record (plain_s: the mean of
// one reading before and one after the export; export_vs_plain); the resident memory
// before and after the export and its peak on the way, and the progress signals seen.
//
// Debug lines are dropped (the program writes them to its log file).
#include "BenchMemory.h"
#include "BenchRun.h"
#include "BenchTowed.h"
#include "DataModel_Index.h"
#include "Data_Calc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

// Points per channel line: 200,000 unless ORVEX_BENCH_TOWED_POINTS says otherwise (a smaller
// project fits a memory file system).
int g_towedPoints = 200000;

QTemporaryDir *g_dir = nullptr;
QString g_path;
Data_Calc *g_calc = nullptr;
std::unique_ptr<DataModel_Index> g_tree;

DataModel_Index *openTree()
{
    if (!g_tree) {
        g_tree = std::make_unique<DataModel_Index>();
        g_tree->setDataCalc(g_calc);
        if (!g_tree->setHORM(g_path))
            g_tree.reset();
    }
    return g_tree.get();
}

void BM_SelectTowedPoint(benchmark::State &state)
{
    DataModel_Index *tree = openTree();
    if (!tree) {
        state.SkipWithError("cannot open the towed project");
        return;
    }
    int titles = 0, decays = 0, matrices = 0;
    QVector<QMetaObject::Connection> seen{
        QObject::connect(g_calc, &Data_Calc::setGraphTitle, [&titles] { ++titles; }),
        QObject::connect(g_calc, &Data_Calc::newGraphData, [&decays] { ++decays; }),
        QObject::connect(tree, &DataModel_Index::onData_Recv_Line, [&matrices] { ++matrices; })};
    const QModelIndex line = tree->model()->index(0, 0);
    int k = 0;
    for (auto _ : state) {
        const int point = g_towedPoints - 60 + (k++ % 60);
        titles = decays = matrices = 0;
        tree->onDoubleClicked(tree->model()->index(point, 0, line));
        if (titles != 1 || decays < BenchTowed::kChannels || matrices != BenchTowed::kChannels) {
            state.SkipWithError("graphs of the point not drawn");
            break;
        }
    }
    for (const auto &c : seen)
        QObject::disconnect(c);
    state.counters["line_points"] = g_towedPoints;
}
BENCHMARK(BM_SelectTowedPoint)->Unit(benchmark::kMillisecond);

void BM_ExportUsfTowed(benchmark::State &state)
{
    DataModel_Index *tree = openTree();
    if (!tree) {
        state.SkipWithError("cannot open the towed project");
        return;
    }
    int progress = 0, lastDone = 0;
    const auto seen = QObject::connect(tree, &DataModel_Index::onExport, [&](int done, int) {
        ++progress;
        lastDone = done;
    });
    // The plain reading runs before and after the export and counts with the mean of the
    // two, so that neither side gains from the pages of the file the other left cached.
    double checksum = 0.0;
    qint64 records = 0;
    const auto plain = [&] {
        return BenchTowed::medianMs(1, [&] { records = BenchTowed::readDecodeChain(g_path, &checksum); });
    };
    const double plainBeforeMs = plain();
    double exportMs = 0.0, rssBefore = 0.0, rssAfter = 0.0, peak = 0.0, fileMB = 0.0;
    for (auto _ : state) {
        const QString target = g_dir->filePath(QStringLiteral("export.usf"));
        BenchMemory::settle();
        rssBefore = BenchMemory::residentMB();
        QElapsedTimer t;
        t.start();
        {
            QFile file(target);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
                state.SkipWithError("cannot write the export");
                break;
            }
            QTextStream out(&file);
            tree->onExportData_USF(out);
            out.flush();
        }
        exportMs = t.nsecsElapsed() / 1e6;
        state.SetIterationTime(exportMs / 1e3);
        rssAfter = BenchMemory::residentMB();
        peak = BenchMemory::peakMB();
        fileMB = QFile(target).size() / (1024.0 * 1024.0);
        QFile::remove(target);
    }
    QObject::disconnect(seen);
    const double plainAfterMs = plain();
    const double plainMs = (plainBeforeMs + plainAfterMs) / 2;
    benchmark::DoNotOptimize(checksum);
    if (records != qint64(BenchTowed::kChannels) * g_towedPoints || lastDone != records)
        state.SkipWithError("not every sounding exported or read");
    state.counters["soundings"] = lastDone;
    state.counters["progress_signals"] = progress;
    state.counters["file_MB"] = fileMB;
    state.counters["plain_s"] = plainMs / 1e3;
    state.counters["plain_before_s"] = plainBeforeMs / 1e3;
    state.counters["plain_after_s"] = plainAfterMs / 1e3;
    state.counters["export_vs_plain"] = exportMs / std::max(plainMs, 1e-9);
    state.counters["rss_before_MB"] = rssBefore;
    state.counters["rss_after_MB"] = rssAfter;
    state.counters["rss_peak_added_MB"] = peak - rssBefore;
}
BENCHMARK(BM_ExportUsfTowed)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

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
    if (qEnvironmentVariableIntValue("ORVEX_BENCH_TOWED_POINTS") >= 1000)
        g_towedPoints = qEnvironmentVariableIntValue("ORVEX_BENCH_TOWED_POINTS");
    QTemporaryDir dir;
    g_dir = &dir;
    g_path = BenchTowed::project(dir, g_towedPoints);
    if (!dir.isValid() || g_path.isEmpty()) {
        qCritical("bench_towed: cannot write the towed project");
        return 1;
    }
    Data_Calc calc;
    g_calc = &calc;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_tree.reset();
    return 0;
}
