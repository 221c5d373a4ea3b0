// The controller waiting for set-up replies: an instrument slow to answer (or a radio link
// that stalls for some seconds) is waited for, while one that never answers is taken for a
// dropped link once the set-up's allowance is over, and the link is made again.
// Both instruments sound at once, so that the suite waits the allowance only once.
#include "tst_collector_fixture.h"

#include "ILibRecv_RXB4470.h"
#include "iLibSend.h"

using namespace CollectorTest;

namespace {
const QString LateTx = QStringLiteral("127.0.48.9");
const QString LateRx0 = QStringLiteral("127.0.48.10");
const QString MuteTx = QStringLiteral("127.0.49.9");
const QString MuteRx0 = QStringLiteral("127.0.49.10");
constexpr int LateReplyMs = 10000;
// A hung instrument is to be found within this long.
constexpr int FoundWithinMs = 30000;
} // namespace

class TestCollectorSetupWait : public QObject
{
    Q_OBJECT
private slots:
    void lateReplyWaitedForMissingOneDropped();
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

QTEST_GUILESS_MAIN(TestCollectorSetupWait)
#include "tst_collector_setupwait.moc"
