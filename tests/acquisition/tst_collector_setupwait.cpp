// The controller waiting for set-up replies: an instrument slow to answer (or a radio link
// that stalls for some seconds) is waited for, while one that never answers is taken for a
// dropped link once the set-up's allowance is over, and the link is made again.
// Both instruments sound at once, so that the suite waits the allowance only once.
#include "tst_collector_fixture.h"

#include "CollectorStatusText.h"
#include "ILibRecv_RXB4470.h"
#include "iLibSend.h"

#include <QThread>

using namespace CollectorTest;

namespace {
const QString LateTx = QStringLiteral("127.0.48.9");
const QString LateRx0 = QStringLiteral("127.0.48.10");
const QString MuteTx = QStringLiteral("127.0.49.9");
const QString MuteRx0 = QStringLiteral("127.0.49.10");
const QString SayTx = QStringLiteral("127.0.50.9");
const QString SayRx0 = QStringLiteral("127.0.50.10");
const QString WifiTx = QStringLiteral("127.0.51.9");
const QString WifiRx0 = QStringLiteral("127.0.51.10");
constexpr int LateReplyMs = 10000;
// A hung instrument is to be found within this long.
constexpr int FoundWithinMs = 30000;

// Every text StatusConnect showed, with the ms since the start.
using Shown = QList<QPair<qint64, QString>>;

// Starts a towed sounding whose `command` the device of `faults` answers `delayMs` late;
// from the start on, every text StatusConnect shows is noted in `shown`, timed by `clock`.
void startWithLateReply(Rig &rig, DeviceFaults &faults, uint16_t command, int delayMs, QElapsedTimer &clock, Shown &shown)
{
    faults.replyDelayMs = delayMs;
    faults.delayedCommands << command;
    rig.ctrl->setProperty("ContinueMode", ORVEX_Collector::Continue);
    QObject::connect(rig.ctrl.get(), &ORVEX_Collector::statusConnectChanged, rig.ctrl.get(),
                     [&clock, &shown](const QString &text) { shown << qMakePair(clock.elapsed(), text); });
    clock.start();
    emit rig.ctrl->onBtnSampleStart();
}
} // namespace

class TestCollectorSetupWait : public QObject
{
    Q_OBJECT
private slots:
    void lateReplyWaitedForMissingOneDropped();
    void lateReplySaidWhileWaited_data();
    void lateReplySaidWhileWaited();
    void signalReportKeepsTheWaitSaid();
};

