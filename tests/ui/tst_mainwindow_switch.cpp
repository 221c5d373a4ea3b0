// Another project in the same window, against the instrument and GPS stand-ins: a new
// project numbers its points from 0 whatever the one before reached, and nothing the window
// showed of the project before (plots, the USE box, the marked point and its track on the
// map) stays on screen as if it were the new one's; the live position stays. The grabs go to
// the temporary folder for a look.

#include "GPSMapOverlay.h"
#include "MapItem.h"
#include "WindowRoad.h"

#include <QCheckBox>
#include <QRegularExpression>

using namespace WindowTest;
using namespace WindowRoad;

namespace {
const QString Send = QStringLiteral("127.17.26.9");
const QString Recv = QStringLiteral("127.17.26.10");
constexpr int Receivers = 5;
} // namespace

class TestMainWindowSwitch : public RoadSuite
{
    Q_OBJECT

    // A new project through the window, its devices connected, the sampling panel shown.
    bool newConnectedProject(Rig &rig, const QString &name)
    {
        if (!rig.newProject(name) || !waitStatus(rig, ORVEX_Collector::IDLE))
            return false;
        rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_SampleControl"));
        return true;
    }

private slots:
    void initTestCase() { RecvNum::set(RecvNum::Default); }
    void cleanup() { stopStandIns(); }

    void newProjectNumbersFromZero()
    {
        startStandIns(Send, Recv, Receivers);
        Rig rig(QByteArray(), Send, Recv);
        rig.window->show();
        QVERIFY(newConnectedProject(rig, "day1.ORVEX"));

        // Towed on line 20 until a few points are stored: the point number runs on.
        setText(rig.widget("LineNo"), "20");
        rig.widget<QComboBox>("ContinueMode")->setCurrentIndex(1);
        pressKey(rig, Qt::Key_Space);
        {
            ProjectFile file(rig.path("day1.ORVEX"));
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return file.count("SELECT count(*) FROM Data_Point p JOIN Data_Line l ON p.Data_LineID = l.ID "
                                      "WHERE l.NAME = 20") >= 5;
                },
                WaitMs));
        }
        rig.seam.answer = true;
        rig.widget<QPushButton>("pushButton_Stop")->click();
        QVERIFY(waitStatus(rig, ORVEX_Collector::IDLE));
        QVERIFY(rig.tree()->property("PointNo").toDouble() >= 50.0);

        // The next day's project starts at point 0, on screen and in the file.
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        QVERIFY(newConnectedProject(rig, "day2.ORVEX"));
        QCOMPARE(rig.tree()->property("PointNo").toDouble(), 0.0);
        QCOMPARE(rig.widget("PointNo")->property("text").toString(), QStringLiteral("0"));
        singleSounding(rig);
        ProjectFile file(rig.path("day2.ORVEX"));
        QCOMPARE(file.count("SELECT count(*) FROM Data_Point p JOIN Data_Line l ON p.Data_LineID = l.ID "
                            "WHERE l.NAME = 20"),
                 1);
        QCOMPARE(file.value("SELECT p.NAME FROM Data_Point p JOIN Data_Line l ON p.Data_LineID = l.ID "
                            "WHERE l.NAME = 20")
                     .toDouble(),
                 0.0);
        QCOMPARE(rig.tree()->property("PointNo").toDouble(), 10.0);
    }

    void switchingClearsWhatTheProjectShowed()
    {
        startStandIns(Send, Recv, Receivers);
        Rig rig(QByteArray(), Send, Recv);
        rig.window->resize(1280, 800);
        rig.window->show();
        startGpsSource(rig);
        auto *panel = rig.window->findChild<GPSMap *>();
        GPSMapOverlay *map = panel->overlay();
        auto *use = rig.widget<QCheckBox>("USE_checkBox");
        auto *latitude = panel->findChild<QLabel *>(QStringLiteral("latLabel"));
        const QRegularExpression markedRow(QStringLiteral("^\\d+\\.\\d{7}$"));

        // A stored point selected: its plots, its USE tick, its mark and its line's track.
        const auto showStoredPoint = [&] {
            QVERIFY(selectFirstPoint(rig, 100.0));
            QTRY_VERIFY(curves(rig.graph("m_decayGraph")) > 0);
            QVERIFY(map->markItem()->isVisible());
            QVERIFY(!map->historyItem()->coordinates().isEmpty());
            QVERIFY(use->isChecked());
        };
        const auto nothingOfItShown = [&] {
            for (const char *name : {"m_decayGraph", "m_lineGraph", "m_channelDecayGraphs0", "m_channelLineGraphs0",
                                     "m_sendGraph", "m_offGraph"})
                QVERIFY2(curves(rig.graph(name)) == 0, name);
            QVERIFY(!use->isChecked());
            QVERIFY(!map->markItem()->isVisible());
            QVERIFY(map->historyItem()->coordinates().isEmpty());
            QVERIFY2(!markedRow.match(latitude->text()).hasMatch(), qPrintable(latitude->text()));
            // The receiver's own position and track stay.
            QVERIFY(map->locationItem()->isVisible());
            QVERIFY(QLineF(map->locationItem()->coords(), panel->currentLonLat()).length() < 1e-4);
            QVERIFY(map->liveTrackItem()->coordinates().size() > 1);
        };

        QVERIFY(newConnectedProject(rig, "a.ORVEX"));
        setText(rig.widget("LineNo"), "100");
        singleSounding(rig);
        // The track log reaches the disk every fifth second of GPS time.
        QVector<QPointF> logged;
        const QDateTime now = QDateTime::currentDateTime();
        QTRY_VERIFY_WITH_TIMEOUT(GPSTrackLog::loadHistoricalData(now.addSecs(-600), now.addSecs(600), logged), 8000);
        showStoredPoint();
        if (QTest::currentTestFailed())
            return;
        rig.window->grab().save(shotPath("switch_selected"));

        // Closed, then a new project.
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        nothingOfItShown();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(newConnectedProject(rig, "b.ORVEX"));
        nothingOfItShown();
        if (QTest::currentTestFailed())
            return;
        rig.window->grab().save(shotPath("switch_new"));

        // The recent list and drops open another project through the same command: with a
        // point of the project before still selected, nothing of it stays either.
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        rig.window->openProject(rig.path("a.ORVEX"));
        QVERIFY(rig.window->isProjectOpen());
        showStoredPoint();
        if (QTest::currentTestFailed())
            return;
        rig.window->openProject(rig.path("b.ORVEX"));
        QVERIFY(rig.window->isProjectOpen());
        nothingOfItShown();
        if (QTest::currentTestFailed())
            return;
        rig.window->grab().save(shotPath("switch_opened"));
    }
};

QTEST_MAIN(TestMainWindowSwitch)
#include "tst_mainwindow_switch.moc"
