// The program's entry: the log first, then the application (with the high-DPI rounding set
// before it) and its icon, the theme's style sheet, and, unless another copy is running,
// the main window until it closes.

#include "ApplicationSetup.h"
#include "FileLock.h"
#include "LogHandler.h"
#include "MainWindow.h"
#include "OrvexResources.h"
#include "ProgramLock.h"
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

        // A second copy says why it ends before it touches the instrument, "config.ini" or a
        // project.
        FileLock programLock;
        if (claimProgram(&programLock)) {
            MainWindow window;
            window.show();
            code = app->exec();
        } else {
            code = 1;
        }
    }
    // Nothing may log into a handler whose file is gone.
    removeLogHandler();
    return code;
}