void TestCollectorSetupWait::lateReplyWaitedForMissingOneDropped()
{
    // Declared before the rigs, which may still signal as they go.
    QElapsedTimer clock;
    qint64 firstUploadMs = -1;
    qint64 droppedMs = -1;
    QString statusAtDrop;
    Rig late;
    Rig mute;
    QVERIFY(late.connected(LateTx, LateRx0, 2, 0.01));
    QVERIFY(mute.connected(MuteTx, MuteRx0, 2, 0.01));
    // One receiver takes 10 s over its automatic gates; the other instrument's transmitter
    // never answers its start. 25 Hz, stacking 25: a repeat of 1 s.
    DeviceFaults &slow = late.sim->receiver(1)->faults();
    slow.replyDelayMs = LateReplyMs;
    slow.delayedCommands << ILibRecv_RXB4470::CmdAutoChannel;
    mute.sim->transmitter()->faults().silentCommands << iLibSend::CmdStart;
    for (Rig *rig : {&late, &mute}) {
        QCOMPARE(rig->ctrl->ParamFs(), 25.0);
        QCOMPARE(rig->ctrl->ParamPeriod(), 25);
        rig->ctrl->setProperty("ContinueMode", ORVEX_Collector::Continue);
        rig->clearLogs();
    }

    connect(late.ctrl.get(), &ORVEX_Collector::dataUpload, late.ctrl.get(), [&] {
        if (firstUploadMs < 0)
            firstUploadMs = clock.elapsed();
    });
    connect(mute.ctrl->State("DeviceInit"), &QState::entered, mute.ctrl.get(), [&] {
        if (droppedMs >= 0)
            return;
        droppedMs = clock.elapsed();
        statusAtDrop = mute.ctrl->StatusConnect();
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ORVEX_Collector.*dropSilent.*silent for more than 20000 ms"));
    clock.start();
    emit late.ctrl->onBtnSampleStart();
    emit mute.ctrl->onBtnSampleStart();

    // The late reply is waited for: the towed sounding goes on with it, on the same link.
    QVERIFY(QTest::qWaitFor([&] { return late.uploads.size() >= 3; }, LateReplyMs + WaitMs));
    QVERIFY2(firstUploadMs >= LateReplyMs, qPrintable(QString::number(firstUploadMs)));
    QVERIFY(late.ctrl->IsActive("SampleDataUpload"));
    QCOMPARE(late.ctrl->StatusConnect(), Online);
    late.ctrl->onBtnSampleStop();
    QVERIFY(late.waitFor("SampleWaitParam"));

    // The missing one: after the set-up's allowance, not before, the transmitter is taken
    // for dropped and said to be; its link is made again, and the sounding is over.
    QVERIFY(QTest::qWaitFor([&] { return droppedMs >= 0; }, int(qMax<qint64>(0, FoundWithinMs - clock.elapsed()))));
    QVERIFY2(droppedMs >= ORVEX_Collector::SetupSilenceMs, qPrintable(QString::number(droppedMs)));
    const QString silent = QStringLiteral("<p style='color:red;'>发射机无响应, 采集已停止</p>");
    QCOMPARE(statusAtDrop, silent);
    QVERIFY(mute.waitFor("SampleWaitParam"));
    QCOMPARE(mute.ctrl->StatusConnect(), Online + silent);
    QVERIFY(mute.uploads.isEmpty());
    const QList<int> sent = commands(mute.sim->trace(), "TX");
    QCOMPARE(sent.value(sent.size() - 1), int(iLibSend::CmdStop));

    // The late instrument never lost its links.
    QVERIFY(!late.entered.contains("DeviceInit"));
    QCOMPARE(late.ctrl->StatusConnect(), Online);
}

void TestCollectorSetupWait::lateReplySaidWhileWaited_data()
{
    QTest::addColumn<int>("delayMs");  // of the receiver's automatic gates reply
    QTest::addColumn<QString>("meanwhile");  // what ends the wait before the reply
    QTest::newRow("reply in time") << 0 << QString();
    QTest::newRow("late reply") << 3000 << QString();
    QTest::newRow("stopped while waited for") << 3000 << QStringLiteral("stop");
    QTest::newRow("stopped by storing while waited for") << 3000 << QStringLiteral("storing");
    QTest::newRow("link lost while waited for") << 3000 << QStringLiteral("lost");
    QTest::newRow("disconnected while waited for") << 3000 << QStringLiteral("disconnect");
}

// A set-up reply that is late has the status say that the instrument is waited for, from a
// second after the start until the set-up is over, and then the connection again; one in
// time leaves the status alone.
void TestCollectorSetupWait::lateReplySaidWhileWaited()
{
    QFETCH(int, delayMs);
    QFETCH(QString, meanwhile);
    const bool stopped = meanwhile == QLatin1String("stop") || meanwhile == QLatin1String("storing");
    const QString waiting = QStringLiteral("<p style='color:#d35400;'>等待仪器应答…</p>");
    QElapsedTimer clock;
    Shown shown;
    Rig rig;
    QVERIFY(rig.connected(SayTx, SayRx0, 1, 0.01));
    QCOMPARE(rig.ctrl->StatusConnect(), Online);
    startWithLateReply(rig, rig.sim->receiver(0)->faults(), ILibRecv_RXB4470::CmdAutoChannel, delayMs, clock, shown);

    if (!meanwhile.isEmpty() && !stopped) {
        // The wait ends otherwise than by the set-up: the status says what happened, and
        // never again that the instrument is waited for.
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), delayMs);
        QCOMPARE(shown.last().second, waiting);
        if (meanwhile == QLatin1String("lost")) {
            rig.entered.clear();
            rig.sim->receiver(0)->dropConnection();
            QVERIFY(QTest::qWaitFor([&] { return rig.entered.contains("DeviceInit"); }, WaitMs));
            namespace Status = CollectorStatusText;
            QVERIFY2(rig.ctrl->StatusConnect().contains(Status::deviceLost(Status::recvDevice(0))),
                     qPrintable(rig.ctrl->StatusConnect()));
        } else {
            emit rig.ctrl->onBtnDisconn();
            QVERIFY(rig.waitFor("DeviceWaitSet"));
            QCOMPARE(rig.ctrl->StatusConnect(), CollectorStatusText::notConnected());
        }
        QTest::qWait(delayMs);
        QVERIFY2(rig.ctrl->StatusConnect() != waiting, qPrintable(rig.ctrl->StatusConnect()));
        return;
    }
    if (stopped) {
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), delayMs);
        if (meanwhile == QLatin1String("storing"))
            rig.ctrl->onStoringHalt();
        else
            rig.ctrl->onBtnSampleStop();
        QVERIFY(rig.waitFor("SampleWaitParam"));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return !rig.uploads.isEmpty(); }, delayMs + WaitMs));
        rig.ctrl->onBtnSampleStop();
        QVERIFY(rig.waitFor("SampleWaitParam"));
    }
    QCOMPARE(rig.ctrl->StatusConnect(), Online);
    if (delayMs == 0) {
        QVERIFY2(shown.isEmpty(), qPrintable(shown.value(0).second));
        return;
    }
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).second, waiting);
    // A coarse timer may fire up to 5 % early.
    QVERIFY2(shown.at(0).first >= ORVEX_Collector::SetupWaitShownMs * 95 / 100, qPrintable(QString::number(shown.at(0).first)));
    QCOMPARE(shown.at(1).second, Online);
    if (!stopped)
        QVERIFY2(shown.at(1).first >= delayMs, qPrintable(QString::number(shown.at(1).first)));
}

