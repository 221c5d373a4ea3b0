#include "StoreWaitDialog.h"

#include "WaitDialog.h"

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
        // What was handed on is written whatever the operator does.
        m_dialog = showWaitDialog(m_window, QStringLiteral("写入数据"), label(total - written), total);
    }
    if (!m_dialog)
        return;
    m_dialog->setMaximum(total);
    m_dialog->setValue(written);
    m_dialog->setLabelText(label(total - written));
}
