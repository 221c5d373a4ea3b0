// The main window's project commands, the pages of an open or closed project, the swipe
// between pages, the developer lock and the guard against closing under a sounding.

#include "MainWindow.h"

#include "CommandDialogs.h"
#include "DataModel_Index.h"
#include "Form_SampleControl.h"
#include "Form_Status.h"
#include "GPSMap.h"
#include "Graph_Lines.h"
#include "MainWindowForm.h"
#include "MessageSeam.h"
#include "ORVEX_Collector.h"
#include "LongJobProgress.h"
#include "SwipeGesture.h"
#include "View_Setting.h"
#include "ILibRecv_RXB4470.h"
#include "iLibSend.h"

#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QAbstractSocket>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QSaveFile>
#include <QTextStream>
#include <qwt_plot.h>

namespace {
// How long closing waits for a stop command to be written.
constexpr int StopWaitMs = 3000;

QPoint rounded(const QPointF &p)
{
    return p.toPoint();
}

// The open dialog lists, and a drop takes, only files of this extension (in any case).
const QLatin1String ProjectSuffix(".ORVEX");
const QLatin1String UsfSuffix(".usf");

// A name typed without the file type's suffix gets it, as the dialog's filter shows it.
QString withSuffix(const QString &name, QLatin1String suffix)
{
    return name.isEmpty() || name.endsWith(suffix, Qt::CaseInsensitive) ? name : name + suffix;
}

bool isProjectFileName(const QString &path)
{
    return path.endsWith(ProjectSuffix, Qt::CaseInsensitive);
}
} // namespace

void MainWindow::setCommandDialogs(CommandDialogs *dialogs)
{
    m_dialogs = dialogs;
}

CommandDialogs &MainWindow::dialogs() const
{
    static CommandDialogs real;
    return m_dialogs ? *m_dialogs : real;
}

bool MainWindow::isProjectOpen() const
{
    return ui->tabBar->isTabEnabled(1);
}

QString MainWindow::projectFilter() const
{
    return tr("%1工程 (*.ORVEX)").arg(m_title);
}

QString MainWindow::projectStartFolder() const
{
    if (m_recentProjects.isEmpty())
        return QDir::currentPath();
    return QFileInfo(m_recentProjects.first()).absolutePath();
}

void MainWindow::openProject(QString projectName)
{
    qDebug() << "MainWindow" << "openProject" << projectName;
    if (projectName.isEmpty())
        return;
    // A drop is delivered while a long opening draws the window: one opening at a time.
    if (m_openProgress->busy()) {
        qWarning() << "MainWindow" << "openProject" << projectName << "not opened: another project is being opened";
        return;
    }
    const QFileInfo info(projectName);
    if (info.exists() && !(info.permissions() & QFileDevice::WriteOwner)) {
        MessageSeam::critical(this, QStringLiteral("错误"), QStringLiteral("工程文件属性为 *只读* ，请修改"));
        return;
    }
    // Whatever the window showed belonged to the project open before (if any).
    clearProjectView();
    m_openProgress->begin(projectName);
    const bool opened = m_dataModel->setHORM(projectName);
    m_openProgress->end();
    if (!opened) {
        // A file open in another copy of the program the tree has told: trying again is no help.
        if (!m_dataModel->openedElsewhere())
            MessageSeam::critical(this, QStringLiteral("错误"), QStringLiteral("打开或创建工程文件失败，请重试！"));
        return;
    }
    enableProjectUi(true);
    setWindowTitle(tr("%1系统").arg(m_title) + QStringLiteral(" -- ") + projectName);
    addRecentProject(projectName);
}

void MainWindow::enableProjectUi(bool open)
{
    ui->tabBar->setTabEnabled(1, open);
    ui->tabBar->setTabEnabled(2, open);
    ui->pushButton_Project_New->setVisible(!open);
    ui->pushButton_Project_Open->setVisible(!open);
    ui->pushButton_Project_Close->setVisible(open);
    ui->pushButton_Export_USF->setVisible(open && m_developerMode);
    ui->RecentProject->setEnabled(!open);
    setAcceptDrops(!open);
    m_formStatus->clickConnect(open);
    // A press made before on the pages of the project (or of none) starts no swipe.
    m_swipePage = -1;
    ui->tabBar->setCurrentIndex(open ? 1 : 0);
}

void MainWindow::on_pushButton_Project_New_clicked()
{
    // An existing name is opened, not replaced: the dialog must not offer to replace it.
    const QString name = dialogs().saveFileName(this, tr("创建工程"), projectStartFolder(), projectFilter(),
                                                CommandDialogs::ExistingFile::Opened);
    qDebug() << "MainWindow" << "on_pushButton_Project_New_clicked" << name;
    // A project created under another name could never be opened or dropped again.
    openProject(withSuffix(name, ProjectSuffix));
}

void MainWindow::on_pushButton_Project_Open_clicked()
{
    openProject(dialogs().openFileName(this, tr("打开工程"), projectStartFolder(), projectFilter()));
}

