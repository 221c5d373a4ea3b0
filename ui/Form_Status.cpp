/*
 * Runs the status panel's own widgets: the Connect and Disconnect buttons, the progress bar fed by
 * two hidden text fields, the store-status row and the spacing of the parameter grid. The hidden
 * ProgressCur and ProgressMax fields are the bar's inputs, and any change to their text sets or
 * resets the bar through the two private slots. Connect hides itself until Disconnect shows it
 * again. The grid spacing is measured from the font at construction and again on each style
 * change.
 */
#include "Form_Status.h"

#include "ui_Form_Status.h"

#include <QEvent>

Form_Status::Form_Status(QWidget *parent) : QWidget(parent), ui(new Ui::Form_Status)
{
    ui->setupUi(this);
    // Set before the connections below, so no slot runs; a later current value then finds a total
    // of 0 and resets the bar.
    ui->ProgressMax->setText(QStringLiteral("0"));
    ui->ProgressCur->hide();
    ui->ProgressMax->hide();
    const QString caption = QStringLiteral("<font size=\"2\" color=\"#707070\">%1</font>");
    ui->label_PL->setText(caption.arg(QStringLiteral("频率")));
    ui->label_DJ->setText(caption.arg(QStringLiteral("叠加")));
    ui->label_CF->setText(caption.arg(QStringLiteral("重复")));
    ui->label_DL->setText(caption.arg(QStringLiteral("电流")));
    ui->label_GD->setText(caption.arg(QStringLiteral("关断")));

    connect(ui->btn_DeviceCon, &QPushButton::clicked, this, [this]() {
        ui->btn_DeviceCon->hide();
        emit clickBtnConnect();
    });
    connect(ui->btn_DeviceClose, &QPushButton::clicked, this, [this]() {
        ui->btn_DeviceCon->show();
        emit clickBtnDisconn();
    });
    connect(ui->ProgressCur, &QLineEdit::textChanged, this, &Form_Status::changeProgressCur);
    connect(ui->ProgressMax, &QLineEdit::textChanged, this, &Form_Status::changeProgressMax);
    connect(ui->USE_checkBox, &QCheckBox::clicked, this, &Form_Status::useChanged);
    onStoreStatus(QString());
    spaceParameterCells();
}

Form_Status::~Form_Status() { delete ui; }

// click() runs the lambdas above, so the button is hidden or shown and the signal emitted exactly
// as for the operator's click.
void Form_Status::clickConnect(bool open) { (open ? ui->btn_DeviceCon : ui->btn_DeviceClose)->click(); }

void Form_Status::onUse(bool use) { ui->USE_checkBox->setChecked(use); }

void Form_Status::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::StyleChange)
        spaceParameterCells();
    QWidget::changeEvent(event);
}

// The parameter cells a blank of the theme's font apart: at a fixed two pixels a unit ran
// into the next caption ("Hz叠加", "μs启用").
void Form_Status::spaceParameterCells()
{
    // Polishing first makes fontMetrics report the style's font even before the panel is first
    // shown.
    ui->SendOff_label->ensurePolished();
    ui->gridLayout->setHorizontalSpacing(ui->SendOff_label->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
}

void Form_Status::onStoreStatus(const QString &text)
{
    ui->StoreStatus->setText(text);
    ui->label_Store->setVisible(!text.isEmpty());
    ui->StoreStatus->setVisible(!text.isEmpty());
}

void Form_Status::changeProgressMax(const QString &text)
{
    bool ok = false;
    const int maximum = text.toInt(&ok);
    // "250" sets a total of 250 and starts at 0; "0", "-3" or an empty text greys the bar out.
    if (ok && maximum > 0) {
        ui->Sample_progressBar->setMaximum(maximum);
        ui->Sample_progressBar->setEnabled(true);
        ui->Sample_progressBar->setValue(0);
    } else {
        resetProgress();
    }
}

void Form_Status::changeProgressCur(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (ok)
        ui->Sample_progressBar->setValue(value);
    // With no positive total, the value just set is dropped: total "0" and current "5" leave the
    // bar at 0, greyed.
    const int maximum = ui->ProgressMax->text().toInt(&ok);
    if (!ok || maximum <= 0)
        resetProgress();
}

void Form_Status::resetProgress()
{
    // No positive total known: the bar shows nothing done and is greyed out.
    ui->Sample_progressBar->setMaximum(100);
    ui->Sample_progressBar->setValue(0);
    ui->Sample_progressBar->setEnabled(false);
}
