// Soundings at the fastest setting (375 Hz, stacking 1: a 2.67 ms repeat) while the GUI
// thread is now and then busy for a while, as it is when a slow disk holds up storing, or
// late around the start. The devices run on a thread of their own, so they go on pushing
// while the controller does not read; afterwards it reads one connection's backlog before
// the others'.
#include "CollectorStatusText.h"
#include "ComDevice.h"
#include "FrameTrace.h"
#include "ILibRecv_RXB4470.h"
#include "DeviceSimulator.h"
#include "ORVEX_Collector.h"
#include "RecvNum.h"
#include "SimTransmitter.h"
#include "SimulatorThread.h"
#include "iLibSend.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>
#include <functional>
#include <utility>

namespace {
const QString Tx = QStringLiteral("127.0.120.9");
const QString Rx0 = QStringLiteral("127.0.120.10");
const QString LateTx = QStringLiteral("127.0.126.9");
const QString LateRx0 = QStringLiteral("127.0.126.10");
constexpr int Receivers = 2;
constexpr int WaitMs = 10000;
// How long showing a repeat takes in the towed sounding (curves, labels, the tree).
constexpr int ShowMs = 1;

DeviceSimulatorConfig fastDevices(const QString &tx, const QString &rx0, int receivers = Receivers)
{
    DeviceSimulatorConfig cfg;
    cfg.transmitterAddress = tx;
    cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(rx0, receivers);
    cfg.port = ORVEX_Collector::DevicePort;
    cfg.timeScale = 1.0;
    cfg.monitorIntervalMs = 0;
    cfg.earth.noise = 0;
    cfg.tagRecords = true;
    return cfg;
}

// The sounding and repeat every record of an upload carries, position by position:
// transmitter, then each receiver.
QVector<QVector<int>> allTags(const ORVEX_Data &d)
{
    QVector<QVector<int>> out;
    for (int i = 0; i < d.SendList.size(); ++i) {
        const auto &send = d.SendList[i].SendData;
        QVector<int> tags{int(send.value(0, -1)), int(send.value(1, -1))};
        for (int k = 0; k < Receivers; ++k) {
            const auto &recv = d.RecvList[size_t(k)].value(i).RecvData;
            tags << int(recv.value(0, -1)) << int(recv.value(1, -1));
        }
        out << tags;
    }
    return out;
}

// The repeat numbers an upload's records carry: transmitter, then each receiver.
QVector<int> repeatTags(const ORVEX_Data &d, int receivers = Receivers)
{
    QVector<int> tags{int(d.SendList.value(0).SendData.value(1, -1))};
    for (int k = 0; k < receivers; ++k)
        tags << int(d.RecvList[size_t(k)].value(0).RecvData.value(1, -1));
    return tags;
}

// Runs the event loop as the program does until `done` holds or `ms` pass. (QTest's waits
// sleep 10 ms between rounds: at 2.67 ms repeats that is a GUI thread late all the time.)
bool runUntil(const std::function<bool()> &done, int ms = WaitMs)
{
    QTimer wake;  // bounds each wait for events
    wake.start(20);
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return done();
}

// The controller for the devices at `tx` and the receivers from `rx0` on.
void pointAt(ORVEX_Collector *c, const QString &tx, const QString &rx0, int receivers = Receivers)
{
    RecvNum::set(receivers);
    c->setProperty("DeviceIP_Send", tx);
    c->setProperty("DeviceIP_Recv", rx0);
    c->SetWifiReportProvider([] { return QString(); });
}

QString joined(const QVector<int> &values)
{
    QStringList out;
    for (const int v : values)
        out << QString::number(v);
    return out.join(QLatin1Char(','));
}

// Uploads' repeat tags (repeatTags) that should count up by one from the first, every device's
// alike: the first that does not, told; empty when all do.
QString firstMisplaced(const QList<QVector<int>> &uploads, int receivers)
{
    for (int i = 0; i < uploads.size(); ++i) {
        const QVector<int> expected(receivers + 1, uploads.first().first() + i);
        if (uploads[i] != expected)
            return QStringLiteral("upload %1 holds repeats %2, not %3").arg(i).arg(joined(uploads[i])).arg(expected.first());
    }
    return QString();
}

// Starts the controller and connects it; false when it does not get online.
bool bringOnline(ORVEX_Collector *c)
{
    c->Start();
    if (!runUntil([c] { return c->IsActive("DeviceWaitSet"); }))
        return false;
    emit c->onBtnConnect();
    return runUntil([c] { return c->IsActive("SampleWaitParam"); });
}

// What the controller hands on, in order: dataUpload as "u", dataSave as "s" (stored) or
// "d" (the sounding's records dropped), with each upload's repeat tags. `onSave` runs after
// each dataSave is noted.
struct Handed {
    int receivers = Receivers;
    QList<QVector<int>> uploads;
    QStringList told;
    std::function<void(bool)> onSave;

