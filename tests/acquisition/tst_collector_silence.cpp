// The controller against devices that hang with their connections open (the simulator's
// devices frozen, as an instrument stopped by SIGSTOP): a sounding that hears nothing more,
// or a stop that nobody answers, is taken for a dropped link, said, and the link made again.
// (A slow sounding whose devices are alive is not cut: tst_collector_sounding.)
#include "tst_collector_fixture.h"

#include "ILibRecv_RXB4470.h"
#include "iLibSend.h"

using namespace CollectorTest;

namespace {
const QString Tx = QStringLiteral("127.0.46.9");
const QString Rx0 = QStringLiteral("127.0.46.10");
// The silence allowed beyond a repeat here: short, so that the suite stays quick.
constexpr int MarginMs = 400;
} // namespace

class TestCollectorSilence : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void frozenDevicesTakenForDropped_data();
    void frozenDevicesTakenForDropped();

private:
    Rig m_rig;
};

void TestCollectorSilence::cleanup()
{
    m_rig.reset();
}

void TestCollectorSilence::frozenDevicesTakenForDropped_data()
{
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<int>("frozen");  // receiver index, -1: every device
    QTest::addColumn<bool>("operatorStop");
    QTest::addColumn<QString>("text");
    const QString all = QStringLiteral("<p style='color:red;'>发射机、接收机1、接收机2无响应, 采集已停止</p>");
    QTest::newRow("instrument, towed") << true << -1 << false << all;
    QTest::newRow("receiver 2, fixed point")
        << false << 1 << false << QStringLiteral("<p style='color:red;'>接收机2无响应, 采集已停止</p>");
    // The operator stops before the silence is noticed: nobody answers the stop.
    QTest::newRow("instrument, towed, stopped") << true << -1 << true << all;
}

