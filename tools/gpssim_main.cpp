// orvex-gpssim: a GPS receiver stand-in serving NMEA over TCP on loopback (and, when asked,
// on a pseudo-terminal for the serial source) until interrupted.

#include "GpsSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cmath>
#include <cstdio>

namespace {

// Parses option `name` as a double. It writes `*out` only when the text parses, the result is
// finite and it lies within [min, max] inclusive. On any failure `*out` is left as it was and
// false is returned, so the caller can name the option.
bool readDouble(const QCommandLineParser &p, const char *name, double min, double max, double *out)
{
    bool ok = false;
    const double v = p.value(QLatin1String(name)).toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// Same rule as readDouble, for an int: `*out` is written only for a parsed value within [min, max]
// inclusive.
bool readInt(const QCommandLineParser &p, const char *name, int min, int max, int *out)
{
    bool ok = false;
    const int v = p.value(QLatin1String(name)).toInt(&ok);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// An error text, or an empty string when every option was good.
QString readOptions(const QCommandLineParser &p, GpsSimulatorConfig *c)
{
    // Options are checked in a fixed order, and the first bad one returns its message. Fields
    // already filled stay in `c`, but main stops with exit code 2 on any error, so a partly filled
    // config is never used.
    c->address = p.value("address");
    int port = 0;
    if (!readInt(p, "port", 0, 65535, &port))
        return QStringLiteral("--port must be 0 to 65535");
    // The cast cannot wrap, because readInt has already held the value to 0..65535.
    c->port = uint16_t(port);
    c->tcp = !p.isSet("no-tcp");
    c->pty = p.isSet("pty");
    double rate = 0;
    if (!readDouble(p, "rate", 0.01, 100.0, &rate))
        return QStringLiteral("--rate must be 0.01 to 100 Hz");
    // The period is rounded to whole milliseconds: 3 Hz gives 1000/3 = 333.3, so 333 ms; 100 Hz
    // gives 10 ms; 0.01 Hz gives 100000 ms. The lower bound on the rate keeps the division away
    // from zero.
    c->intervalMs = int(std::lround(1000.0 / rate));
    if (!readDouble(p, "lat", -89.0, 89.0, &c->latitude))
        return QStringLiteral("--lat must be -89 to 89 degrees");
    if (!readDouble(p, "lon", -180.0, 180.0, &c->longitude))
        return QStringLiteral("--lon must be -180 to 180 degrees");
    if (!readDouble(p, "alt", -1000.0, 10000.0, &c->altitude))
        return QStringLiteral("--alt must be -1000 to 10000 m");
    if (!readDouble(p, "speed", 0.0, 100.0, &c->speed))
        return QStringLiteral("--speed must be 0 to 100 m/s");
    if (!readDouble(p, "course", 0.0, 360.0, &c->course))
        return QStringLiteral("--course must be 0 to 360 degrees");
    if (!readInt(p, "quality", 0, 8, &c->fixQuality))
        return QStringLiteral("--quality must be 0 to 8");
    if (!readInt(p, "satellites", 0, 99, &c->satellites))
        return QStringLiteral("--satellites must be 0 to 99");
    // The talker is uppercased before the check, so "gn" is checked and stored as "GN".
    c->talker = p.value("talker").toUpper();
    if (!GpsSimulatorConfig::isTalker(c->talker))
        return QStringLiteral("--talker must be GP, GN, BD or GB");
    c->lfOnly = p.isSet("lf-only");
    if (!readInt(p, "no-fix", 0, 86400, &c->noFixSeconds))
        return QStringLiteral("--no-fix must be 0 to 86400 s");
    // 0 stands for never, as the message tells the user.
    if (!readInt(p, "bad-checksum", 0, 1000000, &c->badChecksumEvery))
        return QStringLiteral("--bad-checksum must be 0 (never) or a count of sentences");
    c->noise = p.isSet("noise");
    return QString();
}

} // namespace

// Exit codes: 2 for a bad option, 1 when the simulator cannot start, otherwise whatever the event
// loop returns once interrupted.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvex-gpssim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.0"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "GPS receiver stand-in: GGA, RMC, VTG and ZDA sentences, walking a straight track from a\n"
        "start position, served to every TCP client on a loopback address and, with --pty, written\n"
        "to a pseudo-terminal whose path is printed (open it as the serial port). Runs until\n"
        "interrupted (Ctrl+C)."));
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {"address", "Listening address (127.0.0.0/8, or one a loopback interface carries). Default: 127.0.0.1.", "address", "127.0.0.1"},
        {"port", "TCP port; 0 picks a free one. Default: 15160.", "port", "15160"},
        {"no-tcp", "No TCP server (only with --pty)."},
        {"pty", "Also write to a pseudo-terminal and print its path."},
        {"rate", "Epochs per second. Default: 1.", "hz", "1"},
        {"lat", "Start latitude, degrees north. Default: 39.90553.", "deg", "39.90553"},
        {"lon", "Start longitude, degrees east. Default: 116.391305.", "deg", "116.391305"},
        {"alt", "Altitude in m. Default: 52.3.", "m", "52.3"},
        {"speed", "Speed over ground in m/s. Default: 1.5.", "mps", "1.5"},
        {"course", "Course over ground, degrees from north. Default: 45.", "deg", "45"},
        {"quality", "GGA fix quality once fixed (0-8). Default: 1.", "n", "1"},
        {"satellites", "Satellites in use. Default: 9.", "n", "9"},
        {"talker", "Talker: GP, GN, BD or GB. Default: GP.", "id", "GP"},
        {"lf-only", "End lines with LF instead of CR LF."},
        {"no-fix", "No fix for the first this many seconds. Default: 0.", "s", "0"},
        {"bad-checksum", "Spoil the checksum of every n-th sentence; 0 never. Default: 0.", "n", "0"},
        {"noise", "Write a few noise bytes (NUL, blanks, junk) before every epoch."},
    });
    // process() handles --help, --version and unknown options itself by printing and exiting.
    // Every option that takes a value also has a default, so each value read in readOptions is
    // defined.
    p.process(app);

    GpsSimulatorConfig config;
    const QString error = readOptions(p, &config);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "orvex-gpssim: %s\n", qPrintable(error));
        return 2;
    }
    GpsSimulator sim;
    if (!sim.start(config)) {
        std::fprintf(stderr, "orvex-gpssim: %s\n", qPrintable(sim.errorString()));
        return 1;
    }
    QTextStream out(stdout);
    // The port printed comes from the simulator, not the config, so "--port 0" prints the free
    // port actually picked.
    if (config.tcp)
        out << "tcp " << config.address << ':' << sim.port() << '\n';
    if (config.pty)
        out << "pty " << sim.ptyName() << '\n';
    // Flushed before the event loop starts, so a process reading stdout gets the address and pty
    // path at once.
    out.flush();
    return app.exec();
}
