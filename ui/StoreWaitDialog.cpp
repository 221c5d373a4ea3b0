#include "StoreWaitDialog.h"

#include "WaitDialog.h"

#include <QApplication>
#include <QDebug>
#include <QProgressDialog>

StoreWaitDialog::StoreWaitDialog(QWidget *window)
    : QObject(window)
    , m_window(window)
{
}

StoreWaitDialog::~StoreWaitDialog() { onStoreWaitOver(); }

QString StoreWaitDialog::label(int left) { return QStringLiteral("正在保存数据, 还有%1个测点待写入…").arg(left); }

QString StoreWaitDialog::savingProjectLabel() { return QStringLiteral("正在保存工程…"); }

QString StoreWaitDialog::commitLabel() { return QStringLiteral("磁盘写入中, 请稍候…"); }

void StoreWaitDialog::onStoreWait(int written, int total)
{
    // A bar without a count while no point is left.
    const bool counted = written < total;
    goOn(counted ? label(total - written) : savingProjectLabel(), counted ? written : 0, counted ? total : 0);
}

void StoreWaitDialog::onCommitWait() { goOn(commitLabel(), 0, 0); }

void StoreWaitDialog::goOn(const QString &text, int value, int maximum)
{
    if (!m_since.isValid()) {
        m_since.start();
        // Busy at once: the window is drawn, but nothing given to it acts until the wait is over.
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    if (!m_dialog && m_since.elapsed() >= ShowAfterMs) {
        // What was handed on is written whatever the operator does.
        m_dialog = showWaitDialog(m_window, QStringLiteral("写入数据"), text, maximum);
    }
    if (!m_dialog)
        return;
    m_dialog->setMaximum(maximum);
    m_dialog->setValue(value);
    m_dialog->setLabelText(text);
}

void StoreWaitDialog::onStoreWaitOver()
{
    if (!m_since.isValid())
        return;
    if (m_dialog)
        qDebug() << "StoreWaitDialog" << "onStoreWaitOver" << "written after" << m_since.elapsed() << "ms";
    delete m_dialog;
    m_since.invalidate();
    QApplication::restoreOverrideCursor();
}
