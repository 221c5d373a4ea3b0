// A towed sounding through the main window onto a disk too slow for it (its writes go at
// less than half the bandwidth the repeats need, however they are grouped into commits),
// against the instrument stand-in: the status panel says that the disk falls behind, the
// sounding is stopped, as too slow for the rate, with one box saying why, the soundings
// waiting never pile up much, and closing the project or the window afterwards waits with
// a progress dialog counting down while the event loop goes on; every repeat handed on is
// in the file. Clicks and keys the operator gives while such a wait goes on (closing, or
// saving a single sounding behind a towed line) do nothing, then or after it. And a project
// whose reading takes seconds (every read of the disk slowed, as a cold disk is): the
// window is drawn once the file dialog has closed, before the file is read, the pointer is
// busy, a dialog says how far the reading is, and all of it is gone once the project is open.
// The same for an export of such a project, which writes the whole file.
// And values typed while the window is held, or not yet active again, are those a sounding
// started then runs with; a new project holds the window for one sync, not a journal's three.

#include "../projectdata/TreeFixture.h"
#include "LongJobProgress.h"
#include "SlowDiskWindow.h"

#include <QDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QSignalSpy>
#include <QScreen>
#include <functional>

using namespace WindowTest;
using WindowRoad::WaitMs;

namespace {
const QString Send = QStringLiteral("127.17.5.9");
const QString Recv = QStringLiteral("127.17.5.10");
// The typed values' sounding, on addresses of its own.
const QString TypedSend = QStringLiteral("127.17.36.9");
const QString TypedRecv = QStringLiteral("127.17.36.10");
const QString Told = QStringLiteral("<p style='color:#d35400;'>磁盘写入慢, 待写入");
const QString Stopped = QStringLiteral("警告/磁盘写入太慢,采集已停止,已采集的数据继续写入工程文件");
// A sync as slow as a stalling disk's: what is on its way to the file waits for seconds.
constexpr int StalledSyncMs = 1000;

// A file dialog as the operator meets it: a window over the main one, closed once the
// file is chosen.
const QColor DialogColour(0x2e, 0x86, 0xc1);

class ShownFileDialog : public ScriptedDialogs
{
public:
    std::function<void()> closed;
    QRect shownAt;  // on the screen

    QString openFileName(QWidget *parent, const QString &title, const QString &folder, const QString &filter) override
    {
        return shown(parent, title, folder, filter);
    }
    QString saveFileName(QWidget *parent, const QString &title, const QString &folder, const QString &filter,
                         ExistingFile) override
    {
        return shown(parent, title, folder, filter);
    }

private:
    QString shown(QWidget *parent, const QString &title, const QString &folder, const QString &filter)
    {
        asked << title + "|" + folder + "|" + filter;
        QDialog dialog(parent);
        dialog.setWindowTitle(title);
        dialog.resize(640, 420);
        auto *text = new QLabel(QStringLiteral("选择文件"), &dialog);
        text->setGeometry(dialog.rect());
        text->setAlignment(Qt::AlignCenter);
        text->setStyleSheet(QStringLiteral("background: %1; color: white; font-size: 28px;").arg(DialogColour.name()));
        QTimer::singleShot(300, &dialog, &QDialog::accept);
        dialog.exec();
        shownAt = dialog.geometry();
        if (closed)
            closed();
        return fileName;
    }
};

// Counts the paints of a widget, and the override pointer (-1 none) at the first of them.
class PaintCounter : public QObject
{
public:
    int count = 0;
    int firstCursor = -2;
    explicit PaintCounter(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }
    void reset()
    {
        count = 0;
        firstCursor = -2;
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && count++ == 0)
            firstCursor = overrideShape();
        return false;
    }
};

// The whole screen where there is one (under Xvfb; null offscreen): what the window system
// shows, leftovers of other windows included. Kept as `name` where ORVEX_SCREENSHOT_DIR asks.
QImage screenShown(const QString &name)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return QImage();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const QString shots = qEnvironmentVariable("ORVEX_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        shot.save(QDir(shots).filePath(name));
    return shot;
}

