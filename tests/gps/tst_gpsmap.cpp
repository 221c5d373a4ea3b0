// The GPS panel itself: its widgets, what each fix shows, framing, lost fixes.
#include "GpsPanelFixture.h"

class tst_GpsMap : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_folder.enter()); }
    void init() { m_folder.reset(); }
    void cleanup() { QDir("GPSData").removeRecursively(); }

    void constructionState();
    void ggaThenRmcGivesOneRow();
    void fixLabelByQuality_data();
    void fixLabelByQuality();
    void gridTogglesToXYAtNextFix();
    void framing_data();
    void framing();
    void noStaleData();
    void lostFixIsShownAndNeverStored();
    void silentReceiverGoesStale();
    void consoleFontFollowsWidth_data();
    void consoleFontFollowsWidth();
    void screenshotAfterFixLost();

private:
    GpsPanelSuiteFolder m_folder;
};

void tst_GpsMap::constructionState()
{
    {
        // No serial port: only "网络", the network source current, its editors shown.
        Panel p;
        QCOMPARE(p.selector()->count(), 1);
        QCOMPARE(p.selector()->itemText(0), QStringLiteral("网络"));
        QCOMPARE(p.map->currentSource(), static_cast<DataSource *>(p.network));
        QCOMPARE(p.label("fixLabel"), QStringLiteral("解算状态"));
        QCOMPARE(p.child<QAction>("startStopAction")->text(), QStringLiteral("⏯"));
        QVERIFY(!p.map->isSourceOpen());
        QVERIFY(std::isnan(p.map->currentLonLat().x()));
        QCOMPARE(p.child<QComboBox>("baudSelector")->currentText(), QStringLiteral("115200"));
    }
    {
        // Serial ports: the last one selected and the serial source current.
        Panel p({"ttyTEST0", "ttyTEST1"});
        QCOMPARE(p.selector()->count(), 3);
        QCOMPARE(p.selector()->currentText(), QStringLiteral("ttyTEST1"));
        QCOMPARE(p.map->currentSource(), static_cast<DataSource *>(p.serial));
        p.map->start();
        QCOMPARE(p.serial->lastSettings.value("portName").toString(), QStringLiteral("ttyTEST1"));
        QCOMPARE(p.serial->lastSettings.value("baudRate").toInt(), 115200);
        QVERIFY(p.map->isRunning());
        QCOMPARE(p.child<QAction>("startStopAction")->text(), QStringLiteral("⏹"));
        QCOMPARE(p.label("statusLabel"), QStringLiteral("连接成功"));
        // The action offers stop while running.
        p.child<QAction>("startStopAction")->trigger();
        QVERIFY(!p.serial->isOpen());
        QCOMPARE(p.label("statusLabel"), QStringLiteral("断开连接"));
    }
    // The map: tile sources offered by name and switched from the selector; zoom changes
    // are written to the console without counting as messages.
    Panel p;
    MapView *view = p.map->overlay()->view();
    QCOMPARE(view->zoom(), 16);
    QCOMPARE(view->sourceName(), QStringLiteral("Amap"));
    auto *tiles = p.child<QComboBox>("tileSelector");
    QCOMPARE(tiles->count(), view->sourceNames().size());
    const int other = tiles->findText(view->sourceNames().last());
    tiles->setCurrentIndex(other);
    QCOMPARE(view->sourceName(), view->sourceNames().last());
    view->setZoom(15);
    QCOMPARE(p.console().count(QStringLiteral("ZOOM x15")), 1);
    QCOMPARE(p.map->messageCount(), 0);

    // The pins are drawn from their own SVG at its size, with transparent corners.
    const QImage loc = p.map->locPix().toImage();
    QVERIFY(loc.width() >= 512 && loc.width() == loc.height());
    QCOMPARE(qAlpha(loc.pixel(2, 2)), 0);
    QCOMPARE(qAlpha(loc.pixel(loc.width() / 2, loc.height() / 2)), 0);  // the hole at the centre
    QVERIFY(qAlpha(loc.pixel(loc.width() / 2 - 4, loc.height() / 8)) > 0);  // the tip
    const QImage mark = p.map->markPix().toImage();
    QVERIFY(mark.width() >= 232);
    QCOMPARE(QColor(mark.pixel(mark.width() / 2, mark.height() / 2)).name(), QStringLiteral("#63b72f"));
}