    void watch(ORVEX_Collector *c)
    {
        QObject::connect(c, &ORVEX_Collector::dataUpload, c, [this](const ORVEX_Data &d) {
            uploads << repeatTags(d, receivers);
            told << QStringLiteral("u");
        });
        QObject::connect(c, &ORVEX_Collector::dataSave, c, [this](bool save) {
            told << QString(save ? QStringLiteral("s") : QStringLiteral("d"));
            if (onSave)
                onSave(save);
        });
    }
};

// The repeats the stand-in sent whole: from the transmitter and every receiver.
int wholeRepeatsSent(SimulatorThread &sim)
{
    int sent = 0;
    sim.call([&sent](DeviceSimulator *s) {
        sent = s->trace()->pushesSent(QStringLiteral("TX"), iLibSend::PushWaveform);
        for (int i = 0; i < Receivers; ++i)
            sent = qMin(sent, s->trace()->pushesSent(QStringLiteral("RX%1").arg(i), ILibRecv_RXB4470::PushData));
    });
    return sent;
}

// Every upload saved once, the repeats in order, and the sounding's records dropped once.
void checkStoredOnceInOrder(const Handed &h)
{
    QCOMPARE(h.told.count(QStringLiteral("d")), 1);
    QCOMPARE(h.told.count(QStringLiteral("s")), h.uploads.size());
    const QString misplaced = firstMisplaced(h.uploads, h.receivers);
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
}

// A towed rig of the stand-in on a thread of its own at 127.0.<net>.9 (the transmitter) and
// .10 on (the receivers), the controller pointed at it, and what the controller hands on.
struct Towing {
    SimulatorThread sim;
    ORVEX_Collector c;
    Handed h;

    bool start(int net, int receivers = Receivers)
    {
        const QString tx = QStringLiteral("127.0.%1.9").arg(net);
        const QString rx0 = QStringLiteral("127.0.%1.10").arg(net);
        if (!sim.start(fastDevices(tx, rx0, receivers))) {
            qWarning() << "Towing" << "start" << sim.errorString();
            return false;
        }
        pointAt(&c, tx, rx0, receivers);
        h.receivers = receivers;
        h.watch(&c);
        return true;
    }

    // Brings the controller online and starts a towed sounding at `fs` Hz, stacking 1; what
    // it told while coming online is forgotten. False when it does not get online.
    bool tow(double fs)
    {
        if (!bringOnline(&c))
            return false;
        h.told.clear();
        c.onLoad_Param(fs, 1, 1);
        emit c.onBtnSampleStart();
        return true;
    }
};
} // namespace

class TestCollectorBusyGui : public QObject
{
    Q_OBJECT
private slots:
    void towedSoundingOutlastsBusyGuiThread();
    void towedSoundingOutlastsLongHeldThread();
    void storingHaltKeepsRepeatsOnTheirWay_data();
    void storingHaltKeepsRepeatsOnTheirWay();
    void storingHaltWaitsForLateStops_data();
    void storingHaltWaitsForLateStops();
    void storingHaltEndsWhenAStopGoesUnanswered();
    void storingHaltAfterHeldThreadKeepsCompleteRepeats();
    void linkClosedWhileThreadHeld();
    void lateGuiThreadAtStartKeepsFirstRecords_data();
    void lateGuiThreadAtStartKeepsFirstRecords();
};

