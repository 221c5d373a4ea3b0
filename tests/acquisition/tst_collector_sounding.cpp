// The controller against the device simulator: connection, single and continuous
// soundings, self-check, a device dropping out and Disconnect while configuring or sampling.
#include "tst_collector_fixture.h"

#include "ILibRecv_RXB4470.h"
#include "iLibSend.h"

#include <QtEndian>

using namespace CollectorTest;

namespace {
const QString Tx = QStringLiteral("127.0.42.9");
const QString Rx0 = QStringLiteral("127.0.42.10");

float floatAt(const QByteArray &b, int offset) { return qFromLittleEndian<float>(b.constData() + offset); }
qint32 intAt(const QByteArray &b, int offset) { return qFromLittleEndian<qint32>(b.constData() + offset); }
qint64 int64At(const QByteArray &b, int offset) { return qFromLittleEndian<qint64>(b.constData() + offset); }

// Empty when a device that stayed connected through another's drop got one stop, last:
// before it only what the running sounding sends (`sounding`), which may go on until the
// drop is noticed; otherwise the commands it got.
QString stoppedOnce(const QList<int> &got, int stop, const QList<int> &sounding)
{
    bool ok = !got.isEmpty() && got.last() == stop && got.count(stop) == 1;
    for (int i = 0; ok && i < got.size() - 1; ++i)
        ok = sounding.contains(got[i]);
    QStringList text;
    for (int command : got)
        text << QString::number(command);
    return ok ? QString() : text.join(' ');
}
} // namespace

class TestCollectorSounding : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void connectAllUp();
    void transmitterUnreachableRetried();
    void singleSounding_data();
    void singleSounding();
    void continuousUntilStopped();
    void selfCheckSkipsAutoGates();
    void slowSoundingNotTakenForSilent_data();
    void slowSoundingNotTakenForSilent();
    void deviceDropEndsSounding_data();
    void deviceDropEndsSounding();
    void disconnectWhileConfiguring();
    void disconnectWhileSampling();
    void transmitterDropStopsItOnReconnect();

private:
    Rig m_rig;
};

void TestCollectorSounding::cleanup()
{
    m_rig.reset();
}

void TestCollectorSounding::connectAllUp()
{
    QVERIFY(m_rig.startSim(Tx, Rx0, 3, 0.001));
    m_rig.makeController(Tx, Rx0, 3);
    QSignalSpy status(m_rig.ctrl.get(), &ORVEX_Collector::statusConnectChanged);
    QVERIFY(m_rig.connectAll());
    QCOMPARE(m_rig.entered.mid(0, 4),
             (QStringList{"DeviceInit", "DeviceConnecting", "DeviceOnline", "SampleWaitParam"}));
    QCOMPARE(m_rig.ctrl->SampleStatus(), ORVEX_Collector::IDLE);
    QCOMPARE(m_rig.ctrl->StatusConnect(), Online);
    QCOMPARE(status.first().first().toString(), QStringLiteral("<p style='color:red;'>初始化连接</p>"));
    QCOMPARE(status.at(1).first().toString(),
             QStringLiteral("正在连接 <span style='color:red;'>发 </span><span style='color:red;'>收</span>"));
    QCOMPARE(m_rig.saves, QList<bool>{false});
    for (int i = 0; i < 3; ++i)
        QVERIFY(m_rig.sim->receiver(i)->hasClient());
    QVERIFY(m_rig.sim->transmitter()->hasClient());
    // Unused receiver slots are never connected.
    QVERIFY(!m_rig.ctrl->RecvLink(3)->isConnected());
}

void TestCollectorSounding::transmitterUnreachableRetried()
{
    QVERIFY(m_rig.startSim(Tx, Rx0, 2, 0.001));
    SimTransmitter *tx = m_rig.sim->transmitter();
    tx->close();
    QSignalSpy rxAccepted(m_rig.sim->receiver(0), &SimDevice::clientConnected);
    m_rig.makeController(Tx, Rx0, 2, 200);
    QSignalSpy status(m_rig.ctrl.get(), &ORVEX_Collector::statusConnectChanged);
    emit m_rig.ctrl->onBtnConnect();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.entered.count("DeviceInit") >= 3, WaitMs);
    QStringList texts;
    for (const QList<QVariant> &args : status)
        texts << args.first().toString();
    // Receivers green, transmitter red; on the time-out "retry", then a new initialisation.
    QVERIFY(texts.contains("状态更新 <span style='color:red;'>发 </span><span style='color:green;'>收</span>"));
    const int retry = texts.indexOf("<p style='color:red;'>重试</p>");
    QVERIFY(retry > 0);
    QCOMPARE(texts.value(retry + 1), QStringLiteral("<p style='color:red;'>初始化连接</p>"));
    // Only the transmitter is tried again: the receivers stay connected.
    QCOMPARE(rxAccepted.count(), 1);

    QVERIFY(tx->listen(QHostAddress(Tx), ORVEX_Collector::DevicePort));
    QVERIFY(m_rig.waitFor("SampleWaitParam"));
    QCOMPARE(rxAccepted.count(), 1);
    QCOMPARE(m_rig.ctrl->StatusConnect(), Online);
}

