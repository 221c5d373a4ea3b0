#pragma once
// A towed sounding through the main window against the instrument stand-in: two receivers,
// a 1 s repeat in 20 ms, the project on line 300 in towed mode; and the project file read
// beside the program's own connection.

#include "DeviceSimulator.h"
#include "MainWindowFixture.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

namespace WindowTest {

constexpr int TowedReceivers = 2;
inline const QByteArray TowedIni = "[SysConf]\nRecvNum=2\n";

inline DeviceSimulatorConfig towedSim(const QString &send, const QString &recv)
{
    DeviceSimulatorConfig cfg;
    cfg.transmitterAddress = send;
    cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(recv, TowedReceivers);
    cfg.port = ORVEX_Collector::DevicePort;
    cfg.timeScale = 0.02;  // a 1 s repeat in 20 ms
    cfg.monitorIntervalMs = 0;
    return cfg;
}

// The window (made with TowedIni) shown, a new project at `file`, the devices online, line
// 300 in towed mode: the Start button starts the sounding. False when the project does not
// open or the devices do not come online.
inline bool readyToTow(Rig &rig, const QString &file)
{
    rig.window->resize(1100, 680);
    rig.window->show();
    rig.dialogs.fileName = file;
    rig.widget<QPushButton>("pushButton_Project_New")->click();
    ORVEX_Collector *c = rig.collector();
    if (!rig.window->isProjectOpen()
        || !QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, 15000))
        return false;
    rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_SampleControl"));
    auto *lineNo = rig.widget<QLineEdit>("LineNo");
    lineNo->setText(QStringLiteral("300"));
    emit lineNo->editingFinished();
    rig.widget<QComboBox>("ContinueMode")->setCurrentIndex(1);
    return true;
}

// The first value of a query on the project file, on a read-only connection of its own.
inline QVariant fileValue(const QString &path, const QString &sql)
{
    const QString name = QStringLiteral("towed-window-check");
    QVariant value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QSqlQuery q(db);
        if (db.open() && q.exec(sql) && q.next())
            value = q.value(0);
    }
    QSqlDatabase::removeDatabase(name);
    return value;
}

// Points of line 300 in the file.
inline int towedPointsInFile(const QString &path)
{
    return fileValue(path, QStringLiteral("SELECT count(*) FROM Data_Point p JOIN Data_Line l ON p.Data_LineID = l.ID "
                                          "WHERE l.NAME = 300"))
        .toInt();
}

} // namespace WindowTest
