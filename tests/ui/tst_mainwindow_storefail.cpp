// The window when the project file fails it. A towed sounding whose store fails on a new
// line: the sampling panel must not switch the controller to single mode behind the crew's
// back, or the next start would file fixed-point soundings (numbered by point number) into
// the towed line once a later store succeeds. An export that meets damaged data: one word
// of it, and no file. A towed sounding onto a disk that fills: it stops, with one word of
// it that names the full disk. An export onto a disk that fills, or that is read-only: one
// word of it, and no file.

#include "TowedWindow.h"
#include "../projectdata/DamagedFile.h"
#include "../projectdata/TreeFixture.h"
#include "../projectdata/SlowDisk.h"
#include "ILibRecv_RXB4470.h"
#include "RecvNum.h"
#include "iLibSend.h"

#include <QComboBox>
#include <QLabel>
#include <QProgressDialog>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/mount.h>

using namespace WindowTest;

namespace {

const QString FullSend = QStringLiteral("127.17.4.9");
const QString FullRecv = QStringLiteral("127.17.4.10");
// Set in the copy of this suite that runs inside a mount namespace of its own.
const char *const SmallDiskVariable = "ORVEX_TEST_SMALL_DISK";
const QString SmallDiskMounted = QStringLiteral("small disk mounted");

// A towed sounding from the instrument stand-in through the window into a project in
// `folder`, on a file system that fills: one box says the disk is full and the sounding
// stopped, the devices got their stops, and the file holds, whole, every repeat the tree
// shows as written.
void towOntoAFillingDisk(const QString &folder)
{
    DeviceSimulator sim;
    QVERIFY2(sim.start(towedSim(FullSend, FullRecv)), qPrintable(sim.errorString()));
    Rig rig(TowedIni, FullSend, FullRecv);
    const QString file = QDir(folder).filePath(QStringLiteral("full.ORVEX"));
    QVERIFY(readyToTow(rig, file));
    ORVEX_Collector *c = rig.collector();
    int uploads = 0;
    QObject::connect(c, &ORVEX_Collector::dataUpload, c, [&] { ++uploads; });
    rig.widget<QPushButton>("pushButton_Start")->click();
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::SAMPLING; }, 15000));

    // The disk fills; the sounding ends by itself.
    QVERIFY2(QTest::qWaitFor([&] { return !rig.seam.shown.isEmpty() && c->SampleStatus() == ORVEX_Collector::IDLE; },
                             30000),
             qPrintable(QStringLiteral("%1 repeats, boxes: %2").arg(uploads).arg(rig.seam.texts().join(';'))));
    // Anything more to tell is told as the writer's last outcomes are taken in.
    QVERIFY(QTest::qWaitFor([&] { return rig.tree()->pendingStores() == 0; }, WindowRoad::WaitMs));
    rig.tree()->finishStoring();
    QCOMPARE(rig.seam.texts(), QStringList{QStringLiteral("警告/数据添加失败,磁盘空间不足,采集已停止")});
    QCOMPARE(rig.widget<QLabel>("StoreStatus")->text(), QStringLiteral("<p style='color:red;'>磁盘空间不足, 采集已停止</p>"));
    QVERIFY(rig.widget("StoreStatus")->isVisible());
    // The devices were told to stop after their start, as the Stop button tells them.
    for (const QString &device : {QStringLiteral("TX"), QStringLiteral("RX0"), QStringLiteral("RX1")}) {
        const int stop = device == QLatin1String("TX") ? int(iLibSend::CmdStop) : int(ILibRecv_RXB4470::CmdStop);
        const auto lastIsStop = [&] {
            const auto frames = sim.trace()->received(device);
            return !frames.isEmpty() && int(frames.last().command) == stop;
        };
        QVERIFY2(QTest::qWaitFor(lastIsStop, WindowRoad::WaitMs), qPrintable(device));
    }
    QVERIFY(keepScreenshot(rig.window.get(), QStringLiteral("orvex_diskfull.png")));

    const auto &lines = rig.tree()->lines();
    QVERIFY(!lines.isEmpty());
    const int shown = lines.first()->list_Data_Point.size();
    qInfo() << "repeats handed on" << uploads << "written" << shown;
    QVERIFY2(shown > 3 && shown < uploads, qPrintable(QStringLiteral("%1 of %2").arg(shown).arg(uploads)));
    checkTowedFile(file, shown);
}

// Inside the copy of this suite that runs in a mount namespace of its own: a tmpfs mounted
// with `flags` and `options` on a new folder, the body run there. False when none can be
// mounted (nothing ran).
bool ranOnSmallDisk(unsigned long flags, const char *options, const std::function<void(const QString &)> &body)
{
    QTemporaryDir mountPoint;
    const QByteArray path = QFile::encodeName(mountPoint.path());
    if (::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV | flags, options) != 0) {
        qWarning() << "no tmpfs:" << strerror(errno);
        return false;
    }
    std::printf("%s\n", qPrintable(SmallDiskMounted));
    std::fflush(stdout);  // seen by the suite outside even if this run never ends
    body(mountPoint.path());
    ::umount(path.constData());
    return true;
}