void TestCollectorBusyGui::towedSoundingOutlastsBusyGuiThread()
{
    SimulatorThread sim;
    QVERIFY2(sim.start(fastDevices(Tx, Rx0)), qPrintable(sim.errorString()));

    ORVEX_Collector c;
    pointAt(&c, Tx, Rx0);
    QList<QVector<int>> uploads;
    // Showing a repeat takes a while, as in the window.
    connect(&c, &ORVEX_Collector::dataUpload, &c, [&uploads](const ORVEX_Data &d) {
        uploads << repeatTags(d);
        QElapsedTimer shown;
        shown.start();
        while (shown.nsecsElapsed() < ShowMs * 1000000) {
        }
    });
    QSignalSpy stops(&c, &ORVEX_Collector::cmdSampleStop);
    // Storing the repeat that makes this many uploads takes `busyMs` (a slow disk commit):
    // the GUI thread reads nothing meanwhile.
    int busyAt = -1;
    int busyMs = 0;
    QElapsedTimer clock;
    clock.start();
    QVector<QPair<qint64, qint64>> busy;  // when the GUI thread was held, ms
    connect(&c, &ORVEX_Collector::dataSave, &c, [&](bool save) {
        if (!save || uploads.size() != busyAt)
            return;
        const qint64 from = clock.elapsed();
        QThread::msleep(ulong(busyMs));
        busy.append({from, clock.elapsed()});
    });
    // The event loop's turns outside those moments: catching up with the repeats that
    // piled up must not hold it as long as they took to come, but go on in slices between
    // which the devices are read and the window draws. Counted in repeats handed on between
    // two ticks, which a busy or slow machine does not raise (its waits it does lengthen).
    qint64 lastTick = 0;
    qint64 longestWait = 0;
    int uploadsAtTick = 0;
    int mostPerTick = 0;
    QTimer ticks;
    ticks.setTimerType(Qt::PreciseTimer);
    connect(&ticks, &QTimer::timeout, &c, [&] {
        const qint64 now = clock.elapsed();
        bool held = false;
        for (const auto &b : qAsConst(busy))
            held = held || (b.first < now && b.second > lastTick);
        if (lastTick > 0 && !held) {
            longestWait = qMax(longestWait, now - lastTick);
            mostPerTick = qMax(mostPerTick, uploads.size() - uploadsAtTick);
        }
        lastTick = now;
        uploadsAtTick = uploads.size();
    });
    ticks.start(10);
    QVERIFY(bringOnline(&c));
    c.onLoad_Param(375.0, 1, 1);
    QCOMPARE(c.ContinueMode(), ORVEX_Collector::Continue);
    emit c.onBtnSampleStart();

    // Busy for 150 ms, then for longer than the stall limit. A stop ends each wait at
    // once: it is the fault looked for.
    constexpr int LongestBusyMs = 1200;
    for (const int ms : {150, LongestBusyMs}) {
        busyMs = ms;
        busyAt = uploads.size() + 100;
        const int after = busyAt + ms * 375 / 1000 + 100;
        QVERIFY(runUntil([&] { return uploads.size() >= after || !stops.isEmpty(); }));
        QCOMPARE(stops.count(), 0);
        QVERIFY(c.IsActive("SampleDataUpload"));
    }
    QCOMPARE(c.StatusConnect(), QStringLiteral("<p style='color:green;'>已连接</p>"));
    // A slice hands on repeats for HandOnSliceMs, each taking ShowMs at least; a tick is
    // due again after every slice, so two fit between ticks at most. All at once, the
    // 450 repeats of the long moment would come between two ticks.
    qDebug() << "the event loop waited" << longestWait << "ms at most, over" << mostPerTick << "repeats";
    QVERIFY2(mostPerTick <= 3 * ORVEX_Collector::HandOnSliceMs / ShowMs,
             qPrintable(QStringLiteral("%1 repeats handed on in one turn of the event loop").arg(mostPerTick)));
    QVERIFY2(longestWait < LongestBusyMs, qPrintable(QStringLiteral("the event loop waited %1 ms").arg(longestWait)));

    // Every repeat the devices made was handed on, in order, each with the records of one
    // repeat side by side: none dropped, none mixed.
    const QString misplaced = firstMisplaced(uploads, Receivers);
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
    c.onBtnSampleStop();
    QVERIFY(runUntil([&c] { return c.IsActive("SampleWaitParam"); }));
}

