#pragma once
// The dialogs the main window's commands ask with: file names and the developer password.
// Replaceable, so that tests drive the commands headless (yes/no questions and messages go
// through the message seam).

#include <QString>

class QWidget;

class CommandDialogs
{
public:
    virtual ~CommandDialogs();

    // What the caller of a save dialog does with a name that exists.
    enum class ExistingFile {
        Replaced,  // writes over it: the dialog asks first
        Opened,    // opens it as it is: the dialog does not offer to replace it
    };

    // An empty text when cancelled.
    virtual QString saveFileName(QWidget *parent, const QString &title, const QString &folder,
                                 const QString &filter, ExistingFile existing);
    virtual QString openFileName(QWidget *parent, const QString &title, const QString &folder,
                                 const QString &filter);
    // The developer password prompt; false when cancelled.
    virtual bool password(QWidget *parent, const QString &title, const QString &label, QString *text);
};
