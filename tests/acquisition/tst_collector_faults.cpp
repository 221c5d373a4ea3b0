// The controller where devices or the operator misbehave: late and early pushes, refused
// requests, stale requests, bad parameters, edits during a sounding, a connection that
// is already up, and Wi-Fi results that arrive too late.
#include "tst_collector_fixture.h"

#include "ILibRecv_RXB4470.h"
#include "iLibSend.h"

#include <QSemaphore>
#include <QTcpSocket>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QtEndian>
#include <cmath>
#include <limits>

using namespace CollectorTest;

namespace {
const QString Tx = QStringLiteral("127.0.43.9");
const QString Rx0 = QStringLiteral("127.0.43.10");
} // namespace

class TestCollectorFaults : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void latePushAfterStopDropped();
    void pushBeforeStartReply();
    void extraRecordNeverPaired();
    void continuousDeviceSilentStops();
    void continuousBurstOfOneDevicePairs();
    void continuousStopHandsOnCompleteRepeats();
    void continuousLostPushKeepsStep();
    void singleLostPushRunsRepeatAgain();
    void lostPushOutsideRepeatIgnored();
    void refusedRequestStops_data();
    void refusedRequestStops();
    void stopClearsPendingRequests();
    void startRefused_data();
    void startRefused();
    void editsApplyToNextSounding();
    void reconnectWithEveryLinkUp();
    void disconnectAbortsAttempt();
    void wifiSignalShown();
    void wifiResultAfterConnectionChange();

private:
    Rig m_rig;
};

void TestCollectorFaults::cleanup()
{
    m_rig.reset();
    m_rig.tagRecords = false;
}

void TestCollectorFaults::latePushAfterStopDropped()
{
    QVERIFY(m_rig.continuousRunning(Tx, Rx0, 2, 0.01, 1));
    ORVEX_Collector *c = m_rig.ctrl.get();
    DeviceFaults late;
    late.latePushAfterStop = true;
    m_rig.sim->setFaults(late);
    QSignalSpy sendRecords(c->SendLink(), &iLibSend::TEM_NewSendData);
    c->onBtnSampleStop();
    QVERIFY(m_rig.waitFor("SampleWaitParam"));
    const int uploads = m_rig.uploads.size();
    // The records pushed behind the stop replies arrive while idle and are dropped.
    QTRY_VERIFY(!sendRecords.isEmpty() && m_rig.sim->trace()->sent("TX").last().command == iLibSend::PushWaveform);
    QTest::qWait(30);
    QCOMPARE(m_rig.uploads.size(), uploads);

    // The next sounding starts clean: one record per list for its one repeat.
    m_rig.sim->setFaults(DeviceFaults());
    c->setProperty("ContinueMode", ORVEX_Collector::Single);
    c->setProperty("ParamRepeat", 1);
    emit c->onBtnSampleStart();
    QVERIFY(m_rig.waitFor("SampleWaitSave"));
    QCOMPARE(m_rig.uploads.size(), uploads + 1);
    QCOMPARE(m_rig.uploads.last().SendList.size(), 1);
    QCOMPARE(m_rig.uploads.last().RecvList[0].size(), 1);
    QCOMPARE(m_rig.uploads.last().RecvList[1].size(), 1);
}

void TestCollectorFaults::pushBeforeStartReply()
{
    // Every device pushes a stale record ahead of the start reply (an earlier sounding's,
    // tagged 0/0 by the simulator). None of them is taken: the repeat is made of the
    // records of the start, whose event must not be lost either.
    m_rig.tagRecords = true;
    QVERIFY(m_rig.connected(Tx, Rx0, 2, 0.05));
    ORVEX_Collector *c = m_rig.ctrl.get();
    DeviceFaults early;
    early.pushBeforeStartReply = true;
    m_rig.sim->setFaults(early);
    c->setProperty("ParamRepeat", 1);
    emit c->onBtnSampleStart();
    QVERIFY(m_rig.waitFor("SampleWaitSave"));
    QCOMPARE(m_rig.uploads.size(), 1);
    const ORVEX_Data &upload = m_rig.uploads.first();
    for (const QVector<double> &values : {upload.SendList.value(0).SendData, upload.RecvList[0].value(0).RecvData,
                                          upload.RecvList[1].value(0).RecvData})
        QCOMPARE(values.mid(0, 2), (QVector<double>{1, 1}));  // sounding 1, repeat 1
    QCOMPARE(c->Progress(), c->ProgressMax());
    QCOMPARE(c->ProgressMax(), 1000);
    QTest::qWait(100);
    QCOMPARE(m_rig.uploads.size(), 1);
    QVERIFY(c->IsActive("SampleWaitSave"));
}

