#pragma once
// The dialogs the main window's commands ask with: file names, the developer password and
// a yes/no question. Replaceable, so that tests drive the commands headless.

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
    // A yes/no question; true for yes.
    virtual bool confirm(QWidget *parent, const QString &title, const QString &text);
};
