// The GPS panel with its sources and files: start and stop, drops, the port list, the
// hourly track log, the stand-in over TCP and a pseudo-terminal, past tracks and marks.
#include "GpsPanelFixture.h"

class tst_GpsMapSources : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY(m_folder.enter()); }
    void init() { m_folder.reset(); }
    void cleanup() { QDir("GPSData").removeRecursively(); }

    void refusedAndRepeatedStart();
    void sourceDropSaidOnceAndErrorFloodCollapsed();
    void portRefreshFollowsInjectedList();
    void tickOpensTheNewHoursLog();
    void selectionChangeWhileOpenClosesSource();
    void followsSimulatorOverTcp();
    void followsSimulatorOverPseudoTerminal();
    void rangeDialogLoadsTwoHourlyFiles();
    void markAndStoredTrack();
    void labelsOfPlaceAndPointKeepApart_data();
    void labelsOfPlaceAndPointKeepApart();
    void arrowFollowsPositionAndCourse();

private:
    GpsPanelSuiteFolder m_folder;
};

void tst_GpsMapSources::refusedAndRepeatedStart()
{
    Panel p({"ttyTEST0"});
    p.serial->opens = false;
    p.map->start();
    QVERIFY(!p.map->isRunning());
    QCOMPARE(p.label("statusLabel"), QStringLiteral("状态:端口打开失败"));
    QCOMPARE(p.console().count(QStringLiteral("端口打开失败")), 1);
    QVERIFY(!p.map->trackLog().isOpen());
    p.serial->opens = true;
    p.map->start();
    QVERIFY(p.map->isRunning());
    p.map->start();
    QCOMPARE(m_folder.seam.boxes, QStringList{"information|Info|端口已打开，请停止后，再尝试打开"});
    QVERIFY(p.map->isRunning());
    p.map->stop();
    QVERIFY(!p.map->trackLog().isOpen());
}

void tst_GpsMapSources::sourceDropSaidOnceAndErrorFloodCollapsed()
{
    Panel p({"ttyTEST0"});
    p.map->start();
    for (int i = 0; i < 500; ++i)
        p.serial->say("Serial ReadError");
    p.serial->drop();
    p.serial->say("Serial ReadError");
    QCOMPARE(p.console().count(QStringLiteral("Serial ReadError")), 1);
    QCOMPARE(p.console().filter(QStringLiteral("连接已断开")).size(), 1);
    QVERIFY(!p.map->isRunning());
    QCOMPARE(p.label("statusLabel"), QStringLiteral("断开连接"));
    // A stop by hand is no drop; a new start shows the error again.
    p.map->start();
    p.map->stop();
    QCOMPARE(p.console().filter(QStringLiteral("连接已断开")).size(), 1);
    p.map->start();
    p.serial->say("Serial ReadError");
    QCOMPARE(p.console().count(QStringLiteral("Serial ReadError")), 2);
}

void tst_GpsMapSources::portRefreshFollowsInjectedList()
{
    Panel p;
    QCOMPARE(p.selector()->count(), 1);
    p.map->tick();
    QCOMPARE(p.selector()->count(), 1);
    // A device plugged in while closed: the next tick refills and selects it.
    p.ports = QStringList{"ttyUSB7"};
    p.map->tick();
    QCOMPARE(p.selector()->count(), 2);
    QCOMPARE(p.selector()->currentText(), QStringLiteral("ttyUSB7"));
    QCOMPARE(p.map->currentSource(), static_cast<DataSource *>(p.serial));
    // While the source is open the selector is left alone.
    p.map->start();
    p.ports = QStringList{"ttyUSB7", "ttyUSB8"};
    p.map->tick();
    QCOMPARE(p.selector()->count(), 2);
    p.map->stop();
    p.map->tick();
    QCOMPARE(p.selector()->count(), 3);
    QCOMPARE(p.selector()->currentText(), QStringLiteral("ttyUSB8"));
    // Unplugged: back to the network entry alone.
    p.ports.clear();
    p.map->tick();
    QCOMPARE(p.selector()->count(), 1);
    QCOMPARE(p.map->currentSource(), static_cast<DataSource *>(p.network));
    QVERIFY(p.child<QLineEdit>("ipEdit")->isVisibleTo(p.map.get()));
    QVERIFY(!p.child<QComboBox>("baudSelector")->isVisibleTo(p.map.get()));
}