void TestCollectorFaults::extraRecordNeverPaired()
{
    // Every repeat brings two transmitter records against one per receiver (injected as
    // the links hand them on; the simulator's own repeat takes a second and never comes).
    // The repeat is dropped and run again, never stored mismatched, and after a few tries
    // the sounding stops and says why.
    QVERIFY(m_rig.connected(Tx, Rx0, 2, 1.0));
    ORVEX_Collector *c = m_rig.ctrl.get();
    connect(c->State("SampleDataUpload"), &QState::entered, c, [c] {
        QTimer::singleShot(0, c, [c] {
            for (int i = 0; i < 2; ++i)
                QVERIFY(QMetaObject::invokeMethod(c, "onDeviceData_Send", Q_ARG(st_TEMSendData, st_TEMSendData())));
            for (int k = 0; k < 2; ++k)
                QVERIFY(QMetaObject::invokeMethod(c, "onDeviceData_Recv", Q_ARG(st_RecvData_RXB4470, st_RecvData_RXB4470()),
                                                  Q_ARG(int, k)));
        });
    });
    m_rig.clearLogs();
    m_rig.sim->trace()->clear();
    for (int i = 0; i < ORVEX_Collector::MaxRepeatDrops; ++i)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ORVEX_Collector.*DeviceDataUploaded.*lists disagree"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ORVEX_Collector.*DeviceDataUploaded.*sounding stopped"));
    emit c->onBtnSampleStart();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.entered.contains("SampleWaitParam"), WaitMs);
    QVERIFY(m_rig.uploads.isEmpty());
    QCOMPARE(m_rig.entered.count("SampleDataUpload"), ORVEX_Collector::MaxRepeatDrops);
    QCOMPARE(c->StatusConnect(), QStringLiteral("<p style='color:red;'>数据不同步, 采集已停止</p>"));
    QTRY_VERIFY(commands(m_rig.sim->trace(), "TX").contains(5));
    // Each try was a full new start of the same first repeat.
    QCOMPARE(count(commands(m_rig.sim->trace(), "TX"), 2), ORVEX_Collector::MaxRepeatDrops);
}

void TestCollectorFaults::continuousDeviceSilentStops()
{
    // The transmitter delivers while no receiver does (injected, on a clock of the test's;
    // the simulator's own repeat takes a second). However many records wait, the towed
    // sounding goes on while they are younger than the stall limit (32 repeats of 1 s
    // here); past it, it stops and says why instead of dropping every repeat unnoticed.
    QVERIFY(m_rig.connected(Tx, Rx0, 2, 1.0));
    ORVEX_Collector *c = m_rig.ctrl.get();
    auto nowMs = std::make_shared<qint64>(5000);
    c->SetArrivalClock([nowMs] { return *nowMs * 1000000; });
    c->setProperty("ContinueMode", ORVEX_Collector::Continue);
    emit c->onBtnSampleStart();
    QVERIFY(m_rig.waitFor("SampleDataUpload"));
    m_rig.clearLogs();
    m_rig.sim->trace()->clear();
    auto push = [c] {
        return QMetaObject::invokeMethod(c, "onDeviceData_Send", Q_ARG(st_TEMSendData, st_TEMSendData()));
    };
    const qint64 first = *nowMs;
    for (int i = 0; i < 2 * RepeatAssembler::StallRepeats; ++i, *nowMs += 500)
        QVERIFY(push());
    *nowMs = first + RepeatAssembler::StallRepeats * 1000;
    QVERIFY(push());
    QVERIFY(c->IsActive("SampleDataUpload"));
    QCOMPARE(c->StatusConnect(), Online);

    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ORVEX_Collector.*DeviceDataUploaded.*lists disagree"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ORVEX_Collector.*DeviceDataUploaded.*sounding stopped"));
    *nowMs += 1;
    QVERIFY(push());
    QVERIFY(m_rig.waitFor("SampleWaitParam"));
    QVERIFY(m_rig.uploads.isEmpty());
    QCOMPARE(m_rig.saves, QList<bool>{false});
    QCOMPARE(c->StatusConnect(), QStringLiteral("<p style='color:red;'>数据不同步, 采集已停止</p>"));
    QTRY_VERIFY(commands(m_rig.sim->trace(), "TX").contains(5));
    QTRY_VERIFY(!m_rig.sim->transmitter()->isRunning());
}

