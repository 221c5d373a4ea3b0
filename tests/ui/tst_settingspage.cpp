// The settings page: earliest gate time, the network test through a scripted program runner
// (no ping is run, no address is contacted), the point-number step, developer mode and the
// sampling mode closed during a sounding.

#include "Data_Calc.h"
#include "Form_SampleControl.h"
#include "HViewProxyManager.h"
#include "PanelTestSupport.h"
#include "ORVEX_Collector.h"
#include "ProgramRunner.h"
#include "View_Setting.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// A runner that answers each start, from the event loop, with the next scripted run: its
// output chunks and its end.
class ScriptedRunner : public ProgramRunner
{
public:
    struct Run {
        QList<QByteArray> chunks;
        bool ok = true;
        QString error;
    };
    // Entries are consumed from the front, one per start call, so they must be listed in the order
    // the page starts its runs.
    QList<Run> script;
    QStringList started;  // "program arg arg ..."
    // Called synchronously inside start, before any output is queued, so a test can record page
    // state at the moment each run begins.
    std::function<void()> onStart;

    void start(const QString &program, const QStringList &arguments) override
    {
        started << (QStringList(program) + arguments).join(' ');
        if (onStart)
            onStart();
        // Taking the run here, not inside the lambda, ties this script entry to this start even if
        // another start comes before the queued answer fires. Once the script is used up, a
        // default Run is used, which emits no output and reports success.
        const Run run = script.isEmpty() ? Run() : script.takeFirst();
        // Nothing is emitted inside start. The answer is queued with a zero-time single shot, so
        // the page sees output and finished only after its own start call has returned. The timer
        // is parented to this runner and captures the run by value.
        QTimer::singleShot(0, this, [this, run]() {
            for (const QByteArray &chunk : run.chunks)
                emit outputReady(chunk);
            // finished always follows the chunks, so a run that fails still delivers the output it
            // had; pingThatCannotStart relies on this.
            emit finished(run.ok, run.error);
        });
    }
};

}  // namespace

// Each test gets a fresh page and runner from init. The message seam is installed once for the
// whole run and removed in cleanupTestCase.
class TestSettingsPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    // Uninstalls the seam so that no message reaches m_seam after this object is gone.
    void cleanupTestCase() { MessageSeam::install(nullptr); }

    void formAndAddresses();
    void earliestGateTime_data();
    void earliestGateTime();
    void pingBothAddressesInTurn();
    void pingThatCannotStart();
    void pingRefusesWhatIsNotAnAddress();
    void processRunner();
    void pointNoStepRoundTrip_data();
    void pointNoStepRoundTrip();
    void pointNoStepNotANumber();
    void developerMode();
    void sampleModeFollowsTheStatus_data();
    void sampleModeFollowsTheStatus();

private:
    // Looks up a child widget of the current page by object name; the names must match the form's
    // object names.
    template <typename T>
    T *find(const char *name) const
    {
        return panels::find<T>(m_page, name);
    }
    void setAddresses(const QString &send, const QString &recv);

    // Records each message the page shows as a "title|text" string, which pointNoStepNotANumber
    // compares.
    panels::AnsweringSeam m_seam;
    View_Setting *m_page = nullptr;
    ScriptedRunner *m_runner = nullptr;
};

void TestSettingsPage::initTestCase() { MessageSeam::install(&m_seam); }

void TestSettingsPage::init()
{
    // Cleared per test, so assertions on shown see only this test's messages.
    m_seam.shown.clear();
    m_page = new View_Setting;
    m_runner = new ScriptedRunner;
    // The runner is handed to the page before any click, so every ping goes through the script.
    m_page->setPingRunner(m_runner);
}

void TestSettingsPage::cleanup()
{
    delete m_page;
    // MinGateTime is global state that earliestGateTime changes through the field; resetting it to
    // 80 keeps each row independent of the one before.
    Data_Calc::MinGateTime = 80;
}

