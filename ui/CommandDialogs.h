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

    // An empty text when cancelled.
    virtual QString saveFileName(QWidget *parent, const QString &title, const QString &folder,
                                 const QString &filter);
    virtual QString openFileName(QWidget *parent, const QString &title, const QString &folder,
                                 const QString &filter);
    // The developer password prompt; false when cancelled.
    virtual bool password(QWidget *parent, const QString &title, const QString &label, QString *text);
};
