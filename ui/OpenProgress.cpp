#include "OpenProgress.h"

#include "InputDrop.h"
#include "WaitDialog.h"

#include <QApplication>
#include <QDebug>
#include <QFileInfo>
#include <QProgressDialog>

OpenProgress::OpenProgress(QWidget *window)
    : OpenProgress(window, QStringLiteral("打开工程"), [](const QString &path, qint64 rows, qint64) {
        return label(path, rows);
    })
{
}

OpenProgress::OpenProgress(QWidget *window, const QString &title, Label label)
    : QObject(window)
    , m_window(window)
    , m_title(title)
    , m_label(std::move(label))
{
}

OpenProgress::~OpenProgress() { release(); }

QString OpenProgress::label(const QString &path, qint64 rows)
{
    return QStringLiteral("正在打开工程 %1\n已读取 %2 条记录").arg(QFileInfo(path).fileName()).arg(rows);
}

void OpenProgress::begin(const QString &path)
{
    end();
    m_path = path;
    m_busy = true;
    m_since.start();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // What the operator clicks or types meanwhile is thrown away: held, it would act on the
    // window as the opened project leaves it.
    // The window is handed the activation when the opening is over, also when a file dialog
    // that has just closed left it without it.
    m_drop = std::make_unique<InputDrop>(m_window);
    // Drawn now, not when the opening is over: what covered the window until a moment ago
    // (the file dialog) would stay on the screen meanwhile.
    m_window->repaint();
    QCoreApplication::processEvents();
}

void OpenProgress::end()
{
    if (!m_busy)
        return;
    // Input that came in since the window was last served goes the same way.
    QCoreApplication::processEvents();
    release();
}

void OpenProgress::release()
{
    if (!m_busy)
        return;
    m_busy = false;
    if (m_dialog)
        qDebug() << "OpenProgress" << "end" << m_title << m_path << "took" << m_since.elapsed() << "ms";
    delete m_dialog;
    m_drop.reset();
    QApplication::restoreOverrideCursor();
}

void OpenProgress::onRowsRead(qint64 rows) { onProgress(rows, 0); }

void OpenProgress::onProgress(qint64 done, qint64 total)
{
    if (!m_busy)
        return;
    if (!m_dialog) {
        if (m_since.elapsed() < ShowAfterMs)
            return;
        // The job is one run through the file that is not cut short (the opening is one
        // transaction).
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
