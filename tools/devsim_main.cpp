// orvex-devsim: runs the simulated instrument until interrupted, so that the program (or a
// person with a terminal) can talk to it over loopback.

#include "DeviceSimulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <utility>
#include <unistd.h>

namespace {
// SIGINT and SIGTERM reach the event loop through a pipe: the handler only writes the
// signal number, everything else runs as a normal event.
int g_signalPipe[2] = {-1, -1};

// Runs inside the signal handler, so it only calls write(). The pipe is non-blocking, so a full
// pipe drops the byte rather than hanging the handler.
void onSignal(int number)
{
    // errno is saved and restored because write() may change it under the code the signal
    // interrupted.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = saved;
}

// Installed explicitly: a shell that starts a program in the background without job
// control has it ignore SIGINT, and Ctrl+C or a script's kill -INT must still end it.
bool catchStopSignals()
{
    // O_CLOEXEC keeps the pipe out of child processes. Non-blocking matters for the write end in
    // onSignal().
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return false;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by these signals resume rather than fail with
    // EINTR. Returns false if the pipe or either handler cannot be set up, leaving errno for main
    // to report.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// Collects every command-line setting before anything starts, so one bad option stops the program
// before any device is created.
struct Options {
    DeviceSimulatorConfig config;
    DeviceFaults faults;
    bool trace = false;
    int freezeAfterMs = -1;  // after the first start; -1 never
    int freezeForMs = 0;     // 0: for good
};

// Bounds are inclusive. The isfinite test is needed because NaN fails both comparisons and would
// otherwise pass the range check. *out is left unchanged on failure.
bool parseDouble(const QString &text, double min, double max, double *out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// Bounds are inclusive, and *out is left unchanged when the text is not a whole number in range.
bool parseInt(const QString &text, qlonglong min, qlonglong max, qlonglong *out)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok || v < min || v > max)
        return false;
    *out = v;
    return true;
}

// The default empty text gives no parts and succeeds with an empty set. Empty parts are skipped
// and each part is trimmed, so "16, 17," gives {16, 17}. Codes outside 0–65535 fail the whole
// list.
bool parseCommands(const QString &text, QSet<uint16_t> *out)
{
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        qlonglong v = 0;
        if (!parseInt(part.trimmed(), 0, 65535, &v))
            return false;
        out->insert(static_cast<uint16_t>(v));
    }
    return true;
}