void tst_GpsMap::ggaThenRmcGivesOneRow()
{
    Panel p;
    const QDateTime now(QDate(2026, 3, 12), QTime(10, 30, 50), Qt::LocalTime);
    p.map->trackLog().setClock([now] { return now; });
    p.map->start();
    QVERIFY(p.map->trackLog().isOpen());
    const QString path = p.map->trackLog().fileName();
    QCOMPARE(path, QStringLiteral("./GPSData/GPS_26031210.csv"));

    // A GGA updates the fix silently: console line and clock, no row, no position shown.
    p.map->parse(sentence(kGga));
    QCOMPARE(p.map->messageCount(), 1);
    QCOMPARE(p.label("latLabel"), QString());
    p.map->trackLog().close();
    QCOMPARE(rowsOf(path).size(), 0);
    p.map->createFile();

    p.map->parse(sentence(kRmc) + sentence("GPVTG,123.4,T,,M,5.0,N,9.3,K,A") + sentence("GPZDA,023040.00,12,03,2026,00,00"));
    p.map->trackLog().close();
    const QStringList rows = rowsOf(path);
    QCOMPARE(rows.size(), 1);
    const QStringList f = rows.first().split(',');
    QCOMPARE(f.size(), 10);
    const QDateTime utc(QDate(2026, 3, 12), QTime(2, 30, 40), Qt::UTC);
    QCOMPARE(f[0], QString::number(utc.toSecsSinceEpoch()));
    QCOMPARE(f[1], QStringLiteral("2026-03-12 10:30:40"));  // Asia/Shanghai
    QCOMPARE(f[2], QStringLiteral("39.90553"));
    QCOMPARE(f[3], QStringLiteral("116.391305"));
    QCOMPARE(f[4], QStringLiteral("52.30"));
    QCOMPARE(f[5].toDouble(), 5.0 * 1.852 / 3.6);  // every digit kept
    QCOMPARE(f[6], QStringLiteral("0.8"));
    QVERIFY(std::fabs(f[7].toDouble() - 447949.451) < 0.01);
    QVERIFY(std::fabs(f[8].toDouble() - 4419217.050) < 0.01);
    QCOMPARE(f[9], QStringLiteral("2026-03-12 10:30:50"));

    // The grid in degrees-minutes-seconds, the altitude and satellites, the course.
    QCOMPARE(p.label("latLabel"), QStringLiteral("39° 54' 19.91\" N"));
    QCOMPARE(p.label("lonLabel"), QStringLiteral("116° 23' 28.70\" E"));
    QCOMPARE(p.label("altLabel"), QStringLiteral("ALT:52.3m  SAT:12"));
    QCOMPARE(p.label("courseLabel"), QStringLiteral("123.4°"));
    QCOMPARE(p.child<QLabel>("fixLabel")->toolTip(), QStringLiteral("HDOP:0.8"));
    QCOMPARE(p.map->currentLonLat(), QPointF(116.391305, 39.90553));
    QCOMPARE(p.map->currentFix().Time, utc);
    QCOMPARE(p.map->messageCount(), 4);
    QCOMPARE(p.label("statusLabel"), QStringLiteral("已连接 消息计数:4"));

    // Without an open log every position says so in the console.
    p.map->parse(sentence(kRmc));
    QCOMPARE(p.console().filter(QStringLiteral("数据记录失败，请检查文件")).size(), 1);
}

void tst_GpsMap::fixLabelByQuality_data()
{
    QTest::addColumn<QByteArray>("quality");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("style");
    const QString red = "QLabel { color:red;}", yellow = "QLabel { color:yellow;}", green = "QLabel { color:green;}";
    QTest::newRow("0") << QByteArray("0") << "无解" << red;
    QTest::newRow("1") << QByteArray("1") << "单点解" << red;
    QTest::newRow("2") << QByteArray("2") << "差分解" << red;
    QTest::newRow("3") << QByteArray("3") << "浮点解" << yellow;
    QTest::newRow("4") << QByteArray("4") << "固定解" << green;
    QTest::newRow("5") << QByteArray("5") << "估计解" << yellow;
    QTest::newRow("6") << QByteArray("6") << "未知解" << red;
    QTest::newRow("none yet") << QByteArray() << "未知解" << red;
}

void tst_GpsMap::fixLabelByQuality()
{
    QFETCH(QByteArray, quality);
    QFETCH(QString, text);
    QFETCH(QString, style);
    Panel p;
    if (!quality.isEmpty())
        p.map->parse(sentence("GPGGA,023040.00,,,,," + quality + ",07,1.5,,M,,M,,"));
    p.map->parse(sentence(kRmc));
    QCOMPARE(p.label("fixLabel"), text);
    QCOMPARE(p.child<QLabel>("fixLabel")->styleSheet(), style);
    if (quality.isEmpty()) {
        QCOMPARE(p.label("altLabel"), QStringLiteral("ALT:nanm  SAT:-"));
        QCOMPARE(p.child<QLabel>("fixLabel")->toolTip(), QStringLiteral("HDOP:nan"));
    }
}

