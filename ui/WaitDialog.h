#pragma once
// The progress dialog of a wait the operator cannot cut short (writing what was handed on,
// reading a project in one transaction): no Cancel, and not modal, as the wait itself
// throws the operator's input away. Shown at once: the caller has waited its delay.

#include <QString>

class QProgressDialog;
class QWidget;

// maximum 0: a busy bar without a count.
QProgressDialog *showWaitDialog(QWidget *window, const QString &title, const QString &label, int maximum);
