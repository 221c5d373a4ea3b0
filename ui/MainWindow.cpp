/*
 * Builds the main window and wires its parts together: the config file, the frameless frame with
 * its three pages, the project tree (DataModel_Index) with its decay processing (Data_Calc), the
 * plots, the panels, and the acquisition controller. The constructor's order matters: the receiver
 * count is read before buildGraphs lays out the channel plots, and the panels exist before
 * bindDataModel and bindCollector look their widgets up by name. Values then move through two
 * paths: HViewProxyManager ties named properties of the tree and the controller to named panel
 * widgets, and signal connections carry commands, data and plot lines. The globals g_GPSMap and
 * g_NoteBtns point at this window's panels until the destructor restores them.
 */
#include "MainWindow.h"

#include "AppGlobals.h"
#include "CaptionGlyphs.h"
#include "CommandDialogs.h"
#include "DataModel_Index.h"
#include "Data_Calc.h"
#include "Form_SampleControl.h"
#include "Form_Status.h"
#include "FramelessHelper.h"
#include "GPSMap.h"
#include "Graph_Lines.h"
#include "RepaintPacer.h"
#include "HViewProxyManager.h"
#include "MainWindowForm.h"
#include "NoteBtns.h"
#include "ORVEX_Collector.h"
#include "RecvNum.h"
#include "LongJobProgress.h"
#include "StoreWaitDialog.h"
#include "View_Setting.h"

#include <QComboBox>
#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QListView>
#include <QLocale>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>
#include <qwt_plot.h>

namespace {
// These serve both as the objects' objectName and as the binder's key in bindRow, so they must
// match the names set on the tree and the controller before they are registered.
const char *const DataModelName = "DataModel";
const char *const CollectorName = "m_ORVEX_Collector";

// Gives a plot its fixed logarithmic setup, with the flags the other way round from
// emptyLinearAxes: x over 10..100000, y over 1e-8..0.001, and y kept within 1e-9..10.
void logAxes(Graph_Lines *graph)
{
    graph->setAxisX(true, false, 10, 100000);
    graph->setAxisY(true, false, 1e-8, 0.001);
    graph->setLogYLimits(true, 1e-9, 10);
}

// Linear automatic axes, and the range such an axis shows while it has nothing to scale to
// (the plot library's own); an axis that scaled itself keeps its last range when emptied.
void emptyLinearAxes(Graph_Lines *graph)
{
    // The fixed range is set first and automatic scaling switched on after it, so an automatic
    // axis that scaled itself before starts again from 0..1000 instead of its last range.
    const double emptyMax = 1000.0;
    graph->setAxisX(false, false, 0.0, emptyMax);
    graph->setAxisX(false, true);
    graph->setAxisY(false, false, 0.0, emptyMax);
    graph->setAxisY(false, true);
}

QFont watermarkFont()
{
    QFont font(QStringLiteral("Simsun"));
    // A pixel size, not a point size, so the watermark's height does not follow the screen's point
    // scaling.
    font.setPixelSize(19);
    return font;
}
} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , ui(new Ui_MainWindow)
    , m_developerMode(true)
{
    // Set before setupUi's texts and buildGraphs, since the version label and the build watermark
    // both print it.
    g_BuildTime = buildDateTime();

    m_config.reset(new ConfigIni(QStringLiteral("config.ini")));
    m_settings = m_config->settings();
    // The receiver count reaches the controller, the tree and the layout only within 1..5.
    RecvNum::set(m_config->readRecvNum());

    ui->setupUi(this);
    // The frame is then drawn by the window itself; buildFrame gives it its moving, resizing and
    // caption buttons.
    setWindowFlags(Qt::FramelessWindowHint);
    ui->label_Version->setText(tr("V%1 (Build %2)").arg(QLatin1String(Version), g_BuildTime.toString(QStringLiteral("yyMMdd"))));

    buildPages();
    m_title = QStringLiteral("多通道TEM");
    ui->label_ORVEX->setText(m_title);
    // After buildPages, so the tab bar already exists when it is excluded from the title widget.
    buildFrame();

    // 8: a double click on a recent project opens it.
    connect(ui->RecentProject, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { openProject(item->text()); });
    ui->RecentProject->setAlternatingRowColors(true);

    m_dataModel = new DataModel_Index(this);
    m_dataCalc = new Data_Calc(this);
    g_RecvGain = 11.0;
    m_dataModel->setDataCalc(m_dataCalc);
    // Index 0 is passed as the start value; its meaning lies with DataModel_Index.
    m_dataModel->setDivI(0);
    ui->widget_TreeView->layout()->addWidget(m_dataModel);

    // Graphs before panels: both add to widget_Data's layout, so the decay tabs come before the
    // note buttons.
    buildGraphs();
    buildPanels();

    // Popups of plain combo boxes without the platform's frame and shadow.
    const auto combos = findChildren<QComboBox *>();
    for (QComboBox *combo : combos) {
        // An exact class-name match, so subclasses of QComboBox keep the popups they make
        // themselves.
        if (qstrcmp(combo->metaObject()->className(), "QComboBox") != 0)
            continue;
        // The combo takes the list view as its view; the flags are set on the view's window, the
        // popup container that actually appears.
        combo->setView(new QListView(combo));
        combo->view()->window()->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    }

    // Named before bindDataModel registers it, since the binder finds the object by this name.
    m_dataModel->setObjectName(QLatin1String(DataModelName));
    // No parent: the destructor deletes it by hand, ahead of every component it watches.
    m_viewProxy = new HViewProxyManager(nullptr);
    // These three need the panels and the collector's widgets in place, so they come after
    // buildPanels.
    bindDataModel();
    bindCollector();
    connectGraphs();

    enableProjectUi(false);
    loadRecentProjects();
    // Painted at screen rate, however often a towed sounding changes what it shows.
    new RepaintPacer(this, FrameIntervalMs);
}

