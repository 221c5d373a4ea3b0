// Another program holding a project file open, headless and without devices: it opens the
// project through the project tree as the window does, prints "running" and waits until
// it is killed. Refused, it prints each message it would have shown
// ("message: <title> <text>") and ends with 1.
//   project_holder <project file>
#include "DataModel_Index.h"
#include "MessageSeam.h"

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
    if (args.size() != 2) {
        fprintf(stderr, "usage: project_holder <project file>\n");
        return 2;
    }
    StdoutSeam seam;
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
