#include "LongJobProgress.h"

#include "InputDrop.h"
#include "WaitDialog.h"

#include <QApplication>
#include <QDebug>
#include <QProgressDialog>

LongJobProgress::LongJobProgress(QWidget *window, const QString &title, Label label)
    : QObject(window)
    , m_window(window)
    , m_title(title)
    , m_label(std::move(label))
{
}

LongJobProgress::~LongJobProgress() { release(); }

void LongJobProgress::begin(const QString &path)
{
    end();
    m_path = path;
    m_busy = true;
    m_since.start();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // What the operator clicks or types meanwhile is thrown away: held, it would act on the
    // window as the job leaves it (an opened project on other pages).
    // The window is handed the activation when the job is over, also when a file dialog that
    // has just closed left it without it.
    m_drop = std::make_unique<InputDrop>(m_window);
    // Drawn now, not when the job is over: what covered the window until a moment ago (the
    // file dialog) would stay on the screen meanwhile.
    m_window->repaint();
    QCoreApplication::processEvents();
}

void LongJobProgress::end()
{
    if (!m_busy)
        return;
    // Input that came in since the window was last served goes the same way.
    QCoreApplication::processEvents();
    release();
}

void LongJobProgress::release()
{
    if (!m_busy)
        return;
    m_busy = false;
    if (m_dialog)
        qDebug() << "LongJobProgress" << "release" << m_title << m_path << "took" << m_since.elapsed() << "ms";
    delete m_dialog;
    m_drop.reset();
    QApplication::restoreOverrideCursor();
}

void LongJobProgress::onProgress(qint64 done, qint64 total)
{
    if (!m_busy)
        return;
    if (!m_dialog) {
        if (m_since.elapsed() < ShowAfterMs)
            return;
        // The job is one run through the file that is not cut short (an opening is one
        // transaction, an export one file written whole or not at all).
        m_dialog = showWaitDialog(m_window, m_title, m_label(m_path, done, total), int(total));
        m_drawn.invalidate();
    } else if (m_drawn.isValid() && m_drawn.elapsed() < DrawEveryMs) {
        return;
    }
    m_dialog->setLabelText(m_label(m_path, done, total));
    if (total > 0)
        m_dialog->setValue(int(done));
    QCoreApplication::processEvents();
    m_drawn.start();
}