void TestCollectorFaults::continuousBurstOfOneDevicePairs()
{
    // After a busy moment the GUI thread reads the transmitter's connection first: dozens
    // of its records at once, while the receivers' wait unread (injected, on a clock of the
    // test's; the simulator's own repeat takes a second). Storing then takes a second a
    // repeat, so the controller falls far behind the stall limit (32 repeats of 1 s). No
    // device has stalled: every repeat is paired and handed on in order, and the sounding
    // goes on.
    QVERIFY(m_rig.connected(Tx, Rx0, 2, 1.0));
    ORVEX_Collector *c = m_rig.ctrl.get();
    auto nowMs = std::make_shared<qint64>(5000);
    c->SetArrivalClock([nowMs] { return *nowMs * 1000000; });
    connect(c, &ORVEX_Collector::dataSave, c, [nowMs](bool save) {
        if (save)
            *nowMs += 1000;
    });
    c->setProperty("ContinueMode", ORVEX_Collector::Continue);
    emit c->onBtnSampleStart();
    QVERIFY(m_rig.waitFor("SampleDataUpload"));
    m_rig.clearLogs();
    constexpr int Burst = 2 * RepeatAssembler::StallRepeats;
    for (int i = 1; i <= Burst; ++i) {
        st_TEMSendData send;
        send.SendData = {double(i)};
        QVERIFY(QMetaObject::invokeMethod(c, "onDeviceData_Send", Q_ARG(st_TEMSendData, send)));
    }
    for (int k = 0; k < 2; ++k) {
        for (int i = 1; i <= Burst; ++i) {
            st_RecvData_RXB4470 recv;
            recv.RecvData = {double(i)};
            QVERIFY(QMetaObject::invokeMethod(c, "onDeviceData_Recv", Q_ARG(st_RecvData_RXB4470, recv), Q_ARG(int, k)));
        }
    }
    // Paired and handed on from the event loop, once every connection has been read.
    QVERIFY(m_rig.uploads.isEmpty());
    QTRY_COMPARE(m_rig.uploads.size(), Burst);
    for (int i = 0; i < Burst; ++i) {
        const ORVEX_Data &u = m_rig.uploads[i];
        QCOMPARE(u.SendList.value(0).SendData.value(0), double(i + 1));
        QCOMPARE(u.RecvList[0].value(0).RecvData.value(0), double(i + 1));
        QCOMPARE(u.RecvList[1].value(0).RecvData.value(0), double(i + 1));
    }
    QCOMPARE(m_rig.saves.size(), Burst);
    QVERIFY(!m_rig.saves.contains(false));
    QVERIFY(c->IsActive("SampleDataUpload"));
    QCOMPARE(c->StatusConnect(), Online);
}

