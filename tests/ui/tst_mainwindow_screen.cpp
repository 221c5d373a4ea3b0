// The main window on screen: keys with the window active (the title bar takes none, the
// panels' shortcuts work), the title bar's glyphs, and the theme's look of a locked panel.
// Each test leaves its grabs in the temporary folder for a look.

#include "Form_SampleControl.h"
#include "MainWindowFixture.h"

#include <QComboBox>
#include <QSignalSpy>

using namespace WindowTest;

namespace {

// A new project with the sampling panel's tab shown and the controller left disconnected, so
// that only the test sets its status; null when the project did not open.
Form_SampleControl *samplingPanelAlone(Rig &rig, const QString &project)
{
    if (!rig.newProject(project))
        return nullptr;
    emit rig.collector()->onBtnDisconn();
    if (!QTest::qWaitFor([&rig] { return rig.collector()->IsActive("DeviceWaitSet"); }, 5000))
        return nullptr;
    rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_SampleControl"));
    return rig.window->findChild<Form_SampleControl *>();
}

// The colour most of a field shows (its background) and its darkest pixel (its text), inside
// its border.
QRgb mainColour(QWidget *field)
{
    const QImage image = field->grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() - 4; ++x)
            ++counts[image.pixel(x, y)];
    QRgb most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > counts.value(most))
            most = it.key();
    return most;
}

int darkest(QWidget *field)
{
    const QImage image = field->grab().toImage();
    int gray = 255;
    for (int y = 4; y < image.height() - 4; ++y)
        for (int x = 4; x < image.width() - 4; ++x)
            gray = qMin(gray, qGray(image.pixel(x, y)));
    return gray;
}

// The areas a light glyph on a transparent button encloses: one for a window, more for two
// overlapping ones. Faint edge pixels count as ink, so that thin strokes stay closed.
int enclosedAreas(const QImage &grab)
{
    const QImage image = grab.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    const auto ink = [&](int x, int y) { return qAlpha(image.pixel(x, y)) > 60; };
    QVector<bool> seen(w * h, false);
    int areas = 0;
    for (int start = 0; start < w * h; ++start) {
        if (seen[start] || ink(start % w, start / w))
            continue;
        // One blank region, filled from here: an area unless it reaches the edge.
        QVector<int> stack{start};
        seen[start] = true;
        int size = 0;
        bool touchesEdge = false;
        while (!stack.isEmpty()) {
            const int at = stack.takeLast();
            ++size;
            const int x = at % w, y = at / w;
            touchesEdge = touchesEdge || x == 0 || y == 0 || x == w - 1 || y == h - 1;
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto &n : next) {
                if (n[0] < 0 || n[1] < 0 || n[0] >= w || n[1] >= h)
                    continue;
                const int i = n[1] * w + n[0];
                if (!seen[i] && !ink(n[0], n[1])) {
                    seen[i] = true;
                    stack << i;
                }
            }
        }
        if (!touchesEdge && size >= 4)  // a stray pixel is no area
            ++areas;
    }
    return areas;
}
} // namespace