void TestCollectorSilence::frozenDevicesTakenForDropped()
{
    QFETCH(bool, continuous);
    QFETCH(int, frozen);
    QFETCH(bool, operatorStop);
    QFETCH(QString, text);
    QVERIFY(m_rig.connected(Tx, Rx0, 2, 0.01));  // a 1 s repeat in 10 ms
    ORVEX_Collector *c = m_rig.ctrl.get();
    c->SetSilenceMargin(MarginMs);
    c->setProperty("ContinueMode", continuous ? ORVEX_Collector::Continue : ORVEX_Collector::Single);
    c->setProperty("ParamRepeat", 50);
    emit c->onBtnSampleStart();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.uploads.size() >= 2, WaitMs);

    QList<SimDevice *> hung;
    if (frozen < 0)
        hung << m_rig.sim->transmitter() << m_rig.sim->receiver(0) << m_rig.sim->receiver(1);
    else
        hung << m_rig.sim->receiver(frozen);
    // What the crew sees when the silence is found, and whether the hung devices had
    // kept their connections open until then.
    struct {
        int uploads = -1;
        int saves = -1;
        ORVEX_Collector::ORVEXSampleStatus status = ORVEX_Collector::SAMPLING;
        QString text;
        bool connectionsOpen = false;
        qint64 afterMs = -1;
    } atDrop;
    QElapsedTimer sinceFreeze;
    connect(c->State("DeviceInit"), &QState::entered, c, [&] {
        if (atDrop.uploads >= 0)
            return;
        atDrop.uploads = m_rig.uploads.size();
        atDrop.saves = m_rig.saves.size();
        atDrop.status = c->SampleStatus();
        atDrop.text = c->StatusConnect();
        atDrop.connectionsOpen = std::all_of(hung.cbegin(), hung.cend(), [](SimDevice *d) { return d->hasClient(); });
        atDrop.afterMs = sinceFreeze.elapsed();
    });
    // Retried while frozen, a hung device's connection comes up (its system takes it), its
    // stop goes unanswered, and the connection is made again.
    Communication *hungLink = frozen < 0 ? static_cast<Communication *>(c->SendLink()) : c->RecvLink(frozen);
    bool hungLinkUp = false;
    int stopsUnanswered = 0;
    connect(hungLink, &Communication::ComConnected, c, [&] { hungLinkUp = true; });
    connect(hungLink, &Communication::ComClosed, c, [&] {
        if (std::exchange(hungLinkUp, false))
            ++stopsUnanswered;
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ORVEX_Collector.*dropSilent.*silent for more than"));
    m_rig.sim->trace()->clear();
    for (SimDevice *d : qAsConst(hung))
        d->setFrozen(true);
    sinceFreeze.start();
    m_rig.clearLogs();
    // Repeats complete before the stop are still handed on (and stored); none after it.
    int uploadsAtStop = 0;
    int savesAtStop = 0;
    if (operatorStop) {
        c->onBtnSampleStop();
        QVERIFY(m_rig.waitFor("SampleWaitParam"));
        QCOMPARE(c->SampleStatus(), ORVEX_Collector::IDLE);
        QCOMPARE(c->StatusConnect(), Online);
        uploadsAtStop = m_rig.uploads.size();
        savesAtStop = m_rig.saves.size();
    }

    // A fixed-point sounding configures its devices again before every repeat: a freeze that
    // meets that set-up is given the set-up's own allowance.
    QTRY_VERIFY_WITH_TIMEOUT(atDrop.uploads >= 0, (continuous ? 0 : ORVEX_Collector::SetupSilenceMs) + WaitMs);
    QVERIFY2(atDrop.afterMs >= MarginMs, qPrintable(QString::number(atDrop.afterMs)));
    QVERIFY(atDrop.connectionsOpen);
    QCOMPARE(atDrop.status, ORVEX_Collector::DISCONN);
    QCOMPARE(atDrop.text, text);
    QCOMPARE(c->ProgressMax(), 0);

    // Frozen, the devices are retried, never shown as connected.
    QTRY_VERIFY_WITH_TIMEOUT(stopsUnanswered >= 1, WaitMs);
    QVERIFY(!m_rig.entered.contains("DeviceOnline"));
    QCOMPARE(c->SampleStatus(), ORVEX_Collector::DISCONN);
    QCOMPARE(c->StatusConnect(), text);
    for (SimDevice *d : qAsConst(hung))
        QVERIFY(m_rig.sim->trace()->received(d->name()).isEmpty());

    // Thawed, each device gets its stop first, answers it, and the link is up again: the
    // status says so, with the reason beneath until the next start.
    for (SimDevice *d : qAsConst(hung))
        d->setFrozen(false);
    QVERIFY(m_rig.waitFor("SampleWaitParam", 3 * WaitMs));
    QCOMPARE(c->SampleStatus(), ORVEX_Collector::IDLE);
    QCOMPARE(c->StatusConnect(), Online + text);
    // Every device was stopped: a hung one first thing on its new connection, the others
    // when the sounding was cut.
    for (SimDevice *d : {static_cast<SimDevice *>(m_rig.sim->transmitter()), static_cast<SimDevice *>(m_rig.sim->receiver(0)),
                         static_cast<SimDevice *>(m_rig.sim->receiver(1))}) {
        const QList<int> got = commands(m_rig.sim->trace(), d->name());
        const int stop = d == m_rig.sim->transmitter() ? int(iLibSend::CmdStop) : int(ILibRecv_RXB4470::CmdStop);
        QVERIFY2(hung.contains(d) ? got.value(0) == stop : got.value(got.size() - 1) == stop, qPrintable(d->name()));
    }
    QTRY_VERIFY(!m_rig.sim->transmitter()->isRunning());
    QCOMPARE(m_rig.uploads.size(), operatorStop ? uploadsAtStop : atDrop.uploads);
    QVERIFY(!m_rig.saves.mid(operatorStop ? savesAtStop : atDrop.saves).contains(true));

    c->setProperty("ParamRepeat", 1);
    const int uploads = m_rig.uploads.size();
    emit c->onBtnSampleStart();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.uploads.size() > uploads, WaitMs);
    QCOMPARE(c->StatusConnect(), Online);
}

QTEST_GUILESS_MAIN(TestCollectorSilence)
#include "tst_collector_silence.moc"
