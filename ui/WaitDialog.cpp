/*
 * Shows at once a progress dialog owned by `window`, with no Cancel button, that stays open at its
 * maximum until the caller removes it.
 */
#include "WaitDialog.h"

#include <QProgressDialog>

QProgressDialog *showWaitDialog(QWidget *window, const QString &title, const QString &label, int maximum)
{
    auto *dialog = new QProgressDialog(label, QString(), 0, maximum, window);
    dialog->setWindowTitle(title);
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->show();
    return dialog;
}
