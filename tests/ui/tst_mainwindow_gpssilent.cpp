// A towed sounding through the main window while the GPS stand-in stops sending with its
// connection open (a receiver or radio link that hangs): once the last position is stale,
// points are stored without one and the GPS panel says so; when sentences come again,
// positions are stored again.

#include "GPSMap.h"
#include "TowedWindow.h"

#include <QLabel>
#include <QPushButton>

using namespace WindowTest;
using namespace WindowRoad;

namespace {
const QString Send = QStringLiteral("127.17.32.9");
const QString Recv = QStringLiteral("127.17.32.10");
// Points stored in each phase before it ends.
constexpr int PointsPerPhase = 10;
// The stand-in sends every 100 ms; a busy window may read an epoch sent just before the
// pause, or the first after it, a while later: this is ample.
constexpr qint64 SlackMs = 1000;
} // namespace

class TestMainWindowGpsSilent : public RoadSuite
{
    Q_OBJECT

private slots:
    void cleanup() { stopStandIns(); }
    void silentGpsLeavesPointsWithoutPosition();
};

void TestMainWindowGpsSilent::silentGpsLeavesPointsWithoutPosition()
{
    // When each towed repeat was stored, in ms since the stand-in paused (-1: before).
    QList<qint64> saves;
    QElapsedTimer sincePause;
    startStandIns(Send, Recv, TowedReceivers);
    // Ten repeats a second: each phase fills quickly, and the disk keeps up with ease.
    for (SimDevice *device : {static_cast<SimDevice *>(m_sim->transmitter()), static_cast<SimDevice *>(m_sim->receiver(0)),
                              static_cast<SimDevice *>(m_sim->receiver(1))})
        device->setTimeScale(0.1);
    Rig rig(TowedIni, Send, Recv);
    const QString file = rig.path("gps.ORVEX");
    QVERIFY(readyToTow(rig, file));
    startGpsSource(rig);
    auto *panel = rig.window->findChild<GPSMap *>();
    auto *fixLabel = panel->findChild<QLabel *>(QStringLiteral("fixLabel"));
    // Connected after the window's own connections: the tree has taken the position.
    ORVEX_Collector *c = rig.collector();
    connect(c, &ORVEX_Collector::dataSave, c, [&](bool save) {
        if (save)
            saves << (sincePause.isValid() ? sincePause.elapsed() : -1);
    });
    const auto savedAfter = [&](qint64 ms) {
        return int(std::count_if(saves.cbegin(), saves.cend(), [ms](qint64 t) { return t > ms; }));
    };

    rig.widget<QPushButton>("pushButton_Start")->click();
    QVERIFY(QTest::qWaitFor([&] { return saves.size() >= PointsPerPhase; }, WaitMs));
    const QString fixShown = fixLabel->text();
    QVERIFY(fixShown != QStringLiteral("定位超时"));

    m_gps->setPaused(true);
    sincePause.start();
    // The label turns without a sentence, on the panel's own tick after the limit.
    QVERIFY(QTest::qWaitFor([&] { return fixLabel->text() == QStringLiteral("定位超时"); }, WaitMs));
    QCOMPARE(fixLabel->styleSheet(), QStringLiteral("QLabel { color:red;}"));
    QVERIFY(panel->isSourceOpen());
    QVERIFY(keepScreenshot(panel, QStringLiteral("orvex_gps_stale.png")));
    QVERIFY(QTest::qWaitFor([&] { return savedAfter(GPSMap::StaleFixMs + SlackMs) >= PointsPerPhase; }, WaitMs));

    const qint64 resumedAt = sincePause.elapsed();
    m_gps->setPaused(false);
    QVERIFY(QTest::qWaitFor([&] { return savedAfter(resumedAt + SlackMs) >= PointsPerPhase; }, WaitMs));
    QCOMPARE(fixLabel->text(), fixShown);
    rig.seam.answer = true;
    rig.widget<QPushButton>("pushButton_Stop")->click();
    QVERIFY(waitStatus(rig, ORVEX_Collector::IDLE));
    rig.tree()->finishStoring();

    // The points of the first receiver's line in the order they were stored, one per save.
    QStringList notes;
    {
        const ProjectFile project(file);
        const int points = project.count(QStringLiteral("SELECT count(*) FROM Data_Point p JOIN Data_Line l ON "
                                                        "p.Data_LineID = l.ID WHERE l.NAME = 300"));
        QCOMPARE(points, saves.size());
        for (int k = 0; k < points; ++k)
            notes << project
                         .value(QStringLiteral("SELECT p.NOTE FROM Data_Point p JOIN Data_Line l ON "
                                               "p.Data_LineID = l.ID WHERE l.NAME = 300 AND p.NAME = %1")
                                    .arg(k))
                         .toString();
    }
    QString lastBefore;
    QString firstAfter;
    for (int k = 0; k < saves.size(); ++k) {
        const qint64 t = saves.at(k);
        const QString where = QStringLiteral("point %1 stored at %2 ms: %3").arg(k).arg(t).arg(notes.at(k));
        if (t < 0) {
            QVERIFY2(notes.at(k).split(',').size() == 3, qPrintable(where));
            lastBefore = notes.at(k);
        } else if (t > GPSMap::StaleFixMs + SlackMs && t < resumedAt) {
            QVERIFY2(notes.at(k).isEmpty(), qPrintable(where));
        } else if (t > resumedAt + SlackMs) {
            QVERIFY2(notes.at(k).split(',').size() == 3, qPrintable(where));
            if (firstAfter.isEmpty())
                firstAfter = notes.at(k);
        }
    }
    // The stand-in walked on after it resumed: new positions, not the old one again.
    QVERIFY(firstAfter.section(',', 1, 1).toDouble() > lastBefore.section(',', 1, 1).toDouble());
}

QTEST_MAIN(TestMainWindowGpsSilent)
#include "tst_mainwindow_gpssilent.moc"