void TestCollectorBusyGui::towedSoundingOutlastsLongHeldThread()
{
    // The window's thread held for 8 s (a read waiting for a busy file, a long write, an
    // export) while five receivers tow at the fastest rate. Afterwards every connection
    // holds seconds of records, the transmitter's (4 KB each) far fewer per read than the
    // receivers': no device is silent, the program was.
    constexpr int Five = 5;
    constexpr int HeldMs = 8000;
    Towing t;
    QVERIFY(t.start(128, Five));
    ORVEX_Collector &c = t.c;
    const QList<QVector<int>> &uploads = t.h.uploads;
    QSignalSpy stops(&c, &ORVEX_Collector::cmdSampleStop);
    QVERIFY(t.tow(375.0));
    QVERIFY(runUntil([&] { return uploads.size() >= 200 || !stops.isEmpty(); }));
    QCOMPARE(stops.count(), 0);

    QThread::msleep(HeldMs);
    const int after = uploads.size() + HeldMs * 375 / 1000 + 400;
    QVERIFY(runUntil([&] { return uploads.size() >= after || !stops.isEmpty(); }, 4 * WaitMs));
    int made = 0;
    t.sim.call([&made](DeviceSimulator *s) { made = s->transmitter()->repeatsDone(); });
    const int saves = t.h.told.count(QStringLiteral("s"));
    qDebug() << "after the held thread: the transmitter made" << made << "repeats," << uploads.size() << "handed on,"
             << saves << "stored," << stops.count() << "stops";
    QCOMPARE(stops.count(), 0);
    QVERIFY(c.IsActive("SampleDataUpload"));
    QCOMPARE(c.StatusConnect(), QStringLiteral("<p style='color:green;'>已连接</p>"));
    // Every repeat the devices made, once, in order, each device's record of it side by side.
    QCOMPARE(saves, uploads.size());
    const QString misplaced = firstMisplaced(uploads, Five);
    QVERIFY2(misplaced.isEmpty(), qPrintable(misplaced));
    c.onBtnSampleStop();
    QVERIFY(runUntil([&c] { return c.IsActive("SampleWaitParam"); }));
}

void TestCollectorBusyGui::storingHaltKeepsRepeatsOnTheirWay_data()
{
    QTest::addColumn<bool>("byStoring");
    QTest::newRow("stopped by storing") << true;
    QTest::newRow("stopped by the operator") << false;
}

void TestCollectorBusyGui::storingHaltKeepsRepeatsOnTheirWay()
{
    // Storing stops the towed sounding: the repeats the devices send whole before their
    // stops take effect are still handed on and saved, each once, in order, before the
    // sounding's records are dropped. The operator's Stop drops them, as it always did.
    QFETCH(bool, byStoring);
    Towing t;
    QVERIFY(t.start(128));
    ORVEX_Collector &c = t.c;
    Handed &h = t.h;
    int atStop = -1;
    h.onSave = [&](bool save) {
        if (save && h.uploads.size() == 200 && atStop < 0) {
            // The decision takes a moment (a commit): records of some repeats come meanwhile.
            QThread::msleep(30);
            atStop = h.uploads.size();
            byStoring ? c.onStoringHalt() : c.onBtnSampleStop();
        }
    };
    QVERIFY(t.tow(375.0));
    QVERIFY(runUntil([&] { return atStop > 0 && c.IsActive("SampleWaitParam"); }));
    // Every device answers its stop; then nothing more comes.
    QVERIFY(runUntil([&] { return h.told.endsWith(QStringLiteral("d")); }));
    runUntil([] { return false; }, 300);
    const int sent = wholeRepeatsSent(t.sim);
    qDebug() << (byStoring ? "stopped by storing:" : "stopped by the operator:") << sent << "repeats sent whole,"
             << h.uploads.size() << "handed on," << h.uploads.size() - atStop << "after the stop";
    checkStoredOnceInOrder(h);
    QCOMPARE(h.told.last(), QStringLiteral("d"));
    QCOMPARE(h.uploads.size(), byStoring ? sent : atStop);
    QVERIFY(c.IsActive("SampleWaitParam"));
}

void TestCollectorBusyGui::storingHaltWaitsForLateStops_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::newRow("nothing") << QString();
    QTest::newRow("start pressed") << QStringLiteral("start");
    QTest::newRow("stop pressed") << QStringLiteral("stop");
}

