// Soundings restarted while the devices still send an earlier one (Disconnect, Connect,
// Start again with the instrument left running), against the simulator at a high time
// scale with the receivers' records arriving 1 to 5 ms behind the transmitter's. The
// simulator tags every record with its sounding and repeat, so an upload that pairs
// records of different repeats shows. The devices' traces show, connection by connection,
// that every device started was stopped before its connection ended.
#include "tst_collector_fixture.h"

#include "ILibRecv_RXB4470.h"
#include "SimulatorThread.h"
#include "iLibSend.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <functional>

using namespace CollectorTest;

namespace {
const QString Tx = QStringLiteral("127.0.110.9");
const QString Rx0 = QStringLiteral("127.0.110.10");
constexpr int Receivers = 5;

struct Tag {
    int sounding = -1;
    int repeat = -1;
    bool operator==(const Tag &o) const { return sounding == o.sounding && repeat == o.repeat; }
};

Tag tagOf(const QVector<double> &values)
{
    return values.size() < 2 ? Tag() : Tag{int(values[0]), int(values[1])};
}

// Empty when every record of the upload is of one repeat of `sounding`; otherwise what
// was put together.
QString mixed(const ORVEX_Data &upload, int receivers, int sounding)
{
    QStringList tags;
    bool ok = upload.SendList.size() == 1;
    const Tag send = ok ? tagOf(upload.SendList.first().SendData) : Tag();
    ok = ok && send.sounding == sounding && send.repeat > 0;
    tags << QStringLiteral("TX %1/%2").arg(send.sounding).arg(send.repeat);
    for (int k = 0; k < receivers; ++k) {
        const auto &list = upload.RecvList[size_t(k)];
        const Tag recv = list.size() == 1 ? tagOf(list.first().RecvData) : Tag();
        ok = ok && recv == send;
        tags << QStringLiteral("RX%1 %2/%3").arg(k).arg(recv.sounding).arg(recv.repeat);
    }
    return ok ? QString() : tags.join(QStringLiteral(", "));
}
// The longest time this thread (the devices' and the controller's) stayed away from its
// event loop while watched: a busy machine may not run it for a while, and the records
// sent meanwhile are read late, all at once.
class Absence
{
public:
    Absence() { m_clock.start(); }
    // The event loop takes a turn.
    void mark()
    {
        const qint64 now = m_clock.nsecsElapsed();
        if (m_watching)
            m_longestNs = qMax(m_longestNs, now - m_lastNs);
        m_lastNs = now;
    }
    void watch()
    {
        m_lastNs = m_clock.nsecsElapsed();
        m_longestNs = 0;
        m_watching = true;
    }
    bool watching() const { return m_watching; }
    // The longest absence since watch(), in ms.
    double stop()
    {
        mark();
        m_watching = false;
        return double(m_longestNs) / 1e6;
    }

private:
    QElapsedTimer m_clock;
    qint64 m_lastNs = 0;
    qint64 m_longestNs = 0;
    bool m_watching = false;
};
Absence g_absence;

// Runs the event loop until `done` holds or `ms` pass. Unlike QTest::qWaitFor it never
// sleeps, so the simulator (on this thread too) keeps its times and records arrive when
// they are sent. Its turns are marked every millisecond.
bool spinUntil(const std::function<bool()> &done, int ms)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        g_absence.mark();
        if (done())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    poll.start(1);
    if (!done())
        loop.exec();
    return done();
}

// The commands every device received, connection by connection, as the device saw them.
// Runs on the simulator's thread; read it there too.
class ConnectionLog
{
public:
    // Gone first, it is no longer reported to.
    ~ConnectionLog()
    {
        for (const QMetaObject::Connection &c : qAsConst(m_watching))
            QObject::disconnect(c);
    }

    void watch(DeviceSimulator *sim)
    {
        QList<SimDevice *> devices{sim->transmitter()};
        for (int i = 0; i < sim->receiverCount(); ++i)
            devices << sim->receiver(i);
        for (SimDevice *device : devices) {
            const QString name = device->name();
            m_watching << QObject::connect(device, &SimDevice::clientConnected, device,
                                           [this, name] { m_connections[name].append(Connection()); });
            m_watching << QObject::connect(device, &SimDevice::clientDisconnected, device, [this, name] {
                if (!m_connections[name].isEmpty())
                    m_connections[name].last().closed = true;
            });
        }
        m_watching << QObject::connect(sim->trace(), &FrameTrace::traced, sim, [this](const FrameTraceEntry &e) {
            if (e.direction == FrameTraceEntry::Received && !m_connections[e.device].isEmpty())
                m_connections[e.device].last().commands << e.command;
        });
    }

