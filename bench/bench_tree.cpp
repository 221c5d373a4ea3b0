// The project tree in use: exporting USF from the project of the open benchmark (500
// lines x 20 points x 10 samples), next to the time to open that project in the same run;
// selecting a point of a 600-point continuous line (window of 60 points); and the matrix
// of a 2000-point line computed on the thread pool.
//
// Memory: the export reads every sample in full and must leave it light again, so the
// resident size after an export is that of the tree, whatever the project's size.
// Debug lines are dropped (the program writes them to its log file).
#include "BenchMemory.h"
#include "BenchProject.h"
#include "DataModel_Index.h"
#include "Data_Calc.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <benchmark/benchmark.h>

namespace {

constexpr int kLines = 500;
constexpr int kPoints = 20;
constexpr int kSamples = 10;

QTemporaryDir *g_dir = nullptr;
QString g_project;     // 500 x 20 x 10
QString g_continuous;  // one continuous line of 600 points
QString g_long;        // one single line of 2000 points


// One line of count points with one sample each, of live size (667 gates, 500-value
// waveforms); continuous lines number their points 0, 1, 2, ...
bool writeLineProject(const QString &path, int count, bool continuous)
{
    if (!writeBenchProject(path, 1, count, 1))
        return false;
    ProjectDb db;
    const Data_Sample live = benchSample(667, 500);
    QSqlQuery resize(db.open(path) ? db.database() : QSqlDatabase());
    QSqlQuery renumber(db.database());
    return resize.prepare(QStringLiteral("UPDATE Data_Sample SET DATA_RECV = ?, DATA_RECV_POS = ?, "
                                         "DATA_RECV_LEN = ?, DATA_SEND = ?, DATA_SOFF = ?"))
           && (resize.addBindValue(live.DATA_RECV), resize.addBindValue(live.DATA_RECV_POS),
               resize.addBindValue(live.DATA_RECV_LEN), resize.addBindValue(live.DATA_SEND),
               resize.addBindValue(live.DATA_SOFF), resize.exec())
           && (!continuous
               || (renumber.exec(QStringLiteral("UPDATE Data_Line SET TYPE = 1"))
                   && renumber.exec(QStringLiteral("UPDATE Data_Point SET NAME = NAME / 10"))));
}

void messages(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    fprintf(stderr, "%s\n", qPrintable(text));
}

// Opens path in tree, fed to calc; *columns follows the width of the last line matrix.
bool openWithMatrixCount(DataModel_Index *tree, Data_Calc *calc, const QString &path, int *columns)
{
    tree->setDataCalc(calc);
    QObject::connect(tree, &DataModel_Index::onData_Recv_Line,
                     [columns](QString, QVector<double> y) { *columns = y.size(); });
    return tree->setHORM(path);
}

void BM_OpenProject(benchmark::State &state)
{
    for (auto _ : state) {
        DataModel_Index tree;
        if (!tree.setHORM(g_project) || tree.topLevelItemCount() != kLines)
            state.SkipWithError("cannot open the project");
    }
}
BENCHMARK(BM_OpenProject)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ExportUsf(benchmark::State &state)
{
    Data_Calc calc;
    DataModel_Index tree;
    tree.setDataCalc(&calc);
    if (!tree.setHORM(g_project)) {
        state.SkipWithError("cannot open the project");
        return;
    }
    const double withTree = BenchMemory::residentMB();
    const double peakBefore = BenchMemory::peakMB();
    qint64 bytes = 0;
    for (auto _ : state) {
        QFile file(g_dir->filePath(QStringLiteral("export.usf")));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            state.SkipWithError("cannot write the export");
            break;
        }
        QTextStream out(&file);
        tree.onExportData_USF(out);
        out.flush();
        bytes = file.size();
    }
    state.counters["soundings"] = kLines * kPoints;
    state.counters["file_MB"] = bytes / (1024.0 * 1024.0);
    state.counters["rss_with_tree_MB"] = withTree;
    state.counters["rss_after_export_MB"] = BenchMemory::residentMB();
    state.counters["peak_before_MB"] = peakBefore;
    state.counters["peak_after_MB"] = BenchMemory::peakMB();
}
BENCHMARK(BM_ExportUsf)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_SelectContinuousPoint(benchmark::State &state)
{
    Data_Calc calc;
    DataModel_Index tree;
    int columns = 0;
    if (!openWithMatrixCount(&tree, &calc, g_continuous, &columns)) {
        state.SkipWithError("cannot open the project");
        return;
    }
    int p = 0;
    for (auto _ : state) {
        tree.setIndex(0, 270 + (p++ % 60), -1);  // around the middle of the line
    }
    state.counters["window_points"] = columns;
}
BENCHMARK(BM_SelectContinuousPoint)->Unit(benchmark::kMillisecond);

void BM_LineMatrix2000OnPool(benchmark::State &state)
{
    Data_Calc calc;
    DataModel_Index tree;
    int columns = 0;
    if (!openWithMatrixCount(&tree, &calc, g_long, &columns)) {
        state.SkipWithError("cannot open the project");
        return;
    }
    for (auto _ : state) {
        columns = 0;
        tree.setIndex(0, -1, -1);
        QElapsedTimer waited;
        waited.start();
        while (columns == 0 && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (columns != 2000)
            state.SkipWithError("no matrix of 2000 points");
    }
    state.counters["columns"] = columns;
}
BENCHMARK(BM_LineMatrix2000OnPool)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(messages);
    QApplication app(argc, argv);  // the tree is a widget
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QTemporaryDir dir;
    g_dir = &dir;
    g_project = dir.filePath(QStringLiteral("bench.ORVEX"));
    g_continuous = dir.filePath(QStringLiteral("continuous.ORVEX"));
    g_long = dir.filePath(QStringLiteral("long.ORVEX"));
    if (!dir.isValid() || !writeBenchProject(g_project, kLines, kPoints, kSamples)
        || !writeLineProject(g_continuous, 600, true) || !writeLineProject(g_long, 2000, false)) {
        qCritical("bench_tree: cannot write the project files");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