// Looks from the event loop every 10 ms for the window's progress dialog: how often the
// loop ran, and what the dialog said when it was first seen (when `seen` is called).
struct DialogWatch {
    QTimer ticker;
    int ticks = 0;
    int seenAt = -1;  // the tick
    QString text;
    int maximum = -1;
    std::function<void(QProgressDialog *)> seen;

    explicit DialogWatch(QWidget *window)
    {
        QObject::connect(&ticker, &QTimer::timeout, [this, window] {
            ++ticks;
            auto *dialog = window->findChild<QProgressDialog *>();
            if (seenAt < 0 && dialog && dialog->isVisible()) {
                seenAt = ticks;
                text = dialog->labelText();
                maximum = dialog->maximum();
                if (seen)
                    seen(dialog);
            }
        });
        ticker.start(10);
    }
};

// Once the window's progress dialog is up: a click, Space and S given to the window, which
// are to reach nothing; the window, the dialog and then the screen kept as
// orvex_long_<job>_window.png, _dialog.png and _screen.png.
void pokeWhenShown(DialogWatch &watch, ActionsSeen &actions, QWidget *window, const QString &job)
{
    watch.seen = [&watch, &actions, window, job](QProgressDialog *dialog) {
        actions.armed = true;
        QWindow *handle = window->windowHandle();
        QTest::mouseClick(handle, Qt::LeftButton, Qt::NoModifier, QPoint(window->width() / 2, 60));
        QTest::keyClick(handle, Qt::Key_Space);
        QTest::keyClick(handle, Qt::Key_S);
        keepScreenshot(window, QStringLiteral("orvex_long_%1_window.png").arg(job));
        keepScreenshot(dialog, QStringLiteral("orvex_long_%1_dialog.png").arg(job));
        // Once the window system shows the dialog too.
        QObject::connect(&watch.ticker, &QTimer::timeout, dialog, [&watch, job] {
            if (watch.ticks == watch.seenAt + 2)
                screenShown(QStringLiteral("orvex_long_%1_screen.png").arg(job));
        });
    };
}

// A window shown over a disk that can be slowed (made before it, so that every connection
// of the project goes through it), and a project of one towed line of a number of soundings
// in the window's folder.
struct LongLineWindow {
    QTemporaryDir probe;
    store::SlowDisk disk;
    Rig rig;
    QString file;

    bool diskWorks() { return disk.works(probe.filePath(QStringLiteral("probe.sqlite"))); }
    bool ready(int soundings)
    {
        rig.window->resize(1100, 680);
        rig.window->show();
        file = rig.path("long.ORVEX");
        return QTest::qWaitForWindowExposed(rig.window.get()) && treefixture::writeLongLine(file, 5, 1, soundings);
    }
};

} // namespace

class TestMainWindowSlowDisk : public QObject
{
    Q_OBJECT

private slots:
    void backlogIsBoundedAndWaitedFor_data();
    void backlogIsBoundedAndWaitedFor();
    void inputDuringAWaitIsDropped_data();
    void inputDuringAWaitIsDropped();
    void longOpenShowsItself();
    void longExportShowsItself();
    void typedWhileHeldIsUsed();
    void newProjectIsWrittenInOneSync();

private:
    // The stand-in on addresses of their own, and the window shown and active, no project
    // open yet.
    void showWithoutProject(SlowDiskWindow &slow)
    {
        if (!slow.diskWorks())
            QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
        QVERIFY(slow.shown(TypedSend, TypedRecv));
    }
};

void TestMainWindowSlowDisk::backlogIsBoundedAndWaitedFor_data()
{
    QTest::addColumn<QString>("then");
    QTest::newRow("project closed") << "close";
    QTest::newRow("window closed") << "quit";
}