// This suite's `test` run again inside a private mount namespace (by unshare), where it
// mounts its small disk: true when it did (and passed there), false when no such namespace
// with a tmpfs can be made here (nothing checked; the output says why).
bool ranInMountNamespace(const QString &test, QString *output)
{
    QProcess inside;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(SmallDiskVariable), QStringLiteral("1"));
    inside.setProcessEnvironment(env);
    inside.setProcessChannelMode(QProcess::MergedChannels);
    inside.start(QStringLiteral("unshare"), {QStringLiteral("-rm"), QCoreApplication::applicationFilePath(), test});
    const bool ran = inside.waitForFinished(90000);
    const bool timedOut = !ran && inside.error() == QProcess::Timedout;
    if (timedOut) {
        inside.kill();
        inside.waitForFinished();
    }
    *output = QString::fromLocal8Bit(inside.readAll());
    if (!output->contains(SmallDiskMounted)) {
        *output = QStringLiteral("%1 %2 %3").arg(timedOut ? QStringLiteral("no end within 90 s;") : QString(),
                                                 inside.errorString(), output->left(200).trimmed());
        return false;
    }
    [&] {
        QVERIFY2(!timedOut, qPrintable(QStringLiteral("the run on a tmpfs in a private mount namespace did not end "
                                                      "within 90 s:\n%1")
                                           .arg(*output)));
        QVERIFY2(inside.exitStatus() == QProcess::NormalExit && inside.exitCode() == 0, qPrintable(*output));
    }();
    return true;
}

// An export of a project of 3000 soundings into `folder`, which cannot take it: `told` is
// the one word of it, and no file is left there, under the chosen name or beside it, nor
// anything of the wait on the window.
void exportOntoFailingDisk(const QString &folder, const QString &told)
{
    Rig rig;
    rig.window->resize(1100, 680);
    rig.window->show();
    const QString project = rig.path(QStringLiteral("long.ORVEX"));
    QVERIFY(treefixture::writeLongLine(project, 5, 1, 3000));
    rig.window->openProject(project);
    QVERIFY(rig.window->isProjectOpen());
    rig.dialogs.fileName = QDir(folder).filePath(QStringLiteral("long.usf"));
    rig.widget<QPushButton>("pushButton_Export_USF")->click();
    QCOMPARE(rig.seam.texts(), QStringList{told});
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!rig.window->findChild<QProgressDialog *>());
}

ORVEX_Data towedRepeat(qint64 start)
{
    ORVEX_Data d;
    d.ContinueMode = 1;
    d.ParamFs = 25.0f;
    d.ParamPeriod = 16;
    d.ParamRepeat = 1;
    st_TEMSendData send;
    send.SendData = {1.0, 2.0};
    send.OffData = {0.5};
    d.SendList.append(send);
    st_RecvData_RXB4470 recv;
    recv.Type = 1;
    recv.RecvFs = 625000.0;
    recv.TimePos = {100.0, 140.0};
    recv.TimeLen = {1.6, 2.4};
    recv.RecvData = {1e-3, 5e-4};
    recv.StartTime = start;
    d.RecvList[0].append(recv);
    return d;
}

// Another connection to the project file refuses (or again accepts) new samples.
void refuseSamples(const QString &path, bool refuse)
{
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("saboteur"));
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY2(q.exec(refuse ? QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Data_Sample BEGIN "
                                                "SELECT RAISE(ABORT, 'refused'); END")
                               : QStringLiteral("DROP TRIGGER refuse")),
                 qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("saboteur"));
}

} // namespace

class TestMainWindowStoreFail : public QObject
{
    Q_OBJECT

private slots:
    // A towed sounding onto a disk that fills: a small tmpfs of its own, mounted in a
    // private mount namespace (this suite runs itself again inside one, by unshare), or,
    // where no such namespace can be made, a page limit set on the file's connections.
    void fullDiskEndsTowedSounding()
    {
        RecvNum::set(RecvNum::Default);
        if (qEnvironmentVariableIsSet(SmallDiskVariable)) {
            if (!ranOnSmallDisk(0, "size=2m", towOntoAFillingDisk))
                QSKIP("no tmpfs");
            return;
        }
        QString output;
        if (ranInMountNamespace(QStringLiteral("fullDiskEndsTowedSounding"), &output)) {
            qInfo() << "ran on a 2 MB tmpfs in a private mount namespace";
            const int at = output.indexOf(QStringLiteral("repeats handed on"));
            if (at >= 0)
                qInfo() << output.mid(at, output.indexOf(QLatin1Char('\n'), at) - at);
            return;
        }
        qInfo() << "no private mount namespace with a tmpfs here (" << output
                << "): the file's connections are limited to 1.6 MB instead";
        QTemporaryDir folder;
        store::PageLimit limit(400);
        if (!store::PageLimit::works(folder.filePath(QStringLiteral("probe.sqlite"))))
            QSKIP("neither a tmpfs nor a page limit can be set here");
        towOntoAFillingDisk(folder.path());
    }

