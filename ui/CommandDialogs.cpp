#include "CommandDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

CommandDialogs::~CommandDialogs() = default;

QString CommandDialogs::saveFileName(QWidget *parent, const QString &title, const QString &folder,
                                     const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, title, folder, filter);
}

QString CommandDialogs::openFileName(QWidget *parent, const QString &title, const QString &folder,
                                     const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

bool CommandDialogs::password(QWidget *parent, const QString &title, const QString &label, QString *text)
{
    bool ok = false;
    *text = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &ok,
                                  Qt::WindowCloseButtonHint, Qt::ImhDigitsOnly);
    return ok;
}

bool CommandDialogs::confirm(QWidget *parent, const QString &title, const QString &text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}
