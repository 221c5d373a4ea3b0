// The main window's pages without devices: the tab bar and the pages follow each other, a
// swipe on the pages turns them once a project is open, and a double click on a recent
// project opens it and stays on the sampling page.

#include "MainWindowFixture.h"

#include <QListWidget>

using namespace WindowTest;

class TestMainWindowPages : public QObject
{
    Q_OBJECT

private slots:
    void tabsFollowPages()
    {
        Rig rig;
        QVERIFY(rig.newProject("a.ORVEX"));
        rig.tabBar()->setCurrentIndex(2);
        QCOMPARE(rig.pages()->currentWidget(), rig.widget("page_Setting"));
        rig.pages()->setCurrentIndex(0);
        QCOMPARE(rig.tabBar()->currentIndex(), 0);
    }

    void swipe_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("page");
        QTest::newRow("right 31") << 31 << 0 << 0;
        QTest::newRow("right 30") << 30 << 0 << 1;
        QTest::newRow("vertical 200") << 100 << 200 << 1;
        QTest::newRow("left 40") << -40 << 10 << 2;
    }
    void swipe()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(int, page);
        Rig rig;
        rig.window->resize(1100, 680);
        rig.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        // No project: no swipe.
        QStackedWidget *pages = rig.pages();
        QTest::mousePress(pages, Qt::LeftButton, {}, QPoint(300, 300));
        QTest::mouseRelease(pages, Qt::LeftButton, {}, QPoint(300 - 100, 300));
        QCOMPARE(pages->currentIndex(), 0);

        QVERIFY(rig.newProject("swipe.ORVEX"));
        QCOMPARE(pages->currentIndex(), 1);
        QTest::mousePress(pages, Qt::LeftButton, {}, QPoint(300, 300));
        QTest::mouseRelease(pages, Qt::LeftButton, {}, QPoint(300 + dx, 300 + dy));
        QCOMPARE(pages->currentIndex(), page);
        QCOMPARE(rig.tabBar()->currentIndex(), page);
        if (page == 1)
            return;
        // A second swipe while the first one runs is ignored.
        QTest::mousePress(pages, Qt::LeftButton, {}, QPoint(300, 300));
        QTest::mouseRelease(pages, Qt::LeftButton, {}, QPoint(300 - dx, 300));
        QCOMPARE(pages->currentIndex(), page);
        QTest::qWait(800);
        QTest::mousePress(pages, Qt::LeftButton, {}, QPoint(300, 300));
        QTest::mouseRelease(pages, Qt::LeftButton, {}, QPoint(300 - dx, 300));
        QCOMPARE(pages->currentIndex(), 1);
    }

    void doubleClickOnRecentProject_data()
    {
        QTest::addColumn<bool>("pressedBefore");
        QTest::newRow("fresh start") << false;
        QTest::newRow("after a press on the sampling page") << true;
    }
    void doubleClickOnRecentProject()
    {
        // Sent through the window system in the order a real X server sends a double click:
        // press, release, press (which Qt makes the double click), release. The project opens
        // on the second press; the last release is no swipe back to the project page.
        QFETCH(bool, pressedBefore);
        Rig rig;
        rig.window->resize(1100, 680);
        rig.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        QVERIFY(rig.newProject("recent.ORVEX"));
        QWindow *screen = rig.window->windowHandle();
        const auto at = [screen](QWidget *w, QPoint p) { return screen->mapFromGlobal(w->mapToGlobal(p)); };
        auto *list = rig.widget<QListWidget>("RecentProject");
        const QPoint item = list->viewport()->mapTo(rig.pages(), list->visualItemRect(list->item(0)).center());
        // Far to the right of the item, at its height, where the pages themselves get it.
        if (pressedBefore)
            QTest::mouseClick(rig.pages(), Qt::LeftButton, {}, QPoint(1000, item.y()));
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        QCOMPARE(rig.pages()->currentIndex(), 0);

        QCOMPARE(list->count(), 1);
        QTest::mouseDClick(screen, Qt::LeftButton, {}, at(rig.pages(), item));
        QVERIFY(rig.window->isProjectOpen());
        QCOMPARE(rig.pages()->currentIndex(), 1);
        QCOMPARE(rig.tabBar()->currentIndex(), 1);

        // A swipe still works after it, on a plot (which leaves presses to the pages; the
        // map, the fields and the tree take theirs).
        auto *plot = rig.widget<QWidget>("m_lineGraph");
        const QPoint from = plot->mapTo(rig.pages(), plot->rect().center());
        QTest::mousePress(screen, Qt::LeftButton, {}, at(rig.pages(), from));
        QTest::mouseRelease(screen, Qt::LeftButton, {}, at(rig.pages(), from + QPoint(100, 0)));
        QCOMPARE(rig.pages()->currentIndex(), 0);
    }
};

QTEST_MAIN(TestMainWindowPages)
#include "tst_mainwindow_pages.moc"