void TestCollectorSounding::singleSounding_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("save") << true;
    QTest::newRow("cancel") << false;
}

void TestCollectorSounding::singleSounding()
{
    QFETCH(bool, save);
    QVERIFY(m_rig.connected(Tx, Rx0, 3, 0.001));
    ORVEX_Collector *c = m_rig.ctrl.get();
    // The project data's part: store on dataSave(true), then report the save as done.
    connect(c, &ORVEX_Collector::dataSave, c, [c](bool s) {
        if (s)
            emit c->cmdSaveOver();
    });
    m_rig.clearLogs();
    m_rig.sim->trace()->clear();
    QSignalSpy progressMax(c, &ORVEX_Collector::onProgressMaxChanged);

    emit c->onBtnSampleStart();
    QVERIFY(m_rig.waitFor("SampleWaitSave"));
    // The second repeat asks for no automatic gates: the receivers keep the first ones.
    const QStringList path{"SampleSetParam", "SetParam_ConfigChannel", "SetParam_ConfigRecv", "SetParam_ConfigSend",
                     "SetParam_Start", "SampleDataUpload", "SampleSetParam", "SetParam_ConfigChannel",
                     "SetParam_ConfigRecv", "SetParam_ConfigSend", "SetParam_Start", "SampleDataUpload",
                     "SampleWaitSave"};
    QCOMPARE(m_rig.entered, path);
    using S = ORVEX_Collector;
    QCOMPARE(m_rig.statuses, (QList<S::ORVEXSampleStatus>{S::SETPARAM, S::SAMPLING, S::SETPARAM, S::SAMPLING, S::UPLOAD}));
    QCOMPARE(progressMax.count(), 1);
    QCOMPARE(c->ProgressMax(), 2000);
    QCOMPARE(c->Progress(), 2000);
    QCOMPARE(c->RepeatsDone(), 2);
    // Every waveform push carries the transmitter's monitor values.
    QVERIFY(qAbs(c->SendV() - 24.0) < 1.0);
    QVERIFY(qAbs(c->DeviceV() - 12.4) < 1.0);
    QVERIFY(c->DeviceTemp() > 30.0);

    QCOMPARE(m_rig.uploads.size(), 2);
    for (int n = 0; n < 2; ++n) {
        const ORVEX_Data &d = m_rig.uploads[n];
        QCOMPARE(d.SendList.size(), n + 1);
        for (int k = 0; k < 3; ++k) {
            QCOMPARE(d.RecvList[k].size(), n + 1);
            QCOMPARE(d.RecvList[k].last().Type, 1);  // decoded on the automatic gates
            QCOMPARE(d.RecvList[k].last().RecvData.size(), m_rig.sim->receiver(k)->gates().size());
        }
        QVERIFY(d.RecvList[3].isEmpty() && d.RecvList[4].isEmpty());
        QCOMPARE(d.ParamFs, 25.0f);
        QCOMPARE(d.ParamPeriod, 25);
        QCOMPARE(d.ParamRepeat, 2);
        QCOMPARE(d.SampleMode, uint8_t(0));
        QCOMPARE(d.ContinueMode, uint8_t(0));
        QCOMPARE(d.LineNo, 0.0);
        QCOMPARE(d.SendList.last().SendData.size(), 500);
    }

    // On the wire: gates once, then receivers, transmitter and start for each repeat.
    const FrameTrace *trace = m_rig.sim->trace();
    QCOMPARE(commands(trace, "TX"), (QList<int>{1, 2, 1, 2}));
    for (int k = 0; k < 3; ++k)
        QCOMPARE(commands(trace, QStringLiteral("RX%1").arg(k)), (QList<int>{1001, 1, 1}));
    const QByteArray gates = payloads(trace, "RX0", 1001).first();
    QCOMPARE(gates.size(), 8);
    QCOMPARE(floatAt(gates, 0), 25.0f);
    QCOMPARE(intAt(gates, 4), 1250);
    const QList<QByteArray> recv = payloads(trace, "RX2", 1);
    QCOMPARE(recv.first().size(), 88);
    QCOMPARE(floatAt(recv.first(), 0), 25.0f);
    QCOMPARE(intAt(recv.first(), 4), 25);
    QCOMPARE(intAt(recv.first(), 8), 0);
    QCOMPARE(intAt(recv.first(), 12), 0);
    QCOMPARE(recv.first().mid(16, 56), QByteArray(56, '\0'));
    QVERIFY(int64At(recv.first(), 72) > 0);
    QVERIFY(int64At(recv.last(), 72) >= int64At(recv.first(), 72));
    QCOMPARE(recv.first().mid(80), QByteArray(8, '\0'));
    QCOMPARE(payloads(trace, "TX", 1).first().toHex(), QByteArray("0000c84119000000010100000000000000000000" "00000000"));
    QCOMPARE(payloads(trace, "TX", 2).first(), QByteArray());

    // Save (or Cancel) is refused during the sounding, taken now.
    m_rig.clearLogs();
    if (save)
        emit c->onBtnSaveOK();
    else
        emit c->onBtnSaveCancel();
    QVERIFY(m_rig.waitFor("SampleWaitParam"));
    QCOMPARE(m_rig.entered, save ? (QStringList{"SampleDataSave", "SampleWaitParam"}) : (QStringList{"SampleWaitParam"}));
    QCOMPARE(m_rig.saves, save ? (QList<bool>{true, false}) : (QList<bool>{false}));
    QCOMPARE(c->SampleStatus(), S::IDLE);
    QCOMPARE(c->Progress(), 0);
    QCOMPARE(c->ProgressMax(), 0);
}

