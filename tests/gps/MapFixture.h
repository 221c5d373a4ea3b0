#pragma once
// The map suites run in a folder of their own, so that "config.ini" and "./tiles" are
// temporary, against the tile stand-in on 127.0.0.1.
#include "TileSimServer.h"
#include "TileSource.h"

#include <QDir>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

struct MapFixture {
    QTemporaryDir folder;
    QString previousFolder = QDir::currentPath();
    TileSimServer server;

    // Before the first TileSource::instance(), so that the registry reads this config.ini.
    bool start()
    {
        if (!folder.isValid() || !QDir::setCurrent(folder.path()))
            return false;
        if (!server.listen(QHostAddress::LocalHost, 0))
            return false;
        writeHosts(server.hostAndPort(), server.hostAndPort());
        return true;
    }

    ~MapFixture() { QDir::setCurrent(previousFolder); }

    void writeHosts(const QString &amap, const QString &tianditu)
    {
        {
            QSettings config(QStringLiteral("config.ini"), QSettings::IniFormat);
            config.beginGroup(QStringLiteral("Map"));
            config.setValue(QStringLiteral("AmapHost"), amap);
            config.setValue(QStringLiteral("TiandituHost"), tianditu);
        }
        TileSource::instance().loadHostConfig();
    }

    // Waits until the stand-in has answered and the answers were handled.
    static void settle(int ms = 150) { QTest::qWait(ms); }
};

// (longitude, latitude) of Tian'anmen, where the crews' maps start.
inline QPointF beijing() { return QPointF(116.391305, 39.90553); }
