#pragma once
// The status panel: device connection with Connect / Disconnect, sounding progress,
// transmitter temperature, the parameters and measured values of the data shown, and the USE
// box of the selected line or point. The labels are filled by the property binding; the panel
// handles the buttons, the progress bar and the USE box.

#include <QWidget>

namespace Ui {
class Form_Status;
}

class Form_Status : public QWidget
{
    Q_OBJECT
public:
    explicit Form_Status(QWidget *parent = nullptr);
    ~Form_Status() override;

    // Presses Connect (open) or Disconnect, with all the effects of the operator's click.
    void clickConnect(bool open);

signals:
    void useChanged(bool use);
    void clickBtnConnect();
    void clickBtnDisconn();

public slots:
    // Shows the USE flag of the selected data without emitting useChanged.
    void onUse(bool use);
    // Shows how storing keeps up (rich text); the row is hidden while the text is empty.
    void onStoreStatus(const QString &text);

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void changeProgressCur(const QString &text);
    void changeProgressMax(const QString &text);

private:
    void resetProgress();
    void spaceParameterCells();

    Ui::Form_Status *ui;
};
