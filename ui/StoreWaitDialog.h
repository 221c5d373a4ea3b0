#pragma once
// What a save, an export, closing or quitting says while it waits for soundings still on
// their way to the project file: a progress dialog with the count left, shown once the
// wait has lasted a moment (a short wait shows nothing).

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>

class StoreWaitDialog : public QObject
{
    Q_OBJECT
public:
    static constexpr int ShowAfterMs = 300;

    explicit StoreWaitDialog(QWidget *window);
    ~StoreWaitDialog() override;

    static QString label(int left);

public slots:
    // written of total soundings are in the file; written == total ends the wait.
    void onStoreWait(int written, int total);

private:
    QWidget *m_window;
    QPointer<QProgressDialog> m_dialog;
    QElapsedTimer m_since;
};
