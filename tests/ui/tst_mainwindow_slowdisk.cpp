// A towed sounding through the main window onto a disk whose syncs are slow (each commit
// waits for them, as on a slow or stalling disk), against the instrument stand-in: the
// status panel says that the disk falls behind, the sounding is stopped at the bound with
// one box saying why, the soundings waiting never pile up much past it, and closing the
// project or the window afterwards waits with a progress dialog counting down while the
// event loop goes on; every repeat handed on is in the file. And a project whose reading
// takes seconds (every read of the disk slowed, as a cold disk is): the window is drawn
// once the file dialog has closed, before the file is read, the pointer is busy, a dialog
// says how far the reading is, and all of it is gone once the project is open.

#include "../projectdata/SlowDisk.h"
#include "../projectdata/TreeFixture.h"
#include "OpenProgress.h"
#include "TowedWindow.h"

#include <QDialog>
#include <QLabel>
#include <QProgressDialog>
#include <QScreen>
#include <functional>

using namespace WindowTest;
using WindowRoad::WaitMs;

namespace {
const QString Send = QStringLiteral("127.17.5.9");
const QString Recv = QStringLiteral("127.17.5.10");
const QString Told = QStringLiteral("<p style='color:#d35400;'>磁盘写入慢, 待写入");
const QString Stopped = QStringLiteral("警告/磁盘写入太慢,采集已停止,已采集的数据继续写入工程文件");

// The open dialog as the operator meets it: a window over the main one, closed once the
// file is chosen.
const QColor DialogColour(0x2e, 0x86, 0xc1);

class ShownOpenDialog : public ScriptedDialogs
{
public:
    std::function<void()> closed;
    QRect shownAt;  // on the screen

    QString openFileName(QWidget *parent, const QString &title, const QString &folder, const QString &filter) override
    {
        asked << title + "|" + folder + "|" + filter;
        QDialog dialog(parent);
        dialog.setWindowTitle(title);
        dialog.resize(640, 420);
        auto *text = new QLabel(QStringLiteral("选择工程文件"), &dialog);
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

class PaintCounter : public QObject
{
public:
    int count = 0;
    explicit PaintCounter(QWidget *widget) : QObject(widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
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

} // namespace

class TestMainWindowSlowDisk : public QObject
{
    Q_OBJECT

private slots:
    void backlogIsBoundedAndWaitedFor_data();
    void backlogIsBoundedAndWaitedFor();
    void longOpenShowsItself();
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
    QTemporaryDir probe;
    store::SlowDisk disk;
    if (!disk.works(probe.filePath(QStringLiteral("probe.sqlite"))))
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");

    DeviceSimulator sim;
    QVERIFY2(sim.start(towedSim(Send, Recv)), qPrintable(sim.errorString()));
    Rig rig(TowedIni, Send, Recv);
    QObject scope;  // the test's own connections end with it, before the window goes
    const QString file = rig.path("slow.ORVEX");
    QVERIFY(readyToTow(rig, file));
    ORVEX_Collector *c = rig.collector();
    DataModel_Index *tree = rig.tree();

    // The file may lag 0.1 s before the panel says so, 0.4 s before the sounding stops.
    tree->setStoreBacklogBounds(100, 400, DataModel_Index::StoreBacklogStopBytes);
    int uploads = 0;
    qint64 job = 0;
    qint64 most = 0;
    qint64 lagAtStop = -1;
    QObject::connect(c, &ORVEX_Collector::dataUpload, &scope, [&](const ORVEX_Data &d) {
        if (uploads++ == 0)
            job = store::towedRepeatWeight(d, TowedReceivers);
    });
    QObject::connect(tree, &DataModel_Index::stopSounding, &scope, [&] { lagAtStop = tree->storeLagMs(); });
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
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*soundings waiting to be written, .*stopped"));
    disk.setSyncDelayMs(25);

    rig.widget<QPushButton>("pushButton_Start")->click();
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::SAMPLING; }, WaitMs));
    QVERIFY2(QTest::qWaitFor([&] { return !rig.seam.shown.isEmpty() && c->SampleStatus() == ORVEX_Collector::IDLE; },
                             WaitMs),
             qPrintable(QStringLiteral("%1 repeats").arg(uploads)));
    const int handedOn = uploads;
    QCOMPARE(rig.seam.texts(), QStringList{Stopped});
    QVERIFY2(statuses.value(0).startsWith(Told), qPrintable(statuses.join('\n')));
    QVERIFY(status->isVisible());
    QVERIFY(status->text().contains(QStringLiteral("磁盘写入太慢, 采集已停止")));
    // Stopped in time: a repeat or two come while the stop is on its way.
    QVERIFY2(lagAtStop > 0 && lagAtStop <= 1500, qPrintable(QStringLiteral("%1 ms behind").arg(lagAtStop)));
    QVERIFY2(most <= 60 * job, qPrintable(QStringLiteral("%1 bytes waiting, a repeat %2").arg(most).arg(job)));
    qInfo() << "repeats handed on" << handedOn << "of" << job << "bytes each; most waiting" << most << "bytes ("
            << most / job << "repeats ), the file" << lagAtStop << "ms behind at the stop";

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
    disk.setSyncDelayMs(0);

