// A towed sounding whose last repeats the disk refuses after the operator stopped it: they
// waited for the file while another program read it, and the disk filled meanwhile. The
// refusal is told once, as the full disk, and nothing is asked of the idle controller; the
// next start on the still full disk begins clean: its first refused repeat stops it and is
// told as the first time, and the status panel says so for that sounding.

#include "ILibRecv_RXB4470.h"
#include "SlowDiskWindow.h"
#include "iLibSend.h"

#include <QLabel>

using namespace WindowTest;
using WindowRoad::WaitMs;

namespace {
const QString Send = QStringLiteral("127.17.27.9");
const QString Recv = QStringLiteral("127.17.27.10");
const QString DiskFull = QStringLiteral("警告/数据添加失败,磁盘空间不足");
const QString DiskFullStopped = QStringLiteral("警告/数据添加失败,磁盘空间不足,采集已停止");
const QString StatusDiskFull = QStringLiteral("<p style='color:red;'>磁盘空间不足, 采集已停止</p>");

// Another program reading the project file: while it holds its read, no commit ends.
class Reader
{
public:
    explicit Reader(const QString &path)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Name);
        db.setDatabaseName(path);
        QSqlQuery q(db);
        m_holding = db.open() && q.exec(QStringLiteral("BEGIN")) && q.exec(QStringLiteral("SELECT count(*) FROM Data_Sample"))
                    && q.next();
    }
    ~Reader() { letGo(); }
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;
    bool holding() const { return m_holding; }
    void letGo()
    {
        if (!QSqlDatabase::contains(Name))
            return;
        {
            QSqlDatabase db = QSqlDatabase::database(Name);
            db.rollback();
            db.close();
        }
        QSqlDatabase::removeDatabase(Name);
        m_holding = false;
    }

private:
    inline static const QString Name = QStringLiteral("late-full-reader");
    bool m_holding = false;
};

// Whether the devices were told to stop after their start, as the Stop button tells them.
bool devicesStopped(const DeviceSimulator &sim)
{
    for (const QString &device : {QStringLiteral("TX"), QStringLiteral("RX0"), QStringLiteral("RX1")}) {
        const auto frames = sim.trace()->received(device);
        const int stop = device == QLatin1String("TX") ? int(iLibSend::CmdStop) : int(ILibRecv_RXB4470::CmdStop);
        if (frames.isEmpty() || int(frames.last().command) != stop)
            return false;
    }
    return true;
}

} // namespace

class TestMainWindowLateFull : public QObject
{
    Q_OBJECT

private slots:
    void refusedAfterTheStopThenFullStart();
};

void TestMainWindowLateFull::refusedAfterTheStopThenFullStart()
{
    SlowDiskWindow towed;
    if (!towed.diskWorks())
        QSKIP("Qt's SQLite driver does not use the SQLite linked here: no disk to fill");
    QVERIFY(towed.ready(Send, Recv, QStringLiteral("late.ORVEX")));
    Rig &rig = *towed.rig;
    const QString &file = towed.file;
    QObject scope;  // the test's own connections end with it, before the window goes
    ORVEX_Collector *c = rig.collector();
    DataModel_Index *tree = rig.tree();
    int stopsAsked = 0;
    QObject::connect(tree, &DataModel_Index::stopSounding, &scope, [&] { ++stopsAsked; });
    QStringList statuses;
    QObject::connect(tree, &DataModel_Index::storeStatusChanged, &scope, [&](const QString &text) { statuses << text; });
    const auto written = [tree] {
        return tree->lines().isEmpty() ? 0 : tree->lines().first()->list_Data_Point.size();
    };
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*rolled back.*the disk is full"));

    rig.widget<QPushButton>("pushButton_Start")->click();
    QVERIFY(QTest::qWaitFor([&] { return written() >= 3; }, WaitMs));
    Reader reader(file);
    QVERIFY(reader.holding());
    QVERIFY(QTest::qWaitFor([&] { return tree->pendingStores() >= 5; }, WaitMs));
    rig.widget<QPushButton>("pushButton_Stop")->click();
    QVERIFY(QTest::qWaitFor([c] { return c->SampleStatus() == ORVEX_Collector::IDLE; }, WaitMs));
    QVERIFY(tree->pendingStores() >= 5);
    // The disk fills; the reader lets go, and the repeats still waiting meet the full disk.
    towed.disk.setFull(true);
    reader.letGo();
    tree->finishStoring();
    QCOMPARE(rig.seam.texts(), QStringList{DiskFull});
    QCOMPARE(stopsAsked, 0);
    QCOMPARE(c->SampleStatus(), ORVEX_Collector::IDLE);
    auto *status = rig.widget<QLabel>("StoreStatus");
    QCOMPARE(status->text(), StatusDiskFull);
    const int kept = written();
    QVERIFY(kept >= 3);
    checkTowedFile(file, kept);

    // A new start on the full disk: stopped, told, the status its own.
    rig.seam.shown.clear();
    statuses.clear();
    // The sounding is over for storing once the controller drops its records: the repeats
    // the devices sent before their stops took effect come first, and meet the full disk.
    int over = 0;
    QObject::connect(c, &ORVEX_Collector::dataSave, &scope, [&over](bool save) { over += save ? 0 : 1; });
    rig.widget<QPushButton>("pushButton_Start")->click();
    QVERIFY2(QTest::qWaitFor([&] { return !rig.seam.shown.isEmpty() && c->SampleStatus() == ORVEX_Collector::IDLE; },
                             WaitMs),
             qPrintable(rig.seam.texts().join(';')));
    QVERIFY(QTest::qWaitFor([&] { return over > 0; }, WaitMs));
    tree->finishStoring();
    QCOMPARE(rig.seam.texts(), QStringList{DiskFullStopped});
    QCOMPARE(stopsAsked, 1);
    QCOMPARE(statuses, (QStringList{QString(), StatusDiskFull}));
    QVERIFY(status->isVisible());
    QCOMPARE(status->text(), StatusDiskFull);
    QVERIFY(QTest::qWaitFor([&] { return devicesStopped(towed.sim); }, WaitMs));
    QVERIFY(keepScreenshot(rig.window.get(), QStringLiteral("orvex_latefull.png")));
    towed.disk.setFull(false);
    checkTowedFile(file, kept);
}

QTEST_MAIN(TestMainWindowLateFull)
#include "tst_mainwindow_latefull.moc"
