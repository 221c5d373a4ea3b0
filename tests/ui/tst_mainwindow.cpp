// The main window without devices: what "config.ini" gives the layout, the recent list,
// the project commands and their messages, drops, the developer lock and the graph slots
// (the file names of the save dialogs are tst_mainwindow_savenames').

#include "Data_Calc.h"
#include "MainWindowFixture.h"
#include "MeasuredCurve.h"
#include "RecvNum.h"
#include "WaveformCurves.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QSettings>
#include <QUrl>

using namespace WindowTest;

namespace {
// A config.ini text with the one entry SysConf/RecvNum, holding the value as given, even when it
// is not a number.
QByteArray recvNumIni(const QString &value)
{
    return "[SysConf]\nRecvNum=" + value.toUtf8() + "\n";
}

QStringList tabTexts(const QTabWidget *tabs)
{
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i)
        out << tabs->tabText(i);
    return out;
}

// A drag of `urls` entering the window and dropped on it; whether the drag was accepted.
bool drop(MainWindow *window, const QList<QUrl> &urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // The cast reaches QObject::event, which is public, and that call dispatches to the window's
    // own event handling.
    static_cast<QObject *>(window)->event(&enter);
    // The drop is sent even when the enter was refused; the result reports the enter's acceptance
    // only.
    QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject *>(window)->event(&event);
    return enter.isAccepted();
}