void TestMainWindowSlowDisk::backlogIsBoundedAndWaitedFor()
{
    QFETCH(QString, then);
    SlowDiskWindow towed;
    if (!towed.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(towed.ready(Send, Recv, QStringLiteral("slow.ORVEX")));
    Rig &rig = *towed.rig;
    store::SlowDisk &disk = towed.disk;
    QObject scope;  // the test's own connections end with it, before the window goes
    ORVEX_Collector *c = rig.collector();
    DataModel_Index *tree = rig.tree();

    // The file may lag 0.1 s before the panel says so; from there the backlog may grow for
    // 0.4 s while the disk writes before the sounding stops. The bound on the lag is out of
    // reach.
    tree->setStoreBacklogBounds(100, 60000, DataModel_Index::StoreBacklogStopBytes, 400);
    int uploads = 0;
    qint64 job = 0;
    qint64 most = 0;
    qint64 lagAtStop = -1;
    QObject::connect(c, &ORVEX_Collector::dataUpload, &scope, [&](const ORVEX_Data &d) {
        if (uploads++ == 0) {
            // Some 50 repeats come a second: the disk writes 20 a second at most.
            job = store::towedRepeatWeight(d, TowedReceivers);
            disk.setWriteBytesPerSecond(20 * job);
        }
    });
    qint64 atStop = -1;
    QObject::connect(tree, &DataModel_Index::stopSounding, &scope, [&] {
        lagAtStop = tree->storeLagMs();
        atStop = tree->pendingStoreBytes();
    });
    // Connected after the window's own: the repeat is with the writer by then.
    QObject::connect(c, &ORVEX_Collector::dataSave, &scope, [&] { most = qMax(most, tree->pendingStoreBytes()); });
    auto *status = rig.widget<QLabel>("StoreStatus");
    QVERIFY(status && !status->isVisible());
    QStringList statuses;
    QObject::connect(tree, &DataModel_Index::storeStatusChanged, &scope, [&](const QString &text) {
        if (statuses.isEmpty())
            QTimer::singleShot(0, rig.window.get(), [&] {
                keepScreenshot(rig.window.get(), QStringLiteral("orvex_backlog_%1.png").arg(then));
            });
        statuses << text;
    });
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression("DataModel_Index.*soundings waiting to be written, .*too slow for the rate.*stopped"));

    rig.widget<QPushButton>("pushButton_Start")->click();
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::SAMPLING; }, WaitMs));
    QVERIFY2(QTest::qWaitFor([&] { return !rig.seam.shown.isEmpty() && c->SampleStatus() == ORVEX_Collector::IDLE; },
                             WaitMs),
             qPrintable(QStringLiteral("%1 repeats").arg(uploads)));
    // The repeats the devices sent whole before their stops took effect are stored too, as
    // the box says.
    QVERIFY(QTest::qWaitFor([&] { return !towed.sim.transmitter()->isRunning(); }, WaitMs));
    const int sent = wholeRepeatsSent(towed.sim);
    if (!QTest::qWaitFor([&] { return uploads >= sent; }, WaitMs))
        qWarning() << "repeats sent whole before the stop still missing:" << sent - uploads;
    const int handedOn = uploads;
    qInfo() << "stopped by storing: repeats sent whole" << sent << "handed on" << handedOn;
    QCOMPARE(handedOn, sent);
    QCOMPARE(rig.seam.texts(), QStringList{Stopped});
    QVERIFY2(statuses.value(0).startsWith(Told), qPrintable(statuses.join('\n')));
    QVERIFY(status->isVisible());
    QVERIFY(status->text().contains(QStringLiteral("磁盘写入太慢, 采集已停止")));
    // Stopped in time: a repeat or two come while the stop is on its way.
    QVERIFY2(lagAtStop > 0 && lagAtStop <= 100 + 400 + 1000, qPrintable(QStringLiteral("%1 ms behind").arg(lagAtStop)));
    // What waits at the stop is the bound's doing; the repeats the devices send before they
    // act on their stops come on top (more of them when the machine is loaded and the
    // stand-in late to stop), and the disk keeps writing meanwhile.
    QVERIFY2(atStop <= 60 * job, qPrintable(QStringLiteral("%1 bytes waiting at the stop, a repeat %2").arg(atStop).arg(job)));
    QVERIFY2(most <= 100 * job, qPrintable(QStringLiteral("%1 bytes waiting, a repeat %2").arg(most).arg(job)));
    qInfo() << "repeats handed on" << handedOn << "of" << job << "bytes each; most waiting" << most << "bytes ("
            << most / job << "repeats ), at the stop" << atStop / job << "repeats, the file" << lagAtStop
            << "ms behind";

    // The writer is still behind: closing waits for it in view.
    QVERIFY(tree->pendingStores() > 5);
    DialogWatch watch(rig.window.get());
    watch.seen = [&](QProgressDialog *dialog) {
        keepScreenshot(dialog, QStringLiteral("orvex_storewait_%1.png").arg(then));
    };
    QElapsedTimer waited;
    waited.start();
    if (then == "close")
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
    else
        QVERIFY(rig.window->close());
    const qint64 ms = waited.elapsed();
    watch.ticker.stop();
    qInfo() << "closing waited" << ms << "ms; the dialog said" << watch.text;
    QVERIFY2(watch.text.startsWith(QStringLiteral("正在保存数据, 还有")) && watch.text.endsWith(QStringLiteral("个测点待写入…")),
             qPrintable(watch.text));
    QVERIFY(watch.maximum > 0);
    QVERIFY2(watch.ticks >= ms / 10 / 3, qPrintable(QStringLiteral("%1 ticks in %2 ms").arg(watch.ticks).arg(ms)));
    QVERIFY(!rig.window->findChild<QProgressDialog *>());
    QCOMPARE(tree->pendingStores(), 0);
    QCOMPARE(rig.seam.shown.size(), 1);
    disk.setWriteBytesPerSecond(0);

    checkTowedFile(towed.file, handedOn);
}

