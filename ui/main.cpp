// The program's entry: the log first, then the application, its icon, the high-DPI
// rounding, the theme's style sheet, and the main window until it closes.

#include "LogHandler.h"
#include "MainWindow.h"
#include "OrvexResources.h"
#include "StyleSheetPreprocessor.h"

#include <QApplication>
#include <QIcon>
#include <QScreen>

int main(int argc, char *argv[])
{
    installLogHandler();
    int code = 0;
    {
        QApplication app(argc, argv);
        QApplication::setWindowIcon(QIcon(QStringLiteral("ORVEX.ico")));
        QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
        initOrvexResources();

        StyleSheetPreprocessor preprocessor(QStringLiteral(":/etc"));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        preprocessor.define(QStringLiteral("$Theme"),
                            screen.bottom() - screen.top() > 4999 ? QStringLiteral("highdpi") : QStringLiteral("default"));
        app.setStyleSheet(preprocessor.process(QStringLiteral("style.css")));

        MainWindow window;
        window.show();
        code = app.exec();
    }
    // Nothing may log into a handler whose file is gone.
    removeLogHandler();
    return code;
}
