// Input thrown away while the program waits is thrown away whole. A wait that shows its
// dialog takes the window's activation; a window left without it when the wait is over
// would move its focus silently on the next click (no focus-out, so a field's edit never
// ends) while the keys typed still land in the field clicked: the wait hands the
// activation back as it found it, but never takes it from another application the operator
// was in when the wait began or went over to during it (under Xvfb, with a second program's
// window: tst_inputdrop_xcb). And a key or a button pressed during the wait and held past
// its end does nothing after it either.

#include "InputDrop.h"
#include "WaitDialog.h"

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QScopeGuard>
#include <QLineEdit>
#include <QPushButton>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

// QtTest's own way into the window system, here for keys held down (auto-repeated).
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow *w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString &text, bool autorep, ushort count);

class TestInputDrop : public QObject
{
    Q_OBJECT

private slots:
    void aWaitHandsTheActivationBack();
    void aPressDuringTheWaitGoesWithItsRest();
    void aDialogClosedJustBeforeLeavesTheWindowActive();
    void anotherApplicationKeepsItsActivation_data();
    void anotherApplicationKeepsItsActivation();

private:
    // The widgets one above the other in the window, shown and active.
    static void showActive(QWidget &window, std::initializer_list<QWidget *> widgets)
    {
        auto *layout = new QVBoxLayout(&window);
        for (QWidget *widget : widgets)
            layout->addWidget(widget);
        window.resize(300, 40 * int(widgets.size()) + 20);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }
};

// Two fields; the first edited, then a wait with its dialog, during which the keys given
// are dropped; then the second clicked and typed into, and the first clicked again, as the
// operator does, through the window system: each edit ends as it does without a wait.
void TestInputDrop::aWaitHandsTheActivationBack()
{
    QWidget window;
    auto *first = new QLineEdit(&window);
    auto *second = new QLineEdit(&window);
    showActive(window, {first, second});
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

// A key pressed during the wait and held past its end (Space, which starts a sounding), and
// a press on a field dragged across it after the end: what comes of them after the wait
// goes with them. The next key and the next click act as ever.
void TestInputDrop::aPressDuringTheWaitGoesWithItsRest()
{
    QWidget window;
    auto *start = new QPushButton(QStringLiteral("开始采集"), &window);
    start->setShortcut(Qt::Key_Space);
    auto *field = new QLineEdit(QStringLiteral("123456789"), &window);
    showActive(window, {start, field});
    start->setFocus();  // keys as shortcuts, not as a field's text
    QWindow *handle = window.windowHandle();
    QSignalSpy started(start, &QPushButton::clicked);
    const auto space = [handle](QEvent::Type type, bool repeated) {
        qt_handleKeyEvent(handle, type, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "), repeated, 1);
    };
    const QPoint left = field->mapTo(&window, QPoint(4, field->height() / 2));
    const QPoint right = field->mapTo(&window, QPoint(field->width() - 4, field->height() / 2));

    {
        const InputDrop drop;
        space(QEvent::KeyPress, false);
        QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, left);
    }
    for (int i = 0; i < 3; ++i) {
        space(QEvent::KeyRelease, true);
        space(QEvent::KeyPress, true);
    }
    QTest::mouseMove(handle, right);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, right);
    space(QEvent::KeyRelease, false);
    QTest::qWait(300);  // a click by shortcut comes a moment later
    QVERIFY(field->selectedText().isEmpty());
    QCOMPARE(started.count(), 0);
    QVERIFY(start->hasFocus());

    space(QEvent::KeyPress, false);
    space(QEvent::KeyRelease, false);
    QVERIFY(QTest::qWaitFor([&] { return started.count() == 1; }, 2000));
    QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, left);
    QVERIFY(field->hasFocus());
}