void TestCollectorSounding::continuousUntilStopped()
{
    QVERIFY(m_rig.connected(Tx, Rx0, 2, 0.01));
    ORVEX_Collector *c = m_rig.ctrl.get();
    c->setProperty("ContinueMode", ORVEX_Collector::Continue);
    c->setProperty("ParamRepeat", 3);
    m_rig.clearLogs();
    m_rig.sim->trace()->clear();
    QSignalSpy repeat(c, &ORVEX_Collector::onParamRepeatChanged);

    emit c->onBtnSampleStart();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.uploads.size() >= 4, WaitMs);
    QVERIFY(c->IsActive("SampleDataUpload"));
    QCOMPARE(c->ParamRepeat(), 1);
    QCOMPARE(repeat.count(), 1);
    QCOMPARE(c->ProgressMax(), 1000);
    for (const ORVEX_Data &d : qAsConst(m_rig.uploads)) {
        QCOMPARE(d.SendList.size(), 1);
        QCOMPARE(d.RecvList[0].size(), 1);
        QCOMPARE(d.RecvList[1].size(), 1);
        QCOMPARE(d.ParamRepeat, 1);
        QCOMPARE(d.ContinueMode, uint8_t(1));
    }
    // Each upload is stored at once.
    QVERIFY(m_rig.saves.size() >= m_rig.uploads.size());
    QVERIFY(!m_rig.saves.contains(false));

    c->onBtnSampleStop();
    QVERIFY(m_rig.waitFor("SampleWaitParam"));
    QTRY_VERIFY(!m_rig.sim->transmitter()->isRunning());
    QTest::qWait(50);
    const FrameTrace *trace = m_rig.sim->trace();
    QCOMPARE(commands(trace, "TX"), (QList<int>{1, 2, 5}));
    QTRY_COMPARE(commands(trace, "RX0"), (QList<int>{1001, 1, 2}));
    QTRY_COMPARE(commands(trace, "RX1"), (QList<int>{1001, 1, 2}));
    QCOMPARE(intAt(payloads(trace, "TX", 1).first(), 16), 1);
    QCOMPARE(intAt(payloads(trace, "RX1", 1).first(), 8), 1);
    QCOMPARE(m_rig.saves.last(), false);
    QCOMPARE(c->SampleStatus(), ORVEX_Collector::IDLE);
}

