/*
 * Runs the sampling control panel: line and point number, period, repeat, a frequency list, a
 * continuous-mode choice, and start, stop and save buttons. Text changes of the hidden
 * SampleStatus combo reach changeSampleStatus. It decides which buttons show and whether the whole
 * panel and the parameters may be edited. applyParamEnabling combines that editable flag with the
 * per-line flags m_fsOpen and m_modeOpen. Start first pushes pending field edits through
 * editingFinished and then emits clickBtnStart; stop and save-cancel ask for confirmation first.
 */
#include "Form_SampleControl.h"

#include "MessageSeam.h"
#include "NumberInput.h"
#include "PrintfFormat.h"
#include "ui_Form_SampleControl.h"

#include <QDebug>
#include <QRegularExpressionValidator>
#include <QStyle>

namespace {
// QAbstractButton::setText also replaces the button's shortcut with the mnemonic of the new
// text, none without "&": the key the form gives the button stays whatever the caption says.
void setCaption(QAbstractButton *button, const QString &text)
{
    // The shortcut is saved before setText and put back after it.
    const QKeySequence key = button->shortcut();
    button->setText(text);
    button->setShortcut(key);
}
} // namespace

const char *const Form_SampleControl::PointNoFormat = OneDecimalFormat;

const QVector<double> &Form_SampleControl::frequencies()
{
    // Kept in ascending order, which addFs relies on to insert a new value in its sorted place.
    static const QVector<double> list{0.625, 1, 1.25, 2.5, 6.25, 12.5, 25, 37.5, 50,
                                      62.5, 100, 125, 150, 175, 200, 250, 375};
    return list;
}

Form_SampleControl::Form_SampleControl(QWidget *parent) : QWidget(parent), ui(new Ui::Form_SampleControl)
{
    ui->setupUi(this);
    ui->SampleStatus->hide();

    ui->LineNo->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^\\d{1,4}$")), this));
    ui->PointNo->setValidator(oneDecimalValidator(this));
    ui->PointNo->setPlaceholderText(tr("小数点后最多1位"));
    const QRegularExpression count(QStringLiteral("^[1-9]\\d{0,4}$"));
    ui->ParamPeriod->setValidator(new QRegularExpressionValidator(count, this));
    ui->ParamRepeat->setValidator(new QRegularExpressionValidator(count, this));

    for (double fs : frequencies())
        ui->ParamFs->addItem(QString::number(fs, 'g', 6), fs);
    for (QLineEdit *field : valueFields())
        field->setInputMethodHints(Qt::ImhDigitsOnly);
    // The mode stays disabled until a new line opens it through onChangeLine.
    ui->ContinueMode->setEnabled(false);

    connect(ui->SampleStatus, &QComboBox::currentTextChanged, this, &Form_SampleControl::changeSampleStatus);
    connect(ui->ContinueMode, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Form_SampleControl::changeContinueMode);
    connect(ui->pushButton_Start, &QPushButton::clicked, this, [this]() {
        // If any pending edit is refused, nothing changes and the start is not sent.
        if (!takePendingEdits())
            return;
        // A start closes the frequency and the mode again, as a stored line does.
        m_fsOpen = false;
        m_modeOpen = false;
        applyParamEnabling();
        emit clickBtnStart();
    });
    connect(ui->pushButton_SaveOK, &QPushButton::clicked, this, &Form_SampleControl::clickBtnSaveOK);
    connect(ui->pushButton_Stop, &QPushButton::clicked, this, &Form_SampleControl::confirmStop);
    connect(ui->pushButton_SaveCancel, &QPushButton::clicked, this, &Form_SampleControl::confirmSaveCancel);
    connect(ui->LineNo, &QLineEdit::editingFinished, this, &Form_SampleControl::onEditingFinished);
    for (QLineEdit *field : valueFields()) {
        connect(field, &QLineEdit::textChanged, this, &Form_SampleControl::onTextChanged);
        // An edit is pending from the first key until its end is seen (a value shown by the
        // binding is none): so a start knows what it still has to take.
        connect(field, &QLineEdit::editingFinished, field, [field] { field->setModified(false); });
        // Any typing clears the refused mark set by takePendingEdits.
        connect(field, &QLineEdit::textChanged, this, [this, field] { markRefused(field, false); });
    }
    // Fields whose "refused" property is true get an orange border; markRefused repolishes to
    // apply it.
    setStyleSheet(QStringLiteral("QLineEdit[refused=\"true\"] { border: 2px solid #d35400; }"));
    // Developer mode starts off, which hides the mode label and combo.
    developerMode(false);
}

Form_SampleControl::~Form_SampleControl() { delete ui; }

void Form_SampleControl::onLoad_Param(double SendFs, int SendPeriod, int ContinueMode)
{
    Q_UNUSED(ContinueMode)  // the mode reaches its combo box through the binding
    qDebug() << "Form_SampleControl" << "onLoad_Param" << SendFs << SendPeriod;
    // The frequency is selected by the same 'g', 6-digit text the items were given.
    ui->ParamFs->setCurrentText(QString::number(SendFs, 'g', 6));
    ui->ParamPeriod->setText(QString::number(SendPeriod));
    m_fsOpen = false;
    m_modeOpen = false;
    applyParamEnabling();
}

void Form_SampleControl::onChangeLine(bool isNewLine)
{
    // A new line goes back to index 0, the non-continuous mode in changeContinueMode.
    if (isNewLine)
        ui->ContinueMode->setCurrentIndex(0);
    m_fsOpen = isNewLine;
    m_modeOpen = isNewLine;
    applyParamEnabling();
}

