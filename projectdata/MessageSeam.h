#pragma once
// Every modal message box and input dialog of the program goes through one replaceable
// seam, so that tests run headless and can check the exact title and text shown.

#include <QString>

class QWidget;

class MessageSeam
{
public:
    enum class Icon { Critical, Warning, Information };

    virtual ~MessageSeam();
    // A modal box with the single button Ok.
    virtual void showMessage(Icon icon, QWidget *parent, const QString &title, const QString &text) = 0;
    // A modal question with the buttons Yes and No and QMessageBox's own default button;
    // true only for Yes.
    virtual bool askYesNo(QWidget *parent, const QString &title, const QString &text);

    // The seam in use: QMessageBox unless one was installed.
    static MessageSeam &current();
    // Installs a seam (nullptr restores QMessageBox) and returns the previous one (nullptr
    // when it was QMessageBox). The caller keeps ownership.
    static MessageSeam *install(MessageSeam *seam);

    static void critical(QWidget *parent, const QString &title, const QString &text);
    static void warning(QWidget *parent, const QString &title, const QString &text);
    static void information(QWidget *parent, const QString &title, const QString &text);
    static bool question(QWidget *parent, const QString &title, const QString &text);

    // A modal number dialog with Ok and Cancel (QInputDialog unless overridden): true with
    // the entered value in *result on Ok, false on Cancel.
    virtual bool askDouble(QWidget *parent, const QString &title, const QString &label, double value, double min,
                           double max, int decimals, double *result);
    static bool getDouble(QWidget *parent, const QString &title, const QString &label, double value, double min,
                          double max, int decimals, double *result);
};
