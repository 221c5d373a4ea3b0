/*
 * Emulates a GPS receiver by turning its configuration into NMEA sentences. On each timer tick,
 * sendEpoch passes the current epoch index to epochBytes. That method builds the GGA, RMC, VTG and
 * ZDA bodies from the position, time and fix state, all derived from the index alone, then adds
 * checksums, optional noise and spoilt checksums; the bytes go to every TCP client and to the
 * pseudo-terminal. Because the bytes depend only on the configuration and the index, tests can
 * call epochBytes directly. start first calls stop, and every failure goes through fail, which
 * calls stop again, so a failed start leaves no server or pty open.
 */
#include "GpsSimulator.h"

#include "LoopbackAddress.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtDebug>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kEarthRadius = 6378137.0;           // metres, WGS84 equator
// About 111319.49 m per degree on a sphere of the equatorial radius, used to turn metres into
// degrees on a flat local grid.
constexpr double kMetresPerDegree = kEarthRadius * kPi / 180.0;
constexpr double kKnotsPerMps = 3.6 / 1.852;

// ddmm.mmmmm (or dddmm.mmmmm) and the hemisphere letter; minutes never round up to 60.
QByteArray degreesMinutes(double value, int degreeDigits, char positive, char negative, char *hemisphere)
{
    *hemisphere = value < 0 ? negative : positive;
    // Rounding the whole value once, in hundred-thousandths of a minute, keeps minutes below 60:
    // 39.90553 gives 239433180 units, so 39 degrees and 5433180, written 3954.33180. A value just
    // under 40 rounds to 240000000 units and becomes 40 degrees and 00.00000 minutes.
    const qint64 units = std::llround(std::fabs(value) * 60.0 * 1e5);  // 1e-5 minutes
    const qint64 degrees = units / 6000000;
    const qint64 minutes = units % 6000000;
    return QByteArray::number(degrees).rightJustified(degreeDigits, '0')
        + QByteArray::number(minutes / 100000).rightJustified(2, '0') + '.'
        + QByteArray::number(minutes % 100000).rightJustified(5, '0');
}

// Gives hhmmss.ss with the hundredths cut, not rounded, from the milliseconds: 12:34:56.789 gives
// 123456.78.
QByteArray timeOfDay(const QDateTime &utc)
{
    const QTime t = utc.time();
    return t.toString(QStringLiteral("hhmmss")).toLatin1() + '.'
        + QByteArray::number(t.msec() / 10).rightJustified(2, '0');
}

QByteArray fixed(double value, int decimals)
{
    return QByteArray::number(value, 'f', decimals);
}

} // namespace

// Only the exact strings listed pass, case included; anything else makes start fail.
bool GpsSimulatorConfig::isTalker(const QString &talker)
{
    static const QStringList known{"GP", "GN", "BD", "GB"};
    return known.contains(talker);
}

GpsSimulator::GpsSimulator(QObject *parent)
    : QObject(parent)
{
    connect(&m_timer, &QTimer::timeout, this, &GpsSimulator::sendEpoch);
}

GpsSimulator::~GpsSimulator()
{
    stop();
}

bool GpsSimulator::fail(const QString &message)
{
    m_error = message;
    qWarning() << "GpsSimulator" << "start" << message;
    // Closes whatever this start had already opened; m_error survives because stop does not touch
    // it.
    stop();
    return false;
}

bool GpsSimulator::start(const GpsSimulatorConfig &config)
{
    // A second start closes what the first one opened and restarts the epoch count at 0.
    stop();
    m_config = config;
    m_error.clear();
    m_epoch = 0;
    const QHostAddress address(config.address);
    // The address is checked only when TCP is asked for; a string that does not parse gives a null
    // address and is rejected as well.
    if (config.tcp && (address.isNull() || !isLoopbackListenAddress(address)))
        return fail(QStringLiteral("address %1 is not in 127.0.0.0/8 nor on a loopback interface").arg(config.address));
    if (!GpsSimulatorConfig::isTalker(config.talker))
        return fail(QStringLiteral("unknown talker %1 (GP, GN, BD or GB)").arg(config.talker));
    if (config.intervalMs < 10)
        return fail(QStringLiteral("interval %1 ms is below 10 ms").arg(config.intervalMs));
    if (!config.tcp && !config.pty)
        return fail(QStringLiteral("neither TCP nor a pseudo-terminal asked for"));

    if (config.tcp) {
        // Parented to this object and deleted explicitly by stop; with port 0 the system picks the
        // port, which port() reads back.
        m_server = new QTcpServer(this);
        if (!m_server->listen(address, config.port))
            return fail(QStringLiteral("cannot listen on %1:%2: %3")
                            .arg(config.address).arg(config.port).arg(m_server->errorString()));
        connect(m_server, &QTcpServer::newConnection, this, [this] {
            // Takes every pending connection per signal; each client leaves the list and is
            // deleted later when it disconnects, so m_clients holds only sockets still connected.
            while (QTcpSocket *client = m_server->nextPendingConnection()) {
                m_clients.append(client);
                connect(client, &QTcpSocket::disconnected, this, [this, client] {
                    m_clients.removeAll(client);
                    client->deleteLater();
                });
            }
        });
    }
    if (config.pty) {
        // Non-blocking, so writePty and drainPty never stall the event loop; O_NOCTTY keeps the
        // master from becoming the process's controlling terminal.
        m_ptyMaster = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_ptyMaster < 0 || grantpt(m_ptyMaster) != 0 || unlockpt(m_ptyMaster) != 0)
            return fail(QStringLiteral("no pseudo-terminal: %1").arg(QString::fromLocal8Bit(strerror(errno))));
        // Raw, so that "\r\n" and "\n" reach the reader exactly as sent.
        termios tio{};
        if (tcgetattr(m_ptyMaster, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(m_ptyMaster, TCSANOW, &tio);
        }
        // The slave's path, which a serial reader opens.
        m_ptyName = QString::fromLocal8Bit(ptsname(m_ptyMaster));
    }
    // The first epoch goes out one interval after start, not immediately.
    m_timer.start(config.intervalMs);
    return true;
}