MainWindow::~MainWindow()
{
    qDebug() << "~MainWindow";
    // The binder goes first, so that no property change of a component being destroyed
    // reaches it; the project tree, destroyed with the children, sees the stand-ins.
    delete m_viewProxy;
    m_viewProxy = nullptr;
    // The globals go back to what they held before buildPanels, so nothing keeps pointing at this
    // window's map and note buttons once the children are destroyed.
    g_GPSMap = m_previousGPSMap;
    g_NoteBtns = m_previousNoteBtns;
    // The components that signal this window go while it is still whole: the controller
    // with its links (sockets closed, no stop command), then the project tree and the
    // decay processing.
    delete m_collector;
    delete m_dataModel;
    delete m_dataCalc;
    // Only the generated form object goes here; the widgets it set up are children and go with
    // QWidget's own destruction after this body.
    delete ui;
}

void MainWindow::buildPages()
{
    // The three tabs must stay in the same order as the stacked widget's pages, since the two
    // connections below pass bare indexes.
    ui->tabBar->addTab(tr("工程"));
    ui->tabBar->addTab(tr("采集"));
    ui->tabBar->addTab(tr("设置"));
    ui->tabBar->setCursor(Qt::PointingHandCursor);
    // 1, 2: the tab bar and the pages follow each other.
    connect(ui->tabBar, &QTabBar::currentChanged, ui->stackedWidget, &QStackedWidget::setCurrentIndex);
    connect(ui->stackedWidget, &QStackedWidget::currentChanged, ui->tabBar, &QTabBar::setCurrentIndex);
    ui->stackedWidget->setCurrentWidget(ui->page_Project);
    // The stacked widget's events reach this window's eventFilter.
    ui->stackedWidget->installEventFilter(this);
}