void TestMainWindowSlowDisk::inputDuringAWaitIsDropped_data()
{
    QTest::addColumn<QString>("wait");
    QTest::newRow("closing") << "close";
    QTest::newRow("saving a single sounding") << "save";
}

// A towed line on a stalling disk, stopped by the operator with its repeats still on their
// way; then a command that waits for them: closing the project, or saving a single
// sounding on the next line. While the wait shows its dialog, the operator clicks the
// command's button again, and presses Space (start), S (save) and Esc on the dialog: none
// of it reaches the window, then or after the wait, the dialog goes on counting, and the
// command ends as it would have without them.
void TestMainWindowSlowDisk::inputDuringAWaitIsDropped()
{
    QFETCH(QString, wait);
    SlowDiskWindow slow;
    if (!slow.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(slow.ready(Send, Recv, QStringLiteral("stall.ORVEX")));
    store::SlowDisk &disk = slow.disk;
    Rig &rig = *slow.rig;
    QObject scope;  // the test's own connections end with it, before the window goes
    const QString file = slow.file;
    rig.window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
    ORVEX_Collector *c = rig.collector();
    DataModel_Index *tree = rig.tree();
    int uploads = 0;
    QObject::connect(c, &ORVEX_Collector::dataUpload, &scope, [&] { ++uploads; });

    disk.setSyncDelayMs(StalledSyncMs);
    rig.widget<QPushButton>("pushButton_Start")->click();
    QVERIFY(QTest::qWaitFor([&] { return uploads >= 3; }, WaitMs));
    rig.widget<QPushButton>("pushButton_Stop")->click();  // the question is answered yes
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
    const int towed = uploads;

    if (wait == "save") {
        // A single sounding on the next line (a new line starts in single mode).
        auto *lineNo = rig.widget<QLineEdit>("LineNo");
        lineNo->setText(QStringLiteral("301"));
        emit lineNo->editingFinished();
        QCOMPARE(c->ContinueMode(), ORVEX_Collector::Single);
        rig.widget<QPushButton>("pushButton_Start")->click();
        QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::UPLOAD; }, WaitMs));
    }
    QVERIFY2(tree->pendingStores() > 0, "the towed line is written already: nothing to wait for");

    if (wait == "close")
        rig.tabBar()->setCurrentIndex(0);  // the project page, where Close is
    auto *button = rig.widget<QPushButton>(wait == "close" ? "pushButton_Project_Close" : "pushButton_SaveOK");
    QVERIFY(button->isVisible());
    const QPoint place = button->mapTo(rig.window.get(), button->rect().center());
    QSignalSpy pressed(button, &QPushButton::clicked);
    QSignalSpy started(rig.widget<QPushButton>("pushButton_Start"), &QPushButton::clicked);
    QSignalSpy opened(rig.widget<QPushButton>("pushButton_Project_New"), &QPushButton::clicked);
    rig.dialogs.fileName = rig.path("other.ORVEX");  // what New would create
    rig.dialogs.asked.clear();
    rig.widget("page_Sample")->setFocus();  // keys as shortcuts, not as a field's text

    // Once the wait shows its dialog: the button's place clicked again, Space and S, as
    // the window system hands them on. Then the disk recovers.
    ActionsSeen actions;
    bool given = false;
    bool stillShown = false;
    bool over = false;
    QObject::connect(tree, &DataModel_Index::storeWait, &scope, [&] { actions.armed = true; });
    QObject::connect(tree, &DataModel_Index::storeWaitOver, &scope, [&] { over = actions.armed; });
    QTimer operatorHand;
    QObject::connect(&operatorHand, &QTimer::timeout, [&] {
        auto *dialog = rig.window->findChild<QProgressDialog *>();
        if (given || !dialog || !dialog->isVisible())
            return;
        given = true;
        QWindow *window = rig.window->windowHandle();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, place);
        QTest::keyClick(window, Qt::Key_Space);
        QTest::keyClick(window, Qt::Key_S);
        QTest::keyClick(dialog->windowHandle(), Qt::Key_Escape);
        stillShown = dialog->isVisible() && dialog->labelText().startsWith(QStringLiteral("正在保存数据, 还有"));
        keepScreenshot(dialog, QStringLiteral("orvex_storewait_input_%1.png").arg(wait));
        disk.setSyncDelayMs(0);
    });
    operatorHand.start(10);
    QTest::mouseClick(button, Qt::LeftButton);  // closing waits in the click, saving after it
    QVERIFY(QTest::qWaitFor([&] { return over; }, WaitMs));
    operatorHand.stop();
    QVERIFY2(given, "the wait ended before its dialog showed");
    QVERIFY(stillShown);

    // Whatever was held back would come as soon as the event loop runs again.
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE
                                      || c->SampleStatus() == ORVEX_Collector::DISCONN; },
                            WaitMs));
    QCoreApplication::processEvents();
    QVERIFY2(actions.seen.isEmpty(), qPrintable(actions.seen.join(QLatin1String(", "))));
    QCOMPARE(pressed.count(), 1);
    QCOMPARE(started.count(), 0);
    QCOMPARE(opened.count(), 0);
    QVERIFY(rig.dialogs.asked.isEmpty());
    QVERIFY(!rig.window->findChild<QProgressDialog *>());
    if (wait == "close") {
        // The click was given where New is now.
        QVERIFY(!rig.window->isProjectOpen());
        auto *newButton = rig.widget<QPushButton>("pushButton_Project_New");
        QVERIFY(newButton->isVisible());
        QVERIFY(QRect(newButton->mapTo(rig.window.get(), QPoint()), newButton->size()).contains(place));
        checkTowedFile(file, towed);
        return;
    }
    QCOMPARE(c->SampleStatus(), ORVEX_Collector::IDLE);
    QVERIFY(rig.window->isProjectOpen());
    tree->finishStoring();
    const WindowRoad::ProjectFile stored(file);
    QCOMPARE(stored.count(QStringLiteral("SELECT count(*) FROM Data_Point p JOIN Data_Line l ON p.Data_LineID = l.ID "
                                         "WHERE l.NAME = 300")),
             towed);
    QCOMPARE(stored.count(QStringLiteral("SELECT count(*) FROM Data_Point p JOIN Data_Line l ON p.Data_LineID = l.ID "
                                         "WHERE l.NAME = 301")),
             1);
}

