// Start-up of the program: from the process start to the main window shown with a project
// of 100,000 samples opened from the recent list (a double click on its entry), next to a
// start-up with an empty recent list in the same run. Each start is a process of its own:
// the driver starts itself with --child and reads the moment the child was done.
//
//   bench_startup [runs]     (offscreen unless a display is set)
#include "BenchProject.h"
#include "LogHandler.h"
#include "MainWindow.h"
#include "OrvexResources.h"
#include "StyleSheetPreprocessor.h"
#include "StyleTheme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace {

qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The program's own start-up, then the recent entry opened; prints when the window is up.
int child(int argc, char **argv, bool openRecent)
{
    installLogHandler();
    int code = 0;
    {
        QApplication app(argc, argv);
        QApplication::setWindowIcon(QIcon(QStringLiteral("ORVEX.ico")));
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
        StyleSheetPreprocessor preprocessor(styleSheetFolder());
        app.setStyleSheet(themedStyleSheet(preprocessor, QGuiApplication::primaryScreen()->geometry()));
        MainWindow window;
        // Opening a project connects the devices: dial a loopback address nobody listens
        // on, never the instrument's.
        if (QObject *collector = window.findChild<QObject *>(QStringLiteral("m_ORVEX_Collector"))) {
            collector->setProperty("DeviceIP_Send", QStringLiteral("127.19.0.9"));
            collector->setProperty("DeviceIP_Recv", QStringLiteral("127.19.0.10"));
        }
        window.show();
        // What the event loop does before any click can reach the list.
        QCoreApplication::processEvents();
        if (openRecent) {
            auto *list = window.findChild<QListWidget *>(QStringLiteral("RecentProject"));
            if (!list || list->count() == 0) {
                std::fprintf(stderr, "bench_startup: no recent project\n");
                return 1;
            }
            emit list->itemDoubleClicked(list->item(0));
            if (!window.isProjectOpen()) {
                std::fprintf(stderr, "bench_startup: the project did not open\n");
                return 1;
            }
        }
        QElapsedTimer waited;
        waited.start();
        while (!(window.windowHandle() && window.windowHandle()->isExposed()) && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
        std::printf("shown %lld\n", monotonicNs());
        std::fflush(stdout);
        code = window.windowHandle() && window.windowHandle()->isExposed() ? 0 : 1;
    }
    removeLogHandler();
    return code;
}

// Milliseconds from the start of a child to its window, or -1.
double timeOneStart(const QString &program, const QString &folder, bool openRecent)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const qint64 start = monotonicNs();
    process.start(program, {QStringLiteral("--child"), openRecent ? QStringLiteral("recent") : QStringLiteral("empty")});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        std::fprintf(stderr, "bench_startup: child failed: %s\n", process.readAllStandardError().constData());
        return -1;
    }
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith("shown "))
            return (line.mid(6).toLongLong() - start) / 1e6;
    }
    return -1;
}

double median(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v.at(v.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc >= 3 && qstrcmp(argv[1], "--child") == 0)
        return child(argc, argv, qstrcmp(argv[2], "recent") == 0);

    const int runs = argc >= 2 ? qMax(1, atoi(argv[1])) : 5;
    QCoreApplication app(argc, argv);
    initOrvexResources();
    QTemporaryDir withProject, empty;
    const QString project = withProject.filePath(QStringLiteral("big.ORVEX"));
    QElapsedTimer writing;
    writing.start();
    if (!writeBenchProject(project, 500, 20, 10)) {
        std::fprintf(stderr, "bench_startup: cannot write the project\n");
        return 1;
    }
    std::printf("project of 100,000 samples written in %.0f ms (%.1f MB)\n", double(writing.elapsed()),
                QFile(project).size() / 1048576.0);
    QFile ini(withProject.filePath(QStringLiteral("config.ini")));
    if (!ini.open(QIODevice::WriteOnly)
        || ini.write(QStringLiteral("[ProjList]\nList1=%1\n").arg(project).toUtf8()) < 0) {
        std::fprintf(stderr, "bench_startup: cannot write config.ini\n");
        return 1;
    }
    ini.close();

    const QString self = QCoreApplication::applicationFilePath();
    QVector<double> opened, bare;
    for (int i = 0; i < runs; ++i) {
        bare << timeOneStart(self, empty.path(), false);
        opened << timeOneStart(self, withProject.path(), true);
        std::printf("run %d: empty recent list %.0f ms, project opened from the recent list %.0f ms\n", i + 1,
                    bare.last(), opened.last());
    }
    std::printf("median: empty recent list %.0f ms, 100,000-sample project opened %.0f ms (target < 2000 ms)\n",
                median(bare), median(opened));
    return opened.contains(-1) || bare.contains(-1) ? 1 : 0;
}