    checkTowedFile(file, handedOn);
}

void TestMainWindowSlowDisk::longOpenShowsItself()
{
    QTemporaryDir probe;
    store::SlowDisk disk;
    if (!disk.works(probe.filePath(QStringLiteral("probe.sqlite"))))
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no slow disk");
    Rig rig;
    rig.window->resize(1100, 680);
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    const QString file = rig.path("long.ORVEX");
    QVERIFY(treefixture::writeLongLine(file, 5, 1, 3000));
    ShownOpenDialog dialogs;
    dialogs.fileName = file;
    rig.window->setCommandDialogs(&dialogs);

    PaintCounter painted(rig.window.get());
    dialogs.closed = [&painted] { painted.count = 0; };
    int paintedBeforeReading = -1;
    QImage screenAtStart;
    QList<int> cursors;  // the override pointer at each report of rows read, -1 none
    QObject scope;
    QObject::connect(rig.tree(), &DataModel_Index::openingRows, &scope, [&](qint64) {
        if (paintedBeforeReading < 0) {
            paintedBeforeReading = painted.count;
            screenAtStart = screenShown(QStringLiteral("orvex_long_open_start_screen.png"));
        }
        const QCursor *cursor = QGuiApplication::overrideCursor();
        cursors << (cursor ? int(cursor->shape()) : -1);
    });
    DialogWatch watch(rig.window.get());
    watch.seen = [&](QProgressDialog *dialog) {
        keepScreenshot(rig.window.get(), QStringLiteral("orvex_long_open_window.png"));
        keepScreenshot(dialog, QStringLiteral("orvex_long_open_dialog.png"));
        // Once the window system shows the dialog too.
        QObject::connect(&watch.ticker, &QTimer::timeout, dialog, [&watch] {
            if (watch.ticks == watch.seenAt + 2)
                screenShown(QStringLiteral("orvex_long_open_screen.png"));
        });
    };
    disk.setReadDelayUs(8000);
    QElapsedTimer took;
    took.start();
    rig.widget<QPushButton>("pushButton_Project_Open")->click();
    const qint64 ms = took.elapsed();
    disk.setReadDelayUs(0);
    watch.ticker.stop();
    qInfo() << "the opening took" << ms << "ms; the dialog said" << watch.text;

    QVERIFY(rig.window->isProjectOpen());
    QCOMPARE(rig.pages()->currentIndex(), 1);
    QVERIFY2(ms > OpenProgress::ShowAfterMs + 300, "the disk was not slow enough to test anything");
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
    // All gone with the opening.
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!rig.window->findChild<QProgressDialog *>());
    QVERIFY(rig.seam.shown.isEmpty());
}

QTEST_MAIN(TestMainWindowSlowDisk)
#include "tst_mainwindow_slowdisk.moc"
