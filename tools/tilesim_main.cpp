// orvex-tilesim: serves generated map tiles over HTTP until interrupted, so that the map can
// be used and tried without the internet.

#include "TileSimServer.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cmath>
#include <cstdio>

// Each option is checked in turn, and the first bad one prints its message and exits with 2. A
// failed listen exits with 1; otherwise the server answers requests in the event loop until
// interrupted.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvex-tilesim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.0"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Tile stand-in: answers the map's Amap-style and Tianditu-style tile paths with generated\n"
        "256x256 PNG tiles (grid, source, column, row and level). Runs until interrupted (Ctrl+C).\n"
        "Point the map at it in config.ini:  [Map]  AmapHost=127.0.0.1:PORT  TiandituHost=127.0.0.1:PORT"));
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {"listen", "Address to listen on. Default: 127.0.0.1.", "address", "127.0.0.1"},
        {"port", "TCP port. Default: 8089.", "port", "8089"},
        {"delay", "Answer every request this many ms late. Default: 0.", "ms", "0"},
        {"error-rate", "Share of tile requests answered with an HTML error page, 0 to 1. Default: 0.", "rate", "0"},
        {"error-status", "HTTP status of those pages; 200 passes a page off as a tile. Default: 500.", "code", "500"},
        {"seed", "Seed of the error draw. Default: 1.", "n", "1"},
        {"verbose", "Print every request to standard error."},
    });
    p.process(app);

    // Prints the message and yields exit code 2, so each check reads as `return fail(...)`.
    const auto fail = [](const char *text) {
        std::fprintf(stderr, "orvex-tilesim: %s\n", text);
        return 2;
    };
    bool ok = false;
    // QHostAddress takes only a literal IP address, so a host name such as "localhost" gives a
    // null address and is refused.
    const QHostAddress address(p.value("listen"));
    if (address.isNull())
        return fail("--listen must be an IP address");
    // toUInt refuses negative text, so only the upper bound needs a test.
    const uint port = p.value("port").toUInt(&ok);
    if (!ok || port > 65535)
        return fail("--port must be 0 to 65535");
    TileSimOptions options;
    // `ok` is set again by every conversion, so reusing it across the checks is sound.
    options.delayMs = p.value("delay").toInt(&ok);
    if (!ok || options.delayMs < 0 || options.delayMs > 600000)
        return fail("--delay must be 0 to 600000 ms");
    options.errorRate = p.value("error-rate").toDouble(&ok);
    if (!ok || !std::isfinite(options.errorRate) || options.errorRate < 0.0 || options.errorRate > 1.0)
        return fail("--error-rate must be 0 to 1");
    options.errorStatus = p.value("error-status").toInt(&ok);
    if (!ok || options.errorStatus < 200 || options.errorStatus > 599)
        return fail("--error-status must be an HTTP status from 200 to 599");
    // Any unsigned 64-bit value is accepted; text that is not a non-negative whole number fails
    // the conversion.
    options.seed = p.value("seed").toULongLong(&ok);
    if (!ok)
        return fail("--seed must be a whole number of at least 0");

    TileSimServer server;
    server.setOptions(options);
    // The cast is exact, because the port was checked to be at most 65535.
    if (!server.listen(address, quint16(port)))
        return 1;  // logged by the server
    if (p.isSet("verbose")) {
        // Connected only with --verbose; each request line goes to stderr, keeping stdout for the
        // listening line.
        QObject::connect(&server, &TileSimServer::requestReceived, [](const TileSimRequest &r) {
            std::fprintf(stderr, "%s %s\n", r.method.constData(), r.target.constData());
        });
    }
    QTextStream out(stdout);
    out << "orvex-tilesim listening on " << server.hostAndPort() << '\n';
    out.flush();
    return app.exec();
}