void MainWindow::on_pushButton_Project_Close_clicked()
{
    if (!stopSoundingFirst(QStringLiteral("正在采集，是否停止采集并关闭工程？")))
        return;
    clearProjectView();
    m_dataModel->closeProject();
    enableProjectUi(false);
    setWindowTitle(tr("%1系统").arg(m_title));
}

void MainWindow::clearProjectView()
{
    // The next project opens on these pages: nothing of the closed one may stay on them
    // looking like its data.
    m_decayGraph->clearLines();
    m_decayGraph->setGraphTitle(tr("当前采集"), true);
    m_decayGraph->setAxisTitle(QwtPlot::xBottom, QStringLiteral("衰减时间 / us"));
    // Clearing keeps a line plot's position marker; with the line gone it marks nothing, so it
    // goes first and the clearing redraws without it.
    m_lineGraph->setCurPos(-1);
    m_lineGraph->clearLines();
    for (Graph_Lines *graph : m_channelDecayGraphs)
        graph->clearLines();
    for (Graph_Lines *graph : m_channelLineGraphs) {
        graph->setCurPos(-1);
        graph->clearLines();
    }
    m_sendGraph->clearLines();
    m_offGraph->clearLines();
    // An emptied plot keeps its axes: a towed line's times or a line's point numbers would
    // stand over the next project's first data.
    restoreBuiltAxes();
    m_dataModel->SetSendI(0.0);
    m_dataModel->SetSendOff(0.0);
    m_dataModel->SetParamFs(0.0);
    m_dataModel->SetParamPeriod(0);
    m_dataModel->SetParamRepeat(0);
    // The USE box and the map's mark and track were those of a selected line or point.
    m_formStatus->onUse(false);
    m_gpsMap->clearProjectMarks();
}

void MainWindow::on_pushButton_Export_USF_clicked()
{
    const QString chosen = dialogs().saveFileName(this, tr("导出USF文件"), QDir::currentPath(), tr("USF文件 (*.usf)"),
                                                  CommandDialogs::ExistingFile::Opened);
    const QString name = withSuffix(chosen, UsfSuffix);
    if (name.isEmpty())
        return;
    // The dialog asked before replacing the name typed, not this one.
    if (name != chosen && QFileInfo::exists(name)
        && !MessageSeam::question(this, QStringLiteral("导出USF"),
                                  QStringLiteral("%1 已存在，是否替换？").arg(QFileInfo(name).fileName())))
        return;
    // Written beside the target and moved over it only when complete, so a failed export
    // never leaves a truncated file that looks like a good one.
    QSaveFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        qWarning() << "MainWindow" << "on_pushButton_Export_USF_clicked" << "cannot open" << name << file.errorString();
        MessageSeam::critical(this, QStringLiteral("导出数据"), QStringLiteral("导出文件不能打开"));
        return;
    }
    // Busy at once and the window drawn without the file dialog; a long export shows its
    // count after a moment. Over before anything is told.
    m_exportProgress->begin(name);
    QTextStream stream(&file);
    m_dataModel->onExportData_USF(stream);
    stream.flush();
    const QTextStream::Status status = stream.status();
    const bool written = status == QTextStream::Ok && file.error() == QFileDevice::NoError && file.commit();
    if (!written)
        file.cancelWriting();  // the half-written file goes
    m_exportProgress->end();
    if (status == QTextStream::ReadCorruptData) {
        // The project file could not be read, which the project tree has told the user.
        qWarning() << "MainWindow" << "on_pushButton_Export_USF_clicked" << "not written: the project cannot be read";
        return;
    }
    if (!written) {
        qWarning() << "MainWindow" << "on_pushButton_Export_USF_clicked" << "cannot write" << name
                   << file.errorString() << "stream status" << status;
        MessageSeam::critical(this, QStringLiteral("导出数据"), QStringLiteral("导出文件不能写入"));
        return;
    }
    MessageSeam::information(this, QStringLiteral("导出USF"), QStringLiteral("导出成功"));
}

void MainWindow::on_btn_Logo_clicked()
{
    if (m_lock.click() == DeveloperLock::Click::SwitchOff) {
        m_developerMode = false;
    } else {
        QString entered;
        if (dialogs().password(this, tr("开发者模式"), tr("请输入密码:"), &entered) && DeveloperLock::accepts(entered))
            m_developerMode = true;
    }
    applyDeveloperMode();
}

