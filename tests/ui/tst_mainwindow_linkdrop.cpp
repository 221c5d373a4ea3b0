// A towed sounding through the main window when a receiver's link drops, or the whole
// instrument hangs with its connections open, against the instrument stand-in: the status
// says that the sounding stopped and why, the sampling panel leaves its sounding state,
// nothing is stored after it, and the devices come back by themselves, shown connected with
// the reason beneath.

#include "Form_SampleControl.h"
#include "Form_Status.h"
#include "TowedWindow.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using namespace WindowTest;
using namespace WindowRoad;

namespace {
const QString Send = QStringLiteral("127.17.3.9");
const QString Recv = QStringLiteral("127.17.3.10");
const QString Lost = QStringLiteral("<p style='color:red;'>接收机2连接中断, 采集已停止</p>");
const QString Online = QStringLiteral("<p style='color:green;'>已连接</p>");
const QString Silent = QStringLiteral("<p style='color:red;'>发射机、接收机1、接收机2无响应, 采集已停止</p>");

// Samples in the project file, read beside the program's own connection; -1 when it cannot
// be read.
int storedSamples(const QString &path)
{
    const QVariant count = ProjectFile(path).value(QStringLiteral("SELECT count(*) FROM Data_Sample"));
    return count.isValid() ? count.toInt() : -1;
}

// A window with a project open and a towed sounding on line 300 storing.
bool towing(Rig &rig)
{
    const QString file = rig.path("drop.ORVEX");
    if (!readyToTow(rig, file))
        return false;
    rig.widget<QPushButton>("pushButton_Start")->click();
    return QTest::qWaitFor([&] { return storedSamples(file) >= 6; }, WaitMs);
}

// The samples stored when the sounding is cut (the link taken for down): what was handed on
// before is written then (storing has a thread of its own); nothing is to follow.
void noteStoredAtCut(Rig &rig, const QString &file, int *stored)
{
    ORVEX_Collector *c = rig.collector();
    QObject::connect(c->State("DeviceInit"), &QState::entered, c, [&rig, file, stored] {
        if (*stored >= 0)
            return;
        rig.tree()->finishStoring();
        *stored = storedSamples(file);
    });
}

// The whole status text is shown (once the panel's layout has taken the new text in): a
// long one wraps within the panel instead of being cut.
void verifyWholeStatusShown(QLabel *status)
{
    QTRY_VERIFY2_WITH_TIMEOUT(status->heightForWidth(status->width()) <= status->height(),
                              qPrintable(QStringLiteral("%1 px wide, %2 high, needs %3")
                                             .arg(status->width())
                                             .arg(status->height())
                                             .arg(status->heightForWidth(status->width()))),
                              1000);
}
} // namespace

class TestMainWindowLinkDrop : public QObject
{
    Q_OBJECT

private slots:
    void towedSoundingEndsOnLinkDrop();
    void towedSoundingEndsWhenInstrumentHangs_data();
    void towedSoundingEndsWhenInstrumentHangs();
};