    // An export onto a disk of its own (a tmpfs in a private mount namespace, as above) that
    // fills on the way, or that is read-only.
    void failedExportLeavesNoFile_data()
    {
        QTest::addColumn<bool>("readOnly");
        QTest::addColumn<QString>("told");
        QTest::newRow("full") << false << QStringLiteral("导出数据/导出文件不能写入");
        QTest::newRow("read-only") << true << QStringLiteral("导出数据/导出文件不能打开");
    }
    void failedExportLeavesNoFile()
    {
        QFETCH(bool, readOnly);
        QFETCH(QString, told);
        if (qEnvironmentVariableIsSet(SmallDiskVariable)) {
            const auto body = [&told](const QString &folder) { exportOntoFailingDisk(folder, told); };
            if (!ranOnSmallDisk(readOnly ? MS_RDONLY : 0, "size=256k", body))
                QSKIP("no tmpfs");
            return;
        }
        QString output;
        const QString test = QStringLiteral("failedExportLeavesNoFile:%1").arg(QLatin1String(QTest::currentDataTag()));
        if (!ranInMountNamespace(test, &output))
            QSKIP(qPrintable(QStringLiteral("no private mount namespace with a tmpfs here: %1").arg(output)));
    }

    void failedTowedStoreKeepsTheMode()
    {
        Rig rig;
        QVERIFY(rig.newProject(QStringLiteral("tow.ORVEX")));
        ORVEX_Collector *c = rig.collector();
        DataModel_Index *tree = rig.tree();
        tree->setProperty("LineNo", 7.0);
        c->setProperty("ContinueMode", int(ORVEX_Collector::Continue));
        QCOMPARE(rig.widget<QComboBox>("ContinueMode")->currentIndex(), 1);

        refuseSamples(rig.path(QStringLiteral("tow.ORVEX")), true);
        emit c->dataUpload(towedRepeat(1765512345000));
        emit c->dataSave(true);
        tree->finishStoring();
        QVERIFY(rig.seam.texts().join(';').contains(QStringLiteral("数据添加失败")));
        QCOMPARE(c->ContinueMode(), ORVEX_Collector::Continue);

        // The file recovers: the next repeat creates the towed line, and the mode is still
        // the one the line was started in.
        refuseSamples(rig.path(QStringLiteral("tow.ORVEX")), false);
        emit c->dataUpload(towedRepeat(1765512346000));
        emit c->dataSave(true);
        tree->finishStoring();
        QCOMPARE(tree->lines().size(), 1);
        QCOMPARE(tree->lines().first()->TYPE, 1);
        QCOMPARE(c->ContinueMode(), ORVEX_Collector::Continue);
    }

    void exportMeetingDamageWritesNothing()
    {
        RecvNum::set(RecvNum::Default);
        Rig rig("[SysConf]\nRecvNum=1\n");
        const QString project = rig.path(QStringLiteral("tow.ORVEX"));
        QVERIFY(rig.newProject(QStringLiteral("tow.ORVEX")));
        ORVEX_Collector *c = rig.collector();
        rig.tree()->setProperty("LineNo", 7.0);
        c->setProperty("ContinueMode", int(ORVEX_Collector::Continue));
        for (int k = 0; k < 2; ++k) {
            ORVEX_Data repeat = towedRepeat(1765512345000 + 1000 * k);
            repeat.SendList[0].SendData = QVector<double>(2000, 1.0);  // a waveform over several pages
            emit c->dataUpload(repeat);
            emit c->dataSave(true);
        }
        QVERIFY(rig.seam.shown.isEmpty());
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        QVERIFY(!rig.window->isProjectOpen());
        QVERIFY(damage::zeroFirstOverflowPage(project, QStringLiteral("Data_Sample"), 1));

        rig.window->openProject(project);
        QVERIFY(rig.window->isProjectOpen());  // the opening reads the first one's waveforms not
        rig.seam.shown.clear();
        rig.dialogs.fileName = rig.path(QStringLiteral("tow.usf"));
        rig.widget<QPushButton>("pushButton_Export_USF")->click();
        QCOMPARE(rig.seam.texts(), QStringList{QStringLiteral("警告/工程文件损坏")});
        QVERIFY(!QFile::exists(rig.dialogs.fileName));
        RecvNum::set(RecvNum::Default);
    }
};

QTEST_MAIN(TestMainWindowStoreFail)
#include "tst_mainwindow_storefail.moc"
