#pragma once
// A main window in a working folder of its own, with the modal boxes and the command
// dialogs answered by the test, and the controller pointed at loopback before any project
// opens (so nothing ever dials the instrument's real addresses).

#include "CommandDialogs.h"
#include "DataModel_Index.h"
#include "Graph_Lines.h"
#include "MainWindow.h"
#include "MainWindowForm.h"
#include "MessageSeam.h"
#include "ORVEX_Collector.h"
#include "StyleSheetPreprocessor.h"
#include "StyleTheme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <qwt_plot_curve.h>
#include <qwt_plot_textlabel.h>

namespace WindowTest {

struct Shown {
    MessageSeam::Icon icon;
    QString title;
    QString text;
};

class RecordingSeam : public MessageSeam
{
public:
    QList<Shown> shown;
    QStringList questions;
    bool answer = true;

    void showMessage(Icon icon, QWidget *, const QString &title, const QString &text) override
    {
        shown << Shown{icon, title, text};
    }
    bool askYesNo(QWidget *, const QString &, const QString &text) override
    {
        questions << text;
        return answer;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Shown &s : shown)
            out << s.title + "/" + s.text;
        return out;
    }
};

class ScriptedDialogs : public CommandDialogs
{
public:
    QString fileName;      // what the file dialogs return (empty: cancelled)
    QString passwordText;  // what the password prompt returns
    bool passwordOk = true;
    QStringList asked;     // "title|folder|filter" of every file dialog, "password" for the prompt

    QString saveFileName(QWidget *, const QString &title, const QString &folder, const QString &filter,
                         ExistingFile) override
    {
        asked << title + "|" + folder + "|" + filter;
        return fileName;
    }
    QString openFileName(QWidget *, const QString &title, const QString &folder, const QString &filter) override
    {
        asked << title + "|" + folder + "|" + filter;
        return fileName;
    }
    bool password(QWidget *, const QString &, const QString &, QString *text) override
    {
        asked << "password";
        *text = passwordText;
        return passwordOk;
    }
};

// Where the controller dials in tests that do not run the simulator: a loopback address
// nobody listens on.
const QString NowhereSend = QStringLiteral("127.17.255.9");
const QString NowhereRecv = QStringLiteral("127.17.255.10");

struct Rig {
    QTemporaryDir dir;
    QString previousFolder = QDir::currentPath();
    RecordingSeam seam;
    MessageSeam *previousSeam = nullptr;
    ScriptedDialogs dialogs;
    std::unique_ptr<MainWindow> window;

    // A window in a fresh folder whose "config.ini" holds `ini` (none when empty).
    explicit Rig(const QByteArray &ini = QByteArray(), const QString &send = NowhereSend,
                 const QString &recv = NowhereRecv)
    {
        QDir::setCurrent(dir.path());
        if (!ini.isEmpty()) {
            QFile f(dir.filePath("config.ini"));
            f.open(QIODevice::WriteOnly);
            f.write(ini);
        }
        previousSeam = MessageSeam::install(&seam);
        makeWindow(send, recv);
    }
    // A new window in place of the one there (as the program started again in this folder).
    void makeWindow(const QString &send = NowhereSend, const QString &recv = NowhereRecv)
    {
        window.reset();
        window = std::make_unique<MainWindow>();
        window->setCommandDialogs(&dialogs);
        ORVEX_Collector *c = collector();
        c->setProperty("DeviceIP_Send", send);
        c->setProperty("DeviceIP_Recv", recv);
        c->SetWifiReportProvider([] { return QString(); });
        c->SetRetryTimeout(300);
        // The state machine starts from the event loop, as it does before any click.
        if (!QTest::qWaitFor([c] { return c->IsActive("DeviceWaitSet"); }, 5000))
            qWarning() << "Rig" << "the controller's state machine did not start";
    }
    ~Rig()
    {
        window.reset();
        MessageSeam::install(previousSeam);
        QDir::setCurrent(previousFolder);
    }

    QString path(const QString &name) const { return dir.filePath(name); }
    ORVEX_Collector *collector() const { return window->findChild<ORVEX_Collector *>(); }
    DataModel_Index *tree() const { return window->findChild<DataModel_Index *>(); }
    template <typename T = QWidget>
    T *widget(const char *name) const
    {
        return qobject_cast<T *>(MainWindow::findObject(window.get(), QLatin1String(name)));
    }
    QTabBar *tabBar() const { return widget<QTabBar>("tabBar"); }
    QStackedWidget *pages() const { return widget<QStackedWidget>("stackedWidget"); }
    QTabWidget *decayTabs() const { return window->findChild<QTabWidget *>("m_decayTabs"); }
    Graph_Lines *graph(const QString &name) const { return window->findChild<Graph_Lines *>(name); }

    // Creates the project file through the New command.
    bool newProject(const QString &name)
    {
        dialogs.fileName = path(name);
        widget<QPushButton>("pushButton_Project_New")->click();
        return window->isProjectOpen();
    }
};

// The program's own style sheet, themed for a screen of this size (an ordinary one by
// default; one more than 5000 pixels high gets the high-DPI theme), for the life of the object.
struct ProgramStyle {
    explicit ProgramStyle(const QRect &screen = QRect(0, 0, 1920, 1080))
    {
        StyleSheetPreprocessor preprocessor(styleSheetFolder());
        qApp->setStyleSheet(themedStyleSheet(preprocessor, screen));
    }
    ~ProgramStyle() { qApp->setStyleSheet(QString()); }
};

// Where the grabs go for a look: the temporary folder.
// Makes an empty file at path (an earlier file of that name, say).
inline void touch(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
}

inline QString shotPath(const QString &name)
{
    return QDir::temp().filePath(QStringLiteral("orvex_%1.png").arg(name));
}

// A picture of `widget` as the crew sees it, saved as `name` in the folder ORVEX_SCREENSHOT_DIR
// names, where it asks for one; false when it could not be saved.
inline bool keepScreenshot(QWidget *widget, const QString &name)
{
    const QString shots = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    return shots.isEmpty() || widget->grab().save(QDir(shots).filePath(name));
}

// The shape of the pointer the whole program shows (-1: none of its own).
inline int overrideShape()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor ? int(cursor->shape()) : -1;
}

inline int curves(const Graph_Lines *graph)
{
    return graph->itemList(QwtPlotItem::Rtti_PlotCurve).size();
}

inline QStringList textLabels(const Graph_Lines *graph)
{
    QStringList out;
    for (QwtPlotItem *item : graph->itemList(QwtPlotItem::Rtti_PlotTextLabel))
        out << static_cast<QwtPlotTextLabel *>(item)->text().text();
    return out;
}

inline QVector<double> curveY(const Graph_Lines *graph, int index = 0)
{
    QVector<double> out;
    const auto items = graph->itemList(QwtPlotItem::Rtti_PlotCurve);
    if (index >= items.size())
        return out;
    const auto *curve = static_cast<const QwtPlotCurve *>(items.at(index));
    for (size_t i = 0; i < curve->dataSize(); ++i)
        out << curve->sample(int(i)).y();
    return out;
}

} // namespace WindowTest