void TestSettingsPage::setAddresses(const QString &send, const QString &recv)
{
    // setText works even though these fields are disabled and cannot be typed into, as
    // formAndAddresses checks.
    find<QLineEdit>("DeviceIP_Send")->setText(send);
    find<QLineEdit>("DeviceIP_Recv")->setText(recv);
}

void TestSettingsPage::formAndAddresses()
{
    QCOMPARE(m_page->size(), QSize(936, 662));
    QVERIFY(!find<QLineEdit>("DeviceIP_Send")->isEnabled());
    QVERIFY(!find<QLineEdit>("DeviceIP_Recv")->isEnabled());
    QCOMPARE(find<QLineEdit>("StartTime")->placeholderText(), QStringLiteral("0~800"));
    QCOMPARE(find<QPushButton>("btn_Ping")->text(), QStringLiteral("测试网络"));
    QCOMPARE(find<QLabel>("label_PingOutput")->text(), QString());
    QCOMPARE(find<QGroupBox>("groupBox_StartTime")->title(), QStringLiteral("显示配置"));
    // isVisibleTo judges visibility relative to the page without showing a window. The gate time
    // group stays hidden until developerMode(true).
    QVERIFY(!find<QGroupBox>("groupBox_StartTime")->isVisibleTo(m_page));

    // The controller's addresses reach the disabled fields through the binding.
    ORVEX_Collector collector;
    // RegisterView below names the controller by this string, so the object name is set before
    // RegisterObject.
    collector.setObjectName("m_ORVEX_Collector");
    HViewProxyManager proxy;
    QVERIFY(proxy.RegisterObject(&collector));
    QVERIFY(proxy.RegisterView("m_ORVEX_Collector", "DeviceIP_Send", find<QLineEdit>("DeviceIP_Send")));
    QVERIFY(proxy.RegisterView("m_ORVEX_Collector", "DeviceIP_Recv", find<QLineEdit>("DeviceIP_Recv")));
    QVERIFY(proxy.RegisterView("m_ORVEX_Collector", "SampleMode", find<QComboBox>("SampleMode")));
    // The fields hold the controller's addresses straight after registration, with no change
    // signal from the collector.
    QCOMPARE(find<QLineEdit>("DeviceIP_Send")->text(), collector.DeviceIP_Send());
    QCOMPARE(find<QLineEdit>("DeviceIP_Recv")->text(), collector.DeviceIP_Recv());
    QCOMPARE(find<QComboBox>("SampleMode")->count(), 2);
}

void TestSettingsPage::earliestGateTime_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("minGateTime");
    // Rows show that the value entered with Return is clamped into 0..800, both in the field and
    // in Data_Calc::MinGateTime. For example, "1000" becomes 800, and "-5" or "abc" become 0.
    QTest::newRow("inside") << "250" << "250" << 250;
    QTest::newRow("above") << "1000" << "800" << 800;
    QTest::newRow("below") << "-5" << "0" << 0;
    QTest::newRow("not a number") << "abc" << "0" << 0;
    QTest::newRow("upper limit") << "800" << "800" << 800;
}

void TestSettingsPage::earliestGateTime()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(int, minGateTime);
    auto *field = find<QLineEdit>("StartTime");
    QTest::keyClicks(field, typed);
    // The clamping is checked only after Return, which ends the edit; typing alone is not asserted
    // on.
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(field->text(), shown);
    QCOMPARE(int(Data_Calc::MinGateTime), minGateTime);
}