void TestMainWindowSlowDisk::longOpenShowsItself()
{
    LongLineWindow long_;
    if (!long_.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(long_.ready(3000));
    store::SlowDisk &disk = long_.disk;
    Rig &rig = long_.rig;
    const QString &file = long_.file;
    ShownFileDialog dialogs;
    dialogs.fileName = file;
    rig.window->setCommandDialogs(&dialogs);

    PaintCounter painted(rig.window.get());
    dialogs.closed = [&painted] { painted.reset(); };
    int paintedBeforeReading = -1;
    QImage screenAtStart;
    QList<int> cursors;  // the override pointer at each report of rows read, -1 none
    QObject scope;
    QObject::connect(rig.tree(), &DataModel_Index::openingRows, &scope, [&](qint64) {
        if (paintedBeforeReading < 0) {
            paintedBeforeReading = painted.count;
            screenAtStart = screenShown(QStringLiteral("orvex_long_open_start_screen.png"));
        }
        cursors << overrideShape();
    });
    DialogWatch watch(rig.window.get());
    // Clicks and keys given while the file is read do nothing, then or after it.
    ActionsSeen actions;
    pokeWhenShown(watch, actions, rig.window.get(), QStringLiteral("open"));
    disk.setReadDelayUs(8000);
    QElapsedTimer took;
    took.start();
    rig.widget<QPushButton>("pushButton_Project_Open")->click();
    const qint64 ms = took.elapsed();
    QCoreApplication::processEvents();
    actions.armed = false;
    disk.setReadDelayUs(0);
    watch.ticker.stop();
    qInfo() << "the opening took" << ms << "ms; the dialog said" << watch.text;

    QVERIFY(rig.window->isProjectOpen());
    QCOMPARE(rig.pages()->currentIndex(), 1);
    QVERIFY2(ms > LongJobProgress::ShowAfterMs + 300, "the disk was not slow enough to test anything");
    // Drawn before reading: the file dialog is not left on the window.
    QVERIFY(paintedBeforeReading > 0);
    if (!screenAtStart.isNull())
        QVERIFY(screenAtStart.pixelColor(dialogs.shownAt.center()) != DialogColour);
    QVERIFY(!cursors.isEmpty());
    QCOMPARE(cursors.count(int(Qt::WaitCursor)), cursors.size());
    const QStringList lines = watch.text.split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("正在打开工程 long.ORVEX"));
    QVERIFY2(QRegularExpression(QStringLiteral("^已读取 [1-9][0-9]* 条记录$")).match(lines.value(1)).hasMatch(),
             qPrintable(watch.text));
    QVERIFY(watch.ticks > 0);  // the window was served while the file was read
    QVERIFY2(actions.seen.isEmpty(), qPrintable(actions.seen.join(QStringLiteral(", "))));
    // All gone with the opening.
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!rig.window->findChild<QProgressDialog *>());
    QVERIFY(rig.seam.shown.isEmpty());
}