// Repeats are handed on from the event loop; the operator's Stop may come first: what was
// complete by then is handed on and stored all the same, the incomplete rest is not.
void TestCollectorFaults::continuousStopHandsOnCompleteRepeats()
{
    QVERIFY(m_rig.connected(Tx, Rx0, 2, 1.0));
    ORVEX_Collector *c = m_rig.ctrl.get();
    c->setProperty("ContinueMode", ORVEX_Collector::Continue);
    emit c->onBtnSampleStart();
    QVERIFY(m_rig.waitFor("SampleDataUpload"));
    m_rig.clearLogs();
    constexpr int Complete = 5;
    for (int i = 1; i <= Complete + 1; ++i) {
        st_TEMSendData send;
        send.SendData = {double(i)};
        QVERIFY(QMetaObject::invokeMethod(c, "onDeviceData_Send", Q_ARG(st_TEMSendData, send)));
        for (int k = 0; k < 2 && i <= Complete; ++k) {
            st_RecvData_RXB4470 recv;
            recv.RecvData = {double(i)};
            QVERIFY(QMetaObject::invokeMethod(c, "onDeviceData_Recv", Q_ARG(st_RecvData_RXB4470, recv), Q_ARG(int, k)));
        }
    }
    c->onBtnSampleStop();
    QVERIFY(m_rig.waitFor("SampleWaitParam"));
    QCOMPARE(m_rig.uploads.size(), Complete);
    for (int i = 0; i < Complete; ++i)
        QCOMPARE(m_rig.uploads[i].RecvList[1].value(0).RecvData.value(0), double(i + 1));
    QCOMPARE(m_rig.saves.count(true), Complete);
}

namespace {
// Both receivers push when the transmitter's repeat ends, so records of one repeat are
// decoded within a few milliseconds of each other, those of neighbouring repeats a repeat
// length apart.
void verifyOneRepeatPerUpload(const QList<ORVEX_Data> &uploads, int repeatLengthMs)
{
    for (const ORVEX_Data &u : uploads) {
        QCOMPARE(u.RecvList[0].size(), u.SendList.size());
        QCOMPARE(u.RecvList[1].size(), u.SendList.size());
        for (int i = 0; i < u.SendList.size(); ++i) {
            QVERIFY(!u.SendList[i].SendData.isEmpty());
            QVERIFY(!u.RecvList[0][i].RecvData.isEmpty() && !u.RecvList[1][i].RecvData.isEmpty());
            QVERIFY2(std::abs(u.RecvList[0][i].StartTime - u.RecvList[1][i].StartTime) < repeatLengthMs / 2,
                     "receiver records of different repeats paired");
        }
    }
}
} // namespace

void TestCollectorFaults::continuousLostPushKeepsStep()
{
    // Receiver 1's link throws one push away mid-sounding (a decay longer than its gates):
    // that repeat is dropped, and every later one still pairs the records of one repeat
    // instead of receiver 1's next repeat with everybody else's current one.
    QVERIFY(m_rig.continuousRunning(Tx, Rx0, 2, 0.1, 2));
    ORVEX_Collector *c = m_rig.ctrl.get();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ILibRecv_RXB4470.*decodeData.*dropped a TEM record"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ORVEX_Collector.*DeviceDataUploaded.*record of a device lost"));
    const int before = m_rig.uploads.size();
    m_rig.sim->receiver(1)->faults().unreadablePushes = 1;
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.uploads.size() >= before + 4, WaitMs);
    QVERIFY(c->IsActive("SampleDataUpload"));
    QCOMPARE(m_rig.sim->receiver(1)->faults().unreadablePushes, 0);
    verifyOneRepeatPerUpload(m_rig.uploads, 100);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_rig.saves.count(true), m_rig.uploads.size());

    // A receiver whose pushes keep being lost would drop every repeat unnoticed: after a
    // few in a row the sounding stops and says why.
    for (int i = 0; i < ORVEX_Collector::MaxRepeatDrops; ++i) {
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ILibRecv_RXB4470.*decodeData.*dropped a TEM record"));
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression("ORVEX_Collector.*DeviceDataUploaded.*record of a device lost"));
    }
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ORVEX_Collector.*DeviceDataUploaded.*sounding stopped"));
    const int uploads = m_rig.uploads.size();
    m_rig.sim->receiver(1)->faults().unreadablePushes = ORVEX_Collector::MaxRepeatDrops;
    QVERIFY(m_rig.waitFor("SampleWaitParam"));
    QCOMPARE(m_rig.uploads.size(), uploads);
    QCOMPARE(c->StatusConnect(), QStringLiteral("<p style='color:red;'>数据不同步, 采集已停止</p>"));
    QTRY_VERIFY(!m_rig.sim->transmitter()->isRunning());
}