void MainWindow::buildFrame()
{
    m_frameless = new FramelessHelper(this);
    // Three pixels of resize border on each side, and a title bar 85 pixels high.
    m_frameless->setResizeMargins(3, 3, 3, 3);
    m_frameless->setTitleBarHeight(85);
    // The title bar is the title widget, not a fixed band that would reach into the page.
    m_frameless->setTitleWidget(ui->widget_title);
    m_frameless->addExcludedWidget(ui->btn_Logo);
    m_frameless->addExcludedWidget(ui->pushButton_Min);
    m_frameless->addExcludedWidget(ui->pushButton_Max);
    m_frameless->addExcludedWidget(ui->pushButton_Close);
    m_frameless->addExcludedWidget(ui->tabBar);
    // The window's own buttons are for the mouse: a key meant for the panels (Space starts a
    // sounding) must never press the logo, whose clicks switch developer mode off.
    for (QPushButton *button : {ui->btn_Logo, ui->pushButton_Min, ui->pushButton_Max, ui->pushButton_Close})
        button->setFocusPolicy(Qt::NoFocus);
    // 3 to 7.
    connect(ui->pushButton_Min, &QPushButton::clicked, m_frameless, &FramelessHelper::triggerMinimizeButtonAction);
    connect(ui->pushButton_Max, &QPushButton::clicked, m_frameless, &FramelessHelper::triggerMaximizeButtonAction);
    connect(ui->pushButton_Close, &QPushButton::clicked, m_frameless, &FramelessHelper::triggerCloseButtonAction);
    // Connected after the close action, so the config is saved once that action's slot has
    // returned.
    connect(ui->pushButton_Close, &QPushButton::clicked, this, &MainWindow::saveConfig);
    // Checked once; the lambda below captures the result, so every later glyph uses the same
    // choice.
    const bool marlett = CaptionGlyphs::marlettInstalled();
    for (QPushButton *button : {ui->pushButton_Min, ui->pushButton_Max, ui->pushButton_Close})
        button->setText(CaptionGlyphs::glyph(button->text(), marlett));
    connect(m_frameless, &FramelessHelper::maximizedChanged, this, [this, marlett](bool maximized) {
        // The button is given the "2" text while maximized and "1" otherwise, both passed through
        // glyph() like the other captions.
        ui->pushButton_Max->setText(CaptionGlyphs::glyph(maximized ? QStringLiteral("2") : QStringLiteral("1"), marlett));
        ui->pushButton_Max->setToolTip(maximized ? tr("还原") : tr("最大化"));
    });
}

void MainWindow::buildGraphs()
{
    // One decay plot and one line plot per receiver beyond the first, up to ChannelGraphs.
    const int recvNum = RecvNum::value();

    m_lineGraph = new Graph_Lines(this);
    m_lineGraph->setObjectName(QStringLiteral("m_lineGraph"));
    logAxes(m_lineGraph);
    m_lineGraph->setMaximumHeight(200);

    m_decayGraph = new Graph_Lines(this);
    m_decayGraph->setObjectName(QStringLiteral("m_decayGraph"));
    m_decayGraph->setGraphTitle(tr("当前采集"), true);
    logAxes(m_decayGraph);
    m_decayGraph->setAxisTitle(QwtPlot::xBottom, QStringLiteral("衰减时间 / us"));

    // Named like the members, for the style sheets and the tests.
    auto *channelPage = new QWidget(this);
    channelPage->setObjectName(QStringLiteral("channelPage"));
    auto *channelGrid = new QGridLayout(channelPage);
    auto *linePage = new QWidget(this);
    auto *lineLayout = new QVBoxLayout(linePage);
    lineLayout->addWidget(m_lineGraph);

    // Every channel plot is made, shown or not, so both arrays are full and the channel handlers
    // in connectGraphs can index them. With three receivers, i = 0 and 1 are laid out at grid
    // cells (0,0) and (0,1), the rest are hidden, and the tab reads "2通道".
    for (int i = 0; i < ChannelGraphs; ++i) {
        Graph_Lines *decay = new Graph_Lines(this);
        decay->setObjectName(QStringLiteral("m_channelDecayGraphs%1").arg(i));
        // i + 2 because the main channel is the first one, so array slot i shows channel i + 2.
        decay->setGraphTitle(tr("%1通道采集").arg(i + 2), true);
        logAxes(decay);
        // A small plot keeps its axis title under the axis: inside the canvas it lay over the
        // late gates, where the data end, and they hid its end.
        decay->setBottomTitleInCanvas(false);
        decay->setAxisTitle(QwtPlot::xBottom, QStringLiteral("衰减时间 / us"));
        m_channelDecayGraphs[size_t(i)] = decay;
        if (i < recvNum - 1)
            channelGrid->addWidget(decay, i / 2, i % 2);
        else
            decay->hide();

        Graph_Lines *line = new Graph_Lines(this);
        line->setObjectName(QStringLiteral("m_channelLineGraphs%1").arg(i));
        logAxes(line);
        line->setMaximumHeight(200);
        m_channelLineGraphs[size_t(i)] = line;
        if (i < recvNum - 1)
            lineLayout->addWidget(line);
        else
            line->hide();
    }

    m_decayGraph->addWaterMarker(QStringLiteral("数据 / V"), Qt::AlignTop | Qt::AlignLeft, watermarkFont(), Qt::black);
    m_decayGraph->addWaterMarker(tr("Build:%1").arg(g_BuildTime.toString(QStringLiteral("yyMMdd"))),
                                 Qt::AlignBottom | Qt::AlignLeft, QFont(QStringLiteral("SIMSUN"), 10), Qt::lightGray);

    m_decayTabs = new QTabWidget(this);
    m_decayTabs->setObjectName(QStringLiteral("m_decayTabs"));
    ui->widget_Data->layout()->addWidget(m_decayTabs);
    m_decayTabs->addTab(linePage, QStringLiteral("采集"));
    m_decayTabs->addTab(m_decayGraph, QStringLiteral("主通道"));
    // With a single receiver the channel page gets no tab and stays hidden, parented to the
    // window.
    if (recvNum > 1)
        m_decayTabs->addTab(channelPage, tr("%1通道").arg(recvNum - 1));
    else
        channelPage->hide();

    m_sendGraph = new Graph_Lines(this);
    m_sendGraph->setObjectName(QStringLiteral("m_sendGraph"));
    m_sendGraph->addWaterMarker(QStringLiteral("发送电流"), Qt::AlignTop | Qt::AlignRight, watermarkFont(), Qt::black);
    m_offGraph = new Graph_Lines(this);
    m_offGraph->setObjectName(QStringLiteral("m_offGraph"));
    m_offGraph->addWaterMarker(QStringLiteral("关断时间"), Qt::AlignTop | Qt::AlignRight, watermarkFont(), Qt::black);
    m_monitorPage = new QWidget(this);
    auto *monitorLayout = new QVBoxLayout(m_monitorPage);
    monitorLayout->setContentsMargins(2, 4, 2, 4);
    monitorLayout->addWidget(m_sendGraph);
    monitorLayout->addWidget(m_offGraph);
    ui->tabWidget_Status->addTab(m_monitorPage, tr("发送监控"));

    // Fed with every repeat, up to hundreds a second: drawn at screen rate.
    for (Graph_Lines *graph : findChildren<Graph_Lines *>())
        graph->setReplotInterval(Graph_Lines::ScreenRateMs);
}

