#pragma once
// What the tests of the window's looks share: a grab kept for a look, the window shown with a
// new project on its sampling page, its GPS panel set to the network, and the widths of the
// page's three columns.

#include "GPSMap.h"
#include "MainWindowFixture.h"

#include <QComboBox>

namespace WindowTest {

// An ordinary screen with the form's own window size, and the high-DPI screen the crew has
// (the theme is taken above 4999 pixels) with the smallest window its theme allows.
struct Theme {
    QRect screen;
    QSize window;
};
inline const Theme DefaultTheme{QRect(0, 0, 1920, 1080), QSize(1100, 680)};
inline const Theme HighDpiTheme{QRect(0, 0, 2880, 5120), QSize(1366, 950)};

inline void addThemeRows()
{
    QTest::addColumn<QRect>("screen");
    QTest::addColumn<QSize>("size");
    QTest::newRow("default") << DefaultTheme.screen << DefaultTheme.window;
    QTest::newRow("highdpi") << HighDpiTheme.screen << HighDpiTheme.window;
}

// The current data row's tag as part of a grab's file name.
inline QString shotTag() { return QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'); }

// The grab of `widget` saved to the temporary folder as `name` (and where
// ORVEX_SCREENSHOT_DIR asks).
inline void keep(QWidget *widget, const QString &name)
{
    widget->grab().save(shotPath(name));
    QVERIFY2(keepScreenshot(widget, name + QStringLiteral(".png")), qPrintable(name));
}

// The window at `size`, shown, with a new project open on the sampling page.
inline bool openOnSamplingPage(Rig &rig, const QSize &size, const QString &project)
{
    rig.window->resize(size);
    rig.window->show();
    return QTest::qWaitForWindowExposed(rig.window.get()) && rig.newProject(project);
}

// The window's GPS panel with "网络" chosen, so that its address and port fields show.
inline GPSMap *gpsOnNetwork(const Rig &rig)
{
    auto *panel = rig.window->findChild<GPSMap *>();
    auto *ports = panel->findChild<QComboBox *>(QStringLiteral("portSelector"));
    ports->setCurrentIndex(ports->findText(QStringLiteral("网络")));
    return panel;
}

// The widths of the sampling page's columns: map, data and project, once laid out.
inline QList<int> columnWidths(const Rig &rig)
{
    QCoreApplication::processEvents();
    QList<int> out;
    for (const char *name : {"widget_Map", "widget_Data", "widget_Project"})
        out << rig.widget(name)->width();
    return out;
}

} // namespace WindowTest
