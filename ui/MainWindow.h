#pragma once
// The program's only top-level window: builds every component, binds the controller's
// and the project tree's properties to the panels, makes every connection between the
// subsystems, owns "config.ini", and runs the project commands, the page switching and
// the transmitter and line graphs.
//
// Construction and wiring: MainWindow.cpp; commands and pages: MainWindow_Commands.cpp;
// graph slots: MainWindow_Graphs.cpp.

#include "ConfigIni.h"
#include "DeveloperLock.h"

#include <QDateTime>
#include <QMainWindow>
#include <QPoint>
#include <QStringList>
#include <QVector>
#include <array>
#include <memory>

class CommandDialogs;
class DataModel_Index;
class Data_Calc;
class FramelessHelper;
class Form_SampleControl;
class Form_Status;
class GPSMap;
class GPSMapInterface;
class Graph_Lines;
class HViewProxyManager;
class LongJobProgress;
class NoteBtns;
class NoteBtnsInterface;
class ORVEX_Collector;
class QSettings;
class QTabWidget;
class StoreWaitDialog;
class View_Setting;
class Ui_MainWindow;

class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr const char *Version = "1.1.0";
    static constexpr int ChannelGraphs = 4;  // receiver channels besides channel 0
    // The window is painted at most this often while a sounding changes what it shows:
    // with its plots' redraws.
    static constexpr int FrameIntervalMs = 66;

    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // The build date and time of this program.
    static QDateTime buildDateTime();
    // `date` as the compiler writes it ("Dec  2 2025") and `time` ("16:20:48").
    static QDateTime parseBuildDateTime(const QString &date, const QString &time);

    // Depth-first search of `root`'s widget children for the object named `name`.
    static QObject *findObject(QObject *root, const QString &name);

    // The dialogs the commands ask with; tests install their own. Not owned; null
    // restores the real dialogs.
    void setCommandDialogs(CommandDialogs *dialogs);

    bool isProjectOpen() const;
    bool developerMode() const { return m_developerMode; }
    QStringList recentProjects() const { return m_recentProjects; }

public slots:
    void on_pushButton_Project_New_clicked();
    void on_pushButton_Project_Open_clicked();
    void on_pushButton_Project_Close_clicked();
    void on_pushButton_Export_USF_clicked();
    void on_btn_Logo_clicked();

    // times: a towed line's acquisition time per column, where its plot breaks for
    // missing repeats (empty for other lines).
    void onGraph_Line(QString name, QVector<double> xList, QVector<double> yList, QVector<QVector<double>> datas,
                      int curPos = -2, int channel = 0, QVector<double> times = QVector<double>());
    void onGraph_Send(double fs_Send, QVector<double> data);
    void onGraph_Off(double fs_SampleOff, QVector<double> data);
    void onSelectPoint(int lineMode);
    void onSelectLine(int lineMode);

    void openProject(QString projectName);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Closing while a sounding runs asks first and stops the devices.
    void closeEvent(QCloseEvent *event) override;

private:
    void buildPages();
    void buildFrame();
    void buildGraphs();
    void buildPanels();
    void bindDataModel();
    void bindCollector();
    void connectGraphs();
    void bindRow(const char *object, const char *property, QWidget *panel, const char *widget,
                 const QString &format = QString());

    void loadRecentProjects();
    void saveRecentProjects();
    void addRecentProject(const QString &path);
    void saveConfig();

    void enableProjectUi(bool open);
    void applyDeveloperMode();
    QString projectFilter() const;
    QString projectStartFolder() const;
    // True when no sounding runs, or the operator agreed to stop it and it was stopped.
    bool stopSoundingFirst(const QString &question);
    void swipeOnRelease(QPoint at);
    void startSwipe(int target, int offset);
    void clearProjectView();
    // The axes every plot was built with.
    void restoreBuiltAxes();

    CommandDialogs &dialogs() const;

    Ui_MainWindow *ui = nullptr;
    HViewProxyManager *m_viewProxy = nullptr;
    View_Setting *m_viewSetting = nullptr;
    ORVEX_Collector *m_collector = nullptr;
    Graph_Lines *m_lineGraph = nullptr;
    Graph_Lines *m_decayGraph = nullptr;
    QTabWidget *m_decayTabs = nullptr;
    std::array<Graph_Lines *, ChannelGraphs> m_channelLineGraphs{};
    std::array<Graph_Lines *, ChannelGraphs> m_channelDecayGraphs{};
    Graph_Lines *m_sendGraph = nullptr;
    Graph_Lines *m_offGraph = nullptr;
    QWidget *m_monitorPage = nullptr;
    DataModel_Index *m_dataModel = nullptr;
    Data_Calc *m_dataCalc = nullptr;
    Form_Status *m_formStatus = nullptr;
    StoreWaitDialog *m_storeWait = nullptr;
    LongJobProgress *m_openProgress = nullptr;
    LongJobProgress *m_exportProgress = nullptr;
    Form_SampleControl *m_sampleControl = nullptr;
    QSettings *m_settings = nullptr;  // owned by m_config
    QStringList m_recentProjects;
    QString m_title;
    bool m_developerMode = true;

    std::unique_ptr<ConfigIni> m_config;
    FramelessHelper *m_frameless = nullptr;
    GPSMap *m_gpsMap = nullptr;
    NoteBtns *m_noteBtns = nullptr;
    GPSMapInterface *m_previousGPSMap = nullptr;
    NoteBtnsInterface *m_previousNoteBtns = nullptr;
    CommandDialogs *m_dialogs = nullptr;
    DeveloperLock m_lock;
    bool m_swipeAnimating = false;
    // The page on which the pages saw the press that may start a swipe (-1: none), and where.
    int m_swipePage = -1;
    QPoint m_pressPos;
};