void GpsSimulator::stop()
{
    m_timer.stop();
    for (QTcpSocket *client : qAsConst(m_clients)) {
        // Cut this object's connections before aborting, so the disconnected handler cannot remove
        // entries from m_clients while this loop walks it.
        client->disconnect(this);
        client->abort();
        client->deleteLater();
    }
    m_clients.clear();
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    if (m_ptyMaster >= 0)
        ::close(m_ptyMaster);
    m_ptyMaster = -1;
    m_ptyName.clear();
}

uint16_t GpsSimulator::port() const
{
    return m_server ? m_server->serverPort() : 0;
}

QPointF GpsSimulator::positionAt(int index) const
{
    // Dead reckoning from the start point: at 1.5 m/s, 1000 ms and index 10 the distance is 15 m,
    // and at course 45 about 10.6 m of it go north, adding about 9.5e-5 degrees of latitude.
    const double distance = m_config.speed * index * m_config.intervalMs / 1000.0;
    const double course = m_config.course * kPi / 180.0;
    const double lat = m_config.latitude + distance * std::cos(course) / kMetresPerDegree;
    // East metres are divided by the cosine of the start latitude for every epoch, not of the
    // current one.
    const double lon = m_config.longitude
        + distance * std::sin(course) / (kMetresPerDegree * std::cos(m_config.latitude * kPi / 180.0));
    return QPointF(lon, lat);
}

QDateTime GpsSimulator::timeAt(int index) const
{
    if (!m_config.startTime.isValid())
        return QDateTime::currentDateTimeUtc();
    // Index times interval in 64 bits: at 1000 ms, epoch 3600 is one hour after startTime.
    return m_config.startTime.toUTC().addMSecs(qint64(index) * m_config.intervalMs);
}

bool GpsSimulator::hasFixAt(int index) const
{
    // In 64 bits: with noFixSeconds 3 and 1000 ms, epochs 0 to 2 carry no fix and epoch 3 onward
    // do; with 0, every epoch has a fix.
    return qint64(index) * m_config.intervalMs >= qint64(m_config.noFixSeconds) * 1000;
}

QByteArray GpsSimulator::sentence(const QByteArray &body, bool lfOnly, bool badChecksum)
{
    // XOR of every byte between $ and *, written as two uppercase hex digits: a sum of 0x0A
    // becomes 0A.
    quint8 sum = 0;
    for (char c : body)
        sum ^= quint8(c);
    // XOR with a non-zero constant always changes the sum, so a spoilt checksum can never match by
    // chance.
    if (badChecksum)
        sum ^= 0x5A;
    return '$' + body + '*' + QByteArray::number(sum, 16).toUpper().rightJustified(2, '0')
        + (lfOnly ? "\n" : "\r\n");
}