void tst_GpsMapSources::tickOpensTheNewHoursLog()
{
    // A new hour gets its file at the tick, also while no source runs.
    Panel p;
    QDateTime now(QDate(2026, 3, 12), QTime(14, 59, 59), Qt::LocalTime);
    p.map->trackLog().setClock([&now] { return now; });
    p.map->start();
    p.map->tick();
    QCOMPARE(p.map->trackLog().fileName(), QStringLiteral("./GPSData/GPS_26031214.csv"));
    now = now.addSecs(1);
    p.map->tick();
    QCOMPARE(p.map->trackLog().fileName(), QStringLiteral("./GPSData/GPS_26031215.csv"));
    p.map->stop();
    now = now.addSecs(3600);
    p.map->tick();
    QCOMPARE(p.map->trackLog().fileName(), QStringLiteral("./GPSData/GPS_26031216.csv"));
    QVERIFY(QFile::exists("GPSData/GPS_26031214.csv"));
    QVERIFY(QFile::exists("GPSData/GPS_26031215.csv"));
}

void tst_GpsMapSources::selectionChangeWhileOpenClosesSource()
{
    Panel p({"ttyTEST0"});
    p.selector()->setCurrentIndex(0);
    p.map->start();
    QVERIFY(p.network->isOpen());
    p.network->send(sentence(kRmc));
    QCOMPARE(p.map->messageCount(), 1);
    p.selector()->setCurrentIndex(1);
    QVERIFY(!p.network->isOpen());
    QVERIFY(!p.map->isRunning());
    QVERIFY(!p.map->trackLog().isOpen());
    QCOMPARE(p.map->currentSource(), static_cast<DataSource *>(p.serial));
    QCOMPARE(p.console().filter(QStringLiteral("数据源已停止")).size(), 1);
    // The old source no longer reaches the panel; the new one does, once.
    p.network->send(sentence(kRmc));
    QCOMPARE(p.map->messageCount(), 1);
    p.selector()->setCurrentIndex(1);
    p.map->start();
    p.serial->send(sentence(kRmc));
    QCOMPARE(p.map->messageCount(), 2);
}

void tst_GpsMapSources::followsSimulatorOverTcp()
{
    GpsSimulatorConfig cfg;
    cfg.port = 0;
    cfg.intervalMs = 30;
    cfg.talker = "GN";
    cfg.noise = true;
    cfg.lfOnly = true;
    GpsSimulator sim;
    QVERIFY(sim.start(cfg));
    Panel p({}, false);
    p.child<QLineEdit>("portEdit")->setText(QString::number(sim.port()));
    p.map->start();
    QVERIFY(p.map->isSourceOpen());
    QTRY_VERIFY(p.map->messageCount() >= 12);
    const QPointF first = p.map->currentLonLat();
    QTRY_VERIFY(p.map->currentLonLat() != first);
    QVERIFY(std::fabs(first.y() - cfg.latitude) < 0.01);
    QCOMPARE(p.label("fixLabel"), QStringLiteral("单点解"));
    QVERIFY(p.console().filter(QStringLiteral("未解析")).isEmpty());
    const QString path = p.map->trackLog().fileName();
    p.map->stop();
    QTRY_VERIFY(!p.map->isRunning());
    QVERIFY(rowsOf(path).size() >= 3);
}

void tst_GpsMapSources::followsSimulatorOverPseudoTerminal()
{
    GpsSimulatorConfig cfg;
    cfg.tcp = false;
    cfg.pty = true;
    cfg.intervalMs = 30;
    cfg.noFixSeconds = 0;
    cfg.badChecksumEvery = 5;
    GpsSimulator sim;
    QVERIFY(sim.start(cfg));
    Panel p({sim.ptyName()}, false);
    QCOMPARE(p.selector()->currentText(), sim.ptyName());
    p.map->start();
    QVERIFY(p.map->isSourceOpen());
    QTRY_VERIFY(p.map->messageCount() >= 12);
    QTRY_VERIFY(p.map->currentLonLat().y() > cfg.latitude);
    QVERIFY(!p.console().filter(QStringLiteral("未解析")).isEmpty());  // the spoilt checksums
    // The receiver goes away: the source closes once and the console says so once.
    sim.stop();
    QTRY_VERIFY(!p.map->isSourceOpen());
    QTest::qWait(200);
    QVERIFY(!p.map->isRunning());
    QCOMPARE(p.console().filter(QStringLiteral("连接已断开")).size(), 1);
    QVERIFY(p.console().filter(QStringLiteral("Serial ")).size() <= 1);
}

