// The whole road through the main window, against the in-process instrument and GPS
// stand-ins on loopback: a new project, the devices connecting, a single sounding saved
// with its position, a continuous line, a stored point selected, the USF export, and
// closing during a sounding.

#include "ILibRecv_RXB4470.h"
#include "WindowRoad.h"
#include "iLibSend.h"

using namespace WindowTest;
using namespace WindowRoad;

namespace {
const QString Send = QStringLiteral("127.17.0.9");
const QString Recv = QStringLiteral("127.17.0.10");
constexpr int Receivers = 5;
} // namespace

class TestMainWindowRoad : public RoadSuite
{
    Q_OBJECT

    QWidget *panelWidget(Rig &rig, const char *name)
    {
        return rig.widget(name);
    }

private slots:
    void initTestCase()
    {
        RecvNum::set(RecvNum::Default);
    }

    void cleanup() { stopStandIns(); }

    void wholeRoad()
    {
        startStandIns(Send, Recv, Receivers);
        Rig rig(QByteArray(), Send, Recv);
        rig.window->resize(1100, 680);
        rig.window->show();
        rig.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
        startGpsSource(rig);

        // A new project: the devices connect by themselves.
        QVERIFY(rig.newProject("road.ORVEX"));
        QCOMPARE(rig.pages()->currentWidget(), rig.widget("page_Sample"));
        QVERIFY(waitStatus(rig, ORVEX_Collector::IDLE));
        QCOMPARE(rig.collector()->RecvCount(), Receivers);
        QTRY_VERIFY(rig.widget<QLabel>("StatusConnect")->text().contains(QStringLiteral("已连接")));

        // Line, point, frequency, stacking and repeats in the bound widgets of the sampling
        // panel's tab.
        rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_SampleControl"));
        setText(panelWidget(rig, "LineNo"), "100");
        setText(panelWidget(rig, "PointNo"), "5");
        setText(panelWidget(rig, "ParamFs"), "25");
        setText(panelWidget(rig, "ParamPeriod"), "25");
        setText(panelWidget(rig, "ParamRepeat"), "2");
        QCOMPARE(rig.tree()->property("LineNo").toDouble(), 100.0);
        QCOMPARE(rig.tree()->property("PointNo").toDouble(), 5.0);
        QCOMPARE(rig.collector()->ParamFs(), 25.0);
        QCOMPARE(rig.collector()->ParamPeriod(), 25);
        QCOMPARE(rig.collector()->ParamRepeat(), 2);

        // Start with Space, wait for the repeats, save with S.
        pressKey(rig, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return rig.collector()->IsActive("SampleWaitSave"); }, WaitMs));
        QVERIFY(curves(rig.graph("m_decayGraph")) > 0);
        QVERIFY(curves(rig.graph("m_sendGraph")) == 1);
        QVERIFY(curves(rig.graph("m_offGraph")) == 1);
        pressKey(rig, Qt::Key_S);
        QVERIFY(waitStatus(rig, ORVEX_Collector::IDLE));
        QCOMPARE(rig.tree()->property("PointNo").toDouble(), 15.0);
        QCOMPARE(panelWidget(rig, "PointNo")->property("text").toString(), QStringLiteral("15"));

        {
            ProjectFile file(rig.path("road.ORVEX"));
            for (int channel = 0; channel < Receivers; ++channel) {
                const int line = 100 + 10000 * channel;
                QCOMPARE(file.count(QStringLiteral("SELECT count(*) FROM Data_Line WHERE NAME = %1").arg(line)), 1);
                QCOMPARE(file.count(QStringLiteral("SELECT count(*) FROM Data_Point p JOIN Data_Line l "
                                                   "ON p.Data_LineID = l.ID WHERE l.NAME = %1 AND p.NAME = 5")
                                        .arg(line)),
                         1);
                QCOMPARE(file.count(QStringLiteral("SELECT count(*) FROM Data_Sample s JOIN Data_Point p ON "
                                                   "s.Data_PointID = p.ID JOIN Data_Line l ON p.Data_LineID = l.ID "
                                                   "WHERE l.NAME = %1 AND p.NAME = 5")
                                        .arg(line)),
                         2);
            }
            // The point's note holds the stand-in's position.
            const QStringList note = file.value("SELECT p.NOTE FROM Data_Point p JOIN Data_Line l ON "
                                                "p.Data_LineID = l.ID WHERE l.NAME = 100 AND p.NAME = 5")
                                         .toString()
                                         .split(',');
            QVERIFY2(note.size() >= 2, qPrintable(note.join(',')));
            // The stand-in walks at 1.5 m/s from its start: within a few metres of it.
            const QPointF start = m_gps->positionAt(0);
            QVERIFY2(qAbs(note.at(0).toDouble() - start.x()) < 0.001, qPrintable(note.join(',')));
            QVERIFY2(qAbs(note.at(1).toDouble() - start.y()) < 0.001, qPrintable(note.join(',')));
        }

        // A continuous line on a new line number, a few repeats, then Stop.
        setText(panelWidget(rig, "LineNo"), "200");
        auto *mode = rig.widget<QComboBox>("ContinueMode");
        QVERIFY(mode->isEnabled());
        mode->setCurrentIndex(1);
        QCOMPARE(rig.collector()->ContinueMode(), ORVEX_Collector::Continue);
        pressKey(rig, Qt::Key_Space);
        {
            ProjectFile file(rig.path("road.ORVEX"));
            const QString points = QStringLiteral("SELECT count(*) FROM Data_Point p JOIN Data_Line l ON "
                                                  "p.Data_LineID = l.ID WHERE l.NAME = 200");
            QVERIFY(QTest::qWaitFor([&] { return file.count(points) >= 3; }, WaitMs));
        }
        rig.seam.answer = true;
        rig.widget<QPushButton>("pushButton_Stop")->click();
        QVERIFY(waitStatus(rig, ORVEX_Collector::IDLE));
        QVERIFY(curves(rig.graph("m_lineGraph")) > 0);

        // The stored single point, selected in the tree, is drawn from the file and marked.
        rig.graph("m_decayGraph")->clearLines();
        QVERIFY(selectFirstPoint(rig, 100.0));
        QTRY_VERIFY(curves(rig.graph("m_decayGraph")) > 0);

        // The USF export of what is stored.
        rig.seam.shown.clear();
        rig.dialogs.fileName = rig.path("road.usf");
        rig.widget<QPushButton>("pushButton_Export_USF")->click();
        QCOMPARE(rig.seam.texts(), QStringList{"导出USF/导出成功"});
        QFile usf(rig.path("road.usf"));
        QVERIFY(usf.open(QIODevice::ReadOnly));
        QVERIFY(usf.readAll().contains("/POINTS:"));
    }

    void closingDuringSounding()
    {
        startStandIns(Send, Recv, Receivers);
        Rig rig(QByteArray(), Send, Recv);
        rig.window->show();
        QVERIFY(rig.newProject("close.ORVEX"));
        QVERIFY(waitStatus(rig, ORVEX_Collector::IDLE));
        rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_SampleControl"));
        setText(panelWidget(rig, "LineNo"), "300");
        rig.widget<QComboBox>("ContinueMode")->setCurrentIndex(1);
        rig.widget<QPushButton>("pushButton_Start")->click();
        QVERIFY(QTest::qWaitFor([&] { return rig.collector()->SampleStatus() >= ORVEX_Collector::SAMPLING; }, WaitMs));

        // No: the window stays, the sounding goes on.
        rig.seam.answer = false;
        QVERIFY(!rig.window->close());
        QVERIFY(rig.window->isVisible());
        QCOMPARE(rig.seam.questions.size(), 1);
        QVERIFY(rig.collector()->SampleStatus() != ORVEX_Collector::IDLE);

        // Closing the project asks too.
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        QVERIFY(rig.window->isProjectOpen());

        // Yes: the stop commands reach the devices although the window, with the links, is
        // destroyed right away.
        rig.seam.answer = true;
        const int framesBefore = m_sim->trace()->received("TX").size();
        QVERIFY(rig.window->close());
        QCOMPARE(rig.seam.questions.size(), 3);
        rig.window.reset();
        const auto stopped = [&](const QString &device) {
            const auto frames = m_sim->trace()->received(device);
            for (int i = device == "TX" ? framesBefore : 0; i < frames.size(); ++i) {
                if (frames.at(i).command == (device == "TX" ? int(iLibSend::CmdStop) : int(ILibRecv_RXB4470::CmdStop)))
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(stopped("TX"));
        for (int i = 0; i < Receivers; ++i)
            QTRY_VERIFY(stopped(QStringLiteral("RX%1").arg(i)));
    }
};

QTEST_MAIN(TestMainWindowRoad)
#include "tst_mainwindow_road.moc"
