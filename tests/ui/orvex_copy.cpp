// A copy of the program as far as the tests need one, headless and without devices: it
// starts as the program does (its lock, at the path given), opens a project when one is
// given as the window does, prints "running" and waits until it is killed. Refused, it
// prints each message it would have shown ("message: <title> <text>") and ends with 1.
//   orvex_copy <program lock file> [project file]
#include "DataModel_Index.h"
#include "FileLock.h"
#include "MessageSeam.h"
#include "ProgramLock.h"

#include <QApplication>
#include <cstdio>

namespace {

class StdoutSeam : public MessageSeam
{
public:
    void showMessage(Icon, QWidget *, const QString &title, const QString &text) override
    {
        printf("message: %s %s\n", qPrintable(title), qPrintable(text));
        fflush(stdout);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() > 3) {
        fprintf(stderr, "usage: orvex_copy <program lock file> [project file]\n");
        return 2;
    }
    StdoutSeam seam;
    MessageSeam::install(&seam);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    FileLock programLock;
    if (!claimProgram(&programLock, args.at(1)))
        return 1;
    DataModel_Index tree;
    if (args.size() == 3 && !tree.setHORM(args.at(2)))
        return 1;
    printf("running\n");
    fflush(stdout);
    return app.exec();
}