void TestCollectorSounding::selfCheckSkipsAutoGates()
{
    QVERIFY(m_rig.connected(Tx, Rx0, 1, 0.001));
    ORVEX_Collector *c = m_rig.ctrl.get();
    c->setProperty("SampleMode", ORVEX_Collector::SelfCheck);
    c->setProperty("ParamRepeat", 1);
    m_rig.sim->trace()->clear();
    emit c->onBtnSampleStart();
    QVERIFY(m_rig.waitFor("SampleWaitSave"));
    QCOMPARE(commands(m_rig.sim->trace(), "RX0"), QList<int>{1});
    QCOMPARE(intAt(payloads(m_rig.sim->trace(), "RX0", 1).first(), 12), 1);
    QCOMPARE(m_rig.uploads.size(), 1);
    QCOMPARE(m_rig.uploads[0].SampleMode, uint8_t(1));
    QCOMPARE(m_rig.uploads[0].RecvList[0].first().Type, 2);
    QCOMPARE(m_rig.uploads[0].RecvList[0].first().RecvData.size(), SimReceiver::SelfCheckValues);
}

void TestCollectorSounding::slowSoundingNotTakenForSilent_data()
{
    QTest::addColumn<bool>("continuous");
    QTest::newRow("towed") << true;
    QTest::newRow("fixed point") << false;
}

void TestCollectorSounding::slowSoundingNotTakenForSilent()
{
    // 5 Hz, stacking 4, in real time: a record every 800 ms from every device, twice the
    // silence margin allowed here, and nothing else between them (no monitor pushes). The
    // devices are alive: their repeat's length counts.
    constexpr int MarginMs = 400;
    QFETCH(bool, continuous);
    QVERIFY(m_rig.connected(Tx, Rx0, 2, 1.0));
    ORVEX_Collector *c = m_rig.ctrl.get();
    c->SetSilenceMargin(MarginMs);
    c->SetParamFs(5.0);
    c->SetParamPeriod(4);
    c->setProperty("ContinueMode", continuous ? ORVEX_Collector::Continue : ORVEX_Collector::Single);
    c->setProperty("ParamRepeat", 2);
    m_rig.clearLogs();
    emit c->onBtnSampleStart();
    if (continuous) {
        QTRY_VERIFY_WITH_TIMEOUT(m_rig.uploads.size() >= 2, WaitMs);
        QVERIFY(c->IsActive("SampleDataUpload"));
        // The stops are answered: the link stays up.
        c->onBtnSampleStop();
        QVERIFY(m_rig.waitFor("SampleWaitParam"));
        QTest::qWait(2 * MarginMs);
    } else {
        QVERIFY(m_rig.waitFor("SampleWaitSave"));
        QCOMPARE(m_rig.uploads.size(), 2);
    }
    QVERIFY(!m_rig.entered.contains("DeviceInit"));
    QCOMPARE(c->StatusConnect(), Online);
}

void TestCollectorSounding::deviceDropEndsSounding_data()
{
    QTest::addColumn<int>("device");  // receiver index, -1: the transmitter
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<QString>("text");
    QTest::newRow("receiver 2, towed") << 1 << true << QStringLiteral("<p style='color:red;'>接收机2连接中断, 采集已停止</p>");
    QTest::newRow("transmitter, towed") << -1 << true << QStringLiteral("<p style='color:red;'>发射机连接中断, 采集已停止</p>");
    QTest::newRow("receiver 1, fixed point") << 0 << false << QStringLiteral("<p style='color:red;'>接收机1连接中断, 采集已停止</p>");
}