// Puts every plot's axes back to how the window built them; the send and turn-off plots get linear
// automatic axes that show 0..1000 while empty.
void MainWindow::restoreBuiltAxes()
{
    logAxes(m_decayGraph);
    logAxes(m_lineGraph);
    for (Graph_Lines *graph : m_channelDecayGraphs)
        logAxes(graph);
    for (Graph_Lines *graph : m_channelLineGraphs)
        logAxes(graph);
    emptyLinearAxes(m_sendGraph);
    emptyLinearAxes(m_offGraph);
}

void MainWindow::buildPanels()
{
    m_gpsMap = new GPSMap(this);
    // The previous value is kept for the destructor to put back.
    m_previousGPSMap = g_GPSMap;
    g_GPSMap = m_gpsMap;
    ui->widget_Map->layout()->addWidget(m_gpsMap);

    m_noteBtns = new NoteBtns(this);
    m_previousNoteBtns = g_NoteBtns;
    g_NoteBtns = m_noteBtns;
    ui->widget_Data->layout()->addWidget(m_noteBtns);

    m_viewSetting = new View_Setting(this);
    ui->page_Setting->layout()->addWidget(m_viewSetting);
    m_viewSetting->developerMode(m_developerMode);

    m_formStatus = new Form_Status(this);
    m_sampleControl = new Form_SampleControl(this);
    m_sampleControl->developerMode(m_developerMode);
    // The settings page keeps addresses and sample mode fixed while a sounding runs.
    connect(m_sampleControl, &Form_SampleControl::sampleStatusChanged, m_viewSetting,
            &View_Setting::changeSampleStatus);
    ui->widget_Status->layout()->addWidget(m_formStatus);
    ui->widget_SampleControl->layout()->addWidget(m_sampleControl);
}

// Looks the widget up by name anywhere under panel and hands it to the binder with a printf-style
// format such as "%.1f". A name not found gives a null target, which is passed on as it is.
void MainWindow::bindRow(const char *object, const char *property, QWidget *panel, const char *widget,
                         const QString &format)
{
    auto *target = qobject_cast<QWidget *>(findObject(panel, QLatin1String(widget)));
    m_viewProxy->RegisterView(QLatin1String(object), QLatin1String(property), target, format);
}