void TestCollectorFaults::singleLostPushRunsRepeatAgain()
{
    // The transmitter's waveform of the second repeat comes in cut short: that repeat is
    // run again, and the sounding completes with whole repeats only.
    QVERIFY(m_rig.connected(Tx, Rx0, 2, 0.1));
    ORVEX_Collector *c = m_rig.ctrl.get();
    connect(c, &ORVEX_Collector::dataUpload, c, [this] { m_rig.sim->transmitter()->faults().unreadablePushes = 1; });
    m_rig.sim->trace()->clear();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("iLibSend.*decodeWaveform.*ignored"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("ORVEX_Collector.*DeviceDataUploaded.*record of a device lost"));
    emit c->onBtnSampleStart();
    QVERIFY(m_rig.waitFor("SampleWaitSave"));
    QCOMPARE(m_rig.uploads.size(), 2);
    QCOMPARE(m_rig.uploads.last().SendList.size(), 2);
    verifyOneRepeatPerUpload(m_rig.uploads, 100);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(m_rig.entered.count("SampleDataUpload"), 3);
    QCOMPARE(count(commands(m_rig.sim->trace(), "TX"), 2), 3);
    QCOMPARE(c->Progress(), c->ProgressMax());
}

void TestCollectorFaults::lostPushOutsideRepeatIgnored()
{
    // A lost push between two repeats of a single sounding (a stale one) or while idle
    // belongs to no repeat, like a record then: taken as a hole, it would cost the next
    // repeat a drop and a re-run.
    QVERIFY(m_rig.connected(Tx, Rx0, 1, 0.05));
    ORVEX_Collector *c = m_rig.ctrl.get();
    QVERIFY(QMetaObject::invokeMethod(c, "onDeviceDataDropped_Send"));
    QVERIFY(QMetaObject::invokeMethod(c, "onDeviceDataDropped_Recv", Q_ARG(int, 0)));
    // After the first repeat the transmitter's push is lost, after the second receiver 0's.
    connect(c, &ORVEX_Collector::dataUpload, c, [c](const ORVEX_Data &d) {
        QTimer::singleShot(0, c, [c, n = d.SendList.size()] {
            if (n == 1)
                QVERIFY(QMetaObject::invokeMethod(c, "onDeviceDataDropped_Send"));
            else
                QVERIFY(QMetaObject::invokeMethod(c, "onDeviceDataDropped_Recv", Q_ARG(int, 0)));
        });
    });
    c->setProperty("ParamRepeat", 3);
    emit c->onBtnSampleStart();
    QVERIFY(m_rig.waitFor("SampleWaitSave"));
    QCOMPARE(m_rig.uploads.size(), 3);
    QCOMPARE(m_rig.entered.count("SampleDataUpload"), 3);
    QCOMPARE(m_rig.uploads.last().SendList.size(), 3);
    QVERIFY(!m_rig.uploads.last().SendList.last().SendData.isEmpty());
    QVERIFY(!m_rig.uploads.last().RecvList[0].last().RecvData.isEmpty());
}

void TestCollectorFaults::refusedRequestStops_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("text");
    QTest::newRow("automatic gates") << "RX1" << 1001 << "接收机2自动时间道失败";
    QTest::newRow("receiver configuration") << "RX0" << 1 << "接收机1配置失败";
    QTest::newRow("transmitter configuration") << "TX" << 1 << "发射机配置失败";
    QTest::newRow("start") << "TX" << 2 << "发射机启动失败";
}

