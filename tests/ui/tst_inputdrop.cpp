// Input thrown away while the program waits is thrown away whole. A wait that shows its
// dialog takes the window's activation; a window left without it when the wait is over
// would move its focus silently on the next click (no focus-out, so a field's edit never
// ends) while the keys typed still land in the field clicked: the wait hands the
// activation back as it found it.

#include "InputDrop.h"
#include "WaitDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

class TestInputDrop : public QObject
{
    Q_OBJECT

private slots:
    void aWaitHandsTheActivationBack();
};

// Two fields; the first edited, then a wait with its dialog, during which the keys given
// are dropped; then the second clicked and typed into, and the first clicked again, as the
// operator does, through the window system: each edit ends as it does without a wait.
void TestInputDrop::aWaitHandsTheActivationBack()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *first = new QLineEdit(&window);
    auto *second = new QLineEdit(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    window.resize(300, 120);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWindow *handle = window.windowHandle();
    const auto click = [&](QWidget *w) {
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, w->mapTo(&window, w->rect().center()));
    };
    const auto type = [&](const char *keys) {
        for (const char *k = keys; *k; ++k)
            QTest::keyClick(handle, *k);
    };
    QSignalSpy firstEnded(first, &QLineEdit::editingFinished);
    QSignalSpy secondEnded(second, &QLineEdit::editingFinished);
    click(first);
    type("12");

    int dropped = 0;
    {
        const InputDrop drop;
        QProgressDialog *dialog = showWaitDialog(&window, QStringLiteral("等待"), QStringLiteral("请稍候"), 0);
        QVERIFY(QTest::qWaitForWindowActive(dialog));
        type("34");
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, second->mapTo(&window, second->rect().center()));
        delete dialog;
        QCoreApplication::processEvents();
        dropped = drop.dropped();
    }
    QVERIFY(dropped >= 6);
    QCOMPARE(first->text(), QStringLiteral("12"));
    QCOMPARE(firstEnded.count(), 1);  // the dialog took the focus: the edit ended there
    QVERIFY(QTest::qWaitFor([&] { return window.isActiveWindow(); }, 2000));

    click(second);
    QVERIFY(second->hasFocus());
    type("5");
    click(first);
    QCOMPARE(second->text(), QStringLiteral("5"));
    QCOMPARE(secondEnded.count(), 1);
    QVERIFY(first->hasFocus());
}

QTEST_MAIN(TestInputDrop)
#include "tst_inputdrop.moc"