void MainWindow::bindDataModel()
{
    // Registered before its rows are bound, keyed by the object name set in the constructor.
    m_viewProxy->RegisterObject(m_dataModel, QString());
    bindRow(DataModelName, "SendI", m_formStatus, "SendI_label");
    bindRow(DataModelName, "SendOff", m_formStatus, "SendOff_label", QStringLiteral("%.1f"));
    bindRow(DataModelName, "ParamFs", m_formStatus, "ParamFS_label");
    bindRow(DataModelName, "ParamPeriod", m_formStatus, "ParamPeriod_label");
    bindRow(DataModelName, "ParamRepeat", m_formStatus, "ParamRepeat_label");
    bindRow(DataModelName, "LineNo", m_sampleControl, "LineNo", QStringLiteral("%.0f"));
    bindRow(DataModelName, "PointNo", m_sampleControl, "PointNo", QLatin1String(Form_SampleControl::PointNoFormat));
    bindRow(DataModelName, "PointNoStep", m_viewSetting, "PointNoStep", QLatin1String(View_Setting::PointNoStepFormat));

    // 9 to 17.
    connect(m_sampleControl, SIGNAL(lineNoChanged(double)), m_dataModel, SLOT(slotLineNoChanged(double)));
    connect(m_dataModel, SIGNAL(isNewLineChanged(bool)), m_sampleControl, SLOT(onChangeLine(bool)));
    connect(m_dataModel, SIGNAL(onLoad_Param(double,int,int)), m_sampleControl, SLOT(onLoad_Param(double,int,int)));
    connect(m_dataModel, SIGNAL(onSelectPoint(int)), this, SLOT(onSelectPoint(int)));
    connect(m_dataModel, SIGNAL(onSelectLine(int)), this, SLOT(onSelectLine(int)));
    connect(m_dataModel, SIGNAL(loadProjectConfig(st_ProjectConfig)), m_viewSetting,
            SLOT(loadProjectConfig(st_ProjectConfig)));
    connect(m_viewSetting, SIGNAL(projectConfigChanged(st_ProjectConfig)), m_dataModel,
            SLOT(setProjectConfig(st_ProjectConfig)));
    connect(m_dataModel, SIGNAL(onCurUse(bool)), m_formStatus, SLOT(onUse(bool)));
    connect(m_formStatus, SIGNAL(useChanged(bool)), m_dataModel, SLOT(onNewUse(bool)));
    // How storing keeps up, and the waits for it.
    connect(m_dataModel, &DataModel_Index::storeStatusChanged, m_formStatus, &Form_Status::onStoreStatus);
    m_storeWait = new StoreWaitDialog(this);
    connect(m_dataModel, &DataModel_Index::storeWait, m_storeWait, &StoreWaitDialog::onStoreWait);
    connect(m_dataModel, &DataModel_Index::commitWait, m_storeWait, &StoreWaitDialog::onCommitWait);
    connect(m_dataModel, &DataModel_Index::storeWaitOver, m_storeWait, &StoreWaitDialog::onStoreWaitOver);
    // The long jobs on the project file that the window's own thread does: they show themselves.
    m_openProgress = new LongJobProgress(this, QStringLiteral("打开工程"), [](const QString &path, qint64 rows, qint64) {
        return QStringLiteral("正在打开工程 %1\n已读取 %2 条记录").arg(QFileInfo(path).fileName()).arg(rows);
    });
    // The lambda's context is the progress object, so the connection ends when it is destroyed;
    // the 0 tells onProgress the total is not known.
    connect(m_dataModel, &DataModel_Index::openingRows, m_openProgress,
            [this](qint64 rows) { m_openProgress->onProgress(rows, 0); });
    m_exportProgress = new LongJobProgress(this, QStringLiteral("导出USF"), [](const QString &path, qint64 done, qint64 total) {
        return QStringLiteral("正在导出 %1\n已写入 %2 / %3 个测点").arg(QFileInfo(path).fileName()).arg(done).arg(total);
    });
    // Export reports done and total itself, so the dialog's bar has a length.
    connect(m_dataModel, &DataModel_Index::exportingSoundings, m_exportProgress, &LongJobProgress::onProgress);
}