class TestMainWindowScreen : public QObject
{
    Q_OBJECT

private slots:
    void titleBarTakesNoKeys()
    {
        Rig rig;
        rig.window->resize(1100, 680);
        rig.window->show();
        rig.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
        const QList<QWidget *> titleButtons{rig.widget("btn_Logo"), rig.widget("pushButton_Min"),
                                            rig.widget("pushButton_Max"), rig.widget("pushButton_Close")};
        for (QWidget *button : titleButtons)
            QCOMPARE(button->focusPolicy(), Qt::NoFocus);

        // The sampling panel as a sounding drives it.
        Form_SampleControl *panel = samplingPanelAlone(rig, "keys.ORVEX");
        QVERIFY(panel);
        QSignalSpy started(panel, &Form_SampleControl::clickBtnStart);
        QSignalSpy saved(panel, &Form_SampleControl::clickBtnSaveOK);
        // A key goes where a keyboard sends it: to the widget with the focus.
        const auto press = [](Qt::Key key) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, key);
        };

        // Start clicked with the mouse takes the focus, then hides as the sounding begins;
        // Space then presses nothing in the title bar.
        rig.collector()->SetSampleStatus(ORVEX_Collector::IDLE);
        QTest::mouseClick(rig.widget("pushButton_Start"), Qt::LeftButton);
        QCOMPARE(started.size(), 1);
        rig.collector()->SetSampleStatus(ORVEX_Collector::SETPARAM);
        QVERIFY(!titleButtons.contains(QApplication::focusWidget()));
        press(Qt::Key_Space);
        QTest::qWait(300);  // longer than a button's animated click
        QVERIFY(rig.window->developerMode());
        QVERIFY(rig.widget("ContinueMode")->isVisibleTo(panel));
        QVERIFY(!rig.widget("pushButton_Export_USF")->isHidden());

        // The panels' own keys still work with the window active, also after the mode was
        // changed both ways (which renames Stop). A shortcut clicks its button a moment later.
        auto *mode = rig.widget<QComboBox>("ContinueMode");
        mode->setCurrentIndex(1);
        mode->setCurrentIndex(0);
        rig.collector()->SetSampleStatus(ORVEX_Collector::SAMPLING);
        rig.seam.answer = false;
        press(Qt::Key_Escape);
        QTRY_COMPARE(rig.seam.questions, QStringList{"请确认停止当前采集！"});
        rig.collector()->SetSampleStatus(ORVEX_Collector::UPLOAD);
        press(Qt::Key_S);
        QTRY_COMPARE(saved.size(), 1);
        rig.collector()->SetSampleStatus(ORVEX_Collector::IDLE);
        press(Qt::Key_Space);
        QTRY_COMPARE(started.size(), 2);
        QVERIFY(rig.window->developerMode());
    }

    void restoreGlyphShowsTwoWindows()
    {
        ProgramStyle style;
        Rig rig;
        rig.window->resize(1100, 680);
        rig.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        auto *max = rig.widget<QPushButton>("pushButton_Max");
        const QImage normal = max->grab().toImage();
        QCOMPARE(max->toolTip(), QString());

        max->click();
        QTRY_VERIFY(rig.window->isMaximized());
        QCOMPARE(max->toolTip(), QStringLiteral("还原"));
        const QImage maximised = max->grab().toImage();
        rig.widget("widget_title")->grab().save(shotPath("titlebar_maximised"));
        normal.save(shotPath("button_maximise"));
        maximised.save(shotPath("button_restore"));
        // One window to maximise, two overlapping ones to restore: the two states differ on
        // screen, not only in their code.
        QCOMPARE(enclosedAreas(normal), 1);
        QVERIFY2(enclosedAreas(maximised) >= 2, qPrintable(max->text()));

        max->click();
        QTRY_VERIFY(!rig.window->isMaximized());
        QCOMPARE(max->toolTip(), QStringLiteral("最大化"));
        QCOMPARE(max->grab().toImage(), normal);
    }

    void lockedPanelLooksLocked()
    {
        ProgramStyle style;
        Rig rig;
        rig.window->resize(1100, 680);
        rig.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        Form_SampleControl *panel = samplingPanelAlone(rig, "locked.ORVEX");
        QVERIFY(panel);
        panel->onChangeLine(true);
        rig.collector()->SetSampleStatus(ORVEX_Collector::IDLE);
        panel->grab().save(shotPath("panel_idle"));
        QWidget *period = rig.widget("ParamPeriod");
        const QRgb openField = mainColour(period);
        const QList<QWidget *> combos{rig.widget("ParamFs"), rig.widget("ContinueMode")};
        for (QWidget *combo : combos) {
            QVERIFY(combo->isEnabled());
            QCOMPARE(mainColour(combo), openField);
        }

        // A sounding as the panel goes through it: Start, then the controller's status. The
        // locked combo boxes look like the locked fields beside them, not like open ones.
        rig.widget<QPushButton>("pushButton_Start")->click();
        rig.collector()->SetSampleStatus(ORVEX_Collector::SAMPLING);
        panel->grab().save(shotPath("panel_sampling"));
        rig.window->grab().save(shotPath("window_sampling"));
        QVERIFY(!period->isEnabled());
        const QRgb lockedField = mainColour(period);
        QVERIFY(lockedField != openField);
        QWidget *sampleMode = rig.widget("SampleMode");  // on the settings page, locked as well
        for (QWidget *combo : combos + QList<QWidget *>{sampleMode}) {
            QVERIFY2(!combo->isEnabled(), qPrintable(combo->objectName()));
            QVERIFY2(mainColour(combo) == lockedField, qPrintable(combo->objectName()));
            QVERIFY2(darkest(combo) >= darkest(period) - 16, qPrintable(combo->objectName()));
        }
        rig.tabBar()->setCurrentIndex(2);
        rig.widget("page_Setting")->grab().save(shotPath("settings_sampling"));
    }
};

QTEST_MAIN(TestMainWindowScreen)
#include "tst_mainwindow_screen.moc"