void TestSettingsPage::pingBothAddressesInTurn()
{
    setAddresses("127.0.0.9", "127.0.0.10");
    // The receiver's reply is cut inside a Chinese character: the page still reads it whole.
    const QByteArray reply = QStringLiteral("来自 127.0.0.10 的回复\n").toUtf8();
    // Two entries: the transmitter's run in two chunks, then the receiver's reply split at byte 2.
    // That byte falls inside the first character's three-byte UTF-8 sequence, so the page must
    // carry partial bytes across chunks.
    m_runner->script = {{{"PING 127.0.0.9\n", "4 packets transmitted\n"}, true, {}},
                        {{reply.left(2), reply.mid(2)}, true, {}}};
    auto *button = find<QPushButton>("btn_Ping");
    auto *output = find<QLabel>("label_PingOutput");
    QList<bool> enabledAtStart;
    // Records the button state at each start. Both must be false: the button is disabled before
    // the first run starts and stays so through the second.
    m_runner->onStart = [&]() { enabledAtStart << button->isEnabled(); };

    button->click();
    // Right after the click the label holds only the caption, because the scripted output arrives
    // later from the event loop.
    QCOMPARE(output->text(), QStringLiteral("测试结果:"));
    QCOMPARE(output->font().family(), QStringLiteral("Microsoft YaHei"));
    QCOMPARE(output->font().pixelSize(), 12);
    // Only the transmitter has started synchronously. The receiver's run starts after the first
    // one finishes, hence the QTRY wait for two starts.
    QCOMPARE(m_runner->started, QStringList("ping -c 4 -W 1 127.0.0.9"));
    QTRY_COMPARE(m_runner->started.size(), 2);
    QCOMPARE(m_runner->started.last(), QStringLiteral("ping -c 4 -W 1 127.0.0.10"));
    // The button comes back only after the receiver's run has finished.
    QTRY_VERIFY(button->isEnabled());
    QCOMPARE(enabledAtStart, QList<bool>({false, false}));
    // The output of both runs is appended in order after the caption, with nothing added between
    // them.
    QCOMPARE(output->text(), QStringLiteral("测试结果:PING 127.0.0.9\n4 packets transmitted\n来自 127.0.0.10 的回复\n"));

    // A second test starts over with the transmitter.
    button->click();
    QCOMPARE(output->text(), QStringLiteral("测试结果:"));
    QTRY_VERIFY(button->isEnabled());
    // With the script used up, both runs of the second test get the default Run, making four
    // starts in all; the third start is the transmitter again.
    QCOMPARE(m_runner->started.size(), 4);
    QCOMPARE(m_runner->started.at(2), QStringLiteral("ping -c 4 -W 1 127.0.0.9"));
}

void TestSettingsPage::pingThatCannotStart()
{
    setAddresses("127.0.0.9", "127.0.0.10");
    // A run that cannot start gives no output and finished(false, message).
    m_runner->script = {{{}, false, "execvp: No such file or directory"}};
    auto *button = find<QPushButton>("btn_Ping");
    button->click();
    QTRY_VERIFY(button->isEnabled());
    // After a failure the receiver is never started.
    QCOMPARE(m_runner->started.size(), 1);  // the test ends with the failed run
    QCOMPARE(find<QLabel>("label_PingOutput")->text(),
             QStringLiteral("测试结果:\nping 无法运行：execvp: No such file or directory"));

    // A run that breaks off after some output ends the test the same way; the next click
    // tests both addresses again.
    m_runner->script = {{{"PING 127.0.0.9\n"}, false, "Process crashed"}};
    // Only one new start: the failed transmitter run ends the test again, even though it produced
    // output first.
    button->click();
    QTRY_VERIFY(button->isEnabled());
    QCOMPARE(m_runner->started.size(), 2);
    QVERIFY(find<QLabel>("label_PingOutput")->text().endsWith("ping 无法运行：Process crashed"));
    // The script is empty now, so both addresses run with the default successful Run; the earlier
    // failures leave no state behind.
    button->click();
    QTRY_COMPARE(m_runner->started.size(), 4);
    QTRY_VERIFY(button->isEnabled());
}

void TestSettingsPage::pingRefusesWhatIsNotAnAddress()
{
    // The transmitter text is not a bare address. The page skips it with a message but still goes
    // on to test the receiver.
    setAddresses("-f 127.0.0.1", "127.0.0.10");
    auto *button = find<QPushButton>("btn_Ping");
    button->click();
    QTRY_VERIFY(button->isEnabled());
    // Only the receiver's command line was started, so the refused text never reached the runner.
    QCOMPARE(m_runner->started, QStringList("ping -c 4 -W 1 127.0.0.10"));
    QVERIFY(find<QLabel>("label_PingOutput")->text().startsWith(
        QStringLiteral("测试结果:\n“-f 127.0.0.1” 不是有效的地址\n")));
}