void MainWindow::bindCollector()
{
    m_collector = new ORVEX_Collector(this);
    m_collector->setObjectName(QLatin1String(CollectorName));
    // The controller is started before the binder registers it and its rows are bound.
    m_collector->Start();
    m_viewProxy->RegisterObject(m_collector, QString());

    bindRow(CollectorName, "DeviceIP_Send", m_viewSetting, "DeviceIP_Send");
    bindRow(CollectorName, "DeviceIP_Recv", m_viewSetting, "DeviceIP_Recv");
    bindRow(CollectorName, "SampleMode", m_viewSetting, "SampleMode");
    // The item texts are set after binding, on the same widget the row was bound to.
    if (auto *mode = qobject_cast<QComboBox *>(findObject(m_viewSetting, QStringLiteral("SampleMode"))))
        mode->setItemText(1, QStringLiteral("自检"));
    bindRow(CollectorName, "ParamFs", m_sampleControl, "ParamFs", QStringLiteral("%g"));
    bindRow(CollectorName, "ParamPeriod", m_sampleControl, "ParamPeriod");
    bindRow(CollectorName, "ParamRepeat", m_sampleControl, "ParamRepeat");
    bindRow(CollectorName, "SampleStatus", m_sampleControl, "SampleStatus");
    bindRow(CollectorName, "ContinueMode", m_sampleControl, "ContinueMode");
    if (auto *mode = qobject_cast<QComboBox *>(findObject(m_sampleControl, QStringLiteral("ContinueMode")))) {
        mode->setItemText(0, QStringLiteral("定点"));
        mode->setItemText(1, QStringLiteral("拖曳"));
    }
    bindRow(CollectorName, "StatusConnect", m_formStatus, "StatusConnect");
    bindRow(CollectorName, "DeviceTemp", m_formStatus, "DeviceTemp", QStringLiteral("%.0f"));
    bindRow(CollectorName, "Progress", m_formStatus, "ProgressCur");
    bindRow(CollectorName, "ProgressMax", m_formStatus, "ProgressMax");

    // 18 to 28.
    connect(m_formStatus, &Form_Status::clickBtnConnect, m_collector, &ORVEX_Collector::onBtnConnect);
    connect(m_formStatus, &Form_Status::clickBtnDisconn, m_collector, &ORVEX_Collector::onBtnDisconn);
    connect(m_sampleControl, &Form_SampleControl::clickBtnStart, m_collector, &ORVEX_Collector::onBtnSampleStart);
    connect(m_sampleControl, &Form_SampleControl::clickBtnStop, m_collector, &ORVEX_Collector::onBtnSampleStop);
    connect(m_sampleControl, &Form_SampleControl::clickBtnSaveOK, m_collector, &ORVEX_Collector::onBtnSaveOK);
    connect(m_sampleControl, &Form_SampleControl::clickBtnSaveCancel, m_collector,
            &ORVEX_Collector::onBtnSaveCancel);
    connect(m_collector, SIGNAL(dataUpload(ORVEX_Data)), m_dataModel, SLOT(dataUpload(ORVEX_Data)));
    connect(m_collector, SIGNAL(dataSave(bool)), m_dataModel, SLOT(dataSave(bool)));
    connect(m_collector, SIGNAL(deviceConnected()), m_dataModel, SLOT(setWifiName()));
    // A signal-to-signal link: the tree's onSaveOver is re-emitted as the controller's
    // cmdSaveOver.
    connect(m_dataModel, SIGNAL(onSaveOver()), m_collector, SIGNAL(cmdSaveOver()));
    // The same load signal also reaches the sample control (bound in bindDataModel), so both see
    // the loaded parameters.
    connect(m_dataModel, SIGNAL(onLoad_Param(double,int,int)), m_collector, SLOT(onLoad_Param(double,int,int)));
    // Storing that cannot go on ends the sounding as the Stop button does; the repeats the
    // devices send until they stop are still stored.
    connect(m_dataModel, &DataModel_Index::stopSounding, m_collector, &ORVEX_Collector::onStoringHalt);
}