void tst_GpsMapSources::rangeDialogLoadsTwoHourlyFiles()
{
    QVERIFY(QDir().mkpath("GPSData"));
    auto writeLog = [](const char *name, const QStringList &times) {
        QFile file(QStringLiteral("GPSData/") + name);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        file.write("Timestamp,Time,Latitude,Longitude,Altitude,Speed,HDOP,X,Y,PC_Time\n");
        int i = 0;
        for (const QString &t : times) {
            const QString row = QStringLiteral("0,%1,%2,%3,52.30,0,1,0,0,%1\n")
                                    .arg(t)
                                    .arg(39.9 + 0.001 * i)
                                    .arg(116.39 + 0.001 * i);
            file.write(row.toLatin1());
            ++i;
        }
    };
    writeLog("GPS_26031210.csv", {"2026-03-12 10:20:00", "2026-03-12 10:30:00", "2026-03-12 10:59:59"});
    writeLog("GPS_26031211.csv", {"2026-03-12 11:00:00", "2026-03-12 11:10:00", "2026-03-12 11:10:01"});

    Panel p;
    const QDateTime start(QDate(2026, 3, 12), QTime(10, 30), Qt::LocalTime);
    const QDateTime end(QDate(2026, 3, 12), QTime(11, 10), Qt::LocalTime);
    // Answers the dialog once it is up: the range, then OK or Cancel.
    auto answer = [](QDateTime from, QDateTime to, bool ok) {
        QTimer::singleShot(0, [=] {
            auto *dialog = qobject_cast<GPSRangeDialog *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("选择时间范围"));
            dialog->setRange(from, to);
            ok ? dialog->accept() : dialog->reject();
        });
    };
    answer(start, end, false);
    p.map->loadHistoricalDataDialog();
    QVERIFY(m_folder.seam.boxes.isEmpty());

    answer(start, end, true);
    p.map->loadHistoricalDataDialog();
    QCOMPARE(m_folder.seam.boxes, QStringList{"information|成功|共加载 4 个数据点"});
    QVector<QPointF> points;
    QVERIFY(p.map->loadHistoricalData(start, end, points));
    QCOMPARE(points.size(), 4);
    QCOMPARE(points.first(), QPointF(116.391, 39.901));

    m_folder.seam.boxes.clear();
    answer(end, start, true);
    p.map->loadHistoricalDataDialog();
    QCOMPARE(m_folder.seam.boxes, QStringList{"warning|失败|无法加载数据或没有符合条件的数据点"});

    // The dialog's own preset: from a day ago to now.
    GPSRangeDialog dialog(end);
    QCOMPARE(dialog.start(), end.addDays(-1));
    QCOMPARE(dialog.end(), end);
}

void tst_GpsMapSources::markAndStoredTrack()
{
    Panel p;
    p.map->resize(1000, 800);
    p.map->show();
    GPSMapOverlay *overlay = p.map->overlay();
    MapView *view = overlay->view();
    QVERIFY(!overlay->markItem()->isVisible());

    const QPointF point(116.4001234, 39.9101234);
    p.map->setMarkPos(point);
    QVERIFY(overlay->markItem()->isVisible());
    QVERIFY(QLineF(viewCentre(view), overlay->markItem()->scenePos()).length() < 2 * view->transform().m22() + 64);
    QCOMPARE(p.label("latLabel"), QStringLiteral("39.9101234"));
    QCOMPARE(p.label("lonLabel"), QStringLiteral("116.4001234"));
    // Also in X/Y mode the mark is shown in degrees.
    p.child<QPushButton>("latButton")->click();
    p.map->setMarkPos(point);
    QCOMPARE(p.label("latLabel"), QStringLiteral("39.9101234"));
    p.map->setMarkPos(QPointF(0, 39.9));
    QVERIFY(!overlay->markItem()->isVisible());

    // A stored track replaces the last one, leaves the live track and the view alone.
    p.map->parse(sentence(kRmc));
    const QString liveRow = p.label("latLabel");
    const auto live = overlay->liveTrackItem()->coordinates();
    const QPointF centre = viewCentre(view);
    const QVector<QPointF> track{{116.39, 39.90}, {116.40, 39.91}, {116.41, 39.90}};
    p.map->setTrack({{1, 1}, {2, 2}});
    p.map->setTrack(track);
    const auto history = overlay->historyItem()->coordinates();
    QCOMPARE(QVector<QPointF>(history.begin(), history.end()), track);
    QCOMPARE(overlay->liveTrackItem()->coordinates(), live);
    QCOMPARE(viewCentre(view), centre);

    // The project's mark and track go; the live position, its track and the grid's
    // position rows (the receiver's, not the point's) stay.
    p.map->setMarkPos(point);
    p.map->clearProjectMarks();
    QVERIFY(!overlay->markItem()->isVisible());
    QVERIFY(overlay->historyItem()->coordinates().isEmpty());
    QCOMPARE(overlay->liveTrackItem()->coordinates(), live);
    QVERIFY(overlay->locationItem()->isVisible());
    QCOMPARE(p.label("latLabel"), liveRow);
}

