// A towed sounding on line 300 stopped by storing (the disk too slow for it) while the
// instrument answers its stops late, 1 s and 3 s: the repeats the devices send until then
// are still stored, every one on line 300 (and its channel twin 10300), numbered on from
// the line's others. Meanwhile the panel waits and says why: the operator who reads the box
// and types the next line at once (301 and Return) changes nothing. Once the devices have
// stopped, line 300 shows as it is; 301 typed then is new and fixed-point, and a fixed-point
// sounding on it is a line of its own. Closing the project meanwhile asks first, as while
// sampling, and nothing is lost to a closed project. The operator's own Stop drops what the
// devices still send, as it always did: a line typed at once is the next sounding's.

#include "CollectorStatusText.h"
#include "SlowDiskWindow.h"

#include <QLabel>

using namespace WindowTest;
using WindowRoad::WaitMs;

namespace {
const QString Send = QStringLiteral("127.17.139.9");
const QString Recv = QStringLiteral("127.17.139.10");
const QString Stopped = QStringLiteral("警告/磁盘写入太慢,采集已停止,已采集的数据继续写入工程文件");

// The operator clicks into the line field, types over it and presses Return.
void typeLine(Rig &rig, const QString &text)
{
    auto *field = rig.widget<QLineEdit>("LineNo");
    QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Every device answers its stop, and acts on it, that much later.
void delayStops(DeviceSimulator &sim, int ms)
{
    DeviceFaults &tx = sim.transmitter()->faults();
    tx.replyDelayMs = ms;
    tx.delayedCommands = {uint16_t(iLibSend::CmdStop)};
    for (int i = 0; i < sim.receiverCount(); ++i) {
        DeviceFaults &rx = sim.receiver(i)->faults();
        rx.replyDelayMs = ms;
        rx.delayedCommands = {uint16_t(ILibRecv_RXB4470::CmdStop)};
    }
}

int pointsOn(const WindowRoad::ProjectFile &file, double line)
{
    return file.count(QStringLiteral("SELECT count(*) FROM Data_Point p JOIN Data_Line l ON p.Data_LineID = l.ID "
                                     "WHERE l.NAME = %1")
                          .arg(line));
}

// Lines 300 and 10300 hold `repeats` points, numbered 0 .. repeats - 1.
void checkNumbering(const QString &path, int repeats)
{
    const WindowRoad::ProjectFile file(path);
    for (const int line : {300, 10300}) {
        QCOMPARE(pointsOn(file, line), repeats);
        QCOMPARE(file.count(QStringLiteral("SELECT count(DISTINCT p.NAME) FROM Data_Point p JOIN Data_Line l ON "
                                           "p.Data_LineID = l.ID WHERE l.NAME = %1 AND p.NAME >= 0 AND p.NAME < %2")
                                .arg(line)
                                .arg(repeats)),
                 repeats);
    }
}

// The towed window on line 300 with the instrument's stops late, what it hands on counted.
struct LateTow {
    SlowDiskWindow towed;
    QObject scope;  // the test's own connections end with it, before the window goes
    int uploads = 0;
    int atStop = -1;    // uploads when the sounding was stopped
    bool over = false;  // the controller dropped the stopped sounding's records

    Rig &rig() { return *towed.rig; }

    // Ready, the stops `stopDelayMs` late; false when the window cannot tow.
    bool ready(int stopDelayMs)
    {
        if (!towed.ready(Send, Recv, QStringLiteral("late.ORVEX")))
            return false;
        delayStops(towed.sim, stopDelayMs);
        ORVEX_Collector *c = rig().collector();
        QObject::connect(c, &ORVEX_Collector::dataUpload, &scope, [this] { ++uploads; });
        QObject::connect(c, &ORVEX_Collector::dataSave, &scope, [this](bool save) {
            over = over || (!save && atStop >= 0);
        });
        return true;
    }

    // Starts towing on a disk that writes 20 repeats a second of the 50 that come, so that
    // storing stops the sounding as too slow for the rate; back once the box is shown.
    void startUntilStoringStops()
    {
        DataModel_Index *tree = rig().tree();
        ORVEX_Collector *c = rig().collector();
        tree->setStoreBacklogBounds(100, 60000, DataModel_Index::StoreBacklogStopBytes, 400);
        QObject::connect(c, &ORVEX_Collector::dataUpload, &scope, [this](const ORVEX_Data &d) {
            if (uploads == 1)
                towed.disk.setWriteBytesPerSecond(20 * store::towedRepeatWeight(d, TowedReceivers));
        });
        QObject::connect(tree, &DataModel_Index::stopSounding, &scope, [this] { atStop = uploads; });
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*soundings waiting to be written, "
                                                               ".*too slow for the rate.*stopped"));
        rig().widget<QPushButton>("pushButton_Start")->click();
        QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::SAMPLING; }, WaitMs));
        QVERIFY(QTest::qWaitFor([&] { return !rig().seam.shown.isEmpty() && c->IsActive("SampleWaitParam"); },
                                WaitMs));
        QCOMPARE(rig().seam.texts(), QStringList{Stopped});
    }

    // The disk writes at full speed again, and everything on its way is written.
    void diskRecovers()
    {
        towed.disk.setWriteBytesPerSecond(0);
        rig().tree()->finishStoring();
    }

    // A fixed-point sounding of one repeat on line 301, typed now: new, and fixed-point;
    // it is stored on a line of its own, beside line 300's `towedRepeats`.
    void singleSoundingOn301(int towedRepeats)
    {
        Rig &r = rig();
        ORVEX_Collector *c = r.collector();
        DataModel_Index *tree = r.tree();
        typeLine(r, QStringLiteral("301"));
        QCOMPARE(tree->property("LineNo").toDouble(), 301.0);
        QCOMPARE(tree->property("PointNo").toDouble(), 0.0);
        QCOMPARE(r.widget<QComboBox>("ContinueMode")->currentIndex(), 0);
        QCOMPARE(c->ContinueMode(), ORVEX_Collector::Single);
        WindowRoad::setText(r.widget("ParamRepeat"), QStringLiteral("1"));
        r.widget<QPushButton>("pushButton_Start")->click();
        QVERIFY(QTest::qWaitFor([c] { return c->IsActive("SampleWaitSave"); }, WaitMs));
        r.widget<QPushButton>("pushButton_SaveOK")->click();
        QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
        tree->finishStoring();
        const WindowRoad::ProjectFile file(towed.file);
        for (const int line : {301, 10301}) {
            QCOMPARE(file.value(QStringLiteral("SELECT TYPE FROM Data_Line WHERE NAME = %1").arg(line)), QVariant(0));
            QCOMPARE(pointsOn(file, line), 1);
        }
        QCOMPARE(pointsOn(file, 300), towedRepeats);
    }
};

} // namespace

