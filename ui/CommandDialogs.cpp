/*
 * The default dialogs pass straight to Qt's static file and input dialogs; a subclass replaces
 * them without touching the callers.
 */
#include "CommandDialogs.h"

#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>

CommandDialogs::~CommandDialogs() = default;

QString CommandDialogs::saveFileName(QWidget *parent, const QString &title, const QString &folder,
                                     const QString &filter, ExistingFile existing)
{
    // For Opened, Qt's overwrite prompt is turned off; for Replaced, the default options keep it.
    const QFileDialog::Options options =
        existing == ExistingFile::Opened ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options();
    return QFileDialog::getSaveFileName(parent, title, folder, filter, nullptr, options);
}

QString CommandDialogs::openFileName(QWidget *parent, const QString &title, const QString &folder,
                                     const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, title, folder, filter);
}

bool CommandDialogs::password(QWidget *parent, const QString &title, const QString &label, QString *text)
{
    // `*text` receives whatever the dialog returns; only the returned flag tells whether it was
    // accepted. Input is masked, digits are hinted and only a close button is shown.
    bool ok = false;
    *text = QInputDialog::getText(parent, title, label, QLineEdit::Password, QString(), &ok,
                                  Qt::WindowCloseButtonHint, Qt::ImhDigitsOnly);
    return ok;
}
