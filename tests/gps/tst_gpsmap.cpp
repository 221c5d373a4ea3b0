#include "DataSource.h"
#include "GPSMap.h"
#include "GPSMapOverlay.h"
#include "GPSRangeDialog.h"
#include "GeoConvert.h"
#include "GpsSimulator.h"
#include "MapFixture.h"
#include "MapItem.h"
#include "MapLoader.h"
#include "MapView.h"
#include "MessageSeam.h"
#include "../projectdata/StoreFixture.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGraphicsPixmapItem>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

// Boxes are recorded, never shown.
class RecordingSeam : public MessageSeam
{
public:
    void showMessage(Icon icon, QWidget *, const QString &title, const QString &text) override
    {
        const char *kind = icon == Icon::Information ? "information" : icon == Icon::Warning ? "warning" : "critical";
        boxes << QStringLiteral("%1|%2|%3").arg(QLatin1String(kind), title, text);
    }
    QStringList boxes;
};

// A source that only does what the test tells it.
class FakeSource : public DataSource
{
public:
    using DataSource::DataSource;
    bool open(const QVariantMap &settings) override
    {
        lastSettings = settings;
        close();
        m_open = opens;
        emit statusChanged(m_open);
        return m_open;
    }
    void close() override
    {
        if (!m_open)
            return;
        m_open = false;
        emit statusChanged(false);
    }
    bool isOpen() const override { return m_open; }
    void write(const QByteArray &) override {}
    void drop() { close(); }
    void say(const QString &text) { emit newInfo(text); }
    void send(const QByteArray &bytes) { emit newByte(bytes); }

    bool opens = true;
    QVariantMap lastSettings;

private:
    bool m_open = false;
};

QByteArray sentence(const QByteArray &body, bool lfOnly = false)
{
    return GpsSimulator::sentence(body, lfOnly);
}

const QByteArray kGga = "GPGGA,023040.00,3954.3318,N,11623.4783,E,4,12,0.8,52.3,M,-9.3,M,,";
const QByteArray kRmc = "GPRMC,023040.00,A,3954.3318,N,11623.4783,E,5.0,123.4,120326,,,A";
const QByteArray kRmcLost = "GPRMC,023041.00,V,3954.3318,N,11623.4783,E,,,120326,,,N";

struct Panel {
    QStringList ports;
    FakeSource *serial = nullptr;
    FakeSource *network = nullptr;
    std::unique_ptr<GPSMap> map;

    // fakeSources false: the real Serial and TcpClient, still with the test's port list.
    explicit Panel(QStringList portList = {}, bool fakeSources = true)
        : ports(std::move(portList))
    {
        GPSMapEnvironment env;
        env.portNames = [this] { return ports; };
        if (fakeSources) {
            env.makeSource = [this](GPSMapEnvironment::SourceKind kind, QObject *parent) -> DataSource * {
                auto *s = new FakeSource(parent);
                (kind == GPSMapEnvironment::SourceKind::Serial ? serial : network) = s;
                return s;
            };
        }
        map = std::make_unique<GPSMap>(nullptr, env);
        map->findChild<QLineEdit *>("ipEdit")->setText("127.0.0.1");
    }
    template <typename T> T *child(const char *name) const { return map->findChild<T *>(name); }
    QString label(const char *name) const { return child<QLabel>(name)->text(); }
    QStringList console() const { return child<QPlainTextEdit>("console")->toPlainText().split('\n'); }
    QComboBox *selector() const { return child<QComboBox>("portSelector"); }
};

QStringList rowsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList rows = QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    if (!rows.isEmpty())
        rows.removeFirst();  // header
    return rows;
}

QByteArray rmcAt(double lat, double lon, const QByteArray &course)
{
    char ns = lat < 0 ? 'S' : 'N', ew = lon < 0 ? 'W' : 'E';
    auto dm = [](double v, int width) {
        v = std::fabs(v);
        const int d = int(v);
        return QByteArray::number(d).rightJustified(width, '0')
            + QByteArray::number((v - d) * 60.0, 'f', 5).rightJustified(8, '0');
    };
    return sentence("GPRMC,023040.00,A," + dm(lat, 2) + ',' + ns + ',' + dm(lon, 3) + ',' + ew + ",1.0," + course
                    + ",120326,,,A");
}

