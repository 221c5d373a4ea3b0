// Opening a project of 500 lines x 20 points x 10 samples (100,000 samples) up to the
// built tree. The file is written once, through the program's own data access, with
// waveforms in every sample; the opening must not read them.
#include "DataModel_Index.h"
#include "BenchProject.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr int kLines = 500;
constexpr int kPoints = 20;
constexpr int kSamples = 10;

QString g_path;

bool writeProject(const QString &path)
{
    return writeBenchProject(path, kLines, kPoints, kSamples);
}

double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * 4096.0 / (1024.0 * 1024.0);
}

double peakMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

void BM_OpenProject(benchmark::State &state)
{
    const double before = residentMB();
    double withTree = 0.0;
    for (auto _ : state) {
        DataModel_Index tree;
        if (!tree.setHORM(g_path)) {
            state.SkipWithError("cannot open the project");
            break;
        }
        state.PauseTiming();
        withTree = residentMB();
        if (tree.topLevelItemCount() != kLines)
            state.SkipWithError("tree incomplete");
        state.ResumeTiming();
    }
    state.counters["rss_before_MB"] = before;
    state.counters["rss_with_tree_MB"] = withTree;
    state.counters["peak_rss_MB"] = peakMB();
    state.counters["file_MB"] = QFile(g_path).size() / (1024.0 * 1024.0);
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);  // the tree is a widget
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QTemporaryDir dir;
    g_path = dir.filePath(QStringLiteral("bench.ORVEX"));
    if (!dir.isValid() || !writeProject(g_path)) {
        qCritical("bench_project_open: cannot write the project file");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