    // Every ended connection in which a start command (a receiver's acquisition
    // parameters, the transmitter's start) has no stop command after it.
    QStringList unstopped() const
    {
        QStringList out;
        for (auto it = m_connections.cbegin(); it != m_connections.cend(); ++it) {
            const bool tx = it.key() == QLatin1String("TX");
            const int start = tx ? int(iLibSend::CmdStart) : int(ILibRecv_RXB4470::CmdConfig);
            const int stop = tx ? int(iLibSend::CmdStop) : int(ILibRecv_RXB4470::CmdStop);
            for (int n = 0; n < it.value().size(); ++n) {
                const Connection &c = it.value().at(n);
                const int lastStart = c.commands.lastIndexOf(start);
                if (c.closed && lastStart >= 0 && c.commands.indexOf(stop, lastStart) < 0) {
                    QStringList commands;
                    for (int command : c.commands)
                        commands << QString::number(command);
                    out << QStringLiteral("%1 connection %2: %3").arg(it.key()).arg(n).arg(commands.join(' '));
                }
            }
        }
        return out;
    }
    // Connections per device, open or ended.
    int connections(const QString &device) const { return m_connections.value(device).size(); }
    bool allClosed() const
    {
        for (const QList<Connection> &list : m_connections) {
            if (!list.isEmpty() && !list.last().closed)
                return false;
        }
        return true;
    }

private:
    struct Connection {
        QList<int> commands;
        bool closed = false;
    };
    QMap<QString, QList<Connection>> m_connections;
    QList<QMetaObject::Connection> m_watching;
};

// The controller's debug lines of sixty soundings would drown the test log.
QStringList g_warnings;
void keepWarnings(QtMsgType type, const QMessageLogContext &, const QString &text)
{
    if (type != QtDebugMsg && type != QtInfoMsg)
        g_warnings << text;
}
} // namespace

class TestCollectorRestart : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void restartsNeverPairEarlierRecords();
    void everyStartedDeviceStoppedBeforeItsLinkEnds();

private:
    Rig m_rig;
};

void TestCollectorRestart::cleanup()
{
    m_rig.reset();
}

void TestCollectorRestart::restartsNeverPairEarlierRecords()
{
    m_rig.tagRecords = true;
    // 25 Hz, stacking 25: a one-second repeat, 40 ms here (see AwayMs below).
    constexpr int RepeatMs = 40;
    constexpr int LongestLagMs = Receivers;
    QVERIFY(m_rig.startSim(Tx, Rx0, Receivers, RepeatMs / 1000.0));
    for (int i = 0; i < Receivers; ++i) {
        DeviceFaults &f = m_rig.sim->receiver(i)->faults();
        f.pushLagMs = i + 1;
        f.runsUnattended = true;
        f.silentCommands << ILibRecv_RXB4470::CmdStop;  // a stop that never takes effect
    }
    m_rig.sim->transmitter()->faults().runsUnattended = true;
    m_rig.sim->transmitter()->faults().silentCommands << iLibSend::CmdStop;
    ConnectionLog log;
    log.watch(m_rig.sim.get());
    m_rig.makeController(Tx, Rx0, Receivers);
    QVERIFY(m_rig.connectAll());
    ORVEX_Collector *c = m_rig.ctrl.get();
    c->onLoad_Param(25.0, 25, 1);

    // An earlier sounding's receiver record leaves at most LongestLagMs after the start
    // request, this start's first ones a repeat after its reply; what is read before the
    // middle is dropped. That holds while the reader is not late by half a repeat less
    // that lag: here, while the thread is never away for AwayMs from the start request to
    // the first upload (once it may fire the record's timer late, once read it late). A
    // start that met a longer absence (a busy machine) is not judged, and another one is
    // made instead.
    constexpr double AwayMs = (RepeatMs / 2.0 - LongestLagMs) / 2.0;
    double away = 0;
    connect(c->State("SetParam_Start"), &QState::entered, c, [] { g_absence.watch(); });
    connect(c, &ORVEX_Collector::dataUpload, c, [&away] {
        if (g_absence.watching())
            away = g_absence.stop();
    });
    constexpr int Restarts = 60;
    int restart = 0;
    int judged = 0;
    int uploads = 0;
    QStringList bad;
    QStringList unjudged;
    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    auto online = [&] {
        emit c->onBtnConnect();
        return spinUntil([&] { return c->IsActive("SampleWaitParam"); }, WaitMs);
    };
    for (; judged < Restarts && restart < 3 * Restarts; ++restart) {
        m_rig.uploads.clear();
        emit c->onBtnSampleStart();
        QVERIFY2(spinUntil([&] { return m_rig.uploads.size() >= 3; }, WaitMs),
                 qPrintable(QStringLiteral("restart %1: %2 uploads").arg(restart).arg(m_rig.uploads.size())));
        const int sounding = int(m_rig.sim->transmitter()->soundings());
        QStringList *list = &bad;
        if (away >= AwayMs)
            list = &unjudged;
        else
            ++judged;
        for (const ORVEX_Data &upload : qAsConst(m_rig.uploads)) {
            const QString what = mixed(upload, Receivers, sounding);
            if (!what.isEmpty())
                *list << QStringLiteral("restart %1, sounding %2, away %3 ms: %4").arg(restart).arg(sounding).arg(away).arg(what);
        }
        uploads += m_rig.uploads.size();

        emit c->onBtnDisconn();
        QVERIFY(spinUntil([&] { return c->IsActive("DeviceWaitSet"); }, WaitMs));
        // The devices go on without a controller for a while, a different while each time
        // (0 to 42 ms against a 40 ms repeat), so that the next start meets their repeats
        // at every phase.
        spinUntil([] { return false; }, (restart * 7) % 43);
        QVERIFY(m_rig.sim->transmitter()->isRunning());
        QVERIFY(online());
    }
    qInstallMessageHandler(previous);
    // Records of an earlier sounding did come in, and were told apart.
    QVERIFY(!g_warnings.filter(QStringLiteral("before this start's first repeat dropped")).isEmpty());
    qDebug() << "restarts" << restart << "judged" << judged << "uploads" << uploads << "mixed" << bad.size()
             << "mixed after an absence" << unjudged;
    QVERIFY2(judged >= Restarts, qPrintable(QStringLiteral("%1 of %2 restarts met no absence of %3 ms")
                                                .arg(judged).arg(restart).arg(AwayMs)));
    QVERIFY2(bad.isEmpty(), qPrintable(bad.mid(0, 10).join(QLatin1Char('\n'))));
    emit c->onBtnDisconn();
    QVERIFY(spinUntil([&] { return log.allClosed(); }, WaitMs));
    QCOMPARE(log.connections(QStringLiteral("RX4")), restart + 1);
    QVERIFY2(log.unstopped().isEmpty(), qPrintable(log.unstopped().mid(0, 10).join(QLatin1Char('\n'))));
}