void TestCollectorFaults::refusedRequestStops()
{
    QFETCH(QString, device);
    QFETCH(int, command);
    QFETCH(QString, text);
    QVERIFY(m_rig.connected(Tx, Rx0, 2, 0.01));
    ORVEX_Collector *c = m_rig.ctrl.get();
    SimDevice *refusing = device == "TX" ? static_cast<SimDevice *>(m_rig.sim->transmitter())
                                         : m_rig.sim->receiver(device.right(1).toInt());
    refusing->faults().failingCommands << uint16_t(command);
    m_rig.clearLogs();
    m_rig.sim->trace()->clear();

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ORVEX_Collector.*refuseSounding.*status 0"));
    emit c->onBtnSampleStart();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.entered.contains("SampleWaitParam"), WaitMs);
    QVERIFY(c->StatusConnect().contains(text));
    QVERIFY(c->StatusConnect().contains("color:red"));
    QCOMPARE(c->SampleStatus(), ORVEX_Collector::IDLE);
    QTRY_VERIFY(commands(m_rig.sim->trace(), "TX").contains(5));
    QTRY_VERIFY(commands(m_rig.sim->trace(), "RX0").contains(2));
    QTRY_VERIFY(commands(m_rig.sim->trace(), "RX1").contains(2));
    QVERIFY(!m_rig.entered.contains("SampleDataUpload"));
    QVERIFY(m_rig.uploads.isEmpty());
    QVERIFY(!m_rig.sim->transmitter()->isRunning());

    // Once the device accepts again, the next start runs and the alert goes.
    refusing->faults().failingCommands.clear();
    c->setProperty("ParamRepeat", 1);
    emit c->onBtnSampleStart();
    QVERIFY(m_rig.waitFor("SampleWaitSave"));
    QCOMPARE(c->StatusConnect(), Online);
}

void TestCollectorFaults::stopClearsPendingRequests()
{
    QVERIFY(m_rig.connected(Tx, Rx0, 2, 0.01));
    ORVEX_Collector *c = m_rig.ctrl.get();
    m_rig.sim->receiver(0)->faults().silentCommands << ILibRecv_RXB4470::CmdConfig;
    emit c->onBtnSampleStart();
    QTRY_VERIFY(c->IsActive("SetParam_ConfigRecv"));
    QTest::qWait(30);
    QVERIFY(c->IsActive("SetParam_ConfigRecv"));  // receiver 0 never answers
    QCOMPARE(c->RecvLink(0)->pendingCount(), 1);
    c->onBtnSampleStop();
    QVERIFY(m_rig.waitFor("SampleWaitParam"));
    // Nothing of the stopped sounding is left to be re-sent or answered later.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(c->RecvLink(i)->pendingCount(), 0);
    QCOMPARE(c->SendLink()->pendingCount(), 0);
    QCOMPARE(m_rig.saves.last(), false);
}

void TestCollectorFaults::startRefused_data()
{
    QTest::addColumn<double>("fs");
    QTest::addColumn<int>("period");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<QString>("text");
    const QString freq = QStringLiteral("<p style='color:red;'>发射频率无效</p>");
    const QString repeat = QStringLiteral("<p style='color:red;'>重复次数无效</p>");
    QTest::newRow("zero") << 0.0 << 25 << 2 << freq;
    QTest::newRow("negative") << -25.0 << 25 << 2 << freq;
    QTest::newRow("NaN") << std::nan("") << 25 << 2 << freq;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 25 << 2 << freq;
    // Positive as a double, 0 or infinite as the float the devices get.
    QTest::newRow("below float") << 1e-50 << 25 << 2 << freq;
    QTest::newRow("above float") << 1e50 << 25 << 2 << freq;
    QTest::newRow("stacking 0") << 25.0 << 0 << 2 << QStringLiteral("<p style='color:red;'>叠加次数无效</p>");
    QTest::newRow("repeats 0") << 25.0 << 25 << 0 << repeat;
    QTest::newRow("repeats negative") << 25.0 << 25 << -1 << repeat;
}