void tst_GpsMap::gridTogglesToXYAtNextFix()
{
    Panel p;
    p.map->parse(sentence(kRmc));
    const QString lat = p.label("latLabel");
    p.child<QPushButton>("lonButton")->click();  // forwards to the "LAT:" button
    QCOMPARE(p.child<QPushButton>("latButton")->text(), QStringLiteral("X:"));
    QCOMPARE(p.child<QPushButton>("lonButton")->text(), QStringLiteral("Y:"));
    QCOMPARE(p.label("latLabel"), lat);  // only at the next fix
    p.map->parse(sentence(kRmc));
    const QPointF xy = wgs84ToCgcs2000(QPointF(116.391305, 39.90553));
    QVERIFY(std::fabs(xy.x() - 447949.451) < 0.01);
    QCOMPARE(p.label("latLabel"), QString::number(xy.x(), 'f', 5));
    QCOMPARE(p.label("lonLabel"), QString::number(xy.y(), 'f', 5));
    p.child<QPushButton>("latButton")->click();
    QCOMPARE(p.child<QPushButton>("latButton")->text(), QStringLiteral("LAT:"));
    p.map->parse(sentence(kRmc));
    QCOMPARE(p.label("latLabel"), lat);
}

void tst_GpsMap::framing_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<int>("messages");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("clears");

    const QByteArray epoch = sentence(kGga) + sentence(kRmc);
    QTest::newRow("split at every byte") << epoch + epoch << 1 << 4 << 2 << 0;
    QTest::newRow("lf only") << sentence(kGga, true) + sentence(kRmc, true) << 7 << 2 << 1 << 0;
    QByteArray bd = sentence("BDGGA" + kGga.mid(5)) + sentence("GBRMC" + kRmc.mid(5));
    QTest::newRow("beidou talkers") << bd << 1000 << 2 << 1 << 0;
    QTest::newRow("proprietary between")
        << sentence(kGga) + sentence("PUBX,00,023040.00,3954.3318,N") + sentence(kRmc) << 5 << 3 << 1 << 0;
    QTest::newRow("garbage and nul") << QByteArray("\0\0 xy#", 7) + sentence(kGga) + QByteArray("\0\xff~", 3)
                                            + sentence(kRmc) + QByteArray(3, '\0')
                                     << 3 << 2 << 1 << 0;
    QTest::newRow("5000 without dollar") << QByteArray(5000, 'q') + sentence(kRmc) << 512 << 1 << 1 << 0;
    QTest::newRow("runaway sentence") << "$PXYZ," + QByteArray(5000, 'q') + sentence(kRmc) << 512 << 1 << 1 << 1;
    QTest::newRow("short lines dropped") << QByteArray("$GP\r\n$\n") + sentence(kRmc) << 2 << 1 << 1 << 0;
}

void tst_GpsMap::framing()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, chunk);
    QFETCH(int, messages);
    QFETCH(int, rows);
    QFETCH(int, clears);
    Panel p;
    p.map->start();
    const QString path = p.map->trackLog().fileName();
    for (int i = 0; i < stream.size(); i += chunk)
        p.map->parse(stream.mid(i, chunk));
    p.map->stop();
    QCOMPARE(p.map->messageCount(), messages);
    QCOMPARE(rowsOf(path).size(), rows);
    QCOMPARE(p.console().count(QStringLiteral("Clear _buffer")), clears);
    QCOMPARE(p.console().filter(QStringLiteral("未解析")).size(), stream.contains("PUBX") ? 1 : 0);
    QCOMPARE(p.map->currentLonLat(), QPointF(116.391305, 39.90553));
}

void tst_GpsMap::noStaleData()
{
    // A receiver that lost its fix keeps sending RMC with status "V" and GGA without a
    // position: neither may log or draw the last position again.
    Panel p;
    p.map->start();
    const QString path = p.map->trackLog().fileName();
    p.map->parse(sentence(kGga) + sentence(kRmc));
    const QString lat = p.label("latLabel");
    p.map->parse(sentence(kRmcLost));
    p.map->parse(sentence("GPGGA,023042.00,,,,,0,00,99.9,,M,,M,,") + sentence("GPRMC,023042.00,V,,,,,,,120326,,,N"));
    p.map->parse(sentence("GPRMC,023043.00,A,,,,,,,120326,,,A"));  // "A" without a position
    p.map->stop();
    QCOMPARE(rowsOf(path).size(), 1);
    QCOMPARE(p.label("latLabel"), lat);
    // The clock still runs from the receiver's time.
    QCOMPARE(p.map->currentFix().Time, QDateTime(QDate(2026, 3, 12), QTime(2, 30, 43), Qt::UTC));
    // No position for the project tree while the receiver reports no fix.
    QVERIFY(std::isnan(p.map->currentLonLat().x()) && std::isnan(p.map->currentLonLat().y()));
}