void MainWindow::applyDeveloperMode()
{
    m_viewSetting->developerMode(m_developerMode);
    m_sampleControl->developerMode(m_developerMode);
    ui->pushButton_Export_USF->setVisible(m_developerMode && isProjectOpen());
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent *event)
{
    if (!event->mimeData()->hasUrls())
        return;
    // A URL list can be present and empty: that is no project file either.
    const QList<QUrl> urls = event->mimeData()->urls();
    const QString path = urls.isEmpty() ? QString() : urls.first().toLocalFile();
    if (isProjectFileName(path))
        openProject(path);
    else
        MessageSeam::critical(this, QStringLiteral("错误"), QStringLiteral("请拖入正确的工程文件"));
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (!stopSoundingFirst(QStringLiteral("正在采集，是否停止采集并退出？"))) {
        event->ignore();
        return;
    }
    // Soundings still on their way to the file are written while the window can say so, those
    // the devices send until their stop and the Wi-Fi name among them.
    m_dataModel->finishAllStoring();
    QMainWindow::closeEvent(event);
}

bool MainWindow::stopSoundingFirst(const QString &question)
{
    const auto status = m_collector->SampleStatus();
    if (status == ORVEX_Collector::IDLE || status == ORVEX_Collector::DISCONN)
        return true;
    if (!MessageSeam::question(this, QStringLiteral("警告"), question))
        return false;
    qDebug() << "MainWindow" << "stopSoundingFirst" << "stopping the sounding, status" << status;
    // The transmitter must not keep sending once the window or the project is gone: the
    // stop commands are written to the network now, not left in a socket's buffer that
    // closing the links would throw away.
    m_collector->onBtnSampleStop();
    QList<Communication *> links{m_collector->SendLink()};
    for (int i = 0; i < m_collector->RecvCount(); ++i)
        links << m_collector->RecvLink(i);
    for (Communication *link : links) {
        auto *socket = link ? link->device()->findChild<QAbstractSocket *>() : nullptr;
        if (!socket || socket->state() != QAbstractSocket::ConnectedState)
            continue;
        socket->flush();
        while (socket->bytesToWrite() > 0) {
            if (!socket->waitForBytesWritten(StopWaitMs)) {
                qWarning() << "MainWindow" << "stopSoundingFirst" << "stop command to" << link->device()->address()
                           << "not written:" << socket->errorString();
                break;
            }
        }
    }
    return true;
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->stackedWidget) {
        const QEvent::Type type = event->type();
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            // A double click's second press is a press too.
            m_swipePage = isProjectOpen() && !m_swipeAnimating ? ui->stackedWidget->currentIndex() : -1;
            m_pressPos = rounded(static_cast<QMouseEvent *>(event)->screenPos());
        } else if (type == QEvent::MouseButtonRelease && m_swipePage >= 0) {
            const int pressedOn = m_swipePage;
            m_swipePage = -1;
            // Only a release whose press the pages saw makes a swipe: a child that takes a
            // press and then is hidden or disabled by what the press did (the recent list
            // that opens a project on a double click) lets the release through to the pages.
            if (isProjectOpen() && !m_swipeAnimating && ui->stackedWidget->currentIndex() == pressedOn)
                swipeOnRelease(rounded(static_cast<QMouseEvent *>(event)->screenPos()));
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::swipeOnRelease(QPoint at)
{
    const int dx = at.x() - m_pressPos.x();
    const int dy = at.y() - m_pressPos.y();
    const int index = ui->stackedWidget->currentIndex();
    const int target = SwipeGesture::target(dx, dy, index, ui->stackedWidget->count());
    if (target >= 0) {
        const int width = ui->stackedWidget->currentWidget()->width();
        startSwipe(target, target < index ? width : -width);
    }
}

void MainWindow::startSwipe(int target, int offset)
{
    QWidget *current = ui->stackedWidget->currentWidget();
    QWidget *next = ui->stackedWidget->widget(target);
    const QRect pageRect = current->rect();

    // The leaving page as a picture, in the window's coordinates, slides out while the
    // target page slides in.
    auto *label = new QLabel(this);
    label->resize(current->size());
    label->setPixmap(current->grab());
    label->show();

    auto *out = new QPropertyAnimation(label, "geometry");
    out->setDuration(SwipeGesture::DurationMs);
    const QRect labelRect = pageRect.translated(0, ui->stackedWidget->y());
    out->setStartValue(labelRect);
    out->setEndValue(labelRect.translated(offset, 0));
    out->setEasingCurve(QEasingCurve::OutCubic);

    auto *in = new QPropertyAnimation(next, "geometry");
    in->setDuration(SwipeGesture::DurationMs);
    in->setStartValue(pageRect.translated(-offset, 0));
    in->setEndValue(pageRect);
    in->setEasingCurve(QEasingCurve::OutCubic);

    auto *group = new QParallelAnimationGroup(this);
    group->addAnimation(out);
    group->addAnimation(in);
    connect(out, &QAbstractAnimation::finished, out, &QObject::deleteLater);
    connect(in, &QAbstractAnimation::finished, in, &QObject::deleteLater);
    connect(group, &QAbstractAnimation::finished, this, [this, label, group] {
        m_swipeAnimating = false;
        label->deleteLater();
        group->deleteLater();
    });
    group->start();
    m_swipeAnimating = true;
    ui->stackedWidget->setCurrentIndex(target);
}