// The rotation of a point item's image.
double pixmapRotation(MapItem *item)
{
    for (QGraphicsItem *child : item->childItems())
        if (auto *pixmap = dynamic_cast<QGraphicsPixmapItem *>(child))
            return pixmap->rotation();
    return std::numeric_limits<double>::quiet_NaN();
}

// The scene point at the centre of the map's viewport.
QPointF viewCentre(MapView *view)
{
    return view->mapToScene(view->viewport()->rect().center());
}

} // namespace

class tst_GpsMap : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void constructionState();
    void ggaThenRmcGivesOneRow();
    void fixLabelByQuality_data();
    void fixLabelByQuality();
    void gridTogglesToXYAtNextFix();
    void framing_data();
    void framing();
    void noStaleData();
    void lostFixIsShownAndNeverStored();
    void refusedAndRepeatedStart();
    void sourceDropSaidOnceAndErrorFloodCollapsed();
    void portRefreshFollowsInjectedList();
    void tickOpensTheNewHoursLog();
    void selectionChangeWhileOpenClosesSource();
    void consoleFontFollowsWidth_data();
    void consoleFontFollowsWidth();
    void followsSimulatorOverTcp();
    void followsSimulatorOverPseudoTerminal();
    void rangeDialogLoadsTwoHourlyFiles();
    void markAndStoredTrack();
    void arrowFollowsPositionAndCourse();
    void screenshotAfterFixLost();

private:
    QTemporaryDir m_dir;
    RecordingSeam m_seam;
};

void tst_GpsMap::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The track log and the tile cache live below the working directory.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    MessageSeam::install(&m_seam);
}

void tst_GpsMap::init()
{
    m_seam.boxes.clear();
    QDir("GPSData").removeRecursively();
}

void tst_GpsMap::cleanup()
{
    QDir("GPSData").removeRecursively();
}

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
    GPSMapInterface *const previous = std::exchange(g_GPSMap, p.map.get());
    const auto restore = qScopeGuard([previous] { g_GPSMap = previous; });
    RecvNum::set(1);
    QTemporaryDir projectDir;
    const QString project = projectDir.filePath("gps.orvex");
    DataModel_Index tree;
    QVERIFY(tree.setHORM(project));
    double pointNo = 0;
    auto storeAndReadNote = [&]() -> QString {
        tree.setProperty("LineNo", 1.0);
        tree.setProperty("PointNo", ++pointNo);
        tree.dataUpload(store::makeUpload(1, 1, false));
        tree.dataSave(true);
        tree.finishStoring();
        store::FileView file(project);
        return file.value("SELECT NOTE FROM Data_Point ORDER BY ID DESC").toString();
    };
    auto fixState = [&p] {
        return QStringList{p.label("fixLabel"), p.child<QLabel>("fixLabel")->styleSheet(),
                           p.child<QLabel>("fixLabel")->toolTip(), p.label("courseLabel"), p.label("altLabel")};
    };
    p.map->start();
    const QString log = p.map->trackLog().fileName();
    MapItem *marker = p.map->overlay()->locationItem();

    p.map->parse(sentence(kGga) + sentence(kRmc));
    QCOMPARE(fixState(), (QStringList{"固定解", "QLabel { color:green;}", "HDOP:0.8", "123.4°", "ALT:52.3m  SAT:12"}));
    QCOMPARE(storeAndReadNote(), QStringLiteral("116.391305,39.90553,0"));
    const QPointF markerAtFix = marker->pos();

    p.map->parse(sentence("GPGGA,023041.00,,,,,0,00,99.99,,M,,M,,") + sentence("GPRMC,023041.00,V,,,,,,,120326,,,N"));
    // The course and altitude fields are empty: the fix record keeps their last values.
    QCOMPARE(fixState(), (QStringList{"无解", "QLabel { color:red;}", "HDOP:99.99", "123.4°", "ALT:52.3m  SAT:0"}));
    QVERIFY(std::isnan(g_GPSMap->currentLonLat().x()));
    QCOMPARE(storeAndReadNote(), QString());
    QCOMPARE(tree.topLevelItem(0)->child(1)->toolTip(0).right(4), QStringLiteral(" 0,0"));

    p.map->parse(sentence("GPGGA,023042.00,3954.3318,N,11623.4783,E,0,03,25.0,60.1,M,-9.3,M,,")
                 + sentence("GPRMC,023042.00,V,3954.3318,N,11623.4783,E,0.1,300.0,120326,,,N"));
    QCOMPARE(fixState(), (QStringList{"无解", "QLabel { color:red;}", "HDOP:25", "300°", "ALT:60.1m  SAT:3"}));
    QCOMPARE(storeAndReadNote(), QString());
    QCOMPARE(marker->pos(), markerAtFix);

    // An RMC that says "A" is not enough while the GGA still says no fix.
    p.map->parse(sentence("GPRMC,023043.00,A,3954.3318,N,11623.4783,E,0.1,300.0,120326,,,A"));
    QCOMPARE(storeAndReadNote(), QString());

    p.map->parse(sentence("GPGGA,023044.00,3954.4000,N,11623.5000,E,4,14,0.7,55.0,M,-9.3,M,,")
                 + sentence("GPRMC,023044.00,A,3954.4000,N,11623.5000,E,1.0,45.0,120326,,,A"));
    QCOMPARE(fixState(), (QStringList{"固定解", "QLabel { color:green;}", "HDOP:0.7", "45°", "ALT:55m  SAT:14"}));
    QCOMPARE(storeAndReadNote(), QStringLiteral("116.39166667,39.906666667,0"));
    QVERIFY(marker->pos() != markerAtFix);

    // A new start forgets the fix of the last connection until the receiver reports one.
    p.map->stop();
    p.map->start();
    QCOMPARE(storeAndReadNote(), QString());
    p.map->stop();
    // Only the two good fixes were logged.
    QCOMPARE(rowsOf(log).size(), 2);
    QVERIFY(m_seam.boxes.isEmpty());
}

