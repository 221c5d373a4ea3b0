#pragma once
// What a save, an export, closing or quitting shows while it waits for the storing thread:
// the busy pointer from the start of the wait, and once the wait has lasted a moment a
// progress dialog with the count of points left, or, when nothing but the project's own
// record (the Wi-Fi name) is left, a busy bar that says the project is being saved. A short
// wait shows nothing but the pointer. The same for a selection, an edit or an export that
// waits for the storing thread's commit to let it at the file: a busy bar that says the disk
// is being written.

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
    // The text while no point is left to write.
    static QString savingProjectLabel();
    // The text while an action waits for the writer's commit.
    static QString commitLabel();

public slots:
    // A wait goes on (its first call starts it): written of total points are in, and while
    // written == total the project's own record is still on its way.
    void onStoreWait(int written, int total);
    // A wait for the writer's commit goes on (its first call starts it).
    void onCommitWait();
    void onStoreWaitOver();

private:
    // A wait goes on, saying text with a bar of value of maximum (0: busy, without a count).
    void goOn(const QString &text, int value, int maximum);

    QWidget *m_window;
    QPointer<QProgressDialog> m_dialog;
    QElapsedTimer m_since;  // valid while a wait goes on
};