void TestSettingsPage::processRunner()
{
    // The static argument builder puts the count and wait options first and the address last.
    QCOMPARE(View_Setting::pingArguments("127.0.0.9"), QStringList({"-c", "4", "-W", "1", "127.0.0.9"}));
    // A real process runner started on /bin/sh, so this test needs a POSIX shell.
    ProcessRunner runner;
    QSignalSpy output(&runner, &ProgramRunner::outputReady);
    QSignalSpy finished(&runner, &ProgramRunner::finished);
    // Standard error comes along, and an exit code of its own is the program's answer.
    runner.start("/bin/sh", {"-c", "echo out; echo err 1>&2; exit 3"});
    QTRY_COMPARE(finished.size(), 1);
    QByteArray all;
    // Output may arrive in any number of chunks; joining them makes the check independent of how
    // the output is split.
    for (const QList<QVariant> &chunk : qAsConst(output))
        all += chunk.at(0).toByteArray();
    // Standard error arrives merged with standard output, in the order written.
    QCOMPARE(all, QByteArray("out\nerr\n"));
    // Exit code 3 still reports ok as true, because the flag tells only whether the program ran.
    QCOMPARE(finished.first().at(0).toBool(), true);

    // A program that cannot be started reports false with a non-empty error text.
    runner.start("/nonexistent/ping", {});
    QTRY_COMPARE(finished.size(), 2);
    QCOMPARE(finished.last().at(0).toBool(), false);
    QVERIFY(!finished.last().at(1).toString().isEmpty());
}

void TestSettingsPage::pointNoStepRoundTrip_data()
{
    QTest::addColumn<double>("loaded");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("returnable");  // Return on the shown text gives the loaded step back
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("emitted");
    // Each row loads a step, checks its text, presses Return on it unchanged, then types a new
    // step. For example, 10 shows as "10", and typing "2.5" emits 2.5.
    QTest::newRow("step 10, then 2.5") << 10.0 << "10" << true << "2.5" << 2.5;
    QTest::newRow("large step") << 1234567.5 << "1234567.5" << true << "1234567.5" << 1234567.5;
    QTest::newRow("negative") << -0.5 << "-0.5" << true << "-20" << -20.0;
    // More decimals than the field takes: shown whole, never rounded by passing through.
    QTest::newRow("two decimals, then 5") << 0.25 << "0.25" << false << "5" << 5.0;
}

void TestSettingsPage::pointNoStepRoundTrip()
{
    QFETCH(double, loaded);
    QFETCH(QString, shown);
    QFETCH(bool, returnable);
    QFETCH(QString, typed);
    QFETCH(double, emitted);
    // The other fields get distinct values, so the checks after editing prove that only
    // PointNoStep changed.
    st_ProjectConfig config;
    config.WorkConfig = 3;
    config.LineNoStart = 100;
    config.PointNoStart = 7;
    config.PointNoStep = loaded;
    config.OffTime = 12.5;
    m_page->loadProjectConfig(config);
    auto *field = find<QLineEdit>("PointNoStep");
    QCOMPARE(field->text(), shown);

    QSignalSpy changed(m_page, &View_Setting::projectConfigChanged);
    QTest::keyClick(field, Qt::Key_Return);
    // Return on the unchanged text emits once when the shown text gives the loaded step back; for
    // the 0.25 row it emits nothing.
    QCOMPARE(changed.size(), returnable ? 1 : 0);
    if (returnable)
        QCOMPARE(changed.takeFirst().at(0).value<st_ProjectConfig>().PointNoStep, loaded);
    // Clearing first makes the typed text replace the field rather than append to it.
    field->clear();
    QTest::keyClicks(field, typed);
    QTest::keyClick(field, Qt::Key_Return);
    QCOMPARE(changed.size(), 1);
    const auto out = changed.first().at(0).value<st_ProjectConfig>();
    QCOMPARE(out.PointNoStep, emitted);
    // The other fields come back exactly as they were loaded.
    QCOMPARE(out.WorkConfig, 3);
    QCOMPARE(out.LineNoStart, 100.0);
    QCOMPARE(out.PointNoStart, 7.0);
    QCOMPARE(out.OffTime, 12.5);
}

