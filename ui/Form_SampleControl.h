#pragma once
// The sampling control panel: line and point number, transmit frequency, stacking and
// repeat count, single or continuous mode, and the buttons that start, stop, save or discard
// a sounding. Its fields are bound to the controller's and the project tree's properties;
// the panel itself checks input, asks before stopping or discarding, shows the buttons
// that fit the controller's status, and has a start take the edits still in progress.

#include <QWidget>
#include <array>

class QLineEdit;

namespace Ui {
class Form_SampleControl;
}

class Form_SampleControl : public QWidget
{
    Q_OBJECT
public:
    // Binding format of the point number: at most one decimal, as the field accepts.
    static const char *const PointNoFormat;
    // The transmit frequencies offered from the start, in Hz.
    static const QVector<double> &frequencies();

    explicit Form_SampleControl(QWidget *parent = nullptr);
    ~Form_SampleControl() override;

signals:
    void clickBtnStart();
    void clickBtnStop();
    void clickBtnSaveOK();
    void clickBtnSaveCancel();
    void lineNoChanged(double lineNo);
    // Every status text the panel receives, for the pages that follow it too.
    void sampleStatusChanged(const QString &status);

public slots:
    void onLoad_Param(double SendFs, int SendPeriod, int ContinueMode);
    void onChangeLine(bool isNewLine);
    void developerMode(bool isOpen);
    void addFs(double v);

private slots:
    void changeSampleStatus(const QString &status);
    void confirmStop();
    void confirmSaveCancel();
    void onEditingFinished();
    void onTextChanged();
    void changeContinueMode(int index);

private:
    void applyParamEnabling();
    // The typed values, the line number first (a stored line it loads sets the others).
    std::array<QLineEdit *, 4> valueFields() const;
    // Takes the edits whose end was not seen; false, with the field marked, when one holds
    // no value yet.
    bool takePendingEdits();
    void markRefused(QLineEdit *field, bool refused);

    Ui::Form_SampleControl *ui;
    // Frequency and mode are open on a new line only (closed by a start or loaded parameters).
    bool m_fsOpen = true;
    bool m_modeOpen = false;
    // The controller takes its parameters when a sounding starts: they stay closed until it
    // is idle (or disconnected) again.
    bool m_paramsEditable = true;
};