void TestMainWindowSlowDisk::longExportShowsItself()
{
    constexpr int Soundings = 250;
    LongLineWindow long_;
    if (!long_.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    QVERIFY(long_.ready(Soundings));
    store::SlowDisk &disk = long_.disk;
    Rig &rig = long_.rig;
    rig.window->openProject(long_.file);
    QVERIFY(rig.window->isProjectOpen());
    QVERIFY(!rig.widget("pushButton_Export_USF")->isHidden());
    ShownFileDialog dialogs;
    dialogs.fileName = rig.path("long.usf");
    rig.window->setCommandDialogs(&dialogs);

    PaintCounter painted(rig.window.get());
    bool exporting = false;  // from the file dialog's close until the command returns
    dialogs.closed = [&] {
        painted.reset();
        exporting = true;
    };
    DialogWatch watch(rig.window.get());
    QImage screenAtStart;
    QList<int> cursors;  // the override pointer each time the event loop ran during the export
    QObject::connect(&watch.ticker, &QTimer::timeout, [&] {
        if (!exporting)
            return;
        if (cursors.isEmpty())
            screenAtStart = screenShown(QStringLiteral("orvex_long_export_start_screen.png"));
        cursors << overrideShape();
    });
    // Clicks and keys given while the file is written do nothing, then or after it.
    ActionsSeen actions;
    pokeWhenShown(watch, actions, rig.window.get(), QStringLiteral("export"));
    // Longer than a read statement is held: each sounding is read anew, at least one page.
    disk.setReadDelayUs(12000);
    QElapsedTimer took;
    took.start();
    rig.widget<QPushButton>("pushButton_Export_USF")->click();
    const qint64 ms = took.elapsed();
    exporting = false;
    QCoreApplication::processEvents();
    actions.armed = false;
    disk.setReadDelayUs(0);
    watch.ticker.stop();
    qInfo() << "the export took" << ms << "ms; the dialog said" << watch.text;

    QVERIFY2(ms > LongJobProgress::ShowAfterMs + 300, "the disk was not slow enough to test anything");
    // Busy and drawn before the work: the file dialog is not left on the window.
    QCOMPARE(painted.firstCursor, int(Qt::WaitCursor));
    if (!screenAtStart.isNull())
        QVERIFY(screenAtStart.pixelColor(dialogs.shownAt.center()) != DialogColour);
    QVERIFY(!cursors.isEmpty());  // the window was served while the file was written
    QCOMPARE(cursors.count(int(Qt::WaitCursor)), cursors.size());
    const QStringList lines = watch.text.split('\n');
    QCOMPARE(lines.value(0), QStringLiteral("正在导出 long.usf"));
    QVERIFY2(QRegularExpression(QStringLiteral("^已写入 [1-9][0-9]* / %1 个测点$").arg(Soundings))
                 .match(lines.value(1))
                 .hasMatch(),
             qPrintable(watch.text));
    QCOMPARE(watch.maximum, Soundings);
    QVERIFY2(actions.seen.isEmpty(), qPrintable(actions.seen.join(QStringLiteral(", "))));
    // All gone with the export, which is whole.
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!rig.window->findChild<QProgressDialog *>());
    QCOMPARE(rig.seam.texts(), QStringList{QStringLiteral("导出USF/导出成功")});
    QString whole;
    QTextStream out(&whole);
    rig.tree()->onExportData_USF(out);
    out.flush();
    QFile written(dialogs.fileName);
    QVERIFY(written.open(QIODevice::ReadOnly));
    QCOMPARE(written.readAll(), whole.toUtf8());
    QVERIFY(whole.contains(QStringLiteral("/SOUNDING_NAME:  %1\n").arg(Soundings)));
}

