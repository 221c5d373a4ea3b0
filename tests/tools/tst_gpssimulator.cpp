/*
 * Checks the GPS simulator by rebuilding its output: each epoch's bytes are split into lines,
 * parsed with the NMEA functions and compared with the simulator's own position, the configured
 * start time and the fixed fix values. The other cases cover talker prefixes and line endings, an
 * opening period without a fix, bad checksums behind leading noise, refused settings, TCP clients
 * with pause and resume, and a pseudo-terminal reader. Every test starts from quietConfig and
 * either reads epochBytes directly or collects what arrives over a socket or terminal.
 */
#include "GpsSimulator.h"
#include "Nmea.h"

#include <QTcpSocket>
#include <QtTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cmath>

namespace {

// A fixed start time lets fix times be compared exactly with startTime.addSecs(epoch) at the
// one-second interval, and with port 0 servesTcpClients still finds a nonzero port once the
// simulator has started.
GpsSimulatorConfig quietConfig()
{
    GpsSimulatorConfig c;
    c.port = 0;
    c.intervalMs = 1000;
    c.startTime = QDateTime(QDate(2026, 3, 12), QTime(2, 30, 40), Qt::UTC);
    return c;
}

// Removing a trailing '\r' gives the same lines for CRLF and LF output, and dropping empty pieces
// removes the one after the final '\n'; for example "A\r\nB\r\n" gives "A" and "B".
QList<QByteArray> linesOf(const QByteArray &bytes)
{
    QList<QByteArray> lines;
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

// Metres between two (longitude, latitude) points a few hundred metres apart.
double metresBetween(const QPointF &a, const QPointF &b)
{
    // k is metres per degree on a sphere of radius 6378137 m, about 111319.5 m, and longitude is
    // scaled by the cosine of a's latitude. It is a flat approximation, so 1e-4 degrees of
    // latitude comes to about 11.13 m.
    const double k = 6378137.0 * M_PI / 180.0;
    const double dx = (b.x() - a.x()) * k * std::cos(a.y() * M_PI / 180.0);
    const double dy = (b.y() - a.y()) * k;
    return std::hypot(dx, dy);
}

} // namespace

class tst_GpsSimulator : public QObject
{
    Q_OBJECT
private slots:
    void epochsParseAndWalk();
    void talkerAndLineEnds_data();
    void talkerAndLineEnds();
    void noFixAtStart();
    void badChecksumsAndNoise();
    void refusesBadSettings();
    void servesTcpClients();
    void writesToPseudoTerminal();
};

void tst_GpsSimulator::epochsParseAndWalk()
{
    GpsSimulatorConfig cfg = quietConfig();
    cfg.speed = 10.0;
    cfg.course = 90.0;
    GpsSimulator sim;
    QVERIFY(sim.start(cfg));
    QGeoInfo fix;
    QPointF previous;
    // All four sentences of an epoch are parsed into the same fix in the order GGA, RMC, VTG, ZDA,
    // so the checks below see fields gathered from every sentence.
    for (int epoch = 0; epoch < 5; ++epoch) {
        const QList<QByteArray> lines = linesOf(sim.epochBytes(epoch));
        QCOMPARE(lines.size(), 4);
        const QList<int> kinds{int(NmeaKind::GGA), int(NmeaKind::RMC), int(NmeaKind::VTG), int(NmeaKind::ZDA)};
        for (int k = 0; k < 4; ++k) {
            QCOMPARE(nmeaSentenceType(lines[k].constData(), lines[k].size()), kinds[k]);
            bool valid = false;
            QVERIFY(nmeaParseSentence(lines[k].constData(), lines[k].size(), &fix, &valid));
        }
        const QPointF here(fix.Longitude, fix.Latitude);
        // Written to 1e-5 minutes: about 2 cm.
        QVERIFY(metresBetween(here, sim.positionAt(epoch)) < 0.05);
        // At speed 10 and a 1000 ms interval the test expects successive epochs to lie 10 m apart.
        if (epoch > 0)
            QVERIFY(std::fabs(metresBetween(previous, here) - 10.0) < 0.05);
        previous = here;
        QCOMPARE(fix.Time, cfg.startTime.addSecs(epoch));
        QCOMPARE(fix.Altitude, 52.3);
        QVERIFY(std::fabs(fix.Attributes.value(int(GeoAttribute::Speed)) - 10.0) < 1e-3);
        QCOMPARE(fix.Attributes.value(int(GeoAttribute::Course)), 90.0);
        QCOMPARE(fix.Attributes.value(int(GeoAttribute::FixQuality)), 1.0);
        QCOMPARE(fix.Attributes.value(int(GeoAttribute::Satellites)), 9.0);
    }
    // Due east: the latitude stays, the longitude grows.
    QVERIFY(std::fabs(previous.y() - cfg.latitude) < 1e-7);
    QVERIFY(previous.x() > cfg.longitude);
}

void tst_GpsSimulator::talkerAndLineEnds_data()
{
    QTest::addColumn<QString>("talker");
    QTest::addColumn<bool>("lfOnly");
    QTest::newRow("GP crlf") << "GP" << false;
    QTest::newRow("GN lf") << "GN" << true;
    QTest::newRow("BD crlf") << "BD" << false;
    QTest::newRow("GB lf") << "GB" << true;
}

void tst_GpsSimulator::talkerAndLineEnds()
{
    QFETCH(QString, talker);
    QFETCH(bool, lfOnly);
    GpsSimulatorConfig cfg = quietConfig();
    cfg.talker = talker;
    cfg.lfOnly = lfOnly;
    GpsSimulator sim;
    QVERIFY(sim.start(cfg));
    const QByteArray bytes = sim.epochBytes(0);
    // Each epoch has four sentences and each ends in '\n'; only CRLF output adds a '\r' to each
    // one.
    QCOMPARE(bytes.count('\n'), 4);
    QCOMPARE(bytes.count('\r'), lfOnly ? 0 : 4);
    for (const QByteArray &line : linesOf(bytes)) {
        QVERIFY(line.startsWith("$" + talker.toLatin1()));
        QVERIFY(nmeaSentenceType(line.constData(), line.size()) != int(NmeaKind::Invalid));
    }
}

void tst_GpsSimulator::noFixAtStart()
{
    GpsSimulatorConfig cfg = quietConfig();
    cfg.noFixSeconds = 3;
    GpsSimulator sim;
    QVERIFY(sim.start(cfg));
    for (int epoch = 0; epoch < 5; ++epoch) {
        QGeoInfo fix;
        bool rmcValid = false;
        for (const QByteArray &line : linesOf(sim.epochBytes(epoch))) {
            bool valid = false;
            QVERIFY(nmeaParseSentence(line.constData(), line.size(), &fix, &valid));
            // mid(3, 3) skips "$" and the two-letter talker, so "$GPRMC" gives "RMC".
            if (line.mid(3, 3) == "RMC")
                rmcValid = valid;
        }
        // With noFixSeconds 3 and one epoch per second, epochs 0 to 2 have no fix and epochs 3 and
        // 4 do.
        QCOMPARE(rmcValid, epoch >= 3);
        QCOMPARE(std::isnan(fix.Latitude), epoch < 3);
        QCOMPARE(fix.Attributes.value(int(GeoAttribute::FixQuality)), epoch < 3 ? 0.0 : 1.0);
        QVERIFY(fix.Time.isValid());  // the receiver's clock runs before the fix
    }
}

void tst_GpsSimulator::badChecksumsAndNoise()
{
    GpsSimulatorConfig cfg = quietConfig();
    cfg.badChecksumEvery = 3;
    cfg.noise = true;
    GpsSimulator sim;
    QVERIFY(sim.start(cfg));
    int bad = 0, good = 0;
    // Three epochs of four sentences give twelve sentences, and every third of them counts as bad.
    for (int epoch = 0; epoch < 3; ++epoch) {
        const QByteArray bytes = sim.epochBytes(epoch);
        QCOMPARE(bytes, sim.epochBytes(epoch));  // the same noise each time
        const int dollar = bytes.indexOf('$');
        QVERIFY(dollar >= 2);                     // noise first, never a "$" in it
        for (const QByteArray &line : linesOf(bytes.mid(dollar)))
            (nmeaChecksumValid(line.constData(), line.size()) ? good : bad)++;
    }
    QCOMPARE(bad, 4);  // sentences 3, 6, 9 and 12
    QCOMPARE(good, 8);
}

void tst_GpsSimulator::refusesBadSettings()
{
    // Three settings are refused on their own: an address outside loopback, an unknown talker and
    // a zero interval. Afterwards the simulator is not running and reports port 0.
    GpsSimulator sim;
    GpsSimulatorConfig cfg = quietConfig();
    cfg.address = "192.0.2.1";
    QVERIFY(!sim.start(cfg));
    QVERIFY(sim.errorString().contains("127.0.0.0/8"));
    cfg = quietConfig();
    cfg.talker = "XX";
    QVERIFY(!sim.start(cfg));
    cfg = quietConfig();
    cfg.intervalMs = 0;
    QVERIFY(!sim.start(cfg));
    QVERIFY(!sim.isRunning());
    QCOMPARE(sim.port(), uint16_t(0));
}

void tst_GpsSimulator::servesTcpClients()
{
    GpsSimulatorConfig cfg = quietConfig();
    cfg.intervalMs = 20;
    GpsSimulator sim;
    QVERIFY(sim.start(cfg));
    QVERIFY(sim.port() != 0);
    QTcpSocket a, b;
    a.connectToHost("127.0.0.1", sim.port());
    b.connectToHost("127.0.0.1", sim.port());
    QVERIFY(a.waitForConnected(2000) && b.waitForConnected(2000));
    QTRY_COMPARE(sim.clientCount(), 2);
    QByteArray gotA, gotB;
    // The bytes pile up because QTRY repeats the check. With && short-circuiting, b is read only
    // once a holds eight lines, which is two epochs; until then b's data waits in its socket.
    QTRY_VERIFY((gotA += a.readAll()).count('\n') >= 8 && (gotB += b.readAll()).count('\n') >= 8);
    QVERIFY(gotA.startsWith("$GPGGA") || gotA.startsWith("$GPRMC") || gotA.startsWith("$GP"));

    // Paused: the connections stay and nothing comes; resumed, the epochs go on.
    sim.setPaused(true);
    const int sent = sim.epochsSent();
    QTest::qWait(3 * cfg.intervalMs);  // what left before the pause arrives
    // Emptying b here means the next check sees only bytes sent after the pause.
    b.readAll();
    QTest::qWait(5 * cfg.intervalMs);
    QCOMPARE(sim.epochsSent(), sent);
    QVERIFY(b.readAll().isEmpty());
    QCOMPARE(sim.clientCount(), 2);
    sim.setPaused(false);
    gotB.clear();
    QTRY_VERIFY((gotB += b.readAll()).contains("RMC"));
    QVERIFY(sim.epochsSent() > sent);

    a.disconnectFromHost();
    QTRY_COMPARE(sim.clientCount(), 1);
    sim.stop();
    QTRY_COMPARE(b.state(), QAbstractSocket::UnconnectedState);
}

void tst_GpsSimulator::writesToPseudoTerminal()
{
    GpsSimulatorConfig cfg = quietConfig();
    cfg.tcp = false;
    cfg.pty = true;
    cfg.intervalMs = 20;
    GpsSimulator sim;
    QVERIFY(sim.start(cfg));
    QVERIFY(sim.ptyName().startsWith("/dev/"));
    // Nothing piles up while nobody reads: the first bytes a reader gets are fresh.
    QTRY_VERIFY(sim.epochsSent() >= 5);
    // The non-blocking open makes read return at once when nothing is there, so the lambda drains
    // what is available and QTRY calls it again.
    const int fd = ::open(sim.ptyName().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
    QVERIFY(fd >= 0);
    termios tio{};
    QCOMPARE(tcgetattr(fd, &tio), 0);
    // Raw mode stops the terminal from translating line endings, so the "\r\n" check below sees
    // the simulator's own bytes.
    cfmakeraw(&tio);
    tcsetattr(fd, TCSANOW, &tio);
    const int openedAt = sim.epochsSent();
    QByteArray got;
    QTRY_VERIFY([&] {
        char buf[512];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0)
            got.append(buf, int(n));
        return got.count('\n') >= 8;
    }());
    ::close(fd);
    QVERIFY2(got.startsWith("$GPGGA"), got.left(40).constData());
    QVERIFY(got.contains("\r\n"));
    QGeoInfo fix;
    const QByteArray first = linesOf(got).first();
    QVERIFY(nmeaParseSentence(first.constData(), first.size(), &fix, nullptr));
    // The first sentence read has to be recent. For example, with openedAt 5 and a 20 ms interval
    // its time must be at least startTime plus 80 ms, so no earlier epochs were held back for the
    // reader.
    QVERIFY(fix.Time >= cfg.startTime.addMSecs(qint64(openedAt - 1) * cfg.intervalMs));
}

QTEST_GUILESS_MAIN(tst_GpsSimulator)
#include "tst_gpssimulator.moc"