void Form_SampleControl::developerMode(bool isOpen)
{
    ui->label_ContinueMode->setVisible(isOpen);
    ui->ContinueMode->setVisible(isOpen);
    if (isOpen)
        addFs(100);
}

// Inserts `v` before the first item not smaller than it, or at the end, and does nothing when `v`
// is already listed. Example: 3 lands at index 4, between 2.5 and 6.25.
void Form_SampleControl::addFs(double v)
{
    int at = ui->ParamFs->count();
    for (int i = 0; i < ui->ParamFs->count(); ++i) {
        const double fs = ui->ParamFs->itemData(i).toDouble();
        if (fs == v)
            return;
        if (fs >= v && at == ui->ParamFs->count())
            at = i;
    }
    ui->ParamFs->insertItem(at, QString::number(v, 'g', 6), v);
}

void Form_SampleControl::changeSampleStatus(const QString &status)
{
    qDebug() << "Form_SampleControl" << "changeSampleStatus" << status;
    // Any status outside these groups disables the whole panel, children included. DISCONN still
    // sets the editable flag, but that only matters once the panel is enabled again.
    const bool running = status == QLatin1String("SAMPLING") || status == QLatin1String("SETPARAM");
    const bool waitingSave = status == QLatin1String("UPLOAD") || status == QLatin1String("SAVING");
    const bool idle = status == QLatin1String("IDLE");
    setEnabled(running || waitingSave || idle);
    // While waiting to save, the line and point fields keep whatever enabled state they had.
    if (running || idle) {
        ui->LineNo->setEnabled(idle);
        ui->PointNo->setEnabled(idle);
    }
    // Start shows in idle and in every status that is neither running nor waiting to save.
    ui->pushButton_Start->setVisible(!running && !waitingSave);
    ui->pushButton_Stop->setVisible(running);
    ui->pushButton_SaveOK->setVisible(waitingSave);
    ui->pushButton_SaveCancel->setVisible(waitingSave);

    m_paramsEditable = idle || status == QLatin1String("DISCONN");
    applyParamEnabling();
    emit sampleStatusChanged(status);
}

void Form_SampleControl::applyParamEnabling()
{
    ui->ParamFs->setEnabled(m_fsOpen && m_paramsEditable);
    ui->ContinueMode->setEnabled(m_modeOpen && m_paramsEditable);
    ui->ParamPeriod->setEnabled(m_paramsEditable);
    ui->ParamRepeat->setEnabled(m_paramsEditable);
}

std::array<QLineEdit *, 4> Form_SampleControl::valueFields() const
{
    return {ui->LineNo, ui->PointNo, ui->ParamPeriod, ui->ParamRepeat};
}

bool Form_SampleControl::takePendingEdits()
{
    // A field's edit ends when it loses the focus, but a click that moves the focus while
    // the window is not the active one sends it no focus-out: the field shows a value that
    // nothing has taken. A sounding runs with what its fields show, so what is still pending
    // is taken now, the line number first (the parameters of a stored line it loads replace
    // what the other fields show). A hidden field plays no part in the sounding.
    for (QLineEdit *field : valueFields()) {
        // setText clears the modified flag, so only typed edits that have not ended are taken;
        // hidden fields are skipped.
        if (!field->isModified() || !field->isVisibleTo(this))
            continue;
        if (!field->hasAcceptableInput()) {
            qWarning() << "Form_SampleControl" << "takePendingEdits" << field->objectName() << field->text()
                       << "is no value: the sounding is not started";
            markRefused(field, true);
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
            return false;
        }
        // Emitting editingFinished runs the field's handlers as if the focus had left: the
        // line-number handler and the modified reset.
        emit field->editingFinished();
    }
    return true;
}

void Form_SampleControl::markRefused(QLineEdit *field, bool refused)
{
    // Returns early when unchanged, avoiding a needless repolish.
    if (field->property("refused").toBool() == refused)
        return;
    field->setProperty("refused", refused);
    // Unpolish and polish make the style sheet's property selector see the new value.
    field->style()->unpolish(field);
    field->style()->polish(field);
}

void Form_SampleControl::confirmStop()
{
    if (MessageSeam::question(this, QStringLiteral("停止采集"), QStringLiteral("请确认停止当前采集！")))
        emit clickBtnStop();
}

void Form_SampleControl::confirmSaveCancel()
{
    if (MessageSeam::question(this, QStringLiteral("停止采集"), QStringLiteral("请确认取消保存！")))
        emit clickBtnSaveCancel();
}

void Form_SampleControl::onEditingFinished()
{
    bool ok = false;
    // The validator allows only digits, but empty text still fails the parse and gets a warning.
    const double lineNo = ui->LineNo->text().toDouble(&ok);
    if (ok)
        emit lineNoChanged(lineNo);
    else
        MessageSeam::warning(this, QStringLiteral("错误"), QStringLiteral("线号请输入数字！"));
}

void Form_SampleControl::onTextChanged()
{
    bool filled = true;
    for (const QLineEdit *field : valueFields())
        filled = filled && !field->text().isEmpty();
    ui->pushButton_Start->setEnabled(filled);
}

void Form_SampleControl::changeContinueMode(int index)
{
    // Index 1 is continuous: the point number, the repeat and label_3 are hidden, and the stop
    // caption changes.
    const bool continuous = index == 1;
    for (QWidget *w : {static_cast<QWidget *>(ui->label_PointNo), static_cast<QWidget *>(ui->PointNo),
                       static_cast<QWidget *>(ui->label_ParamRepeat), static_cast<QWidget *>(ui->ParamRepeat),
                       static_cast<QWidget *>(ui->label_3)})
        w->setVisible(!continuous);
    setCaption(ui->pushButton_Stop, continuous ? tr("停止采集") : tr("取消采集"));
}
