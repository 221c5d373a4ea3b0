#pragma once
// The window against the in-process instrument and GPS stand-ins on loopback: starting
// them, the GPS panel following the GPS stand-in, fields typed in and keys pressed as the
// operator does, and plain SQL on the project file beside the program's own connection.

#include "DeviceSimulator.h"
#include "GPSMap.h"
#include "GpsSimulator.h"
#include "MainWindowFixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QTreeWidget>
#include <cmath>
#include <memory>

namespace WindowRoad {

constexpr int WaitMs = 15000;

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
    inline static int s_count = 0;
    QString m_name;
};

// The instrument stand-in at `send` with `receivers` receivers from `recv` on, at the
// controller's port, a 1 s repeat in 20 ms, without monitor pushes.
inline DeviceSimulatorConfig simConfig(const QString &send, const QString &recv, int receivers)
{
    DeviceSimulatorConfig cfg;
    cfg.transmitterAddress = send;
    cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(recv, receivers);
    cfg.port = ORVEX_Collector::DevicePort;
    cfg.timeScale = 0.02;  // a 1 s repeat in 20 ms
    cfg.monitorIntervalMs = 0;
    return cfg;
}

inline void setText(QWidget *widget, const QString &text)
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

// The first point of the stored line `name` in the project tree, selected as the operator
// does it (the tree's tab, the item, Return); false when the line has no point.
inline bool selectFirstPoint(WindowTest::Rig &rig, double name)
{
    QTreeWidgetItem *pointItem = nullptr;
    const auto &lines = rig.tree()->lines();
    for (int i = 0; i < lines.size() && !pointItem; ++i) {
        QTreeWidgetItem *line = rig.tree()->topLevelItem(i);
        if (lines.at(i)->NAME == name && line && line->childCount() > 0)
            pointItem = line->child(0);
    }
    if (!pointItem)
        return false;
    rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_TreeView"));
    rig.tree()->setCurrentItem(pointItem);
    QTest::keyClick(rig.tree(), Qt::Key_Return);
    return true;
}

// The longest time the event loop stood still while it was watched, from a timer every 10 ms
// (the stillness going on now included).
class LoopWatch : public QObject
{
public:
    LoopWatch()
    {
        m_since.start();
        m_ticker.setTimerType(Qt::PreciseTimer);
        connect(&m_ticker, &QTimer::timeout, this, [this] {
            m_longest = qMax(m_longest, m_since.restart());
        });
        m_ticker.start(10);
    }
    qint64 longestMs() const { return qMax(m_longest, m_since.elapsed()); }

private:
    QTimer m_ticker;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// A suite whose tests run the window against the stand-ins; they stop after each test.
class RoadSuite : public QObject
{
protected:
    std::unique_ptr<DeviceSimulator> m_sim;
    std::unique_ptr<GpsSimulator> m_gps;

    void startStandIns(const QString &send, const QString &recv, int receivers)
    {
        m_sim = std::make_unique<DeviceSimulator>();
        QVERIFY2(m_sim->start(simConfig(send, recv, receivers)), qPrintable(m_sim->errorString()));

        GpsSimulatorConfig gps;
        gps.port = 0;
        gps.intervalMs = 100;
        m_gps = std::make_unique<GpsSimulator>();
        QVERIFY2(m_gps->start(gps), qPrintable(m_gps->errorString()));
    }

    void stopStandIns()
    {
        m_gps.reset();
        m_sim.reset();
    }

    // The GPS panel's network source pointed at the stand-in and started.
    void startGpsSource(WindowTest::Rig &rig)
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

    static bool waitStatus(WindowTest::Rig &rig, ORVEX_Collector::ORVEXSampleStatus status, int ms = WaitMs)
    {
        return QTest::qWaitFor([&] { return rig.collector()->SampleStatus() == status; }, ms);
    }

    // One fixed-point sounding of one repeat, saved with S.
    static void singleSounding(WindowTest::Rig &rig)
    {
        rig.widget<QComboBox>("ContinueMode")->setCurrentIndex(0);
        setText(rig.widget("ParamRepeat"), "1");
        pressKey(rig, Qt::Key_Space);
        QVERIFY(QTest::qWaitFor([&] { return rig.collector()->IsActive("SampleWaitSave"); }, WaitMs));
        pressKey(rig, Qt::Key_S);
        QVERIFY(waitStatus(rig, ORVEX_Collector::IDLE));
    }

    // A key as the operator presses it with no field in focus (a focused field takes a
    // blank or a letter as text, not as the button's shortcut).
    static void pressKey(WindowTest::Rig &rig, Qt::Key key)
    {
        rig.widget("page_Sample")->setFocus();
        QTest::keyClick(rig.window.get(), key);
    }
};

} // namespace WindowRoad
