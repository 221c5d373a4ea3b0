#pragma once
// In-process stand-in for a GPS receiver: NMEA 0183 (GGA, RMC, VTG, ZDA) once per interval,
// walking a straight track from a start position at a set speed and course, served to every
// client of a TCP server on a loopback address and, optionally, written to a pseudo-terminal
// whose slave side a serial source can open.
//
//   GpsSimulatorConfig cfg;       // 127.0.0.1:15160, 1 Hz, GP talker, from Beijing, north-east
//   cfg.port = 0;                 // any free port: read it back with sim.port()
//   cfg.intervalMs = 50;
//   GpsSimulator sim;
//   if (!sim.start(cfg)) qFatal("%s", qPrintable(sim.errorString()));
//   ... TcpClient to 127.0.0.1:sim.port(), or Serial on sim.ptyName() ...

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QTimer>

#include <cstdint>

class QTcpServer;
class QTcpSocket;

struct GpsSimulatorConfig {
    QString address = QStringLiteral("127.0.0.1");  // must lie in 127.0.0.0/8
    uint16_t port = 15160;                          // 0: any free port
    bool tcp = true;
    bool pty = false;                               // also write to a pseudo-terminal

    int intervalMs = 1000;              // one epoch of sentences per interval
    double latitude = 39.90553;         // start, degrees north
    double longitude = 116.391305;      // start, degrees east
    double altitude = 52.3;             // metres
    double speed = 1.5;                 // metres per second over ground
    double course = 45.0;               // degrees clockwise from true north
    int fixQuality = 1;                 // GGA quality once the fix is there
    int satellites = 9;
    double hdop = 0.9;
    // Time of epoch 0 (UTC); every epoch adds one interval. Invalid: the computer's clock
    // at each epoch, as a real receiver would give it.
    QDateTime startTime;

    QString talker = QStringLiteral("GP");  // GP, GN, BD or GB
    bool lfOnly = false;                    // "\n" instead of "\r\n"
    int noFixSeconds = 0;                   // epochs before this many seconds carry no fix
    int badChecksumEvery = 0;               // every n-th sentence gets a wrong checksum; 0 never
    bool noise = false;                     // a few noise bytes (NUL, blanks, junk) before each epoch
    uint32_t seed = 1;                      // of the noise

    static bool isTalker(const QString &talker);
};

class GpsSimulator : public QObject
{
    Q_OBJECT
public:
    explicit GpsSimulator(QObject *parent = nullptr);
    ~GpsSimulator() override;

    // Opens the outputs and starts the epochs. False (nothing left open) on an address outside
    // 127.0.0.0/8, an unknown talker, an interval below 10 ms, a port in use or no pty.
    bool start(const GpsSimulatorConfig &config);
    void stop();
    bool isRunning() const { return m_timer.isActive(); }
    QString errorString() const { return m_error; }
    GpsSimulatorConfig config() const { return m_config; }

    uint16_t port() const;              // the TCP server's port; 0 when none
    QString ptyName() const { return m_ptyName; }  // slave path; empty when none
    int clientCount() const { return m_clients.size(); }
    int epochsSent() const { return m_epoch; }
    // Paused, it sends nothing while its connections stay open, as a receiver (or the link
    // to it) that hangs; resumed, it goes on with the next epoch.
    void setPaused(bool paused) { m_paused = paused; }

    // The bytes of one epoch with this configuration, noise included; the same for the same
    // index, so tests can feed them without a connection.
    QByteArray epochBytes(int index) const;
    // Position (longitude, latitude) and UTC time of an epoch.
    QPointF positionAt(int index) const;
    QDateTime timeAt(int index) const;
    bool hasFixAt(int index) const;

    // "$" + body + "*hh" + line end, the checksum spoilt when asked.
    static QByteArray sentence(const QByteArray &body, bool lfOnly, bool badChecksum = false);

signals:
    void epochWritten(int index, const QByteArray &bytes);

private:
    bool fail(const QString &message);
    void sendEpoch();
    void writePty(const QByteArray &bytes);
    void drainPty();
    QList<QByteArray> sentenceBodies(int index) const;
    QByteArray noiseBytes(int index) const;

    GpsSimulatorConfig m_config;
    QTimer m_timer;
    QTcpServer *m_server = nullptr;
    QList<QTcpSocket *> m_clients;
    int m_ptyMaster = -1;
    QString m_ptyName;
    QString m_error;
    int m_epoch = 0;
    bool m_paused = false;
};