QList<QByteArray> GpsSimulator::sentenceBodies(int index) const
{
    const QByteArray talker = m_config.talker.toLatin1();
    const QDateTime utc = timeAt(index);
    const QByteArray time = timeOfDay(utc);
    const QByteArray date = utc.date().toString(QStringLiteral("ddMMyy")).toLatin1();
    const QByteArray zda = talker + "ZDA," + time + ',' + utc.date().toString(QStringLiteral("dd,MM,yyyy")).toLatin1()
        + ",00,00";
    // Before the fix: GGA quality 0 with no position, RMC status V and an empty VTG, while ZDA
    // still carries the time.
    if (!hasFixAt(index)) {
        return {talker + "GGA," + time + ",,,,,0,00,99.99,,M,,M,,",
                talker + "RMC," + time + ",V,,,,,,," + date + ",,,N",
                talker + "VTG,,T,,M,,N,,K,N", zda};
    }
    const QPointF pos = positionAt(index);
    char ns = 'N', ew = 'E';
    const QByteArray lat = degreesMinutes(pos.y(), 2, 'N', 'S', &ns);
    const QByteArray lon = degreesMinutes(pos.x(), 3, 'E', 'W', &ew);
    const QByteArray where = lat + ',' + ns + ',' + lon + ',' + ew;
    const QByteArray course = fixed(m_config.course, 1);
    // Like the no-fix branch, this returns four bodies in the same order, so epochBytes numbers
    // sentences evenly across epochs.
    return {talker + "GGA," + time + ',' + where + ',' + QByteArray::number(m_config.fixQuality) + ','
                + QByteArray::number(m_config.satellites).rightJustified(2, '0') + ',' + fixed(m_config.hdop, 2)
                + ',' + fixed(m_config.altitude, 1) + ",M,-9.3,M,,",
            talker + "RMC," + time + ",A," + where + ',' + fixed(m_config.speed * kKnotsPerMps, 3) + ',' + course
                + ',' + date + ",,,A",
            talker + "VTG," + course + ",T,,M," + fixed(m_config.speed * kKnotsPerMps, 3) + ",N,"
                + fixed(m_config.speed * 3.6, 3) + ",K,A",
            zda};
}

QByteArray GpsSimulator::noiseBytes(int index) const
{
    // A small generator of its own, so the same seed gives the same noise everywhere.
    static const char kNoise[] = {'\0', ' ', '\r', '\n', '#', '~', 'x', '\x7f', '\xff', '\0', '!', '*'};
    // The state comes from the seed and the index alone, so an epoch's noise does not depend on
    // which epochs came before.
    uint32_t state = m_config.seed * 2654435761u + uint32_t(index) * 40503u + 1u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 16;
    };
    QByteArray out;
    // Two to eight bytes, each one taken from the table.
    const int count = 2 + int(next() % 7);
    for (int i = 0; i < count; ++i)
        out.append(kNoise[next() % sizeof kNoise]);
    return out;
}

QByteArray GpsSimulator::epochBytes(int index) const
{
    QByteArray out;
    if (m_config.noise)
        out += noiseBytes(index);
    const QList<QByteArray> bodies = sentenceBodies(index);
    for (int k = 0; k < bodies.size(); ++k) {
        // Sentences are numbered from 1 across all epochs: with four per epoch and
        // badChecksumEvery 5, the first spoilt one is epoch 1's GGA (1*4+0+1 = 5), the next epoch
        // 2's RMC (2*4+1+1 = 10).
        const int number = index * bodies.size() + k + 1;
        const bool bad = m_config.badChecksumEvery > 0 && number % m_config.badChecksumEvery == 0;
        out += sentence(bodies.at(k), m_config.lfOnly, bad);
    }
    return out;
}

void GpsSimulator::sendEpoch()
{
    // While paused the index does not advance, so resuming sends the epoch that would have come
    // next.
    if (m_paused)
        return;
    const QByteArray bytes = epochBytes(m_epoch);
    for (QTcpSocket *client : qAsConst(m_clients))
        client->write(bytes);
    writePty(bytes);
    // Emitted after the bytes went to the clients and the pty, with the index of the epoch just
    // sent.
    emit epochWritten(m_epoch, bytes);
    ++m_epoch;
}

void GpsSimulator::writePty(const QByteArray &bytes)
{
    if (m_ptyMaster < 0)
        return;
    drainPty();
    // Nobody has the slave open: writing would pile up stale epochs for the next reader.
    pollfd p{m_ptyMaster, POLLOUT, 0};
    // A zero timeout only checks; when the master is not writable or has hung up, this epoch is
    // skipped for the pty and is not retried later.
    if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLHUP))
        return;
    const ssize_t n = ::write(m_ptyMaster, bytes.constData(), size_t(bytes.size()));
    // EAGAIN, a full buffer on the non-blocking descriptor, and EIO, which the master can report
    // while no slave is open, are dropped without a warning.
    if (n < 0 && errno != EAGAIN && errno != EIO)
        qWarning() << "GpsSimulator" << "writePty" << strerror(errno);
}

void GpsSimulator::drainPty()
{
    // Whatever the reader writes to its port is read and thrown away, so it cannot block.
    char buf[256];
    // Reads until the non-blocking read returns no data or an error such as EAGAIN.
    while (::read(m_ptyMaster, buf, sizeof buf) > 0) {
    }
}