// A dialog of the program (the file dialog of a command) closes, and the wait of the command
// begins at once; no window manager hands the activation back to the window meanwhile, on a
// window system that has none. When the wait is over, the window is active.
void TestInputDrop::aDialogClosedJustBeforeLeavesTheWindowActive()
{
    QWidget window;
    auto *field = new QLineEdit(&window);
    showActive(window, {field});
    QStringList states;
    QObject scope;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, &scope,
                     [&](Qt::ApplicationState state) { states << QString::number(int(state)); });
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, &scope,
                     [&](QWindow *w) { states << QStringLiteral("focus %1").arg(w ? w->title() : QStringLiteral("none")); });
    {
        QDialog chooser(&window);
        chooser.setWindowTitle(QStringLiteral("chooser"));
        chooser.resize(300, 200);
        QTimer::singleShot(300, &chooser, &QDialog::accept);
        chooser.exec();
    }
    states << QStringLiteral("closed; active %1").arg(QApplication::activeWindow() ? "yes" : "no");
    {
        const InputDrop drop(&window);
        QTest::qWait(1000);
        states << QStringLiteral("end; active %1").arg(QApplication::activeWindow() ? "yes" : "no");
    }
    QVERIFY2(QTest::qWaitFor([&] { return window.isActiveWindow(); }, 2000), qPrintable(states.join(", ")));
}

// Another application takes the activation while the wait's dialog is up, or had it before
// the wait began: when the wait is over, that application keeps it, and nothing of this
// program becomes active. Only a window system with other applications on it can show this.
void TestInputDrop::anotherApplicationKeepsItsActivation_data()
{
    QTest::addColumn<bool>("takenBefore");
    QTest::addColumn<bool>("forTheWindow");  // the drop made for the window (by default, for the active one)
    QTest::newRow("taken during the wait") << false << false;
    QTest::newRow("taken during the wait, the drop made for the window") << false << true;
    QTest::newRow("taken before the wait, the drop made for the window") << true << true;
}

void TestInputDrop::anotherApplicationKeepsItsActivation()
{
#ifndef FOCUS_TAKER
    QSKIP("no other application to take the activation");
#else
    QFETCH(bool, takenBefore);
    QFETCH(bool, forTheWindow);
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        QSKIP("needs a window system with other applications on it (run under Xvfb with the xcb platform)");
    QWidget window;
    auto *field = new QLineEdit(&window);
    showActive(window, {field});
    QStringList said;  // by the other application
    QProcess other;
    QObject::connect(&other, &QProcess::readyReadStandardOutput, [&] {
        while (other.canReadLine())
            said << QString::fromLatin1(other.readLine()).trimmed();
    });
    const auto takeIt = [&] {
        other.start(QStringLiteral(FOCUS_TAKER), QStringList());
        QVERIFY(other.waitForStarted());
        QVERIFY2(QTest::qWaitFor([&] { return said.contains(QStringLiteral("active")); }, 5000),
                 qPrintable(said.join(',')));
        QVERIFY(QTest::qWaitFor([] { return !QApplication::activeWindow(); }, 5000));
        // The operator's hand crosses this program's window: the window system tells it so.
        const QPoint over = window.mapToGlobal(window.rect().center());
        other.write(QStringLiteral("pointer %1 %2\n").arg(over.x()).arg(over.y()).toLatin1());
        QVERIFY(QTest::qWaitFor([&] { return said.contains(QStringLiteral("pointer moved")); }, 5000));
        QTest::qWait(100);
    };
    const auto otherKeepsIt = qScopeGuard([&] {
        other.closeWriteChannel();
        if (!other.waitForFinished(3000))
            other.kill();
    });

    if (takenBefore)
        takeIt();
    {
        const InputDrop drop(forTheWindow ? &window : nullptr);
        QProgressDialog *dialog = showWaitDialog(&window, QStringLiteral("等待"), QStringLiteral("请稍候"), 0);
        QTest::qWait(200);
        if (!takenBefore) {
            QVERIFY(QTest::qWaitForWindowActive(dialog));
            takeIt();
        }
        delete dialog;
    }
    QTest::qWait(1000);
    qInfo() << "the other application said" << said << "; active here:" << QApplication::activeWindow();
    said.removeAll(QStringLiteral("pointer moved"));
    QCOMPARE(said.last(), QStringLiteral("active"));
    QVERIFY(!QApplication::activeWindow());
    QVERIFY(!window.isActiveWindow());
#endif
}

QTEST_MAIN(TestInputDrop)
#include "tst_inputdrop.moc"