// In every channel handler 0 is the main plot and 1..ChannelGraphs index the arrays at channel -
// 1; channel 3 goes to slot 2, and other values are dropped.
void MainWindow::connectGraphs()
{
    // 29 to 37.
    connect(m_dataCalc, SIGNAL(setGraphTitle(QString,bool)), m_decayGraph, SLOT(setGraphTitle(QString,bool)));
    // Connected before the line-drawing handler on the same signal, so the axis title is reset
    // before each new line is added.
    connect(m_dataCalc, &Data_Calc::newGraphData, this,
            [this] { m_decayGraph->setAxisTitle(QwtPlot::xBottom, QStringLiteral("衰减时间 / us")); });
    // The scale switch reaches the main and channel decay plots, not the line plots.
    connect(m_dataCalc, &Data_Calc::graphAxisScale_Log, this, [this](bool x, bool y) {
        m_decayGraph->onSetAxisScale(x, y);
        for (Graph_Lines *graph : m_channelDecayGraphs)
            graph->onSetAxisScale(x, y);
    });
    connect(m_dataCalc, &Data_Calc::graphClear, this, [this](int channel) {
        if (channel == 0)
            m_decayGraph->clearLines();
        else if (channel >= 1 && channel <= ChannelGraphs)
            m_channelDecayGraphs[size_t(channel - 1)]->clearLines();
    });
    connect(m_dataCalc, &Data_Calc::newGraphData, this,
            [this](QString name, QVector<double> x, QVector<double> y, double alpha, int channel) {
                if (channel == 0)
                    m_decayGraph->newLine(name, x, y, alpha);
                else if (channel >= 1 && channel <= ChannelGraphs)
                    m_channelDecayGraphs[size_t(channel - 1)]->newLine(name, x, y, alpha);
            });
    connect(m_dataCalc, &Data_Calc::newGraph_Line, this,
            [this](QVector<QVector<double>> matrix, QVector<double> x, QVector<double> y, int current, int channel) {
                if (channel == 0)
                    m_lineGraph->newGraph_Lines(matrix, x, y, double(current));
                else if (channel >= 1 && channel <= ChannelGraphs)
                    m_channelLineGraphs[size_t(channel - 1)]->newGraph_Lines(matrix, x, y, double(current));
            });
    connect(m_dataCalc, SIGNAL(newGraph_Off(double,QVector<double>)), this, SLOT(onGraph_Off(double,QVector<double>)));
    connect(m_dataCalc, SIGNAL(newGraph_Send(double,QVector<double>)), this,
            SLOT(onGraph_Send(double,QVector<double>)));
    connect(m_dataModel,
            SIGNAL(onData_Recv_Line(QString,QVector<double>,QVector<double>,QVector<QVector<double> >,int,int,
                                    QVector<double>)),
            this,
            SLOT(onGraph_Line(QString,QVector<double>,QVector<double>,QVector<QVector<double> >,int,int,
                              QVector<double>)));
}

// Depth-first in child order; only widget children are compared and descended into, so a widget
// below a non-widget object is never found. The first match wins; a null root gives null.
QObject *MainWindow::findObject(QObject *root, const QString &name)
{
    if (!root)
        return nullptr;
    const auto children = root->children();
    for (QObject *child : children) {
        if (!child->isWidgetType())
            continue;
        if (child->objectName() == name)
            return child;
        if (QObject *found = findObject(child, name))
            return found;
    }
    return nullptr;
}

QDateTime MainWindow::parseBuildDateTime(const QString &date, const QString &time)
{
    QString text = date;
    // __DATE__ pads a day below 10 with a space, so "  5" becomes " 05" and the text matches "dd".
    text.replace(QLatin1String("  "), QLatin1String(" 0"));
    text += time;
    // The time is appended with no separator, which the format's "yyyyhh" expects; the English
    // locale lets the month abbreviation parse whatever the system language.
    return QLocale(QLocale::English).toDateTime(text, QStringLiteral("MMM dd yyyyhh:mm:ss"));
}

QDateTime MainWindow::buildDateTime()
{
    return parseBuildDateTime(QLatin1String(__DATE__), QLatin1String(__TIME__));
}

void MainWindow::loadRecentProjects()
{
    // The list widget always mirrors m_recentProjects as the config returned it.
    m_recentProjects = m_config->loadRecentProjects();
    ui->RecentProject->clear();
    ui->RecentProject->addItems(m_recentProjects);
}

void MainWindow::saveRecentProjects()
{
    m_config->saveRecentProjects(m_recentProjects);
}

void MainWindow::addRecentProject(const QString &path)
{
    // The new list is saved and then read back, so the widget shows what the config stored, not
    // the list as built here.
    m_recentProjects = ConfigIni::withRecentProject(m_recentProjects, path);
    saveRecentProjects();
    loadRecentProjects();
}

void MainWindow::saveConfig()
{
    // Run from the close button; it writes the recent projects and the receiver count in effect.
    m_config->saveConfig(m_recentProjects, RecvNum::value());
}
