// Another program holding a project file open, headless and without devices: it opens the
// project through the project tree as the window does, prints "running" and waits until
// it is killed. Refused, it prints each message it would have shown
// ("message: <title> <text>") and ends with 1.
//   project_holder <project file>
#include "../projectdata/PrintedSeam.h"
#include "DataModel_Index.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 2) {
        fprintf(stderr, "usage: project_holder <project file>\n");
        return 2;
    }
    PrintedSeam seam;
    MessageSeam::install(&seam);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });
    DataModel_Index tree;
    if (!tree.setHORM(args.at(1)))
        return 1;
    printf("running\n");
    fflush(stdout);
    return app.exec();
}
