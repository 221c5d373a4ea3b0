// The program's entry: the log first, then the application, its icon, the high-DPI
// rounding, the theme's style sheet, and the main window until it closes.

#include "LogHandler.h"
#include "MainWindow.h"
#include "OrvexResources.h"
#include "StyleSheetPreprocessor.h"
#include "StyleTheme.h"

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

        StyleSheetPreprocessor preprocessor(styleSheetFolder());
        app.setStyleSheet(themedStyleSheet(preprocessor, QGuiApplication::primaryScreen()->geometry()));

        MainWindow window;
        window.show();
        code = app.exec();
    }
    // Nothing may log into a handler whose file is gone.
    removeLogHandler();
    return code;
}
