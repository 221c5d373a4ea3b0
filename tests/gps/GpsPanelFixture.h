#pragma once
// What the GPS panel's suites share: a recording message seam, a fake byte source the
// test speaks through, the panel made with injected sources and port list, NMEA helpers.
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

inline QByteArray sentence(const QByteArray &body, bool lfOnly = false)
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
    // The panel's clock: it stands still unless a test moves it, so that no position goes
    // stale while a test looks at it.
    qint64 clockMs = 0;
    std::unique_ptr<GPSMap> map;

    // fakeSources false: the real Serial and TcpClient, still with the test's port list.
    explicit Panel(QStringList portList = {}, bool fakeSources = true)
        : ports(std::move(portList))
    {
        GPSMapEnvironment env;
        env.portNames = [this] { return ports; };
        env.clockMs = [this] { return clockMs; };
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
    // The fix label's text, style sheet and tool tip, the course and the altitude.
    QStringList fixState() const
    {
        auto *fix = child<QLabel>("fixLabel");
        return {fix->text(), fix->styleSheet(), fix->toolTip(), label("courseLabel"), label("altLabel")};
    }
};

// A real project tree with the panel as its GPS and note buttons of the test's own: each
// call stores the next single point of line 1 and gives back the note the file holds.
struct PanelTree {
    explicit PanelTree(GPSMap *panel)
        : previousGps(std::exchange(g_GPSMap, panel))
        , previousNotes(std::exchange(g_NoteBtns, &notes))
    {
        RecvNum::set(1);
        opened = tree.setHORM(dir.filePath("gps.orvex"));
    }
    ~PanelTree()
    {
        g_GPSMap = previousGps;
        g_NoteBtns = previousNotes;
    }
    QString storeAndReadNote()
    {
        tree.setProperty("LineNo", 1.0);
        tree.setProperty("PointNo", ++pointNo);
        tree.dataUpload(store::makeUpload(1, 1, false));
        tree.dataSave(true);
        tree.finishStoring();
        store::FileView file(dir.filePath("gps.orvex"));
        return file.value("SELECT NOTE FROM Data_Point ORDER BY ID DESC").toString();
    }
    // The tool tip of the point stored last.
    QString lastToolTip() const
    {
        const QTreeWidgetItem *line = tree.topLevelItem(0);
        return line && line->childCount() > 0 ? line->child(line->childCount() - 1)->toolTip(0) : QString();
    }

    store::FakeNotes notes;
    GPSMapInterface *previousGps;
    NoteBtnsInterface *previousNotes;
    QTemporaryDir dir;
    DataModel_Index tree;
    double pointNo = 0;
    bool opened = false;
};

inline QStringList rowsOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QStringList rows = QString::fromLocal8Bit(file.readAll()).split('\n', Qt::SkipEmptyParts);
    if (!rows.isEmpty())
        rows.removeFirst();  // header
    return rows;
}

inline QByteArray rmcAt(double lat, double lon, const QByteArray &course)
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
inline double pixmapRotation(MapItem *item)
{
    for (QGraphicsItem *child : item->childItems())
        if (auto *pixmap = dynamic_cast<QGraphicsPixmapItem *>(child))
            return pixmap->rotation();
    return std::numeric_limits<double>::quiet_NaN();
}

// The scene point at the centre of the map's viewport.
inline QPointF viewCentre(MapView *view)
{
    return view->mapToScene(view->viewport()->rect().center());
}

// Each suite runs in a temporary working folder: the track log and the tile cache live
// below it.
struct GpsPanelSuiteFolder {
    QTemporaryDir dir;
    RecordingSeam seam;

    bool enter()
    {
        if (!dir.isValid() || !QDir::setCurrent(dir.path()))
            return false;
        MessageSeam::install(&seam);
        return true;
    }
    void reset()
    {
        seam.boxes.clear();
        QDir("GPSData").removeRecursively();
    }
};

} // namespace