// Returns an error text, or an empty string when every option was good.
QString readOptions(const QCommandLineParser &p, Options *o)
{
    // Checks the options in order and returns the first error text found; fields set before that
    // failure are kept.
    DeviceSimulatorConfig &c = o->config;
    qlonglong n = 0;
    // n is reused for several options; the receiver count is used once more below, in the address
    // error message.
    if (!parseInt(p.value("recv-num"), 1, DeviceSimulatorConfig::MaxReceivers, &n))
        return QStringLiteral("--recv-num must be 1 to 5");
    // An empty address list from consecutiveAddresses() is taken as failure.
    c.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(p.value("rx-address"), int(n));
    if (c.receiverAddresses.isEmpty())
        return QStringLiteral("--rx-address must be a loopback address with room for %1 receivers").arg(n);
    c.transmitterAddress = p.value("tx-address");
    qlonglong port = 0;
    if (!parseInt(p.value("port"), 1, 65535, &port))
        return QStringLiteral("--port must be 1 to 65535");
    c.port = static_cast<uint16_t>(port);
    // Resistivity must be at least 0.001, since the lower bound excludes zero. Current, turn-off
    // time and noise may be zero.
    if (!parseDouble(p.value("rho"), 1e-3, 1e7, &c.earth.resistivity))
        return QStringLiteral("--rho must be a resistivity from 0.001 to 1e7 ohm m");
    if (!parseDouble(p.value("current"), 0.0, 1000.0, &c.earth.current))
        return QStringLiteral("--current must be 0 to 1000 A");
    if (!parseDouble(p.value("off-time"), 0.0, 250.0, &c.earth.offTimeUs))
        return QStringLiteral("--off-time must be 0 to 250 microseconds");
    if (!parseDouble(p.value("noise"), 0.0, 1.0, &c.earth.noise))
        return QStringLiteral("--noise must be 0 to 1 V");
    if (!parseDouble(p.value("time-scale"), 1e-6, 1e3, &c.timeScale))
        return QStringLiteral("--time-scale must be from 1e-6 to 1000");
    // Negative seeds are rejected, so the cast to uint64_t keeps every accepted value unchanged.
    if (!parseInt(p.value("seed"), 0, std::numeric_limits<qlonglong>::max(), &n))
        return QStringLiteral("--seed must be a whole number of at least 0");
    c.seed = static_cast<uint64_t>(n);
    if (!parseInt(p.value("monitor-interval"), 0, 3600000, &n))
        return QStringLiteral("--monitor-interval must be 0 to 3600000 ms");
    c.monitorIntervalMs = int(n);

    if (!parseInt(p.value("reply-delay"), 0, 3600000, &n))
        return QStringLiteral("--reply-delay must be 0 to 3600000 ms");
    o->faults.replyDelayMs = int(n);
    if (!parseCommands(p.value("delay-only"), &o->faults.delayedCommands))
        return QStringLiteral("--delay-only takes command codes separated by commas");
    if (!parseInt(p.value("drop-after"), -1, 3600000, &n))
        return QStringLiteral("--drop-after must be -1 (never) to 3600000 ms");
    o->faults.dropAfterMs = int(n);
    if (!parseCommands(p.value("no-reply"), &o->faults.silentCommands))
        return QStringLiteral("--no-reply takes command codes separated by commas");
    if (!parseCommands(p.value("fail"), &o->faults.failingCommands))
        return QStringLiteral("--fail takes command codes separated by commas");
    // Only the exact words whole, bytes and magic are accepted, in that case.
    const QString pieces = p.value("pieces");
    if (pieces == QLatin1String("whole"))
        o->faults.pieces = DeviceFaults::Pieces::Whole;
    else if (pieces == QLatin1String("bytes"))
        o->faults.pieces = DeviceFaults::Pieces::ByteByByte;
    else if (pieces == QLatin1String("magic"))
        o->faults.pieces = DeviceFaults::Pieces::SplitAfterMagic;
    else
        return QStringLiteral("--pieces must be whole, bytes or magic");
    o->faults.garbageBetweenFrames = p.isSet("garbage");
    o->faults.pushBeforeStartReply = p.isSet("push-before-start");
    o->faults.latePushAfterStop = p.isSet("late-push");
    // -1 disables the freeze. freeze-for is validated even when freezing is off.
    if (!parseInt(p.value("freeze-after"), -1, 3600000, &n))
        return QStringLiteral("--freeze-after must be -1 (never) to 3600000 ms");
    o->freezeAfterMs = int(n);
    if (!parseInt(p.value("freeze-for"), 0, 3600000, &n))
        return QStringLiteral("--freeze-for must be 0 (for good) to 3600000 ms");
    o->freezeForMs = int(n);
    o->trace = p.isSet("trace");
    return QString();
}
} // namespace