void tst_GpsMap::lostFixIsShownAndNeverStored()
{
    // A fix, the fix lost (first with empty fields, then with the receiver repeating its last
    // position), the fix back at a new place: what the panel shows, what it logs, and what a
    // point stored by a real project tree gets as its note at each step.
    Panel p;
    PanelTree t(p.map.get());
    QVERIFY(t.opened);
    p.map->start();
    const QString log = p.map->trackLog().fileName();
    MapItem *marker = p.map->overlay()->locationItem();

    p.map->parse(sentence(kGga) + sentence(kRmc));
    QCOMPARE(p.fixState(), (QStringList{"固定解", "QLabel { color:green;}", "HDOP:0.8", "123.4°", "ALT:52.3m  SAT:12"}));
    QCOMPARE(t.storeAndReadNote(), QStringLiteral("116.391305,39.90553,0"));
    const QPointF markerAtFix = marker->pos();

    p.map->parse(sentence("GPGGA,023041.00,,,,,0,00,99.99,,M,,M,,") + sentence("GPRMC,023041.00,V,,,,,,,120326,,,N"));
    // The course and altitude fields are empty: the fix record keeps their last values.
    QCOMPARE(p.fixState(), (QStringList{"无解", "QLabel { color:red;}", "HDOP:99.99", "123.4°", "ALT:52.3m  SAT:0"}));
    QVERIFY(std::isnan(g_GPSMap->currentLonLat().x()));
    QCOMPARE(t.storeAndReadNote(), QString());
    QCOMPARE(t.lastToolTip().right(4), QStringLiteral(" 0,0"));

    p.map->parse(sentence("GPGGA,023042.00,3954.3318,N,11623.4783,E,0,03,25.0,60.1,M,-9.3,M,,")
                 + sentence("GPRMC,023042.00,V,3954.3318,N,11623.4783,E,0.1,300.0,120326,,,N"));
    QCOMPARE(p.fixState(), (QStringList{"无解", "QLabel { color:red;}", "HDOP:25", "300°", "ALT:60.1m  SAT:3"}));
    QCOMPARE(t.storeAndReadNote(), QString());
    QCOMPARE(marker->pos(), markerAtFix);

    // An RMC that says "A" is not enough while the GGA still says no fix.
    p.map->parse(sentence("GPRMC,023043.00,A,3954.3318,N,11623.4783,E,0.1,300.0,120326,,,A"));
    QCOMPARE(t.storeAndReadNote(), QString());

    p.map->parse(sentence("GPGGA,023044.00,3954.4000,N,11623.5000,E,4,14,0.7,55.0,M,-9.3,M,,")
                 + sentence("GPRMC,023044.00,A,3954.4000,N,11623.5000,E,1.0,45.0,120326,,,A"));
    QCOMPARE(p.fixState(), (QStringList{"固定解", "QLabel { color:green;}", "HDOP:0.7", "45°", "ALT:55m  SAT:14"}));
    QCOMPARE(t.storeAndReadNote(), QStringLiteral("116.39166667,39.906666667,0"));
    QVERIFY(marker->pos() != markerAtFix);

    // A new start forgets the fix of the last connection until the receiver reports one.
    p.map->stop();
    p.map->start();
    QCOMPARE(t.storeAndReadNote(), QString());
    p.map->stop();
    // Only the two good fixes were logged.
    QCOMPARE(rowsOf(log).size(), 2);
    QVERIFY(m_folder.seam.boxes.isEmpty());
}