void TestCollectorBusyGui::storingHaltWaitsForLateStops()
{
    // Storing stops the towed sounding while the devices answer their stops a second late:
    // until every answer is in the controller hands on what they still send, stays SAMPLING
    // (the panel offers no start and no line edit) and says what it waits for. A start is
    // refused meanwhile and changes nothing; the operator's Stop gives up the rest at once.
    QFETCH(QString, meanwhile);
    namespace Status = CollectorStatusText;
    Towing t;
    QVERIFY(t.start(139));
    ORVEX_Collector &c = t.c;
    Handed &h = t.h;
    t.sim.call([](DeviceSimulator *s) {
        s->transmitter()->faults().replyDelayMs = 1000;
        s->transmitter()->faults().delayedCommands = {uint16_t(iLibSend::CmdStop)};
        for (int i = 0; i < Receivers; ++i) {
            s->receiver(i)->faults().replyDelayMs = 1000;
            s->receiver(i)->faults().delayedCommands = {uint16_t(ILibRecv_RXB4470::CmdStop)};
        }
    });
    int atStop = -1;
    QElapsedTimer sinceStop;
    QString before;  // the status when the sounding was stopped
    h.onSave = [&](bool save) {
        if (save && h.uploads.size() == 100 && atStop < 0) {
            atStop = h.uploads.size();
            sinceStop.start();
            before = c.StatusConnect();
            c.onStoringHalt();
        }
    };
    QVERIFY(t.tow(375.0));
    QVERIFY(runUntil([&] { return atStop > 0 && c.IsActive("SampleWaitParam"); }));
    runUntil([] { return false; }, 300);
    QCOMPARE(c.SampleStatus(), ORVEX_Collector::SAMPLING);
    QCOMPARE(c.StatusConnect(), Status::waitingForStops());
    QVERIFY2(h.uploads.size() > atStop + 20, qPrintable(QString::number(h.uploads.size() - atStop)));
    QVERIFY(!h.told.contains(QStringLiteral("d")));

    if (meanwhile == QLatin1String("stop")) {
        c.onBtnSampleStop();
        const int atEnd = h.uploads.size();
        QCOMPARE(h.told.last(), QStringLiteral("d"));
        QCOMPARE(c.SampleStatus(), ORVEX_Collector::IDLE);
        QCOMPARE(c.StatusConnect(), before);
        runUntil([] { return false; }, 1500);
        QCOMPARE(h.uploads.size(), atEnd);
        checkStoredOnceInOrder(h);
        return;
    }
    if (meanwhile == QLatin1String("start")) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ORVEX_Collector.*startAllowed.*start refused"));
        emit c.onBtnSampleStart();
        runUntil([] { return false; }, 50);
        QVERIFY(c.IsActive("SampleWaitParam"));
        QCOMPARE(c.SampleStatus(), ORVEX_Collector::SAMPLING);
    }
    QVERIFY(runUntil([&] { return h.told.endsWith(QStringLiteral("d")); }));
    const qint64 waited = sinceStop.elapsed();
    QVERIFY2(waited >= 900, qPrintable(QString::number(waited)));
    QCOMPARE(c.SampleStatus(), ORVEX_Collector::IDLE);
    QCOMPARE(c.StatusConnect(), before);
    runUntil([] { return false; }, 300);
    const int sent = wholeRepeatsSent(t.sim);
    qDebug() << "stops a second late:" << sent << "repeats sent whole," << h.uploads.size() << "handed on,"
             << h.uploads.size() - atStop << "after the stop, over" << waited << "ms after it";
    QCOMPARE(h.uploads.size(), sent);
    checkStoredOnceInOrder(h);
    QVERIFY(c.IsActive("SampleWaitParam"));
}

