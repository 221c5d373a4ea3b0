#pragma once
#include "AppGlobals.h"
#include "GPSTrackLog.h"
#include "Nmea.h"
#include "NmeaLineFramer.h"

#include <QDateTime>
#include <QPixmap>
#include <QPointF>
#include <QStringList>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <functional>

class DataSource;
class GPSMapOverlay;
class QAction;
class QBoxLayout;
class QComboBox;
class QLabel;
class QLCDNumber;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

// What the panel takes from the machine it runs on. The defaults are the host's serial ports
// and the real sources; tests hand in a port list of their own and sources that only reach
// loopback or a pseudo-terminal they made.
struct GPSMapEnvironment {
    enum class SourceKind { Serial, Network };
    std::function<QStringList()> portNames;  // default Serial::portNames
    // Made once per kind in the constructor, with the panel as parent.
    std::function<DataSource *(SourceKind kind, QObject *parent)> makeSource;
    // Milliseconds on a clock that never goes back, for the age of a position; default a
    // monotonic clock.
    std::function<qint64()> clockMs;
};

// The GPS panel: picks the receiver's connection (a serial port or "网络" for TCP), starts and
// stops it, shows the raw NMEA in a console, the fix in a small grid and the position, the
// live track, a marked point and a stored track on the tile map, and logs every fresh
// position to the hourly track log.
class GPSMap : public QWidget, public GPSMapInterface
{
    Q_OBJECT
public:
    // A position older than this is stale: the receiver sends once a second, so two or more
    // epochs in a row have not come (a receiver or link that stopped with the connection
    // open). Where the crew stood seconds ago is not put on a new point.
    static constexpr qint64 StaleFixMs = 3000;

    explicit GPSMap(QWidget *parent = nullptr, GPSMapEnvironment environment = {});
    ~GPSMap() override;

    // For the project tree.
    QGeoInfo currentFix() const { return m_fix; }
    // The latest fix's position while the receiver reports a valid fix and the position is
    // fresh; not a number before the first fix, while the fix is lost and once the position
    // is stale, so that no point is stored with an old place.
    QPointF currentLonLat() const override;
    bool hasValidFix() const;
    // The receiver reported a fix, but its latest position is older than StaleFixMs.
    bool isFixStale() const;
    bool isSourceOpen() const override;
    void setMarkPos(const QPointF &lonLat) override;
    void setTrack(const QVector<QPointF> &points) override;
    bool loadHistoricalData(const QDateTime &start, const QDateTime &end, QVector<QPointF> &points) override;
    // What a project put on the map goes with it (the marked point, the stored track, the
    // point's position in the grid); the live position and track stay.
    void clearProjectMarks();

    bool isRunning() const { return m_running; }
    DataSource *currentSource() const { return m_current; }
    GPSTrackLog &trackLog() { return m_trackLog; }
    GPSMapOverlay *overlay() const { return m_map; }
    int messageCount() const { return m_messageCount; }

public slots:
    void createFile();
    void start();
    void stop();
    void parse(const QByteArray &byte);
    void consoleAdd(const QString &msg);
    void onNewPos(const QGeoInfo &info);
    void onNewTime(const QDateTime &time);
    void loadHistoricalDataDialog();
    QPixmap locPix();
    QPixmap markPix();
    // The 1000 ms timer: hourly log rotation, and the port list while the source is closed.
    void tick();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void buildToolBar();
    void buildGrid(QWidget *grid);
    void selectSource(int index);
    void onStatusChanged(bool connected);
    void onSourceInfo(const QString &info);
    void handleLine(const QByteArray &line);
    void fillPortSelector(const QStringList &names);
    void toggleXY();
    // The fix label with its tool tip, the course and the altitude: on every RMC, whether the
    // fix is valid or not.
    void showFixState(const QGeoInfo &info);
    // Grid rows 2 and 3: the position as latitude and longitude, or as X and Y (xy, its
    // CGCS2000 form); empty without one.
    void showPositionRows(const QGeoInfo &info, const QPointF &xy);
    // The fix label says that the position is stale, until the next fix is shown.
    void showStaleFix();
    void consoleLine(const QString &text);
    // The console's font by its width; the console and the grid side by side where the
    // panel holds both, the grid under the console where it does not.
    void fitBottomRow();

    GPSMapEnvironment m_env;
    DataSource *m_serial = nullptr;
    DataSource *m_network = nullptr;
    DataSource *m_current = nullptr;
    NmeaLineFramer m_framer;
    QGeoInfo m_fix;
    // What the latest GGA (quality above 0) and the latest RMC (status "A") say of the fix
    // since start, each counted as a fix only with a position in the same sentence.
    enum class FixReport { None, Fix, NoFix };
    FixReport m_ggaReport = FixReport::None;
    FixReport m_rmcReport = FixReport::None;
    qint64 m_positionAtMs = -1;  // clock time of the latest fresh position since start; -1 none
    bool m_staleShown = false;   // the fix label says the position is stale
    GPSTrackLog m_trackLog;
    int m_messageCount = 0;
    bool m_showXY = false;
    bool m_running = false;
    bool m_ownCall = false;     // a statusChanged(false) during start or stop is no drop
    QString m_lastInfo;         // the last source error text shown since start
    QStringList m_portSnapshot;
    QTimer m_timer;

    QWidget *m_toolRow = nullptr;
    QComboBox *m_portSelector = nullptr;
    QLineEdit *m_ipEdit = nullptr;
    QLineEdit *m_portEdit = nullptr;
    QComboBox *m_baudSelector = nullptr;
    QAction *m_startStop = nullptr;
    QToolButton *m_startStopButton = nullptr;
    QComboBox *m_tileSelector = nullptr;
    QLabel *m_statusLabel = nullptr;
    GPSMapOverlay *m_map = nullptr;
    QPlainTextEdit *m_console = nullptr;
    QBoxLayout *m_bottom = nullptr;  // the console and the grid
    QWidget *m_grid = nullptr;
    QLabel *m_fixLabel = nullptr;
    QLCDNumber *m_clock = nullptr;
    QPushButton *m_latButton = nullptr;
    QPushButton *m_lonButton = nullptr;
    QLabel *m_latLabel = nullptr;
    QLabel *m_lonLabel = nullptr;
    QLabel *m_courseLabel = nullptr;
    QLabel *m_altLabel = nullptr;
};