// The Wi-Fi signal, asked for as the transmitter is configured, comes while the status says
// that the instrument is waited for: the wait stays said, and the signal is shown once the
// set-up is over.
void TestCollectorSetupWait::signalReportKeepsTheWaitSaid()
{
    constexpr int ReportMs = 1500;
    constexpr int ReplyMs = 3000;
    const QString waiting = CollectorStatusText::waitingForInstrument();
    const QString signal = CollectorStatusText::wifiSignal(87);
    QElapsedTimer clock;
    Shown shown;
    Rig rig;
    QVERIFY(rig.connected(WifiTx, WifiRx0, 1, 0.01));
    rig.ctrl->SetWifiReportProvider([] {
        QThread::msleep(ReportMs);
        return QStringLiteral("    SSID : crew\r\n    Signal : 87%\r\n");
    });
    startWithLateReply(rig, rig.sim->transmitter()->faults(), iLibSend::CmdConfig, ReplyMs, clock, shown);
    QVERIFY(QTest::qWaitFor([&] { return !rig.uploads.isEmpty(); }, ReplyMs + WaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(rig.ctrl->StatusConnect(), signal, WaitMs);
    rig.ctrl->onBtnSampleStop();
    QVERIFY(rig.waitFor("SampleWaitParam"));
    QStringList texts;
    for (const auto &s : qAsConst(shown))
        texts << QStringLiteral("%1 ms: %2").arg(s.first).arg(s.second);
    QCOMPARE(shown.size(), 2);
    QCOMPARE(shown.at(0).second, waiting);
    QCOMPARE(shown.at(1).second, signal);
    QVERIFY2(shown.at(1).first >= ReplyMs, qPrintable(texts.join(QStringLiteral("; "))));
}

QTEST_GUILESS_MAIN(TestCollectorSetupWait)
#include "tst_collector_setupwait.moc"