void TestSettingsPage::pointNoStepNotANumber()
{
    st_ProjectConfig config;
    config.PointNoStep = 10;
    m_page->loadProjectConfig(config);
    QSignalSpy changed(m_page, &View_Setting::projectConfigChanged);
    auto *field = find<QLineEdit>("PointNoStep");
    // Emitting editingFinished by hand delivers "-" to the page's handling, whatever the field
    // itself would do on Return.
    field->setText("-");
    emit field->editingFinished();
    QVERIFY(changed.isEmpty());
    // The parse failure is reported as one message through the seam, and no config is emitted.
    QCOMPARE(m_seam.shown, QStringList("错误|点号步进请输出浮点数"));
    // The settings kept are the loaded ones.
    field->setText("5");
    emit field->editingFinished();
    // A valid value typed after the error is emitted normally.
    QCOMPARE(changed.first().at(0).value<st_ProjectConfig>().PointNoStep, 5.0);
}

void TestSettingsPage::developerMode()
{
    auto *group = find<QGroupBox>("groupBox_StartTime");
    // The group shows and hides with the flag, judged relative to the page.
    m_page->developerMode(true);
    QVERIFY(group->isVisibleTo(m_page));
    m_page->developerMode(false);
    QVERIFY(!group->isVisibleTo(m_page));
}

void TestSettingsPage::sampleModeFollowsTheStatus_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("open");
    // The mode box is open only while disconnected or idle, and closed in the four busy states.
    QTest::newRow("DISCONN") << int(ORVEX_Collector::DISCONN) << true;
    QTest::newRow("IDLE") << int(ORVEX_Collector::IDLE) << true;
    QTest::newRow("SETPARAM") << int(ORVEX_Collector::SETPARAM) << false;
    QTest::newRow("SAMPLING") << int(ORVEX_Collector::SAMPLING) << false;
    QTest::newRow("UPLOAD") << int(ORVEX_Collector::UPLOAD) << false;
    QTest::newRow("SAVING") << int(ORVEX_Collector::SAVING) << false;
}

void TestSettingsPage::sampleModeFollowsTheStatus()
{
    QFETCH(int, status);
    QFETCH(bool, open);
    // The page learns the status from the sampling panel, which the controller's status is
    // bound to.
    ORVEX_Collector collector;
    collector.setObjectName("m_ORVEX_Collector");
    Form_SampleControl panel;
    // The page learns the status only through this signal from the panel, so this connection is
    // the path under test.
    connect(&panel, &Form_SampleControl::sampleStatusChanged, m_page, &View_Setting::changeSampleStatus);
    HViewProxyManager proxy;
    QVERIFY(proxy.RegisterObject(&collector));
    QVERIFY(proxy.RegisterView("m_ORVEX_Collector", "SampleStatus", panel.findChild<QComboBox *>("SampleStatus")));
    QVERIFY(proxy.RegisterView("m_ORVEX_Collector", "SampleMode", find<QComboBox>("SampleMode")));
    // Passing through SAMPLING first means the open rows must reopen the box. The closed rows end
    // closed whether or not setting the same status again notifies.
    collector.SetSampleStatus(ORVEX_Collector::SAMPLING);
    collector.SetSampleStatus(ORVEX_Collector::ORVEXSampleStatus(status));
    QCOMPARE(find<QComboBox>("SampleMode")->isEnabled(), open);
    // The address fields stay disabled whatever the status is.
    QVERIFY(!find<QLineEdit>("DeviceIP_Send")->isEnabled());
    QVERIFY(!find<QLineEdit>("DeviceIP_Recv")->isEnabled());
}

QTEST_MAIN(TestSettingsPage)
#include "tst_settingspage.moc"