void TestCollectorBusyGui::storingHaltEndsWhenAStopGoesUnanswered()
{
    // Storing stops the towed sounding and one receiver never answers its stop but keeps its
    // connection open: the records are taken only until the silence watch drops that link,
    // then the sounding's storing is ended, once.
    Towing t;
    QVERIFY(t.start(129));
    ORVEX_Collector &c = t.c;
    Handed &h = t.h;
    t.sim.call([](DeviceSimulator *s) { s->receiver(1)->faults().silentCommands << ILibRecv_RXB4470::CmdStop; });
    c.SetSilenceMargin(500);
    bool halted = false;
    h.onSave = [&](bool save) {
        if (save && h.uploads.size() == 100 && !halted) {
            halted = true;
            c.onStoringHalt();
        }
    };
    QSignalSpy lost(c.State(QStringLiteral("DeviceInit")), &QState::entered);
    QVERIFY(t.tow(375.0));
    QVERIFY(runUntil([&] { return halted && c.IsActive("SampleWaitParam"); }));
    QVERIFY2(runUntil([&] { return h.told.contains(QStringLiteral("d")); }, 4000),
             qPrintable(QStringLiteral("storing never told the end: %1 handed on").arg(h.uploads.size())));
    QVERIFY(lost.count() >= 1);
    // The status says why the wait ended, not that it goes on.
    namespace Status = CollectorStatusText;
    QVERIFY2(c.StatusConnect().contains(Status::deviceSilent(Status::recvDevice(1))), qPrintable(c.StatusConnect()));
    const int atEnd = h.uploads.size();
    runUntil([] { return false; }, 300);
    QCOMPARE(h.uploads.size(), atEnd);
    checkStoredOnceInOrder(h);
}

void TestCollectorBusyGui::storingHaltAfterHeldThreadKeepsCompleteRepeats()
{
    // The GUI thread was held while towing at a slow rate: the connections then hold many
    // whole repeats, read at once. Storing stops the sounding while they are handed on; the
    // devices answer their stops before any further record comes. The repeats that were
    // whole before the stop are still handed on and saved, each once, in order.
    Towing t;
    QVERIFY(t.start(130));
    ORVEX_Collector &c = t.c;
    Handed &h = t.h;
    bool armed = false;
    int afterHold = 0;
    int atStop = -1;
    h.onSave = [&](bool save) {
        if (save && armed && atStop < 0 && ++afterHold == 10) {
            atStop = h.uploads.size();
            c.onStoringHalt();
        }
    };
    QVERIFY(t.tow(25.0));
    QVERIFY(runUntil([&] { return h.uploads.size() >= 5; }));
    QThread::msleep(1500);
    // Every connection's backlog read now, before anything is handed on: the stop then
    // meets complete repeats waiting, and no record follows them before the answers.
    for (int k = 0; k < 200; ++k) {
        c.SendLink()->device()->readWaiting();
        for (int i = 0; i < Receivers; ++i)
            c.RecvLink(i)->device()->readWaiting();
    }
    armed = true;
    QVERIFY(runUntil([&] { return atStop > 0 && h.told.endsWith(QStringLiteral("d")); }));
    runUntil([] { return false; }, 300);
    const int sent = wholeRepeatsSent(t.sim);
    qDebug() << "stopped by storing after a held thread:" << sent << "repeats sent whole," << h.uploads.size()
             << "handed on," << h.uploads.size() - atStop << "after the stop";
    checkStoredOnceInOrder(h);
    QCOMPARE(h.uploads.size(), sent);
}

void TestCollectorBusyGui::linkClosedWhileThreadHeld()
{
    // A receiver's connection closes while the GUI thread is held during a towed sounding:
    // afterwards the backlogs are read, and the close may be found by the read that comes
    // before a device is judged. The sounding ends as for any lost link, what was handed on
    // stays in order, and the links are made again.
    Towing t;
    QVERIFY(t.start(131));
    ORVEX_Collector &c = t.c;
    Handed &h = t.h;
    QSignalSpy lost(c.State(QStringLiteral("DeviceInit")), &QState::entered);
    QVERIFY(t.tow(375.0));
    lost.clear();
    QVERIFY(runUntil([&] { return h.uploads.size() >= 100; }));
    t.sim.call([](DeviceSimulator *s) { s->receiver(1)->dropConnection(); });
    QThread::msleep(2000);
    QVERIFY(runUntil([&] { return !lost.isEmpty(); }));
    namespace Status = CollectorStatusText;
    QVERIFY2(c.StatusConnect().contains(Status::deviceLost(Status::recvDevice(1))), qPrintable(c.StatusConnect()));
    QVERIFY(runUntil([&] { return c.IsActive("SampleWaitParam"); }));
    checkStoredOnceInOrder(h);
}