void TestCollectorSounding::deviceDropEndsSounding()
{
    QFETCH(int, device);
    QFETCH(bool, continuous);
    QFETCH(QString, text);
    if (continuous) {
        QVERIFY(m_rig.continuousRunning(Tx, Rx0, 2, 0.01, 2));
    } else {
        QVERIFY(m_rig.connected(Tx, Rx0, 2, 0.01));
        m_rig.ctrl->setProperty("ParamRepeat", 50);
        emit m_rig.ctrl->onBtnSampleStart();
        QTRY_VERIFY_WITH_TIMEOUT(!m_rig.uploads.isEmpty(), WaitMs);
    }
    ORVEX_Collector *c = m_rig.ctrl.get();
    QVERIFY(c->ProgressMax() > 0);
    m_rig.statuses.clear();
    QSignalSpy texts(c, &ORVEX_Collector::statusConnectChanged);
    // What the crew sees the moment the link is found gone.
    struct {
        int uploads = -1;
        int saves = -1;
        ORVEX_Collector::ORVEXSampleStatus status = ORVEX_Collector::SAMPLING;
        QString text;
        int progress = -1;
        int progressMax = -1;
        int statuses = -1;
    } atDrop;
    connect(c->State("DeviceInit"), &QState::entered, c, [&] {
        if (atDrop.uploads >= 0)
            return;
        atDrop = {m_rig.uploads.size(), m_rig.saves.size(), c->SampleStatus(), c->StatusConnect(), c->Progress(),
                  c->ProgressMax(), m_rig.statuses.size()};
    });

    SimDevice *dropped = device < 0 ? static_cast<SimDevice *>(m_rig.sim->transmitter()) : m_rig.sim->receiver(device);
    const QHostAddress address = dropped->address();
    m_rig.sim->trace()->clear();
    dropped->close();  // gone, and taking no connection for a while
    QTRY_VERIFY_WITH_TIMEOUT(atDrop.uploads >= 0, WaitMs);
    QCOMPARE(atDrop.status, ORVEX_Collector::DISCONN);
    QCOMPARE(atDrop.text, text);
    QCOMPARE(atDrop.progressMax, 0);
    QCOMPARE(atDrop.progress, 0);
    // The text stays while the link is retried. Once it is back the status says so, and
    // the reason stays beneath until the next start.
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.entered.count("DeviceInit") >= 2, WaitMs);
    QCOMPARE(texts.size(), 1);
    QVERIFY(dropped->listen(address, ORVEX_Collector::DevicePort));
    QVERIFY(m_rig.waitFor("SampleWaitParam"));
    QTest::qWait(50);
    QCOMPARE(c->SampleStatus(), ORVEX_Collector::IDLE);
    // The link's end is noticed when its socket says so: until then the sounding goes on
    // (a fixed-point one may begin its next repeat). From then on: cut, then back.
    QVERIFY(atDrop.statuses >= 1);
    for (ORVEX_Collector::ORVEXSampleStatus s : m_rig.statuses.mid(0, atDrop.statuses - 1))
        QVERIFY2(s == ORVEX_Collector::SETPARAM || s == ORVEX_Collector::SAMPLING, qPrintable(QString::number(s)));
    QCOMPARE(m_rig.statuses.mid(atDrop.statuses - 1),
             (QList<ORVEX_Collector::ORVEXSampleStatus>{ORVEX_Collector::DISCONN, ORVEX_Collector::IDLE}));
    QCOMPARE(texts.size(), 2);
    QCOMPARE(c->StatusConnect(), Online + text);
    // Nothing of the cut sounding was handed on or stored after the drop.
    QCOMPARE(m_rig.uploads.size(), atDrop.uploads);
    QVERIFY(!m_rig.saves.mid(atDrop.saves).contains(true));
    // The instrument is not left running: the devices still connected were stopped once
    // the drop was noticed, and got nothing after it; the dropped one by the first command
    // of its new connection.
    const QList<int> txSounding{iLibSend::CmdConfig, iLibSend::CmdStart};
    const QList<int> rxSounding{ILibRecv_RXB4470::CmdAutoChannel, ILibRecv_RXB4470::CmdConfig};
    for (const QString &name : {QStringLiteral("TX"), QStringLiteral("RX0"), QStringLiteral("RX1")}) {
        const bool tx = name == QLatin1String("TX");
        const int stop = tx ? int(iLibSend::CmdStop) : int(ILibRecv_RXB4470::CmdStop);
        const QList<int> got = commands(m_rig.sim->trace(), name);
        if (name == dropped->name()) {
            QCOMPARE(got, QList<int>{stop});
            continue;
        }
        const QString wrong = stoppedOnce(got, stop, tx ? txSounding : rxSounding);
        QVERIFY2(wrong.isEmpty(), qPrintable(name + QStringLiteral(": ") + wrong));
    }

    emit c->onBtnSampleStart();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.uploads.size() > atDrop.uploads, WaitMs);
    QCOMPARE(c->StatusConnect(), Online);
}