// A new project on a disk whose syncs take a second, its name chosen in a dialog that takes
// the window's activation while it is up; on this display no window manager gives it back.
// Then, through the window system, as the operator does: the stacking field clicked,
// Ctrl+A, 1 typed, the repeat field clicked, 1 typed, a note button, Space. A click that
// moves the focus in a window that is not active tells no field that its edit is over. The
// sounding runs with what the fields show when it starts, and the file holds it: its
// stacking count and as many samples as repeats.
void TestMainWindowSlowDisk::typedWhileHeldIsUsed()
{
    SlowDiskWindow slow;
    showWithoutProject(slow);
    if (QTest::currentTestFailed() || !slow.rig)
        return;
    Rig &rig = *slow.rig;
    ShownFileDialog dialogs;
    dialogs.fileName = rig.path("typed.ORVEX");
    rig.window->setCommandDialogs(&dialogs);
    slow.disk.setSyncDelayMs(StalledSyncMs);
    QWindow *window = rig.window->windowHandle();
    const auto click = [&](const char *name) {
        QWidget *w = rig.widget(name);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, w->mapTo(rig.window.get(), w->rect().center()));
    };
    ORVEX_Collector *c = rig.collector();
    click("pushButton_Project_New");
    QVERIFY(rig.window->isProjectOpen());
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
    rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_SampleControl"));
    auto *period = rig.widget<QLineEdit>("ParamPeriod");
    auto *repeat = rig.widget<QLineEdit>("ParamRepeat");
    keepScreenshot(rig.widget("widget_SampleControl"), QStringLiteral("orvex_typed_before.png"));

    click("ParamPeriod");
    QTest::keyClick(window, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window, Qt::Key_1);
    click("ParamRepeat");
    QTest::keyClick(window, Qt::Key_1);
    click("btnVehicle");
    QTest::keyClick(window, Qt::Key_Space);
    const QString shownPeriod = period->text();
    const QString shownRepeat = repeat->text();
    QCOMPARE(shownPeriod, QStringLiteral("1"));
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::UPLOAD; }, WaitMs));
    keepScreenshot(rig.widget("widget_SampleControl"), QStringLiteral("orvex_typed_after.png"));
    QCOMPARE(QString::number(c->ParamPeriod()), shownPeriod);
    QCOMPARE(QString::number(c->ParamRepeat()), shownRepeat);
    QCOMPARE(period->text(), shownPeriod);
    QCOMPARE(repeat->text(), shownRepeat);

    QTest::keyClick(window, Qt::Key_S);
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
    slow.disk.setSyncDelayMs(0);
    rig.tree()->finishStoring();
    const WindowRoad::ProjectFile stored(slow.rig->path("typed.ORVEX"));
    const QString samples = QStringLiteral("FROM Data_Sample s JOIN Data_Point p ON s.Data_PointID = p.ID "
                                           "JOIN Data_Line l ON p.Data_LineID = l.ID WHERE l.NAME < 10000");
    QCOMPARE(stored.count("SELECT count(*) " + samples), shownRepeat.toInt());
    QCOMPARE(stored.count("SELECT count(*) " + samples + " AND s.PERIOD = " + shownPeriod), shownRepeat.toInt());
}