class TestMainWindowLatePhase : public QObject
{
    Q_OBJECT

private slots:
    void lineTypedWhileStopsAreLate_data();
    void lineTypedWhileStopsAreLate();
    void closedWhileStopsAreLate();
    void operatorStopWithLateStops();
};

void TestMainWindowLatePhase::lineTypedWhileStopsAreLate_data()
{
    QTest::addColumn<int>("stopDelayMs");
    QTest::newRow("stops answered 1 s late") << 1000;
    QTest::newRow("stops answered 3 s late") << 3000;
}

void TestMainWindowLatePhase::lineTypedWhileStopsAreLate()
{
    QFETCH(int, stopDelayMs);
    LateTow t;
    if (!t.towed.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(t.ready(stopDelayMs));
    Rig &rig = t.rig();
    ORVEX_Collector *c = rig.collector();
    DataModel_Index *tree = rig.tree();
    auto *lineNo = rig.widget<QLineEdit>("LineNo");
    auto *start = rig.widget<QPushButton>("pushButton_Start");
    t.startUntilStoringStops();
    if (QTest::currentTestFailed())
        return;
    QElapsedTimer late;
    late.start();

    // The operator reads the box and types the next line at once. The panel waits for the
    // devices to stop, and says so.
    typeLine(rig, QStringLiteral("301"));
    const bool lineOpen = lineNo->isEnabled();
    const bool startShown = start->isVisible();
    const QString said = rig.widget<QLabel>("StatusConnect")->text();
    QVERIFY(keepScreenshot(rig.window.get(), QStringLiteral("orvex_latephase_%1ms.png").arg(stopDelayMs)));
    QVERIFY(!t.over);
    QVERIFY2(QTest::qWaitFor([&] { return t.over; }, WaitMs + stopDelayMs), qPrintable(QString::number(t.uploads)));
    const qint64 lateMs = late.elapsed();
    const int sent = wholeRepeatsSent(t.towed.sim);
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));

    // Every repeat handed on goes in; the file then holds them where they were measured.
    t.diskRecovers();
    {
        const WindowRoad::ProjectFile file(t.towed.file);
        qInfo() << "stops" << stopDelayMs << "ms late: the late phase lasted" << lateMs << "ms;" << t.uploads - t.atStop
                << "of" << t.uploads << "repeats handed on after the stop; repeats on line 301:" << pointsOn(file, 301)
                << "on 10301:" << pointsOn(file, 10301) << "on 300:" << pointsOn(file, 300)
                << "on 10300:" << pointsOn(file, 10300) << "; line field open meanwhile:" << lineOpen;
        QCOMPARE(pointsOn(file, 301) + pointsOn(file, 10301), 0);
    }
    QCOMPARE(t.uploads, sent);
    QVERIFY2(t.uploads - t.atStop >= stopDelayMs / 100,
             qPrintable(QStringLiteral("%1 repeats after the stop").arg(t.uploads - t.atStop)));
    checkTowedFile(t.towed.file, t.uploads);
    checkNumbering(t.towed.file, t.uploads);
    QVERIFY(!lineOpen);
    QVERIFY(!startShown);
    QCOMPARE(said, CollectorStatusText::waitingForStops());

    // Over: the panel shows line 300 and its next point as the next sounding takes them.
    QVERIFY(lineNo->isEnabled());
    QVERIFY(start->isVisible());
    QCOMPARE(lineNo->text(), QStringLiteral("300"));
    QCOMPARE(tree->property("LineNo").toDouble(), 300.0);
    QCOMPARE(rig.widget<QLineEdit>("PointNo")->text(), QString::number(tree->property("PointNo").toDouble()));
    QVERIFY(rig.widget<QLabel>("StatusConnect")->text() != CollectorStatusText::waitingForStops());
    QCOMPARE(rig.widget<QComboBox>("ContinueMode")->currentIndex(), 1);

    t.singleSoundingOn301(t.uploads);
    QCOMPARE(rig.seam.texts(), QStringList{Stopped});
}