void tst_GpsMap::silentReceiverGoesStale()
{
    // A receiver (or the link to it) that stops sending with its connection open: once its
    // last position is older than the limit, new points get none, the pending note code
    // waits, and the fix label says why. Sentences again, and positions are stored again.
    Panel p;
    PanelTree t(p.map.get());
    QVERIFY(t.opened);
    p.map->start();
    p.map->parse(sentence(kGga) + sentence(kRmc));
    const QString lat = p.label("latLabel");
    t.notes.pending = 2;
    p.clockMs += GPSMap::StaleFixMs;
    p.map->tick();
    QCOMPARE(p.label("fixLabel"), QStringLiteral("固定解"));
    QCOMPARE(t.storeAndReadNote(), QStringLiteral("116.391305,39.90553,2"));

    t.notes.pending = 2;
    p.clockMs += 1;
    QCOMPARE(t.storeAndReadNote(), QString());
    QCOMPARE(t.notes.pending, 2);
    QCOMPARE(t.lastToolTip().right(4), QStringLiteral(" 0,0"));
    QVERIFY(std::isnan(p.map->currentLonLat().x()) && std::isnan(p.map->currentLonLat().y()));
    // The label changes without a sentence, at the panel's next tick; the rest stays as the
    // receiver last said it, the last place included.
    QCOMPARE(p.label("fixLabel"), QStringLiteral("固定解"));
    p.map->tick();
    QCOMPARE(p.fixState(), (QStringList{"定位超时", "QLabel { color:red;}", "超过3秒未收到定位", "123.4°",
                                        "ALT:52.3m  SAT:12"}));
    QCOMPARE(p.label("latLabel"), lat);

    // A GGA with a fix is enough to be fresh again; the label follows at once.
    p.map->parse(sentence("GPGGA,023050.00,3954.4000,N,11623.5000,E,4,14,0.7,55.0,M,-9.3,M,,"));
    QCOMPARE(p.label("fixLabel"), QStringLiteral("固定解"));
    QCOMPARE(t.storeAndReadNote(), QStringLiteral("116.39166667,39.906666667,2"));
    QCOMPARE(t.notes.pending, 0);

    // A fix the receiver reported lost, then silence: shown as lost, not as stale.
    p.map->parse(sentence("GPGGA,023051.00,,,,,0,00,99.99,,M,,M,,") + sentence("GPRMC,023051.00,V,,,,,,,120326,,,N"));
    p.clockMs += 10 * GPSMap::StaleFixMs;
    p.map->tick();
    QCOMPARE(p.label("fixLabel"), QStringLiteral("无解"));
    QCOMPARE(t.storeAndReadNote(), QString());
    p.map->stop();
}

void tst_GpsMap::consoleFontFollowsWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("pixels");
    QTest::newRow("539") << 539 << 11;
    QTest::newRow("540") << 540 << 12;
    QTest::newRow("600") << 600 << 12;
    QTest::newRow("609") << 609 << 12;
    QTest::newRow("610") << 610 << 14;
    QTest::newRow("700") << 700 << 14;
}

void tst_GpsMap::consoleFontFollowsWidth()
{
    QFETCH(int, width);
    QFETCH(int, pixels);
    Panel p;
    auto *console = p.child<QPlainTextEdit>("console");
    QCOMPARE(console->styleSheet(), QStringLiteral("background-color: black; color: #00FF7F; font:12px \"COUR\";")
                                        .replace("font:12px", "font: 12px"));
    console->setFixedWidth(width);
    p.map->resize(1200, 800);
    QResizeEvent event(QSize(1200, 800), QSize(1000, 700));
    QApplication::sendEvent(p.map.get(), &event);
    QCOMPARE(console->width(), width);
    QCOMPARE(console->styleSheet(),
             QStringLiteral("background-color: black; color: #00FF7F; font: %1px \"Consolas\";").arg(pixels));
}

void tst_GpsMap::screenshotAfterFixLost()
{
    const QByteArray dir = qgetenv("ORVEX_SCREENSHOT_DIR");
    if (dir.isEmpty())
        QSKIP("set ORVEX_SCREENSHOT_DIR to keep a picture of the panel after the fix is lost");
    TileSimServer tiles;
    QVERIFY(tiles.listen(QHostAddress::LocalHost, 0));
    MapFixture().writeHosts(tiles.hostAndPort(), tiles.hostAndPort());
    Panel p;
    p.map->resize(1100, 760);
    p.map->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.map.get()));
    p.map->start();
    for (int i = 0; i < 8; ++i)
        p.map->parse(rmcAt(39.9050 + 0.0002 * i, 116.3900 + 0.0003 * i, "56.0"));
    p.map->parse(sentence(kGga) + sentence(kRmc));
    p.map->parse(sentence("GPGGA,023041.00,,,,,0,00,99.99,,M,,M,,") + sentence("GPRMC,023041.00,V,,,,,,,120326,,,N"));
    QTRY_COMPARE_WITH_TIMEOUT(p.map->overlay()->view()->loader()->pendingCount(), 0, 5000);
    QApplication::processEvents();
    const QString path = QString::fromLocal8Bit(dir) + QStringLiteral("/orvex-gps-fix-lost.png");
    QVERIFY(p.map->grab().save(path));
    qInfo() << "panel picture:" << path;
    p.map->stop();
}

QTEST_MAIN(tst_GpsMap)
#include "tst_gpsmap.moc"