void TestCollectorRestart::everyStartedDeviceStoppedBeforeItsLinkEnds()
{
    // The instrument as an independent stand-in on a thread of its own: its devices answer
    // stop commands but keep running, and push on whatever the GUI thread is doing. The
    // GUI thread is busy for a while before some of the Disconnects (a repeat being stored
    // and plotted), so the devices' pushes wait unread when the links close; some Connects
    // follow their Disconnect at once.
    const QString tx = QStringLiteral("127.0.111.9");
    const QString rx0 = QStringLiteral("127.0.111.10");
    ConnectionLog log;  // the simulator's thread reports to it until the simulator is gone
    SimulatorThread sim;
    QVERIFY2(sim.start(simConfig(tx, rx0, Receivers, 0.02)), qPrintable(sim.errorString()));
    sim.call([&log](DeviceSimulator *s) {
        DeviceFaults faults;
        faults.runsUnattended = true;
        for (int i = 0; i < s->receiverCount(); ++i) {
            s->receiver(i)->setFaults(faults);
            s->receiver(i)->faults().failingCommands << ILibRecv_RXB4470::CmdStop;
        }
        s->transmitter()->setFaults(faults);
        s->transmitter()->faults().failingCommands << iLibSend::CmdStop;
        s->trace()->setLimit(0);  // the log keeps what is needed
        log.watch(s);
    });

    const QtMessageHandler previous = qInstallMessageHandler(keepWarnings);
    m_rig.makeController(tx, rx0, Receivers);
    QVERIFY(m_rig.connectAll());
    ORVEX_Collector *c = m_rig.ctrl.get();
    c->onLoad_Param(25.0, 25, 1);

    constexpr int Rounds = 24;
    for (int round = 0; round < Rounds; ++round) {
        m_rig.uploads.clear();
        emit c->onBtnSampleStart();
        QVERIFY2(spinUntil([&] { return m_rig.uploads.size() >= 6; }, WaitMs),
                 qPrintable(QStringLiteral("round %1").arg(round)));
        QThread::msleep(ulong(round % 4) * 30);  // 0 to 90 ms: four repeats and more
        emit c->onBtnDisconn();
        QVERIFY(c->IsActive("DeviceWaitSet"));
        spinUntil([] { return false; }, (round % 3) * 10);
        emit c->onBtnConnect();
        QVERIFY2(spinUntil([&] { return c->IsActive("SampleWaitParam"); }, WaitMs),
                 qPrintable(QStringLiteral("round %1").arg(round)));
    }
    emit c->onBtnDisconn();
    QVERIFY(m_rig.waitFor("DeviceWaitSet"));
    qInstallMessageHandler(previous);

    // Polled with QTest's waits: a poll that blocks on the simulator's thread every
    // millisecond would starve this thread's posted events.
    bool closed = false;
    QVERIFY(QTest::qWaitFor([&] {
        sim.call([&](DeviceSimulator *) { closed = log.allClosed(); });
        return closed;
    }, WaitMs));
    QStringList unstopped;
    int connections = 0;
    sim.call([&](DeviceSimulator *) {
        unstopped = log.unstopped();
        connections = log.connections(QStringLiteral("TX"));
    });
    QCOMPARE(connections, Rounds + 1);
    QVERIFY2(unstopped.isEmpty(), qPrintable(QStringLiteral("%1 connections ended without a stop:\n").arg(unstopped.size())
                                              + unstopped.mid(0, 10).join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestCollectorRestart)
#include "tst_collector_restart.moc"
