// The whole road through the main window, against the in-process instrument and GPS
// stand-ins on loopback: a new project, the devices connecting, a single sounding saved
// with its position, a continuous line, a stored point selected, the USF export, and
// closing during a sounding.

#include "DeviceSimulator.h"
#include "GPSMap.h"
#include "GpsSimulator.h"
#include "MainWindowFixture.h"
#include "ILibRecv_RXB4470.h"
#include "iLibSend.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTreeWidget>
#include <cmath>

using namespace WindowTest;

namespace {
const QString Send = QStringLiteral("127.17.0.9");
const QString Recv = QStringLiteral("127.17.0.10");
constexpr int Receivers = 5;
constexpr int WaitMs = 15000;

// Plain SQL on the project file, beside the program's own connection.
class ProjectFile
{
public:
    explicit ProjectFile(const QString &path)
        : m_name(QStringLiteral("road-check-%1").arg(++s_count))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.open();
    }
    ~ProjectFile() { QSqlDatabase::removeDatabase(m_name); }

    QVariant value(const QString &sql) const
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        if (!q.exec(sql) || !q.next()) {
            qWarning() << "ProjectFile" << sql << q.lastError().text();
            return QVariant();
        }
        return q.value(0);
    }
    int count(const QString &sql) const { return value(sql).toInt(); }

private:
    static int s_count;
    QString m_name;
};
int ProjectFile::s_count = 0;

void setText(QWidget *widget, const QString &text)
{
    if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        emit edit->editingFinished();
    } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
        combo->setCurrentText(text);
        if (combo->lineEdit()) {
            combo->lineEdit()->selectAll();
            QTest::keyClicks(combo->lineEdit(), text);
            QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
        }
    } else {
        QFAIL("neither a line edit nor a combo box");
    }
}
} // namespace

class TestMainWindowRoad : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<DeviceSimulator> m_sim;
    std::unique_ptr<GpsSimulator> m_gps;

    void startStandIns()
    {
        DeviceSimulatorConfig cfg;
        cfg.transmitterAddress = Send;
        cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(Recv, Receivers);
        cfg.port = ORVEX_Collector::DevicePort;
        cfg.timeScale = 0.02;  // a 1 s repeat in 20 ms
        cfg.monitorIntervalMs = 0;
        m_sim = std::make_unique<DeviceSimulator>();
        QVERIFY2(m_sim->start(cfg), qPrintable(m_sim->errorString()));

        GpsSimulatorConfig gps;
        gps.port = 0;
        gps.intervalMs = 100;
        m_gps = std::make_unique<GpsSimulator>();
        QVERIFY2(m_gps->start(gps), qPrintable(m_gps->errorString()));
    }

    // The GPS panel's network source pointed at the stand-in and started.
    void startGpsSource(Rig &rig)
    {
        auto *panel = rig.window->findChild<GPSMap *>();
        QVERIFY(panel);
        auto *ports = panel->findChild<QComboBox *>(QStringLiteral("portSelector"));
        ports->setCurrentIndex(ports->findText(QStringLiteral("网络")));
        panel->findChild<QLineEdit *>(QStringLiteral("ipEdit"))->setText(QStringLiteral("127.0.0.1"));
        panel->findChild<QLineEdit *>(QStringLiteral("portEdit"))->setText(QString::number(m_gps->port()));
        panel->start();
        QTRY_VERIFY_WITH_TIMEOUT(panel->isSourceOpen(), WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(std::isfinite(panel->currentLonLat().x()), WaitMs);
    }

    bool waitStatus(Rig &rig, ORVEX_Collector::ORVEXSampleStatus status, int ms = WaitMs)
    {
        return QTest::qWaitFor([&] { return rig.collector()->SampleStatus() == status; }, ms);
    }

    QWidget *panelWidget(Rig &rig, const char *name)
    {
        return rig.widget(name);
    }

    // A key as the operator presses it with no field in focus (a focused field takes a
    // blank or a letter as text, not as the button's shortcut).
    void pressKey(Rig &rig, Qt::Key key)
    {
        rig.widget("page_Sample")->setFocus();
        QTest::keyClick(rig.window.get(), key);
    }

private slots:
    void initTestCase()
    {
        RecvNum::set(RecvNum::Default);
    }

    void cleanup()
    {
        m_gps.reset();
        m_sim.reset();
    }

    void wholeRoad()
    {
        startStandIns();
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
        QTreeWidgetItem *pointItem = nullptr;
        const auto &lines = rig.tree()->lines();
        for (int i = 0; i < lines.size() && !pointItem; ++i) {
            QTreeWidgetItem *line = rig.tree()->topLevelItem(i);
            if (lines.at(i)->NAME == 100.0 && line && line->childCount() > 0)
                pointItem = line->child(0);
        }
        QVERIFY(pointItem);
        rig.graph("m_decayGraph")->clearLines();
        rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_TreeView"));
        rig.tree()->setCurrentItem(pointItem);
        QTest::keyClick(rig.tree(), Qt::Key_Return);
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
        startStandIns();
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