// Drops the one local file at path.
bool drop(MainWindow *window, const QString &path)
{
    return drop(window, QList<QUrl>{QUrl::fromLocalFile(path)});
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void freshWindow()
    {
        Rig rig;
        MainWindow *w = rig.window.get();
        QCOMPARE(w->windowTitle(), QStringLiteral("ORVEX Program"));
        QCOMPARE(w->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
        QCOMPARE(rig.widget<QLabel>("label_ORVEX")->text(), QStringLiteral("多通道TEM"));
        QCOMPARE(rig.widget<QLabel>("label_Version")->text(),
                 QStringLiteral("V1.1.0 (Build %1)").arg(MainWindow::buildDateTime().toString("yyMMdd")));
        // Three tabs; acquisition and settings stay disabled until a project is open.
        QCOMPARE(rig.tabBar()->count(), 3);
        QCOMPARE(rig.tabBar()->tabText(0), QStringLiteral("工程"));
        QCOMPARE(rig.tabBar()->tabText(1), QStringLiteral("采集"));
        QCOMPARE(rig.tabBar()->tabText(2), QStringLiteral("设置"));
        QVERIFY(!rig.tabBar()->isTabEnabled(1) && !rig.tabBar()->isTabEnabled(2));
        QCOMPARE(rig.pages()->currentWidget(), rig.widget("page_Project"));
        QVERIFY(!rig.widget("pushButton_Project_New")->isHidden());
        QVERIFY(!rig.widget("pushButton_Project_Open")->isHidden());
        QVERIFY(rig.widget("pushButton_Project_Close")->isHidden());
        QVERIFY(rig.widget("pushButton_Export_USF")->isHidden());
        QVERIFY(rig.widget("RecentProject")->isEnabled());
        QVERIFY(w->acceptDrops());
        // A new window starts in developer mode.
        QVERIFY(w->developerMode());
        QCOMPARE(rig.widget<QListWidget>("RecentProject")->count(), 0);
        QCOMPARE(rig.collector()->objectName(), QStringLiteral("m_ORVEX_Collector"));
        QCOMPARE(rig.tree()->objectName(), QStringLiteral("DataModel"));
        QCOMPARE(rig.collector()->SampleStatus(), ORVEX_Collector::DISCONN);
        // The monitor tab follows the status panel's.
        auto *status = rig.widget<QTabWidget>("tabWidget_Status");
        QCOMPARE(status->tabText(status->count() - 1), QStringLiteral("发送监控"));
        QCOMPARE(textLabels(rig.graph("m_sendGraph")), QStringList{"发送电流"});
        QCOMPARE(textLabels(rig.graph("m_offGraph")), QStringList{"关断时间"});
        QVERIFY(textLabels(rig.graph("m_decayGraph")).contains("数据 / V"));
        QVERIFY(textLabels(rig.graph("m_decayGraph")).contains("衰减时间 / us"));
        // Nothing written yet.
        QVERIFY(!QFile::exists(rig.path("config.ini")));
    }

    // Every row of the binding table: a change of the property shows in its widget, in the
    // row's format.
    void bindingTable_data()
    {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QString>("property");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QString>("widget");
        QTest::addColumn<QString>("shown");
        const auto row = [](const char *object, const char *property, const QVariant &value, const char *panel,
                            const char *widget, const QString &shown) {
            QTest::addRow("%s %s", object, property) << object << property << value << panel << widget << shown;
        };
        row("DataModel", "SendI", QStringLiteral("12.5"), "Form_Status", "SendI_label", "12.5");
        // A floating value is shown with one decimal: 12.34 becomes "12.3".
        row("DataModel", "SendOff", 12.34, "Form_Status", "SendOff_label", "12.3");
        row("DataModel", "ParamFs", QStringLiteral("25"), "Form_Status", "ParamFS_label", "25");
        row("DataModel", "ParamPeriod", 64, "Form_Status", "ParamPeriod_label", "64");
        row("DataModel", "ParamRepeat", 3, "Form_Status", "ParamRepeat_label", "3");
        // Whole-number doubles show without decimals: 1234.0 becomes "1234".
        row("DataModel", "LineNo", 1234.0, "Form_SampleControl", "LineNo", "1234");
        row("DataModel", "PointNo", 7.0, "Form_SampleControl", "PointNo", "7");
        row("DataModel", "PointNoStep", 20.0, "View_Setting", "PointNoStep", "20");
        row("m_ORVEX_Collector", "DeviceIP_Send", QStringLiteral("127.17.255.19"), "View_Setting", "DeviceIP_Send",
            "127.17.255.19");
        row("m_ORVEX_Collector", "DeviceIP_Recv", QStringLiteral("127.17.255.20"), "View_Setting", "DeviceIP_Recv",
            "127.17.255.20");
        row("m_ORVEX_Collector", "SampleMode", int(ORVEX_Collector::SelfCheck), "View_Setting", "SampleMode", "自检");
        row("m_ORVEX_Collector", "ParamFs", 12.5, "Form_SampleControl", "ParamFs", "12.5");
        row("m_ORVEX_Collector", "ParamPeriod", 64, "Form_SampleControl", "ParamPeriod", "64");
        row("m_ORVEX_Collector", "ParamRepeat", 4, "Form_SampleControl", "ParamRepeat", "4");
        row("m_ORVEX_Collector", "SampleStatus", int(ORVEX_Collector::IDLE), "Form_SampleControl", "SampleStatus",
            "IDLE");
        row("m_ORVEX_Collector", "ContinueMode", int(ORVEX_Collector::Continue), "Form_SampleControl",
            "ContinueMode", "拖曳");
        row("m_ORVEX_Collector", "StatusConnect", QStringLiteral("<font color=green>已连接</font>"), "Form_Status",
            "StatusConnect", "<font color=green>已连接</font>");
        // The temperature is rounded to a whole number: 47.6 becomes "48".
        row("m_ORVEX_Collector", "DeviceTemp", 47.6, "Form_Status", "DeviceTemp", "48");
        row("m_ORVEX_Collector", "Progress", 30, "Form_Status", "ProgressCur", "30");
        row("m_ORVEX_Collector", "ProgressMax", 100, "Form_Status", "ProgressMax", "100");
    }
    void bindingTable()
    {
        QFETCH(QString, object);
        QFETCH(QString, property);
        QFETCH(QVariant, value);
        QFETCH(QString, panel);
        QFETCH(QString, widget);
        QFETCH(QString, shown);
        Rig rig;
        // Any object name other than DataModel selects the collector.
        QObject *model = object == "DataModel" ? static_cast<QObject *>(rig.tree()) : rig.collector();
        QWidget *panelWidget = nullptr;
        // Panels are matched by class name; if several match, the last one found is used.
        for (QWidget *w : rig.window->findChildren<QWidget *>())
            if (QLatin1String(w->metaObject()->className()) == panel)
                panelWidget = w;
        auto *target = qobject_cast<QWidget *>(MainWindow::findObject(panelWidget, widget));
        QVERIFY(target);
        // Combo boxes are read through currentText, every other widget through text.
        const char *textProperty = qobject_cast<QComboBox *>(target) ? "currentText" : "text";
        // The widget must not already show the value, or the comparison after the change would
        // prove nothing.
        QVERIFY(target->property(textProperty).toString() != shown);
        // setProperty returns true only for a declared property, so a misspelt name in the table
        // fails here instead of adding a dynamic property.
        QVERIFY(model->setProperty(property.toLatin1(), value));
        QCOMPARE(target->property(textProperty).toString(), shown);
    }

    void bindingWritesBack()
    {
        Rig rig;
        // The sample mode picked on the settings page, a point-number step typed and confirmed.
        rig.widget<QComboBox>("SampleMode")->setCurrentIndex(1);
        QCOMPARE(rig.collector()->SampleMode(), ORVEX_Collector::SelfCheck);
        auto *step = rig.widget<QLineEdit>("PointNoStep");
        step->clear();
        QTest::keyClicks(step, "2.5");
        // The value reaches the model only once Return confirms it.
        QTest::keyClick(step, Qt::Key_Return);
        QCOMPARE(rig.tree()->property("PointNoStep").toDouble(), 2.5);
        // The renamed items of the enumeration boxes.
        auto *sampleMode = rig.widget<QComboBox>("SampleMode");
        QCOMPARE(sampleMode->itemText(0), QStringLiteral("TEM"));
        auto *continueMode = rig.widget<QComboBox>("ContinueMode");
        QCOMPARE(continueMode->itemText(0), QStringLiteral("定点"));
        QCOMPARE(rig.widget<QComboBox>("SampleStatus")->currentText(), QStringLiteral("DISCONN"));
    }

    void receiverCountLayout_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<int>("used");
        QTest::addColumn<QStringList>("tabs");
        QTest::addColumn<int>("visibleChannels");
        QTest::newRow("missing") << QByteArray() << 5 << QStringList{"采集", "主通道", "4通道"} << 4;
        // One receiver leaves only the main channel tab and no channel graphs; in general the
        // visible channel graphs are the receivers in use minus one.
        QTest::newRow("1") << recvNumIni("1") << 1 << QStringList{"采集", "主通道"} << 0;
        QTest::newRow("3") << recvNumIni("3") << 3 << QStringList{"采集", "主通道", "2通道"} << 2;
        QTest::newRow("5") << recvNumIni("5") << 5 << QStringList{"采集", "主通道", "4通道"} << 4;
        // No receiver count: the default, never fewer receivers than the crew has.
        QTest::newRow("0") << recvNumIni("0") << 5 << QStringList{"采集", "主通道", "4通道"} << 4;
        QTest::newRow("9") << recvNumIni("9") << 5 << QStringList{"采集", "主通道", "4通道"} << 4;
        QTest::newRow("text") << recvNumIni("many") << 5 << QStringList{"采集", "主通道", "4通道"} << 4;
    }
    void receiverCountLayout()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, used);
        QFETCH(QStringList, tabs);
        QFETCH(int, visibleChannels);
        // RecvNum is global state that outlives a Rig, so it is reset before each row.
        RecvNum::set(RecvNum::Default);
        Rig rig(ini);
        QCOMPARE(RecvNum::value(), used);
        QCOMPARE(tabTexts(rig.decayTabs()), tabs);
        QWidget *channelPage = rig.window->findChild<QWidget *>("channelPage");
        auto *grid = qobject_cast<QGridLayout *>(channelPage->layout());
        for (int i = 0; i < MainWindow::ChannelGraphs; ++i) {
            Graph_Lines *decay = rig.graph(QStringLiteral("m_channelDecayGraphs%1").arg(i));
            Graph_Lines *line = rig.graph(QStringLiteral("m_channelLineGraphs%1").arg(i));
            // Channel graphs are titled from 2 upward, since the main channel takes the first
            // number.
            QCOMPARE(decay->graphTitle(), QStringLiteral("%1通道采集").arg(i + 2));
            const bool shown = i < visibleChannels;
            QCOMPARE(!decay->isHidden(), shown);
            QCOMPARE(!line->isHidden(), shown);
            const int at = grid->indexOf(decay);
            QCOMPARE(at >= 0, shown);
            if (shown) {
                int row, column, rowSpan, columnSpan;
                grid->getItemPosition(at, &row, &column, &rowSpan, &columnSpan);
                // Two graphs per grid row: graph 3, for example, sits at row 1, column 1.
                QCOMPARE(row, i / 2);
                QCOMPARE(column, i % 2);
            }
        }
        // The controller holds as many links as receivers in use.
        emit rig.collector()->onBtnConnect();
        QTRY_COMPARE(rig.collector()->RecvCount(), used);
        emit rig.collector()->onBtnDisconn();
    }

    void closeButtonWritesConfig()
    {
        RecvNum::set(RecvNum::Default);
        Rig rig;
        // Closing by other means writes nothing.
        rig.window->close();
        QVERIFY(!QFile::exists(rig.path("config.ini")));
        // Two projects in the recent list, then the file gone: the Close button writes both
        // again, most recent first, with the receiver count.
        const QString first = rig.path("first.ORVEX"), second = rig.path("second.ORVEX");
        for (const QString &project : {first, second}) {
            rig.window->openProject(project);
            rig.widget<QPushButton>("pushButton_Project_Close")->click();
        }
        // Opening projects already wrote the file; removing it shows that the Close button writes
        // everything again.
        QVERIFY(QFile::remove(rig.path("config.ini")));
        rig.window->show();
        rig.widget<QPushButton>("pushButton_Close")->click();
        QVERIFY(!rig.window->isVisible());
        QSettings disk(rig.path("config.ini"), QSettings::IniFormat);
        QCOMPARE(disk.value("SysConf/RecvNum").toInt(), 5);
        QCOMPARE(disk.value("ProjList/List1").toString(), second);
        // List1 is the most recent: second was opened after first.
        QCOMPARE(disk.value("ProjList/List2").toString(), first);
        QVERIFY(!disk.contains("ProjList/List3"));
    }

    // The count used for what config.ini holds, and the file after the title bar's Close:
    // the count is written only where there was none, so a value the program could not use
    // is never replaced by another number.
    void closeButtonKeepsTheReceiverCount_data()
    {
        // logged marks rows whose value should draw a readRecvNum warning; written is the line
        // expected back in the file.
        QTest::addColumn<QByteArray>("ini");  // empty: no file
        QTest::addColumn<int>("used");
        QTest::addColumn<QString>("written");
        QTest::addColumn<bool>("logged");
        QTest::newRow("missing") << QByteArray() << 5 << "RecvNum=5" << false;
        QTest::newRow("abc") << recvNumIni("abc") << 5 << "RecvNum=abc" << true;
        QTest::newRow("empty") << recvNumIni("") << 5 << "RecvNum=" << true;
        QTest::newRow("3") << recvNumIni("3") << 3 << "RecvNum=3" << false;
        QTest::newRow("0") << recvNumIni("0") << 5 << "RecvNum=0" << true;
        QTest::newRow("9") << recvNumIni("9") << 5 << "RecvNum=9" << true;
        QTest::newRow("2.5") << recvNumIni("2.5") << 5 << "RecvNum=2.5" << true;
    }
    void closeButtonKeepsTheReceiverCount()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, used);
        QFETCH(QString, written);
        QFETCH(bool, logged);
        // Starts from 1 so that used shows the count read from the file or its default, not a
        // leftover from an earlier test.
        RecvNum::set(1);
        if (logged)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ConfigIni.*readRecvNum"));
        Rig rig(ini);
        QCOMPARE(RecvNum::value(), used);
        emit rig.collector()->onBtnConnect();
        QTRY_COMPARE(rig.collector()->RecvCount(), used);
        emit rig.collector()->onBtnDisconn();
        rig.window->show();
        rig.widget<QPushButton>("pushButton_Close")->click();
        QFile file(rig.path("config.ini"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Lines are split on "\r?\n", so either line ending is accepted.
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QRegularExpression("\\r?\\n"));
        // Exactly one RecvNum line, carrying the original text even where the program fell back to
        // 5.
        QCOMPARE(lines.filter(QRegularExpression("^RecvNum")), QStringList{written});
    }

    void recentList()
    {
        Rig rig;
        QStringList opened;
        for (int i = 1; i <= 10; ++i) {
            const QString p = rig.path(QStringLiteral("p%1.ORVEX").arg(i));
            rig.window->openProject(p);
            QVERIFY(rig.window->isProjectOpen());
            rig.widget<QPushButton>("pushButton_Project_Close")->click();
            // Prepending keeps the expected list most recent first; ten projects opened, so mid(0,
            // 9) drops the oldest, p1.
            opened.prepend(p);
        }
        QCOMPARE(rig.window->recentProjects(), opened.mid(0, 9));
        auto *list = rig.widget<QListWidget>("RecentProject");
        QCOMPARE(list->count(), 9);
        QCOMPARE(list->item(0)->text(), opened.first());
        // Written at once, without the Close button.
        QSettings disk(rig.path("config.ini"), QSettings::IniFormat);
        QCOMPARE(disk.value("ProjList/List1").toString(), opened.first());
        QCOMPARE(disk.value("ProjList/List9").toString(), opened.at(8));

        // Opening one of the list moves it to the front; a double click opens it.
        emit list->itemDoubleClicked(list->item(4));
        QVERIFY(rig.window->isProjectOpen());
        QCOMPARE(rig.window->recentProjects().first(), opened.at(4));
        QCOMPARE(rig.window->recentProjects().size(), 9);
        QCOMPARE(rig.window->windowTitle(), QStringLiteral("多通道TEM系统 -- ") + opened.at(4));
        // The recent list is disabled while a project is open.
        QVERIFY(!list->isEnabled());
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        QCOMPARE(rig.window->windowTitle(), QStringLiteral("多通道TEM系统"));

        // The New dialog starts in the folder of the most recent project.
        QDir(rig.path("sub")).mkpath(".");
        rig.window->openProject(rig.path("sub/x.ORVEX"));
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        // An empty file name makes the dialog come back with nothing, so only its title, folder
        // and filter are recorded in asked.
        rig.dialogs.fileName.clear();
        rig.widget<QPushButton>("pushButton_Project_New")->click();
        QCOMPARE(rig.dialogs.asked.last(), "创建工程|" + rig.path("sub") + "|多通道TEM工程 (*.ORVEX)");
        QVERIFY(!rig.window->isProjectOpen());
    }

    void deletedRecentFileDisappears()
    {
        QTemporaryDir other;
        const QString kept = other.filePath("kept.ORVEX");
        const QString gone = other.filePath("gone.ORVEX");
        touch(kept);
        Rig rig("[ProjList]\nList1=" + gone.toUtf8() + "\nList2=" + kept.toUtf8() + "\n");
        // An entry whose file does not exist is not loaded, leaving only the existing file.
        QCOMPARE(rig.window->recentProjects(), QStringList{kept});
        QSettings disk(rig.path("config.ini"), QSettings::IniFormat);
        QVERIFY(!disk.contains("ProjList/List1"));
        // An empty recent list starts the dialogs in the working folder.
        Rig empty;
        empty.widget<QPushButton>("pushButton_Project_Open")->click();
        // With no recent project, the dialog starts in the current folder.
        QCOMPARE(empty.dialogs.asked.last(), "打开工程|" + QDir::currentPath() + "|多通道TEM工程 (*.ORVEX)");
    }

    void newProjectGetsTheSuffix_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("created");
        QTest::newRow("no suffix") << "survey1" << "survey1.ORVEX";
        // A different suffix does not count: the project suffix is still appended.
        QTest::newRow("another suffix") << "line.2025" << "line.2025.ORVEX";
        QTest::newRow("ORVEX") << "a.ORVEX" << "a.ORVEX";
        // The suffix check ignores case, so "b.orvex" is kept as chosen.
        QTest::newRow("lower case") << "b.orvex" << "b.orvex";
    }
    void newProjectGetsTheSuffix()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, created);
        Rig rig;
        QVERIFY(rig.newProject(chosen));
        const QString path = rig.path(created);
        QVERIFY(QFile::exists(path));
        // When the suffix was added, no file is left under the bare chosen name.
        if (created != chosen)
            QVERIFY(!QFile::exists(rig.path(chosen)));
        QCOMPARE(rig.window->windowTitle(), QStringLiteral("多通道TEM系统 -- ") + path);
        QCOMPARE(rig.window->recentProjects(), QStringList{path});
        // Found again by the open command and by a drop.
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        rig.dialogs.fileName = path;
        rig.widget<QPushButton>("pushButton_Project_Open")->click();
        QVERIFY(rig.window->isProjectOpen());
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        // Cleared so that any message from the drop would show up.
        rig.seam.shown.clear();
        drop(rig.window.get(), path);
        QVERIFY(rig.seam.shown.isEmpty());
        QVERIFY(rig.window->isProjectOpen());
    }

    void openFailures()
    {
        Rig rig;
        // Read-only: the message, nothing opened.
        const QString readOnly = rig.path("ro.ORVEX");
        rig.window->openProject(readOnly);
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        // Read-only for owner and group; the next open must refuse it with a critical message.
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
        rig.seam.shown.clear();
        rig.window->openProject(readOnly);
        QCOMPARE(rig.seam.texts(), QStringList{"错误/工程文件属性为 *只读* ，请修改"});
        QCOMPARE(rig.seam.shown.first().icon, MessageSeam::Icon::Critical);
        QVERIFY(!rig.window->isProjectOpen());

        // Not a project file.
        const QString text = rig.path("notes.ORVEX");
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // 4096 bytes of 'x' make a file that is not a project.
        f.write(QByteArray(4096, 'x'));
        f.close();
        rig.seam.shown.clear();
        rig.window->openProject(text);
        QVERIFY(rig.seam.texts().contains("错误/打开或创建工程文件失败，请重试！"));
        QVERIFY(!rig.window->isProjectOpen());
        // The page stays the project page (index 0), and the failed file never enters the recent
        // list.
        QCOMPARE(rig.pages()->currentIndex(), 0);
        QVERIFY(!rig.window->recentProjects().contains(text));

        // A cancelled dialog does nothing.
        rig.seam.shown.clear();
        // An empty file name stands for a cancelled dialog: no message, nothing opened.
        rig.dialogs.fileName.clear();
        rig.widget<QPushButton>("pushButton_Project_Open")->click();
        QVERIFY(rig.seam.shown.isEmpty());
        QVERIFY(!rig.window->isProjectOpen());
    }

    void drops()
    {
        Rig rig;
        const QString text = rig.path("readme.txt");
        touch(text);
        // A wrong file is still accepted at enter; the refusal comes as a message at the drop.
        QVERIFY(drop(rig.window.get(), text));
        QCOMPARE(rig.seam.texts(), QStringList{"错误/请拖入正确的工程文件"});
        // A drag without file names is ignored.
        QMimeData plain;
        plain.setText("x");
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &plain, Qt::LeftButton, Qt::NoModifier);
        static_cast<QObject *>(rig.window.get())->event(&enter);
        QVERIFY(!enter.isAccepted());
        QVERIFY(!rig.window->isProjectOpen());
        // A URL list without a single URL is refused like any other wrong drop.
        rig.seam.shown.clear();
        // An empty URL list gets the same message as a wrong file.
        drop(rig.window.get(), QList<QUrl>());
        QCOMPARE(rig.seam.texts(), QStringList{"错误/请拖入正确的工程文件"});
        QVERIFY(!rig.window->isProjectOpen());

        // A lower-case suffix opens, creating the file when it is missing.
        drop(rig.window.get(), rig.path("lower.orvex"));
        QVERIFY(rig.window->isProjectOpen());
        QVERIFY(QFile::exists(rig.path("lower.orvex")));
        // Drops are refused while a project is open and accepted again after it closes.
        QVERIFY(!rig.window->acceptDrops());
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        QVERIFY(rig.window->acceptDrops());
    }

    void developerLock()
    {
        Rig rig;
        QVERIFY(rig.newProject("dev.ORVEX"));
        QWidget *usf = rig.widget("pushButton_Export_USF");
        QVERIFY(!usf->isHidden());
        auto *logo = rig.widget<QPushButton>("btn_Logo");
        // Six clicks switch developer mode off without asking for a password, which also hides the
        // export button.
        for (int i = 1; i <= 6; ++i)
            logo->click();
        QVERIFY(!rig.window->developerMode());
        QVERIFY(usf->isHidden());
        QVERIFY(!rig.dialogs.asked.contains("password"));

        // The seventh asks; a wrong code leaves it off.
        rig.dialogs.passwordText = QStringLiteral("no");
        logo->click();
        QCOMPARE(rig.dialogs.asked.count("password"), 1);
        QVERIFY(!rig.window->developerMode());

        // Seven more with today's code switch it on again; the eighth switches it off.
        rig.dialogs.passwordText = DeveloperLock::passwordFor(QDate::currentDate());
        // The seventh click of a series asks; with the correct code, developer mode comes on
        // again.
        for (int i = 1; i <= 7; ++i)
            logo->click();
        QVERIFY(rig.window->developerMode());
        QVERIFY(!usf->isHidden());
        // One click more while it is on switches it off.
        logo->click();
        QVERIFY(!rig.window->developerMode());
        QVERIFY(usf->isHidden());

        // A cancelled prompt leaves it off too.
        rig.dialogs.passwordOk = false;
        // The click that switched it off counts as the first of a new series, so clicks 2 to 7
        // reach the prompt, which is cancelled here.
        for (int i = 2; i <= 7; ++i)
            logo->click();
        QVERIFY(!rig.window->developerMode());

        // Off before the project opens: the export button stays hidden.
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        // The export button's visibility follows the mode in force when the project opens.
        QVERIFY(rig.newProject("dev2.ORVEX"));
        QVERIFY(usf->isHidden());
    }

    void closeLeavesNothingOfTheProjectShown()
    {
        RecvNum::set(RecvNum::Default);
        Rig rig("[SysConf]\nRecvNum=3\n");
        QVERIFY(rig.newProject("shown.ORVEX"));
        const QVector<QVector<double>> matrix{{1e-3, 2e-3, 3e-3}, {1e-4, 2e-4, 3e-4}};
        // Column -1 sends a whole line to the decay graph; column 1 with a channel index sends it
        // to that channel's line graph.
        rig.window->onGraph_Line("Line 10", {0, 10, 20}, {100, 200}, matrix, -1, 0);
        rig.window->onGraph_Line("w", {0, 10, 20}, {100, 200}, matrix, 1, 0);
        rig.window->onGraph_Line("w", {0, 10, 20}, {100, 200}, matrix, 1, 1);
        Data_Calc *calc = rig.window->findChild<Data_Calc *>();
        emit calc->newGraphData("c2", {100, 200}, {1e-4, 1e-5}, 1.0, 1);
        rig.window->onGraph_Send(25.0, {1.0, 3.0, 5.0, 7.0});
        rig.window->onGraph_Off(2e6, QVector<double>(100, 1.0));
        rig.tree()->SetSendI(12.5);
        rig.tree()->SetParamRepeat(4);

        // Closed, then another project opened: none of the first project's curves,
        // titles or values may look like the new project's.
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        QVERIFY(rig.newProject("other.ORVEX"));
        for (const char *name : {"m_decayGraph", "m_lineGraph", "m_channelLineGraphs0", "m_channelDecayGraphs0",
                                 "m_sendGraph", "m_offGraph"})
            QVERIFY2(curves(rig.graph(name)) == 0, name);
        QCOMPARE(rig.graph("m_decayGraph")->graphTitle(), QStringLiteral("当前采集"));
        QVERIFY(textLabels(rig.graph("m_decayGraph")).contains("衰减时间 / us"));
        QVERIFY(!textLabels(rig.graph("m_decayGraph")).contains("点位"));
        // The model's values are reset on close: the current shows "0" and the repeat count 0.
        QCOMPARE(rig.tree()->GetSendI(), QStringLiteral("0"));
        QCOMPARE(rig.tree()->GetParamRepeat(), 0);
        for (const char *name : {"m_lineGraph", "m_channelLineGraphs0"})
            QVERIFY2(rig.graph(name)->itemList(QwtPlotItem::Rtti_PlotMarker).isEmpty(), name);
    }

    void graphSend()
    {
        Rig rig;
        Graph_Lines *send = rig.graph("m_sendGraph");
        rig.window->onGraph_Send(25.0, {1.0, 3.0, 5.0, 7.0});
        QCOMPARE(curves(send), 1);
        // The waveform is shifted by 4 to centre it on zero; 4 is both the mean of 1, 3, 5, 7 and
        // the midpoint of 1 and 7.
        QCOMPARE(curveY(send), (QVector<double>{-3.0, -1.0, 1.0, 3.0}));
        // A waveform that cannot be drawn takes the previous one away (it belongs to another
        // point) and is logged.
        const QList<QPair<double, QVector<double>>> refused{{2e8, {9.0, 9.0}}, {25.0, {}}, {0.0, {1.0, 2.0}}};
        for (const auto &wave : refused) {
            // A drawable waveform is drawn first, so that its removal by the refused one is
            // visible.
            rig.window->onGraph_Send(25.0, {1.0, 3.0});
            QCOMPARE(curves(send), 1);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("onGraph_Send.*not drawn"));
            rig.window->onGraph_Send(wave.first, wave.second);
            QCOMPARE(curves(send), 0);
        }
    }

    void graphOff()
    {
        Rig rig;
        Graph_Lines *off = rig.graph("m_offGraph");
        QVector<double> ramp;
        for (int i = 0; i < 100; ++i)
            ramp << 100.0 - i + (i % 3);
        QVector<double> x, straight, raw;
        // The curve with the flag true is expected while developer mode is on.
        WaveformCurves::offCurve(2e6, ramp, true, &x, &straight);
        WaveformCurves::offCurve(2e6, ramp, false, &x, &raw);
        QVERIFY(rig.window->developerMode());
        rig.window->onGraph_Off(2e6, ramp);
        QCOMPARE(curves(off), 1);
        QCOMPARE(curveY(off), straight);
        // Six logo clicks switch developer mode off, after which the curve with the flag false is
        // expected.
        for (int i = 1; i <= 6; ++i)
            rig.widget<QPushButton>("btn_Logo")->click();
        rig.window->onGraph_Off(2e6, ramp);
        QCOMPARE(curves(off), 1);
        QCOMPARE(curveY(off), raw);
        // Too few samples, no rate, nothing: the graph is cleared, not left with the last ramp.
        const QList<QPair<double, QVector<double>>> refused{{2e6, {1, 2, 3, 4}}, {0.0, ramp}, {2e6, {}}};
        for (const auto &wave : refused) {
            rig.window->onGraph_Off(2e6, ramp);
            QCOMPARE(curves(off), 1);
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("onGraph_Off.*not drawn"));
            rig.window->onGraph_Off(wave.first, wave.second);
            QCOMPARE(curves(off), 0);
        }
    }

    void graphLine()
    {
        RecvNum::set(RecvNum::Default);
        Rig rig("[SysConf]\nRecvNum=3\n");
        Graph_Lines *decay = rig.graph("m_decayGraph");
        const QVector<QVector<double>> matrix{{1e-3, 2e-3, 3e-3}, {1e-4, 2e-4, 3e-4}};
        rig.window->onGraph_Line("Line 10", {0, 10, 20}, {100, 200}, matrix, -1, 0);
        // A whole line on the decay graph puts its name in the title and uses the point axis,
        // linear in x and log10 in y.
        QCOMPARE(decay->graphTitle(), QStringLiteral("Line 10"));
        QVERIFY(decay->isTitleShow());
        QVERIFY(textLabels(decay).contains("点位"));
        QVERIFY(!textLabels(decay).contains("衰减时间 / us"));
        QCOMPARE(decay->axisXScale(), Graph_Lines::Linear);
        QCOMPARE(decay->axisYScale(), Graph_Lines::Log10);
        // Two curves, one per row of the matrix.
        QCOMPARE(curves(decay), 2);

        // The next live decay restores the time axis title.
        Data_Calc *calc = rig.window->findChild<Data_Calc *>();
        emit calc->newGraphData("live", {100, 200}, {1e-4, 1e-5}, 1.0, 0);
        QVERIFY(textLabels(decay).contains("衰减时间 / us"));
        QVERIFY(!textLabels(decay).contains("点位"));

        // A window of a line on the channel graphs: 0 the first, 1 and 2 the others in use.
        rig.window->onGraph_Line("w", {0, 10, 20}, {100, 200}, matrix, 1, 0);
        QCOMPARE(curves(rig.graph("m_lineGraph")), 2);
        rig.window->onGraph_Line("w", {0, 10, 20}, {100, 200}, matrix, 1, 2);
        QCOMPARE(curves(rig.graph("m_channelLineGraphs1")), 2);
        // Channels past the receivers in use, or none at all: nothing.
        rig.window->onGraph_Line("w", {0, 10, 20}, {100, 200}, matrix, 1, 3);
        rig.window->onGraph_Line("w", {0, 10, 20}, {100, 200}, matrix, 1, -4);
        QCOMPARE(curves(rig.graph("m_channelLineGraphs2")), 0);
    }

    // A towed line's plots break where repeats are missing: live (the x values are the
    // repeats' times) and from the file (the times come beside the point names), on the
    // line graph, a channel's line graph and the whole line on the decay graph.
    void towedLineBreaksWhereRepeatsAreMissing()
    {
        RecvNum::set(RecvNum::Default);
        Rig rig("[SysConf]\nRecvNum=3\n");
        const auto breaks = [&rig](const char *name) {
            QList<QVector<int>> out;
            for (QwtPlotItem *item : rig.graph(name)->itemList(QwtPlotItem::Rtti_PlotCurve))
                out << static_cast<MeasuredCurve *>(item)->breaks();
            return out;
        };
        const QVector<QVector<double>> matrix{{1e-3, 2e-3, 3e-3, 4e-3, 5e-3}, {1e-4, 2e-4, 3e-4, 4e-4, 5e-4}};
        const double t0 = 1.7e12;
        // The gap of 28000 between the third and fourth times is far wider than the 1000
        // elsewhere, so each curve breaks before index 3.
        const QVector<double> times{t0, t0 + 1000, t0 + 2000, t0 + 30000, t0 + 31000};

        Data_Calc *calc = rig.window->findChild<Data_Calc *>();
        emit calc->newGraph_Line(matrix, times, {100, 200}, -1, 0);
        QCOMPARE(breaks("m_lineGraph"), (QList<QVector<int>>{{3}, {3}}));

        const QVector<double> names{0, 1, 2, 3, 4};
        emit rig.tree()->onData_Recv_Line("7线", names, {100, 200}, matrix, 2, 1, times);
        QCOMPARE(breaks("m_channelLineGraphs0"), (QList<QVector<int>>{{3}, {3}}));
        emit rig.tree()->onData_Recv_Line("7线", names, {100, 200}, matrix, -1, 0, times);
        QCOMPARE(breaks("m_decayGraph"), (QList<QVector<int>>{{3}, {3}}));
        // A single-mode line comes without times: drawn whole.
        emit rig.tree()->onData_Recv_Line("5线", names, {100, 200}, matrix, -1, 0);
        // Without times, no break is found.
        QCOMPARE(breaks("m_decayGraph"), (QList<QVector<int>>{{}, {}}));
    }

    void graphFeed()
    {
        Rig rig;
        Data_Calc *calc = rig.window->findChild<Data_Calc *>();
        // Channel 2 lands on m_channelDecayGraphs1.
        emit calc->newGraphData("c2", {100, 200}, {1e-4, 1e-5}, 1.0, 2);
        QCOMPARE(curves(rig.graph("m_channelDecayGraphs1")), 1);
        // Channel 9 has no graph and must not disturb the others.
        emit calc->newGraphData("c9", {100, 200}, {1e-4, 1e-5}, 1.0, 9);
        emit calc->graphClear(2);
        QCOMPARE(curves(rig.graph("m_channelDecayGraphs1")), 0);
        // The scale change applies to the main decay graph and to the channel graphs alike.
        emit calc->graphAxisScale_Log(false, false);
        QCOMPARE(rig.graph("m_decayGraph")->axisXScale(), Graph_Lines::Linear);
        QCOMPARE(rig.graph("m_channelDecayGraphs3")->axisYScale(), Graph_Lines::Linear);
        emit calc->setGraphTitle("T", true);
        QCOMPARE(rig.graph("m_decayGraph")->graphTitle(), QStringLiteral("T"));
    }

    void selectPoint()
    {
        RecvNum::set(RecvNum::Default);
        Rig rig("[SysConf]\nRecvNum=3\n");
        // Point 0 hides the first decay tab and the channel line graphs.
        emit rig.tree()->onSelectPoint(0);
        QVERIFY(!rig.decayTabs()->isTabVisible(0));
        QVERIFY(rig.graph("m_channelLineGraphs0")->isHidden());
        QVERIFY(rig.graph("m_channelLineGraphs1")->isHidden());
        // Point 1 shows them again, but only for the two other receivers in use; the third channel
        // graph stays hidden.
        emit rig.tree()->onSelectPoint(1);
        QVERIFY(rig.decayTabs()->isTabVisible(0));
        QVERIFY(!rig.graph("m_channelLineGraphs0")->isHidden());
        QVERIFY(!rig.graph("m_channelLineGraphs1")->isHidden());
        QVERIFY(rig.graph("m_channelLineGraphs2")->isHidden());
    }

    void buildTimeText_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QDateTime>("parsed");
        // The date text has the form of the standard __DATE__ macro.
        QTest::newRow("two-digit day") << "Dec 12 2025" << "16:20:48" << QDateTime(QDate(2025, 12, 12), QTime(16, 20, 48));
        // A one-digit day is padded with a space, as __DATE__ does, and must still parse.
        QTest::newRow("one-digit day") << "Mar  2 2026" << "03:04:05" << QDateTime(QDate(2026, 3, 2), QTime(3, 4, 5));
    }
    void buildTimeText()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QDateTime, parsed);
        QCOMPARE(MainWindow::parseBuildDateTime(date, time), parsed);
        // The build time must parse, whatever text the program was built with.
        QVERIFY(MainWindow::buildDateTime().isValid());
    }

    void comboPopups()
    {
        Rig rig;
        QStringList treated;
        for (QComboBox *combo : rig.window->findChildren<QComboBox *>()) {
            // Only plain QComboBox objects are checked; subclasses are skipped.
            if (qstrcmp(combo->metaObject()->className(), "QComboBox") != 0)
                continue;
            QVERIFY2(qobject_cast<QListView *>(combo->view()), qPrintable(combo->objectName()));
            // Each popup must be a frameless popup without a drop shadow and use a QListView.
            QCOMPARE(combo->view()->window()->windowFlags() & (Qt::Popup | Qt::FramelessWindowHint |
                                                                Qt::NoDropShadowWindowHint),
                     Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
            treated << combo->objectName();
        }
        // The panels' boxes and the GPS panel's among them.
        for (const char *name : {"ParamFs", "ContinueMode", "SampleStatus", "SampleMode", "portSelector"})
            QVERIFY2(treated.contains(name), name);
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