void TestCollectorBusyGui::lateGuiThreadAtStartKeepsFirstRecords_data()
{
    // How the GUI thread is late around the start: the test waits with QTest's waits
    // (10 ms sleeps between event rounds, so the start reply, the transmitter's first
    // record and the receivers' first records are read in one burst), or it is blocked
    // for 15 ms just after the start request while it otherwise runs freely.
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<bool>("qtestWaits");
    QTest::newRow("continuous, QTest waits") << true << true;
    QTest::newRow("continuous, blocked at the start") << true << false;
    QTest::newRow("single, QTest waits") << false << true;
    QTest::newRow("single, blocked at the start") << false << false;
}

void TestCollectorBusyGui::lateGuiThreadAtStartKeepsFirstRecords()
{
    // The devices were idle when the start went out: every record that comes is this
    // sounding's, however late it is read.
    QFETCH(bool, continuous);
    QFETCH(bool, qtestWaits);
    SimulatorThread sim;
    QVERIFY2(sim.start(fastDevices(LateTx, LateRx0)), qPrintable(sim.errorString()));
    ORVEX_Collector c;
    pointAt(&c, LateTx, LateRx0);
    QList<ORVEX_Data> uploads;
    connect(&c, &ORVEX_Collector::dataUpload, &c, [&uploads](const ORVEX_Data &d) { uploads << d; });
    QStringList warnings;
    static QStringList *s_warnings = nullptr;
    s_warnings = &warnings;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg && s_warnings)
            *s_warnings << text;
    });
    // The transmitter's next request after its configuration is the start: once it is on
    // its way, the GUI thread reads nothing for 15 ms.
    bool startNext = false;
    if (!qtestWaits) {
        connect(c.State("SetParam_ConfigSend"), &QState::entered, &c, [&startNext] { startNext = true; });
        connect(c.SendLink()->device(), &ComDevice::handleSended, &c, [&c, &startNext] {
            if (!std::exchange(startNext, false))
                return;
            if (auto *socket = c.SendLink()->device()->findChild<QAbstractSocket *>())
                socket->flush();
            QThread::msleep(15);
        });
    }
    QVERIFY(bringOnline(&c));
    constexpr int Repeats = 3;
    c.onLoad_Param(375.0, 1, continuous ? 1 : 0);
    c.setProperty("ParamRepeat", Repeats);
    emit c.onBtnSampleStart();

    const auto done = [&] { return continuous ? uploads.size() >= 50 : c.IsActive("SampleWaitSave"); };
    const bool finished = qtestWaits ? QTest::qWaitFor(done, WaitMs) : runUntil(done);
    qInstallMessageHandler(previous);
    s_warnings = nullptr;
    QVERIFY2(finished, qPrintable(QStringLiteral("%1 uploads").arg(uploads.size())));

    // Every position of every upload pairs the records of one repeat of one sounding, and
    // the first pairs each device's repeat 1.
    QStringList mixed;
    for (int u = 0; u < uploads.size(); ++u) {
        for (const QVector<int> &tags : allTags(uploads[u])) {
            bool same = true;
            for (int k = 1; k <= Receivers; ++k)
                same = same && tags[2 * k] == tags[0] && tags[2 * k + 1] == tags[1];
            if (!same)
                mixed << QStringLiteral("upload %1: %2").arg(u).arg(joined(tags));
        }
    }
    QVERIFY2(mixed.isEmpty(), qPrintable(mixed.mid(0, 5).join(QLatin1Char('\n'))));
    QVERIFY2(warnings.filter(QStringLiteral("before this start's first repeat dropped")).isEmpty(),
             qPrintable(warnings.join(QLatin1Char('\n'))));
    const QVector<QVector<int>> first = allTags(uploads.first());
    QCOMPARE(first.size(), 1);
    QCOMPARE(first.first()[1], 1);
    if (!continuous) {
        QCOMPARE(uploads.size(), Repeats);
        QCOMPARE(allTags(uploads.last()).size(), Repeats);
    }
    c.onBtnSampleStop();
    emit c.onBtnSaveCancel();
    QVERIFY(runUntil([&c] { return c.IsActive("SampleWaitParam"); }));
}

QTEST_GUILESS_MAIN(TestCollectorBusyGui)
#include "tst_collector_busygui.moc"
