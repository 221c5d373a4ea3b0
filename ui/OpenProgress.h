#pragma once
// What opening a project shows while its file is read, which on a cold disk takes seconds
// for a large project: the busy pointer from the start, the window painted first (so that
// a file dialog that has just closed is not left on it), and, once the opening has lasted
// ShowAfterMs, a dialog with the rows read so far. While the dialog is up the window is
// drawn between the rows read; the operator's input meanwhile is thrown away.
// Another long job on a file of the window's thread (the USF export) shows itself the same
// way, with a title and a text of its own and a count that may have a total.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

class InputDrop;

class QProgressDialog;
class QWidget;

class OpenProgress : public QObject
{
    Q_OBJECT
public:
    static constexpr int ShowAfterMs = 500;
    static constexpr int DrawEveryMs = 100;

    // The dialog's text for the file at path: done items of total (0: not known).
    using Label = std::function<QString(const QString &path, qint64 done, qint64 total)>;

    explicit OpenProgress(QWidget *window);
    OpenProgress(QWidget *window, const QString &title, Label label);
    ~OpenProgress() override;

    static QString label(const QString &path, qint64 rows);

    // Around one opening of the project file (or one job on the file) at path.
    void begin(const QString &path);
    void end();
    bool busy() const { return m_busy; }

public slots:
    void onRowsRead(qint64 rows);
    // done of total items (0: not known); a total gives the dialog's bar a length.
    void onProgress(qint64 done, qint64 total);

private:
    // Ends the opening's display without serving the window once more (also on the way out).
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