void TestCollectorFaults::startRefused()
{
    QFETCH(double, fs);
    QFETCH(int, period);
    QFETCH(int, repeat);
    QFETCH(QString, text);
    QVERIFY(m_rig.connected(Tx, Rx0, 1, 0.01));
    ORVEX_Collector *c = m_rig.ctrl.get();
    c->SetParamFs(fs);
    c->SetParamPeriod(period);
    c->SetParamRepeat(repeat);
    m_rig.clearLogs();
    m_rig.sim->trace()->clear();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ORVEX_Collector.*startAllowed.*start refused"));
    emit c->onBtnSampleStart();
    QTest::qWait(30);
    QVERIFY(c->IsActive("SampleWaitParam"));
    QVERIFY(m_rig.entered.isEmpty());
    QCOMPARE(c->StatusConnect(), text);
    QVERIFY(m_rig.sim->trace()->received().isEmpty());
}

void TestCollectorFaults::editsApplyToNextSounding()
{
    QVERIFY(m_rig.connected(Tx, Rx0, 1, 0.05));
    ORVEX_Collector *c = m_rig.ctrl.get();
    m_rig.sim->trace()->clear();
    // Edit as soon as the first repeat is in: the second repeat keeps the sounding's values.
    connect(c, &ORVEX_Collector::dataUpload, c, [c](const ORVEX_Data &d) {
        if (d.SendList.size() == 1) {
            c->SetParamFs(50.0);
            c->setProperty("ParamRepeat", 3);
            c->setProperty("SampleMode", ORVEX_Collector::SelfCheck);
        }
    });
    emit c->onBtnSampleStart();
    QVERIFY(m_rig.waitFor("SampleWaitSave"));
    QCOMPARE(m_rig.uploads.size(), 2);
    QCOMPARE(m_rig.uploads.last().ParamFs, 25.0f);
    QCOMPARE(m_rig.uploads.last().ParamRepeat, 2);
    QCOMPARE(m_rig.uploads.last().SampleMode, uint8_t(0));
    QCOMPARE(c->ProgressMax(), 2000);
    for (const QByteArray &p : payloads(m_rig.sim->trace(), "RX0", 1))
        QCOMPARE(qFromLittleEndian<float>(p.constData()), 25.0f);
    for (const QByteArray &p : payloads(m_rig.sim->trace(), "TX", 1))
        QCOMPARE(qFromLittleEndian<float>(p.constData()), 25.0f);

    // The next sounding takes them.
    emit c->onBtnSaveCancel();
    QVERIFY(m_rig.waitFor("SampleWaitParam"));
    m_rig.uploads.clear();
    emit c->onBtnSampleStart();
    QVERIFY(m_rig.waitFor("SampleWaitSave"));
    QCOMPARE(m_rig.uploads.size(), 3);
    QCOMPARE(m_rig.uploads.last().ParamFs, 50.0f);
    QCOMPARE(m_rig.uploads.last().SampleMode, uint8_t(1));
}

void TestCollectorFaults::reconnectWithEveryLinkUp()
{
    // DeviceConnecting entered while every link is still up (only the machine was told of
    // a drop) must go online at once, not wait for connections that already came.
    QVERIFY(m_rig.connected(Tx, Rx0, 2, 0.01));
    ORVEX_Collector *c = m_rig.ctrl.get();
    c->SetRetryTimeout(ORVEX_Collector::ConnectTimeoutMs);
    m_rig.clearLogs();
    emit c->deviceDisconnect();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.entered.contains("SampleWaitParam"), 1000);
    QCOMPARE(m_rig.entered, (QStringList{"DeviceInit", "DeviceConnecting", "DeviceOnline", "SampleWaitParam"}));
    QCOMPARE(c->StatusConnect(), Online);
}

