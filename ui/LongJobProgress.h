#pragma once
// What a long job of the window's own thread on a file shows: opening a project, which on a
// cold disk reads for seconds, and the USF export, which reads the whole project and writes
// its file. The busy pointer from the start, the window painted first (so that a file dialog
// that has just closed is not left on it), and, once the job has lasted ShowAfterMs, a dialog
// with a title and a text of the job's own saying how far it is: items done, of a total when
// one is known (which gives the dialog's bar a length). While the dialog is up the window is
// drawn as the job reports; the operator's input meanwhile is thrown away.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class InputDrop;

class QProgressDialog;
class QWidget;

class LongJobProgress : public QObject
{
    Q_OBJECT
public:
    static constexpr int ShowAfterMs = 500;
    static constexpr int DrawEveryMs = 100;

    // The dialog's text for the file at path: done items of total (0: not known).
    using Label = std::function<QString(const QString &path, qint64 done, qint64 total)>;

    LongJobProgress(QWidget *window, const QString &title, Label label);
    ~LongJobProgress() override;

    // Around one job on the file at path.
    void begin(const QString &path);
    void end();
    bool busy() const { return m_busy; }

public slots:
    // done of total items (0: not known) so far.
    void onProgress(qint64 done, qint64 total);

private:
    // Ends the job's display without serving the window once more (also on the way out).
    void release();

    QWidget *m_window;
    QString m_title;
    Label m_label;
    std::unique_ptr<InputDrop> m_drop;
    QPointer<QProgressDialog> m_dialog;
    QElapsedTimer m_since;
    QElapsedTimer m_drawn;
    QString m_path;
    bool m_busy = false;
};