// A new project on a disk whose syncs take a second: its tables, indexes and first rows
// are written with one sync of the file, so the window is held about a second, not the three
// of a commit through a journal on disk. The write after it (the network's name, once the
// devices are online) has its journal on disk again; it is the figure to compare with.
// A creation that fails (the disk full) fails whole, and the file can be made again.
void TestMainWindowSlowDisk::newProjectIsWrittenInOneSync()
{
    SlowDiskWindow slow;
    showWithoutProject(slow);
    if (QTest::currentTestFailed() || !slow.rig)
        return;
    Rig &rig = *slow.rig;
    rig.dialogs.fileName = rig.path("new.ORVEX");

    // On a full disk the creation fails whole: the file is left empty, to be made again.
    slow.disk.setFull(true);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ProjectTransaction commit .*disk is full"));
    rig.widget<QPushButton>("pushButton_Project_New")->click();
    slow.disk.setFull(false);
    QVERIFY(!rig.window->isProjectOpen());
    QCOMPARE(rig.seam.texts(), QStringList{QStringLiteral("错误/打开或创建工程文件失败，请重试！")});
    QCOMPARE(QFileInfo(rig.path("new.ORVEX")).size(), 0);
    QVERIFY(!QFileInfo::exists(rig.path("new.ORVEX-journal")));

    const QString network = QStringLiteral("测区 4号车");
    rig.tree()->setWifiReportProvider([network] { return QStringLiteral("SSID : %1\n").arg(network); });
    slow.disk.setSyncDelayMs(StalledSyncMs);

    QElapsedTimer held;
    held.start();
    int syncs = store::SlowDisk::syncs();
    rig.widget<QPushButton>("pushButton_Project_New")->click();
    const qint64 createdMs = held.elapsed();
    const int createdSyncs = store::SlowDisk::syncs() - syncs;
    QVERIFY(rig.window->isProjectOpen());

    syncs = store::SlowDisk::syncs();
    held.restart();
    QVERIFY(QTest::qWaitFor([&] { return rig.tree()->project()->SSID == network; }, WaitMs));
    const qint64 namedMs = held.elapsed();
    const int namedSyncs = store::SlowDisk::syncs() - syncs;
    qInfo() << "new project written in" << createdMs << "ms," << createdSyncs << "syncs; the next write (one commit"
            << "with its journal on disk)" << namedMs << "ms," << namedSyncs << "syncs";
    QCOMPARE(createdSyncs, 1);
    QVERIFY2(createdMs < StalledSyncMs * 3 / 2, qPrintable(QStringLiteral("%1 ms").arg(createdMs)));
    QVERIFY(namedSyncs >= 3);
    slow.disk.setSyncDelayMs(0);

    QVERIFY(!QFileInfo::exists(rig.path("new.ORVEX-journal")));
    const WindowRoad::ProjectFile file(rig.path("new.ORVEX"));
    QCOMPARE(file.value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
    QCOMPARE(file.count(QStringLiteral("SELECT count(*) FROM Data_Project")), 1);
    QCOMPARE(file.count(QStringLiteral("SELECT count(*) FROM Data_WorkSet")), 1);
    QCOMPARE(file.value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("delete"));
}

QTEST_MAIN(TestMainWindowSlowDisk)
#include "tst_mainwindow_slowdisk.moc"