void TestCollectorFaults::disconnectAbortsAttempt()
{
    // A transmitter address whose listen queue is full: the kernel drops the SYN, so the
    // connection attempt stays open until it is aborted or the queue frees.
    QVERIFY(m_rig.startSim(Tx, Rx0, 1, 0.01));
    m_rig.sim->transmitter()->close();
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(listener >= 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(ORVEX_Collector::DevicePort);
    addr.sin_addr.s_addr = htonl(QHostAddress(Tx).toIPv4Address());
    QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0);
    QVERIFY(::listen(listener, 0) == 0);
    QTcpSocket filler;
    filler.connectToHost(Tx, ORVEX_Collector::DevicePort);
    QVERIFY(filler.waitForConnected(WaitMs));

    m_rig.makeController(Tx, Rx0, 1, 10000);
    ORVEX_Collector *c = m_rig.ctrl.get();
    QSignalSpy connected(c->SendLink(), &Communication::ComConnected);
    emit c->onBtnConnect();
    QTRY_VERIFY(c->IsActive("DeviceConnecting"));
    QTest::qWait(50);
    QCOMPARE(connected.count(), 0);
    emit c->onBtnDisconn();
    QVERIFY(m_rig.waitFor("DeviceWaitSet"));

    // Free the queue: an attempt still running would complete with its next SYN (1 s).
    const int accepted = ::accept(listener, nullptr, nullptr);
    QVERIFY(accepted >= 0);
    QTest::qWait(1300);
    QCOMPARE(connected.count(), 0);
    QVERIFY(!c->SendLink()->isConnected());
    QVERIFY(c->IsActive("DeviceWaitSet"));
    QCOMPARE(c->StatusConnect(), QStringLiteral("<p style='color:red;'>未连接</p>"));
    ::close(accepted);
    ::close(listener);
}

void TestCollectorFaults::wifiSignalShown()
{
    QVERIFY(m_rig.connected(Tx, Rx0, 1, 0.01));
    ORVEX_Collector *c = m_rig.ctrl.get();
    c->SetWifiReportProvider([] { return QStringLiteral("    SSID : crew\r\n    Signal : 87%\r\n"); });
    c->setProperty("ParamRepeat", 1);
    emit c->onBtnSampleStart();
    QTRY_COMPARE(c->StatusConnect(), QStringLiteral("<span style='color:green;'>已连接 📶87</span>"));
    QVERIFY(m_rig.waitFor("SampleWaitSave"));

    // No strength leaves the text alone.
    emit c->onBtnSaveCancel();
    QVERIFY(m_rig.waitFor("SampleWaitParam"));
    c->SetWifiReportProvider([] { return QStringLiteral("Signal : 0%"); });
    emit c->onBtnSampleStart();
    QVERIFY(m_rig.waitFor("SampleWaitSave"));
    QTest::qWait(50);
    QCOMPARE(c->StatusConnect(), QStringLiteral("<span style='color:green;'>已连接 📶87</span>"));
}

void TestCollectorFaults::wifiResultAfterConnectionChange()
{
    QVERIFY(m_rig.connected(Tx, Rx0, 1, 0.01));
    auto gate = std::make_shared<QSemaphore>();
    auto running = std::make_shared<QSemaphore>();
    m_rig.ctrl->SetWifiReportProvider([gate, running] {
        running->release();
        gate->acquire();
        return QStringLiteral("Signal : 87%");
    });
    m_rig.ctrl->setProperty("ParamRepeat", 1);  // one probe per sounding
    emit m_rig.ctrl->onBtnSampleStart();
    QTRY_VERIFY_WITH_TIMEOUT(running->available() > 0, WaitMs);
    running->acquire();
    // The probe answers after Disconnect: the status keeps saying why.
    emit m_rig.ctrl->onBtnDisconn();
    QVERIFY(m_rig.waitFor("DeviceWaitSet"));
    gate->release();
    QTest::qWait(100);
    QCOMPARE(m_rig.ctrl->StatusConnect(), QStringLiteral("<p style='color:red;'>未连接</p>"));

    // And after the controller is gone: nothing is touched.
    QVERIFY(m_rig.connectAll());
    emit m_rig.ctrl->onBtnSampleStart();
    QTRY_VERIFY_WITH_TIMEOUT(running->available() > 0, WaitMs);
    running->acquire();
    m_rig.ctrl.reset();
    gate->release(100);  // every probe may finish
    QVERIFY(QThreadPool::globalInstance()->waitForDone(WaitMs));
    QTest::qWait(50);
}

QTEST_GUILESS_MAIN(TestCollectorFaults)
#include "tst_collector_faults.moc"
