#pragma once
// Set-up of the benchmarks that run the program's main window: the report goes where
// standard output went (the program echoes its log there, which goes nowhere here), and
// the application is made as the program makes it, with its resources and style sheet.
#include "ApplicationSetup.h"
#include "OrvexResources.h"
#include "StyleSheetPreprocessor.h"
#include "StyleTheme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace BenchWindowApp {

// Standard output from now on goes nowhere; the stream returned goes where it went.
inline FILE *reportStream(const char *bench)
{
    const int reportFd = dup(STDOUT_FILENO);
    FILE *report = reportFd >= 0 ? fdopen(reportFd, "w") : stderr;
    if (!std::freopen("/dev/null", "w", stdout))
        std::fprintf(stderr, "%s: standard output not redirected\n", bench);
    return report;
}

inline std::unique_ptr<QApplication> create(int &argc, char **argv)
{
    std::unique_ptr<QApplication> app = createApplication(argc, argv);
    initOrvexResources();
    StyleSheetPreprocessor preprocessor(styleSheetFolder());
    app->setStyleSheet(themedStyleSheet(preprocessor, QGuiApplication::primaryScreen()->geometry()));
    return app;
}

}  // namespace BenchWindowApp