// The crew's place and the marked stored point close together on screen: "当前位置" and
// "当前点" are never drawn over each other, nor over the arrow; far apart both stay below
// their pins.
void tst_GpsMapSources::labelsOfPlaceAndPointKeepApart_data()
{
    QTest::addColumn<QPointF>("offset");  // of the point from the place, degrees
    QTest::addColumn<int>("zoom");
    QTest::addColumn<bool>("bothBelow");
    QTest::newRow("far apart") << QPointF(0.004, 0.0) << 16 << true;
    QTest::newRow("the same place") << QPointF(0.0, 0.0) << 16 << false;
    QTest::newRow("a few metres east") << QPointF(0.00005, 0.0) << 16 << false;
    QTest::newRow("point just south") << QPointF(0.0, -0.0002) << 16 << false;
    QTest::newRow("point just north") << QPointF(0.0, 0.0003) << 16 << false;
    QTest::newRow("far apart, zoomed out") << QPointF(0.004, 0.0) << 8 << false;
}

void tst_GpsMapSources::labelsOfPlaceAndPointKeepApart()
{
    QFETCH(QPointF, offset);
    QFETCH(int, zoom);
    QFETCH(bool, bothBelow);
    Panel p;
    p.map->resize(1000, 800);
    p.map->show();
    QVERIFY(QTest::qWaitForWindowExposed(p.map.get()));
    GPSMapOverlay *overlay = p.map->overlay();
    const QPointF place(116.3920, 39.9060);
    p.map->parse(rmcAt(place.y(), place.x(), "0.0"));
    p.map->setMarkPos(place + offset);
    overlay->view()->setZoom(zoom);
    overlay->view()->centerOnCoords(place);
    QApplication::processEvents();
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "_");
    overlay->view()->grab().save(QDir::temp().filePath(QStringLiteral("orvex_map_labels_%1.png").arg(tag)));

    const QRectF placeLabel = overlay->locationLabelOnScreen();
    const QRectF pointLabel = overlay->markLabelOnScreen();
    const QPoint arrow = overlay->view()->mapFromScene(overlay->locationItem()->pos());
    QVERIFY(!pointLabel.isEmpty());
    QVERIFY(!pointLabel.intersects(QRectF(arrow - QPoint(15, 15), QSizeF(30, 30))));
    if (!placeLabel.isEmpty())
        QVERIFY(!placeLabel.intersects(pointLabel));
    const QPoint point = overlay->view()->mapFromScene(overlay->markItem()->pos());
    QCOMPARE(bothBelow, placeLabel.center().y() > arrow.y() && pointLabel.center().y() > point.y());
    if (bothBelow)
        QVERIFY(!placeLabel.isEmpty());

    // Moving apart again puts both labels back below their pins.
    p.map->parse(rmcAt(place.y() + 0.5, place.x(), "0.0"));
    overlay->view()->setZoom(16);
    QVERIFY(overlay->locationLabelOnScreen().center().y()
            > overlay->view()->mapFromScene(overlay->locationItem()->pos()).y());
    QVERIFY(overlay->markLabelOnScreen().center().y() > overlay->view()->mapFromScene(overlay->markItem()->pos()).y());
}

void tst_GpsMapSources::arrowFollowsPositionAndCourse()
{
    Panel p;
    p.map->resize(1000, 800);
    p.map->show();
    GPSMapOverlay *overlay = p.map->overlay();
    MapView *view = overlay->view();
    MapItem *arrow = overlay->locationItem();
    QCOMPARE(overlay->liveTrackItem()->coordinates().size(), 1);  // the new item's (0, 0)

    p.map->parse(rmcAt(39.9060, 116.3920, "123.4"));
    QCOMPARE(pixmapRotation(arrow), 123.4);
    QVERIFY(overlay->locationInView());
    // Without a course the arrow keeps its turn.
    p.map->parse(rmcAt(39.9061, 116.3921, ""));
    QCOMPARE(pixmapRotation(arrow), 123.4);
    p.map->parse(rmcAt(39.9062, 116.3922, "270.0"));
    QCOMPARE(pixmapRotation(arrow), 270.0);
    QCOMPARE(overlay->liveTrackItem()->coordinates().size(), 3);
    QVERIFY(std::fabs(overlay->liveTrackItem()->coordinates().first().x() - 116.3920) < 1e-6);

    // A jump far away: the marker was in view, so the view stays and the marker leaves it...
    const QPointF before = viewCentre(view);
    p.map->parse(rmcAt(40.5, 117.0, "10.0"));
    QCOMPARE(viewCentre(view), before);
    QVERIFY(!overlay->locationInView());
    // ...and the next position, with the marker out of view, brings the view to it.
    p.map->parse(rmcAt(40.5001, 117.0001, "10.0"));
    QVERIFY(overlay->locationInView());
    QVERIFY(viewCentre(view) != before);
    QCOMPARE(overlay->liveTrackItem()->coordinates().size(), 5);
}

QTEST_MAIN(tst_GpsMapSources)
#include "tst_gpsmap_sources.moc"