void TestCollectorSounding::disconnectWhileConfiguring()
{
    // The receivers start acquiring with their parameters, before the transmitter is
    // configured: a Disconnect then stops them as well.
    QVERIFY(m_rig.connected(Tx, Rx0, 2, 0.01));
    ORVEX_Collector *c = m_rig.ctrl.get();
    m_rig.sim->transmitter()->faults().silentCommands << iLibSend::CmdConfig;
    m_rig.sim->trace()->clear();
    emit c->onBtnSampleStart();
    QVERIFY(m_rig.waitFor("SetParam_ConfigSend"));
    QVERIFY(m_rig.sim->receiver(0)->isArmed() && m_rig.sim->receiver(1)->isArmed());
    emit c->onBtnDisconn();
    QVERIFY(m_rig.waitFor("DeviceWaitSet"));
    for (const QString rx : {"RX0", "RX1"})
        QTRY_COMPARE(commands(m_rig.sim->trace(), rx).last(), int(ILibRecv_RXB4470::CmdStop));
    QTRY_COMPARE(commands(m_rig.sim->trace(), "TX").last(), int(iLibSend::CmdStop));
    QVERIFY(!m_rig.sim->receiver(0)->isArmed() && !m_rig.sim->receiver(1)->isArmed());
}

void TestCollectorSounding::disconnectWhileSampling()
{
    QVERIFY(m_rig.continuousRunning(Tx, Rx0, 2, 0.01, 1));
    ORVEX_Collector *c = m_rig.ctrl.get();
    QVERIFY(c->IsActive("SampleDataUpload"));
    emit c->onBtnSaveOK();  // nothing to save in this state
    QVERIFY(c->IsActive("SampleDataUpload"));
    m_rig.devicesRunUnattended();  // as the instrument: on without its controller unless stopped
    m_rig.sim->trace()->clear();

    emit c->onBtnDisconn();
    QVERIFY(m_rig.waitFor("DeviceWaitSet"));
    // The stop commands went out before the links closed.
    QTRY_COMPARE(commands(m_rig.sim->trace(), "TX"), QList<int>{iLibSend::CmdStop});
    QTRY_COMPARE(commands(m_rig.sim->trace(), "RX0"), QList<int>{ILibRecv_RXB4470::CmdStop});
    QTRY_COMPARE(commands(m_rig.sim->trace(), "RX1"), QList<int>{ILibRecv_RXB4470::CmdStop});
    QVERIFY(!m_rig.sim->transmitter()->isRunning());
    QVERIFY(!m_rig.sim->receiver(0)->isArmed());
    QCOMPARE(c->SampleStatus(), ORVEX_Collector::DISCONN);
    QCOMPARE(c->StatusConnect(), QStringLiteral("<p style='color:red;'>未连接</p>"));
    QTRY_VERIFY(!m_rig.sim->transmitter()->hasClient());
    QTRY_VERIFY(!m_rig.sim->receiver(0)->hasClient() && !m_rig.sim->receiver(1)->hasClient());
    const int uploads = m_rig.uploads.size();
    QTest::qWait(50);
    QCOMPARE(m_rig.uploads.size(), uploads);
    QVERIFY(!c->RecvLink(0)->isConnected() && !c->SendLink()->isConnected());
}

void TestCollectorSounding::transmitterDropStopsItOnReconnect()
{
    // The transmitter's own link breaks and it runs on by itself. It is stopped as soon
    // as it is connected again, before anything else, and so are the receivers at once;
    // the operator's Disconnect in between does not cancel that.
    QVERIFY(m_rig.continuousRunning(Tx, Rx0, 2, 0.01, 1));
    ORVEX_Collector *c = m_rig.ctrl.get();
    m_rig.devicesRunUnattended();
    SimTransmitter *tx = m_rig.sim->transmitter();
    tx->close();  // gone, and not accepting connections for now
    QTRY_VERIFY(!c->IsActive("DeviceOnline"));
    QTRY_COMPARE(commands(m_rig.sim->trace(), "RX0").last(), int(ILibRecv_RXB4470::CmdStop));
    QTRY_COMPARE(commands(m_rig.sim->trace(), "RX1").last(), int(ILibRecv_RXB4470::CmdStop));
    emit c->onBtnDisconn();
    QVERIFY(m_rig.waitFor("DeviceWaitSet"));
    QVERIFY(tx->isRunning());

    m_rig.sim->trace()->clear();
    QVERIFY(tx->listen(QHostAddress(Tx), ORVEX_Collector::DevicePort));
    QVERIFY(m_rig.connectAll());
    QTRY_VERIFY(!tx->isRunning());
    QCOMPARE(commands(m_rig.sim->trace(), "TX"), QList<int>{iLibSend::CmdStop});
    // Stopped once: the receivers were stopped already.
    QVERIFY(commands(m_rig.sim->trace(), "RX0").isEmpty());
}

QTEST_GUILESS_MAIN(TestCollectorSounding)
#include "tst_collector_sounding.moc"
