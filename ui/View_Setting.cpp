/*
 * Drives the settings page. The step field is filled from the project config, and the edited
 * config goes back through projectConfigChanged. The developer-only start time is clamped into
 * Data_Calc::MinGateTime. A two-step ping test runs: pingTest pings the transmitter address (step
 * 1), then onPingFinished calls it again for the receiver (step 2). The step returns to 0 at the
 * end or on a failure, and that re-enables the button.
 */
#include "View_Setting.h"

#include "Data_Calc.h"
#include "MessageSeam.h"
#include "NumberInput.h"
#include "PrintfFormat.h"
#include "ProgramRunner.h"
#include "ui_View_Setting.h"

#include <QDebug>
#include <QHostAddress>
#include <QTextCodec>
#include <QTextDecoder>

const char *const View_Setting::PointNoStepFormat = OneDecimalFormat;

View_Setting::View_Setting(QWidget *parent) : QWidget(parent), ui(new Ui::View_Setting)
{
    ui->setupUi(this);
    // The addresses are shown here and tested, not edited.
    ui->DeviceIP_Recv->setEnabled(false);
    ui->DeviceIP_Send->setEnabled(false);

    ui->StartTime->setPlaceholderText(QStringLiteral("0~800"));
    ui->StartTime->setInputMethodHints(Qt::ImhDigitsOnly);
    ui->PointNoStep->setInputMethodHints(Qt::ImhDigitsOnly);
    ui->PointNoStep->setValidator(oneDecimalValidator(this));

    connect(ui->PointNoStep, &QLineEdit::editingFinished, this, &View_Setting::onPointNoStepEdited);
    connect(ui->StartTime, &QLineEdit::editingFinished, this, &View_Setting::changeStartTime);
    ui->groupBox_StartTime->hide();
    initPingTest();
}

View_Setting::~View_Setting() { delete ui; }

void View_Setting::loadProjectConfig(st_ProjectConfig config)
{
    qDebug() << "View_Setting::loadProjectConfig" << config.PointNoStep;
    m_config = config;
    ui->PointNoStep->setText(oneDecimalText(config.PointNoStep));
}

void View_Setting::onPointNoStepEdited()
{
    bool ok = false;
    // An empty field fails here: the warning shows, and neither m_config nor the signal is
    // touched.
    const double step = ui->PointNoStep->text().toDouble(&ok);
    if (!ok) {
        MessageSeam::warning(this, QStringLiteral("错误"), QStringLiteral("点号步进请输出浮点数"));
        return;
    }
    m_config.PointNoStep = step;
    // The whole config goes out, with its other fields as the last loadProjectConfig gave them.
    emit projectConfigChanged(m_config);
}

void View_Setting::developerMode(bool isOpen) { ui->groupBox_StartTime->setVisible(isOpen); }

void View_Setting::changeStartTime()
{
    // toInt gives 0 for text that is no number, so "abc" becomes 0 and 1200 becomes 800; the field
    // then shows the value actually stored.
    const int microseconds = qBound(0, ui->StartTime->text().toInt(), 800);
    ui->StartTime->setText(QString::number(microseconds));
    Data_Calc::MinGateTime = microseconds;
}

void View_Setting::changeSampleStatus(const QString &status)
{
    ui->SampleMode->setEnabled(status == QLatin1String("IDLE") || status == QLatin1String("DISCONN"));
}

void View_Setting::initPingTest()
{
    // Only the first call creates the default runner; after setPingRunner the runner it was given
    // is kept.
    if (!m_pingRunner)
        m_pingRunner = new ProcessRunner(this);
    ui->label_PingOutput->clear();
    connect(m_pingRunner, &ProgramRunner::outputReady, this, &View_Setting::onPingOutput);
    connect(m_pingRunner, &ProgramRunner::finished, this, &View_Setting::onPingFinished);
    // The connection is unique, so calling initPingTest again does not make one click start the
    // test twice.
    connect(ui->btn_Ping, &QPushButton::clicked, this, &View_Setting::pingTest, Qt::UniqueConnection);
}

void View_Setting::setPingRunner(ProgramRunner *runner)
{
    // Deleting the old runner also drops its connections, so only the new runner reaches these
    // slots.
    delete m_pingRunner;
    m_pingRunner = runner;
    runner->setParent(this);
    // The next click starts again with the transmitter address.
    m_pingStep = 0;
    initPingTest();
}

QStringList View_Setting::pingArguments(const QString &address)
{
    return {QStringLiteral("-c"), QStringLiteral("4"), QStringLiteral("-W"), QStringLiteral("1"), address};
}

void View_Setting::pingTest()
{
    ui->btn_Ping->setEnabled(false);
    QFont font(QStringLiteral("Microsoft YaHei"));
    font.setPixelSize(12);
    ui->label_PingOutput->setFont(font);
    if (m_pingStep == 0) {
        ui->label_PingOutput->setText(QStringLiteral("测试结果:"));
        m_pingStep = 1;
        runPing(ui->DeviceIP_Send->text());
    } else if (m_pingStep == 1) {
        m_pingStep = 2;
        runPing(ui->DeviceIP_Recv->text());
    }
}

void View_Setting::runPing(const QString &address)
{
    // Only an address goes to ping: any other text could pass as one of its options.
    if (QHostAddress(address).isNull()) {
        appendOutput(QLatin1Char('\n') + tr("“%1” 不是有效的地址").arg(address) + QLatin1Char('\n'));
        // This counts as a finished ping so the sequence goes on: in step 1 the receiver is still
        // tested, and in step 2 the test ends and the button returns.
        onPingFinished(true, QString());
        return;
    }
    // Each ping gets a fresh decoder, so the bytes of an unfinished character left by one ping do
    // not reach the next.
    m_decoder.reset(QTextCodec::codecForName("UTF-8")->makeDecoder());
    m_pingRunner->start(QStringLiteral("ping"), pingArguments(address));
}

void View_Setting::onPingOutput(const QByteArray &bytes)
{
    // With no decoder no ping has started yet, and the bytes are dropped.
    if (m_decoder)
        appendOutput(m_decoder->toUnicode(bytes));
}

void View_Setting::onPingFinished(bool ok, const QString &error)
{
    if (!ok) {
        // The test ends here and can be run again.
        qWarning() << "View_Setting" << "onPingFinished" << error;
        appendOutput(QLatin1Char('\n') + tr("ping 无法运行：%1").arg(error));
        m_pingStep = 0;
        ui->btn_Ping->setEnabled(true);
        return;
    }
    if (m_pingStep == 1) {
        pingTest();
    } else if (m_pingStep == 2) {
        m_pingStep = 0;
        ui->btn_Ping->setEnabled(true);
    }
}

void View_Setting::appendOutput(const QString &text)
{
    ui->label_PingOutput->setText(ui->label_PingOutput->text() + text);
}