// Exit codes: 2 for a bad option, 1 if the simulator cannot start or signals cannot be caught,
// otherwise the event loop's result after a stop signal.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("orvex-devsim"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.1.0"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral(
        "Simulated ORVEX instrument: one transmitter and 1 to 5 receivers, each a TCP server on its\n"
        "own loopback address, answering the device protocol and pushing the step-off response of a\n"
        "homogeneous half-space. Runs until interrupted (Ctrl+C).\n"
        "Fault options apply to every device."));
    p.addHelpOption();
    p.addVersionOption();
    p.addOptions({
        {"recv-num", "Number of receivers, 1 to 5. Default: 5.", "n", "5"},
        {"tx-address", "Transmitter address (127.0.0.0/8, or one a loopback interface carries). Default: 127.0.0.9.", "address", "127.0.0.9"},
        {"rx-address", "First receiver address; the others follow upwards. Default: 127.0.0.10.", "address", "127.0.0.10"},
        {"port", "TCP port of every device. Default: 12345.", "port", "12345"},
        {"rho", "Half-space resistivity in ohm m. Default: 100.", "ohm-m", "100"},
        {"current", "Transmitter current in A. Default: 10.", "amperes", "10"},
        {"off-time", "Turn-off time in microseconds: the current ramps down from the start of the turn-off (where the receivers' gate times count from) and the turn-off record reads as off this long after it; the ground answers from then on. The instrument takes readings under 30 us as 64.5 us. Default: 40.", "us", "40"},
        {"noise", "Receiver noise of one transient per 1.6 us sample, in V. Default: 1e-6.", "volts", "1e-6"},
        {"seed", "Seed of the noise generators. Default: 1.", "n", "1"},
        {"time-scale", "Real time per device time (0.01 runs a 1 s repeat in 10 ms). Default: 1.", "factor", "1"},
        {"monitor-interval", "Device ms between transmitter monitor pushes; 0 for none. Default: 1500.", "ms", "1500"},
        {"trace", "Print every frame received and sent to standard error."},
        {"reply-delay", "Act on and answer every request (or those of --delay-only) this many ms late. Default: 0.", "ms", "0"},
        {"delay-only", "Delay only these commands by --reply-delay (comma-separated codes).", "codes", ""},
        {"no-reply", "Ignore these commands entirely (comma-separated codes).", "codes", ""},
        {"fail", "Answer these commands with status 0 and do nothing.", "codes", ""},
        {"drop-after", "Close every connection this many ms after accepting it; -1 never. Default: -1.", "ms", "-1"},
        {"pieces", "Write frames whole, byte by byte (bytes) or split after the AA byte (magic). Default: whole.", "mode", "whole"},
        {"garbage", "Write a few garbage bytes before every frame."},
        {"push-before-start", "Push a stale record ahead of the start reply."},
        {"late-push", "Push one more record right behind every stop reply."},
        {"freeze-after", "Hang every device this many ms after the transmitter's first start, as a frozen instrument (SIGSTOP): nothing is read, answered or pushed, and connections stay open. -1 never. Default: -1.", "ms", "-1"},
        {"freeze-for", "Thaw the devices this many ms after they froze; 0 keeps them frozen. Default: 0.", "ms", "0"},
    });
    // Handles --help and --version and rejects unknown options before any option value is read.
    p.process(app);

    Options options;
    const QString error = readOptions(p, &options);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "orvex-devsim: %s\n", qPrintable(error));
        return 2;
    }

    // Faults are set only after a successful start.
    DeviceSimulator sim;
    if (!sim.start(options.config))
        return 1;  // the simulator has logged why
    sim.setFaults(options.faults);
    sim.trace()->setLimit(0);  // printed as they come, never read back
    if (options.trace) {
        QObject::connect(sim.trace(), &FrameTrace::traced, [](const FrameTraceEntry &e) {
            std::fprintf(stderr, "%s\n", qPrintable(FrameTrace::format(e)));
        });
    }

    // The freeze is timed from the transmitter's first start command, not from program start.
    if (options.freezeAfterMs >= 0) {
        // Captures sim and options by reference; both are locals of main that outlive the event
        // loop.
        auto freeze = [&sim, &options] {
            sim.setFrozen(true);
            std::printf("orvex-devsim: devices frozen\n");
            std::fflush(stdout);
            // A freeze-for of 0 schedules no thaw, so the devices stay frozen until the program
            // ends.
            if (options.freezeForMs <= 0)
                return;
            QTimer::singleShot(options.freezeForMs, &sim, [&sim] {
                sim.setFrozen(false);
                std::printf("orvex-devsim: devices thawed\n");
                std::fflush(stdout);
            });
        };
        QObject::connect(sim.transmitter(), &SimTransmitter::startReceived, &sim,
                         [&sim, &options, freeze, once = std::make_shared<bool>(false)] {
                             // The shared flag lives in the connected lambda, so later start
                             // commands do not schedule another freeze.
                             if (std::exchange(*once, true))
                                 return;
                             QTimer::singleShot(options.freezeAfterMs, &sim, freeze);
                         });
    }

    // The handlers are installed after the devices start, so a signal arriving earlier still gets
    // its default action.
    if (!catchStopSignals()) {
        std::fprintf(stderr, "orvex-devsim: cannot catch SIGINT and SIGTERM: %s\n", std::strerror(errno));
        return 1;
    }
    // The notifier needs the read end of the pipe, so it can only be created once
    // catchStopSignals() has succeeded.
    QSocketNotifier stopNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        unsigned char number = 0;
        // One byte is one signal number. A failed or empty read leaves the program running.
        if (::read(g_signalPipe[0], &number, 1) != 1)
            return;
        // Disabling the notifier keeps a second signal from running the stop again.
        stopNotifier.setEnabled(false);
        // Closing every socket and server ends the trace: nothing more is sent or received.
        sim.stop();
        // stderr is flushed first so that trace lines appear before the stop message.
        std::fflush(stderr);
        std::printf("orvex-devsim: stopped by %s\n", number == SIGINT ? "SIGINT" : "SIGTERM");
        std::fflush(stdout);
        app.quit();
    });

    // The listening addresses are printed once at startup, one device per line.
    QTextStream out(stdout);
    out << "transmitter " << options.config.transmitterAddress << ':' << sim.transmitter()->port() << '\n';
    for (int i = 0; i < sim.receiverCount(); ++i)
        out << "receiver " << i << ' ' << options.config.receiverAddresses.at(i) << ':' << sim.receiver(i)->port()
            << '\n';
    // Flushed before the event loop starts, so a reader on a pipe sees the addresses at once
    // instead of waiting for a buffer to fill.
    out.flush();
    // Returns once the stop signal's handler has called quit().
    return app.exec();
}
