#include "StoreWaitDialog.h"

#include <QDebug>
#include <QProgressDialog>

StoreWaitDialog::StoreWaitDialog(QWidget *window)
    : QObject(window)
    , m_window(window)
{
}

StoreWaitDialog::~StoreWaitDialog() { delete m_dialog; }

QString StoreWaitDialog::label(int left) { return QStringLiteral("正在保存数据, 还有%1个测点待写入…").arg(left); }

void StoreWaitDialog::onStoreWait(int written, int total)
{
    if (written >= total) {
        if (m_dialog)
            qDebug() << "StoreWaitDialog" << "onStoreWait" << "written after" << m_since.elapsed() << "ms";
        delete m_dialog;
        m_since.invalidate();
        return;
    }
    if (!m_since.isValid())
        m_since.start();
    if (!m_dialog && m_since.elapsed() >= ShowAfterMs) {
        // No Cancel: what was handed on is written whatever the operator does. The wait
        // throws the operator's input away, so the dialog need not be modal.
        m_dialog = new QProgressDialog(label(total - written), QString(), 0, total, m_window);
        m_dialog->setWindowTitle(QStringLiteral("写入数据"));
        m_dialog->setWindowModality(Qt::NonModal);
        m_dialog->setAutoClose(false);
        m_dialog->setAutoReset(false);
        m_dialog->setMinimumDuration(0);
        m_dialog->show();
    }
    if (!m_dialog)
        return;
    m_dialog->setMaximum(total);
    m_dialog->setValue(written);
    m_dialog->setLabelText(label(total - written));
}