// The project closed while the devices' stops are a second late: asked first, as while
// sampling; yes gives up what the devices still send, and every repeat handed on is in the
// closed file, on line 300. No repeat meets the closed project.
void TestMainWindowLatePhase::closedWhileStopsAreLate()
{
    LateTow t;
    if (!t.towed.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(t.ready(1000));
    Rig &rig = t.rig();
    t.startUntilStoringStops();
    if (QTest::currentTestFailed())
        return;
    t.towed.disk.setWriteBytesPerSecond(0);
    rig.tabBar()->setCurrentIndex(0);  // the project page, where Close is
    rig.widget<QPushButton>("pushButton_Project_Close")->click();
    QCOMPARE(rig.seam.questions, QStringList{QStringLiteral("正在采集，是否停止采集并关闭工程？")});
    QVERIFY(!rig.window->isProjectOpen());
    QVERIFY(t.over);
    const int handedOn = t.uploads;
    QTest::qWait(1500);  // the stops' answers come, and nothing more is handed on
    QCOMPARE(t.uploads, handedOn);
    QCOMPARE(rig.seam.texts(), QStringList{Stopped});
    checkTowedFile(t.towed.file, handedOn);
    checkNumbering(t.towed.file, handedOn);
}

// The operator's own Stop while the stops are a second late: what the devices still send
// is dropped, as Stop always did, so a line typed at once takes nothing of line 300.
void TestMainWindowLatePhase::operatorStopWithLateStops()
{
    LateTow t;
    QVERIFY(t.ready(1000));
    Rig &rig = t.rig();
    ORVEX_Collector *c = rig.collector();
    rig.widget<QPushButton>("pushButton_Start")->click();
    QVERIFY(QTest::qWaitFor([&] { return t.uploads >= 20; }, WaitMs));
    rig.widget<QPushButton>("pushButton_Stop")->click();  // the question is answered yes
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
    const int handedOn = t.uploads;
    typeLine(rig, QStringLiteral("301"));
    QCOMPARE(rig.tree()->property("LineNo").toDouble(), 301.0);
    QTest::qWait(1500);  // the stops' answers come
    QCOMPARE(t.uploads, handedOn);
    rig.tree()->finishStoring();
    {
        const WindowRoad::ProjectFile file(t.towed.file);
        QCOMPARE(pointsOn(file, 301) + pointsOn(file, 10301), 0);
    }
    checkNumbering(t.towed.file, handedOn);
    // Typed again: the line field took 301 before the answers came, and does again now.
    t.singleSoundingOn301(handedOn);
    QVERIFY(rig.seam.texts().isEmpty());
}

QTEST_MAIN(TestMainWindowLatePhase)
#include "tst_mainwindow_latephase.moc"
