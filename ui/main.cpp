// The program's entry: the log first, then the application (with the high-DPI rounding set
// before it) and its icon, the theme's style sheet, and the main window until it closes.

#include "ApplicationSetup.h"
#include "LogHandler.h"
#include "MainWindow.h"
#include "OrvexResources.h"
#include "StyleSheetPreprocessor.h"
#include "StyleTheme.h"

#include <QScreen>

int main(int argc, char *argv[])
{
    installLogHandler();
    int code = 0;
    {
        const std::unique_ptr<QApplication> app = createApplication(argc, argv);
        initOrvexResources();

        StyleSheetPreprocessor preprocessor(styleSheetFolder());
        app->setStyleSheet(themedStyleSheet(preprocessor, QGuiApplication::primaryScreen()->geometry()));

        MainWindow window;
        window.show();
        code = app->exec();
    }
    // Nothing may log into a handler whose file is gone.
    removeLogHandler();
    return code;
}