void tst_GpsMap::refusedAndRepeatedStart()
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
    QCOMPARE(m_seam.boxes, QStringList{"information|Info|端口已打开，请停止后，再尝试打开"});
    QVERIFY(p.map->isRunning());
    p.map->stop();
    QVERIFY(!p.map->trackLog().isOpen());
}

void tst_GpsMap::sourceDropSaidOnceAndErrorFloodCollapsed()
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

void tst_GpsMap::portRefreshFollowsInjectedList()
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

void tst_GpsMap::tickOpensTheNewHoursLog()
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

void tst_GpsMap::selectionChangeWhileOpenClosesSource()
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

void tst_GpsMap::followsSimulatorOverTcp()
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

void tst_GpsMap::followsSimulatorOverPseudoTerminal()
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

void tst_GpsMap::rangeDialogLoadsTwoHourlyFiles()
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
    QVERIFY(m_seam.boxes.isEmpty());

    answer(start, end, true);
    p.map->loadHistoricalDataDialog();
    QCOMPARE(m_seam.boxes, QStringList{"information|成功|共加载 4 个数据点"});
    QVector<QPointF> points;
    QVERIFY(p.map->loadHistoricalData(start, end, points));
    QCOMPARE(points.size(), 4);
    QCOMPARE(points.first(), QPointF(116.391, 39.901));

    m_seam.boxes.clear();
    answer(end, start, true);
    p.map->loadHistoricalDataDialog();
    QCOMPARE(m_seam.boxes, QStringList{"warning|失败|无法加载数据或没有符合条件的数据点"});

    // The dialog's own preset: from a day ago to now.
    GPSRangeDialog dialog(end);
    QCOMPARE(dialog.start(), end.addDays(-1));
    QCOMPARE(dialog.end(), end);
}

void tst_GpsMap::markAndStoredTrack()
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
    const auto live = overlay->liveTrackItem()->coordinates();
    const QPointF centre = viewCentre(view);
    const QVector<QPointF> track{{116.39, 39.90}, {116.40, 39.91}, {116.41, 39.90}};
    p.map->setTrack({{1, 1}, {2, 2}});
    p.map->setTrack(track);
    const auto history = overlay->historyItem()->coordinates();
    QCOMPARE(QVector<QPointF>(history.begin(), history.end()), track);
    QCOMPARE(overlay->liveTrackItem()->coordinates(), live);
    QCOMPARE(viewCentre(view), centre);
}

void tst_GpsMap::arrowFollowsPositionAndCourse()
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
