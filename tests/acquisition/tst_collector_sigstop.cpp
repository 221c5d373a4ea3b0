// The controller against the instrument stand-in as a process of its own, stopped with
// SIGSTOP during a towed sounding as the crew's was: the system keeps its connections open
// and takes new ones, nothing answers. The sounding ends with the devices named, they are
// retried without ever being shown connected, and after SIGCONT they are connected again.
#include "tst_collector_fixture.h"

#include <QProcess>
#include <csignal>
#include <sys/types.h>

using namespace CollectorTest;

namespace {
const QString Tx = QStringLiteral("127.0.47.9");
const QString Rx0 = QStringLiteral("127.0.47.10");
const QString Silent = QStringLiteral("<p style='color:red;'>发射机、接收机1、接收机2无响应, 采集已停止</p>");
constexpr int MarginMs = 400;

// orvex-devsim, ended (and woken first, should a test stop half-way) when this goes.
struct Instrument {
    QProcess process;
    ~Instrument()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        ::kill(pid_t(process.processId()), SIGCONT);
        process.terminate();
        if (!process.waitForFinished(5000))
            process.kill();
    }
    bool start()
    {
        process.start(QStringLiteral(ORVEX_DEVSIM_PATH),
                      {"--recv-num", "2", "--tx-address", Tx, "--rx-address", Rx0, "--time-scale", "0.01"});
        QString out;
        return process.waitForStarted(5000) && QTest::qWaitFor([&] {
                   out += QString::fromLocal8Bit(process.readAllStandardOutput());
                   return out.contains(QStringLiteral("receiver 1"));
               }, WaitMs);
    }
    bool signal(int number) { return ::kill(pid_t(process.processId()), number) == 0; }
};
} // namespace

class TestCollectorSigstop : public QObject
{
    Q_OBJECT
private slots:
    void towedSoundingEndsWhenInstrumentStopped();

private:
    Rig m_rig;
};

void TestCollectorSigstop::towedSoundingEndsWhenInstrumentStopped()
{
    Instrument instrument;
    QVERIFY(instrument.start());
    m_rig.makeController(Tx, Rx0, 2);
    ORVEX_Collector *c = m_rig.ctrl.get();
    QVERIFY(m_rig.connectAll());
    c->SetSilenceMargin(MarginMs);
    c->setProperty("ContinueMode", ORVEX_Collector::Continue);
    emit c->onBtnSampleStart();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.uploads.size() >= 3, WaitMs);

    QString atDrop;
    int savesAtDrop = -1;
    connect(c->State("DeviceInit"), &QState::entered, c, [&] {
        if (atDrop.isEmpty()) {
            atDrop = c->StatusConnect();
            savesAtDrop = m_rig.saves.size();
        }
    });
    bool sendUp = false;
    int stopsUnanswered = 0;
    connect(c->SendLink(), &Communication::ComConnected, c, [&] { sendUp = true; });
    connect(c->SendLink(), &Communication::ComClosed, c, [&] {
        if (std::exchange(sendUp, false))
            ++stopsUnanswered;
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ORVEX_Collector.*dropSilent.*silent for more than"));
    m_rig.clearLogs();
    QVERIFY(instrument.signal(SIGSTOP));
    QTRY_VERIFY_WITH_TIMEOUT(!atDrop.isEmpty(), WaitMs);
    QCOMPARE(atDrop, Silent);
    QCOMPARE(c->SampleStatus(), ORVEX_Collector::DISCONN);
    // The system takes the new connection for the stopped process; the stop sent over it
    // goes unanswered, and the link is made again.
    QTRY_VERIFY_WITH_TIMEOUT(stopsUnanswered >= 1, WaitMs);
    QVERIFY(!m_rig.entered.contains("DeviceOnline"));
    QCOMPARE(c->StatusConnect(), Silent);
    const int uploads = m_rig.uploads.size();

    QVERIFY(instrument.signal(SIGCONT));
    QVERIFY(m_rig.waitFor("SampleWaitParam", 3 * WaitMs));
    QCOMPARE(c->StatusConnect(), Online + Silent);
    QCOMPARE(m_rig.uploads.size(), uploads);
    // Repeats already on their way when the process stopped may be stored; nothing after
    // the drop is.
    QVERIFY(savesAtDrop >= 0);
    QVERIFY(!m_rig.saves.mid(savesAtDrop).contains(true));

    // The instrument runs again from a new start.
    emit c->onBtnSampleStart();
    QTRY_VERIFY_WITH_TIMEOUT(m_rig.uploads.size() > uploads, WaitMs);
    QCOMPARE(c->StatusConnect(), Online);
}

QTEST_GUILESS_MAIN(TestCollectorSigstop)
#include "tst_collector_sigstop.moc"