void TestMainWindowLinkDrop::towedSoundingEndsOnLinkDrop()
{
    DeviceSimulator sim;
    QVERIFY2(sim.start(towedSim(Send, Recv)), qPrintable(sim.errorString()));
    Rig rig(TowedIni, Send, Recv);
    QVERIFY(towing(rig));
    ORVEX_Collector *c = rig.collector();
    const QString file = rig.path("drop.ORVEX");

    auto *panel = rig.window->findChild<Form_SampleControl *>();
    auto *status = rig.widget<QLabel>("StatusConnect");
    auto *progress = rig.widget<QProgressBar>("Sample_progressBar");
    QVERIFY(panel && status && progress);
    QVERIFY(progress->isEnabled());
    int storedAtDrop = -1;
    noteStoredAtCut(rig, file, &storedAtDrop);

    SimReceiver *rx = sim.receiver(1);
    const QHostAddress address = rx->address();
    rx->close();  // gone, and taking no connection for a while
    QVERIFY(QTest::qWaitFor([&] { return storedAtDrop >= 0; }, WaitMs));
    QCOMPARE(status->text(), Lost);
    // A picture of the window as the crew sees it then, to look at the status column.
    QVERIFY(keepScreenshot(rig.window.get(), QStringLiteral("orvex_linkdrop.png")));
    verifyWholeStatusShown(status);
    QVERIFY(!panel->isEnabled());
    QVERIFY(rig.widget("pushButton_Start")->isVisibleTo(panel));
    QVERIFY(!rig.widget("pushButton_Stop")->isVisibleTo(panel));
    QVERIFY(!progress->isEnabled());
    QCOMPARE(progress->value(), 0);

    // Retried while the receiver is away, then back: shown connected, the reason beneath
    // until the next start.
    QVERIFY(QTest::qWaitFor([&] { return c->IsActive("DeviceConnecting"); }, WaitMs));
    QTest::qWait(400);
    QCOMPARE(status->text(), Lost);
    QVERIFY(rx->listen(address, ORVEX_Collector::DevicePort));
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
    QVERIFY(panel->isEnabled());
    QVERIFY(rig.widget("pushButton_Start")->isVisibleTo(panel));
    QCOMPARE(status->text(), Online + Lost);
    verifyWholeStatusShown(status);
    QVERIFY(keepScreenshot(rig.window->findChild<Form_Status *>(), QStringLiteral("orvex_status_reconnected.png")));
    QCOMPARE(storedSamples(file), storedAtDrop);

    rig.widget<QPushButton>("pushButton_Start")->click();
    QVERIFY(QTest::qWaitFor([&] { return storedSamples(file) > storedAtDrop; }, WaitMs));
    QCOMPARE(status->text(), Online);
}

void TestMainWindowLinkDrop::towedSoundingEndsWhenInstrumentHangs_data()
{
    QTest::addColumn<bool>("stopPressed");
    QTest::newRow("silent") << false;
    // The crew presses 停止采集 before the silence is noticed: nobody answers the stop.
    QTest::newRow("stop unanswered") << true;
}

void TestMainWindowLinkDrop::towedSoundingEndsWhenInstrumentHangs()
{
    QFETCH(bool, stopPressed);
    DeviceSimulator sim;
    QVERIFY2(sim.start(towedSim(Send, Recv)), qPrintable(sim.errorString()));
    Rig rig(TowedIni, Send, Recv);
    rig.collector()->SetSilenceMargin(500);
    QVERIFY(towing(rig));
    ORVEX_Collector *c = rig.collector();
    const QString file = rig.path("drop.ORVEX");
    auto *panel = rig.window->findChild<Form_SampleControl *>();
    auto *status = rig.widget<QLabel>("StatusConnect");
    QVERIFY(panel && status);
    int storedAtDrop = -1;
    noteStoredAtCut(rig, file, &storedAtDrop);

    // SIGSTOP, as the crew's instrument: connections open, nothing answered or pushed.
    sim.setFrozen(true);
    if (stopPressed) {
        rig.widget<QPushButton>("pushButton_Stop")->click();
        QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
    }
    QVERIFY(QTest::qWaitFor([&] { return storedAtDrop >= 0; }, WaitMs));
    QCOMPARE(status->text(), Silent);
    QVERIFY(sim.transmitter()->hasClient());  // the instrument never closed anything
    verifyWholeStatusShown(status);
    QVERIFY(!panel->isEnabled());
    QVERIFY(rig.widget("pushButton_Start")->isVisibleTo(panel));
    QVERIFY(!rig.widget("pushButton_Stop")->isVisibleTo(panel));

    // Still hung: retried, never shown connected.
    QTest::qWait(1500);
    QCOMPARE(status->text(), Silent);
    QCOMPARE(c->SampleStatus(), ORVEX_Collector::DISCONN);
    QVERIFY(!panel->isEnabled());

    sim.setFrozen(false);
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, 2 * WaitMs));
    QVERIFY(panel->isEnabled());
    QCOMPARE(status->text(), Online + Silent);
    verifyWholeStatusShown(status);
    QVERIFY(keepScreenshot(rig.window->findChild<Form_Status *>(),
                           stopPressed ? QStringLiteral("orvex_status_after_unanswered_stop.png")
                                       : QStringLiteral("orvex_status_after_silence.png")));
    QVERIFY(!sim.transmitter()->isRunning());
    QCOMPARE(storedSamples(file), storedAtDrop);
}

QTEST_MAIN(TestMainWindowLinkDrop)
#include "tst_mainwindow_linkdrop.moc"
