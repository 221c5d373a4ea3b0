/*
 * Routes message boxes, yes/no questions and number dialogs through a replaceable seam whose
 * default shows QMessageBox and QInputDialog. The static helpers forward to current(), which
 * returns the installed seam or the built-in box seam; install swaps that one pointer. Message
 * boxes and questions show the arrow pointer while up when a busy pointer is overridden.
 */
#include "MessageSeam.h"

#include <QGuiApplication>
#include <QInputDialog>
#include <QMessageBox>

namespace {

// A box waits for the operator: it shows the ordinary pointer, also when it comes during
// work that shows the busy one (opening a project).
class OrdinaryPointer
{
public:
    // An arrow is pushed only over an existing override cursor, so the destructor pops exactly
    // what it pushed and a program with no override keeps its pointer.
    OrdinaryPointer() : m_busy(QGuiApplication::overrideCursor() != nullptr)
    {
        if (m_busy)
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~OrdinaryPointer()
    {
        if (m_busy)
            QGuiApplication::restoreOverrideCursor();
    }
    OrdinaryPointer(const OrdinaryPointer &) = delete;
    OrdinaryPointer &operator=(const OrdinaryPointer &) = delete;

private:
    bool m_busy;
};

class BoxSeam : public MessageSeam
{
public:
    void showMessage(Icon icon, QWidget *parent, const QString &title, const QString &text) override
    {
        const OrdinaryPointer pointer;
        switch (icon) {
        case Icon::Critical:
            QMessageBox::critical(parent, title, text, QMessageBox::Ok);
            break;
        case Icon::Warning:
            QMessageBox::warning(parent, title, text, QMessageBox::Ok);
            break;
        case Icon::Information:
            QMessageBox::information(parent, title, text, QMessageBox::Ok);
            break;
        }
    }
};

BoxSeam s_boxSeam;
// The built-in seam lives as long as the program, and install never stores nullptr, so current()
// always has a seam to return.
MessageSeam *s_current = &s_boxSeam;

}  // namespace

MessageSeam::~MessageSeam() = default;

bool MessageSeam::askYesNo(QWidget *parent, const QString &title, const QString &text)
{
    const OrdinaryPointer pointer;
    // NoButton leaves the default choice to QMessageBox; any answer but Yes gives false.
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
           == QMessageBox::Yes;
}

MessageSeam &MessageSeam::current() { return *s_current; }

MessageSeam *MessageSeam::install(MessageSeam *seam)
{
    // The built-in seam is reported as nullptr, so passing that result back to install restores it
    // through the null branch below.
    MessageSeam *previous = s_current == &s_boxSeam ? nullptr : s_current;
    s_current = seam ? seam : &s_boxSeam;
    return previous;
}

void MessageSeam::critical(QWidget *parent, const QString &title, const QString &text)
{
    current().showMessage(Icon::Critical, parent, title, text);
}

void MessageSeam::warning(QWidget *parent, const QString &title, const QString &text)
{
    current().showMessage(Icon::Warning, parent, title, text);
}

void MessageSeam::information(QWidget *parent, const QString &title, const QString &text)
{
    current().showMessage(Icon::Information, parent, title, text);
}

bool MessageSeam::question(QWidget *parent, const QString &title, const QString &text)
{
    return current().askYesNo(parent, title, text);
}

bool MessageSeam::askDouble(QWidget *parent, const QString &title, const QString &label, double value, double min,
                            double max, int decimals, double *result)
{
    bool ok = false;
    const double entered = QInputDialog::getDouble(parent, title, label, value, min, max, decimals, &ok);
    // On Cancel *result keeps its value; a null result still reports the choice.
    if (ok && result)
        *result = entered;
    return ok;
}

bool MessageSeam::getDouble(QWidget *parent, const QString &title, const QString &label, double value, double min,
                            double max, int decimals, double *result)
{
    return current().askDouble(parent, title, label, value, min, max, decimals, result);
}
