// The plot's continuous-mode refresh and the log handler's throughput.
#include "Graph_Lines.h"
#include "LogHandler.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// One line matrix as the continuous mode shows it: 60 gates (rows) over 66 stations.
struct LineMatrix
{
    QVector<QVector<double>> rows;
    QVector<double> x;
    QVector<double> labels;
};

LineMatrix lineMatrix(int repeat)
{
    LineMatrix m;
    m.rows.resize(60);
    for (int r = 0; r < 60; ++r) {
        m.rows[r].resize(66);
        for (int c = 0; c < 66; ++c)
            m.rows[r][c] = std::pow(10.0, -r / 10.0) * (1.0 + 0.1 * std::sin(c * 0.2 + repeat));
        m.labels.append(10.0 * std::pow(10.0, r / 20.0));
    }
    for (int c = 0; c < 66; ++c)
        m.x.append(1.7e12 + c * 1000.0);
    return m;
}

// Counts the paint events of the canvas, to show that each call really paints.
class PaintCounter : public QObject
{
public:
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void BM_PlotLines60x66(benchmark::State &state)
{
    Graph_Lines plot;
    PaintCounter counter;
    plot.canvas()->installEventFilter(&counter);
    plot.resize(800, 500);
    plot.show();
    QApplication::processEvents();
    const LineMatrix frames[2] = {lineMatrix(0), lineMatrix(1)};
    plot.plotLines(frames[1].rows, frames[1].x, frames[1].labels);
    QApplication::processEvents();
    counter.paints = 0;
    int frame = 0;
    for (auto _ : state) {
        const LineMatrix &m = frames[frame ^= 1];
        plot.plotLines(m.rows, m.x, m.labels);
        // The replot schedules the canvas; painting it is part of every call.
        QApplication::processEvents();
    }
    state.counters["paints/call"] = double(counter.paints) / double(state.iterations());
}
BENCHMARK(BM_PlotLines60x66)->Unit(benchmark::kMillisecond);

void quietHandler(QtMsgType, const QMessageLogContext &, const QString &) {}

const char kLine[] = "Graph_Lines plotLines size change 0 60";

// The whole handler from four threads: line with its time stamp, the locked write and
// flush of the file, and the echo, which goes to /dev/null while the loop runs so that
// the report stays readable.
void BM_LogHandlerLines(benchmark::State &state)
{
    static QTemporaryDir *dir = nullptr;
    static int savedStdout = -1;
    if (state.thread_index() == 0) {
        dir = new QTemporaryDir;
        QDir::setCurrent(dir->path());
        installLogHandler(QDate(2025, 12, 12));
        std::fflush(stdout);
        savedStdout = dup(STDOUT_FILENO);
        const int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        close(devNull);
    }
    for (auto _ : state)
        qDebug(kLine);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        std::fflush(stdout);
        dup2(savedStdout, STDOUT_FILENO);
        close(savedStdout);
        removeLogHandler();
        qInstallMessageHandler(quietHandler);
        delete dir;
        dir = nullptr;
    }
}
BENCHMARK(BM_LogHandlerLines)->Threads(4)->UseRealTime();

// The baseline: the same bytes with fwrite and fflush on one shared file.
void BM_FwriteFflushLines(benchmark::State &state)
{
    static QTemporaryDir *dir = nullptr;
    static std::FILE *file = nullptr;
    if (state.thread_index() == 0) {
        dir = new QTemporaryDir;
        file = std::fopen(QFile::encodeName(dir->filePath("plain.txt")).constData(), "ab");
    }
    const QByteArray line = QByteArray("[Debug] ") + kLine + " (20251212 16:20:48.123)\r\n";
    for (auto _ : state) {
        std::fwrite(line.constData(), 1, size_t(line.size()), file);
        std::fflush(file);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        std::fclose(file);
        delete dir;
        dir = nullptr;
    }
}
BENCHMARK(BM_FwriteFflushLines)->Threads(4)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The plot logs each rebuild; keep the report readable.
    qInstallMessageHandler(quietHandler);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
