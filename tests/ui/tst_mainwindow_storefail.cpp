// The window when the project file fails it. A towed sounding whose store fails on a new
// line: the sampling panel must not switch the controller to single mode behind the crew's
// back, or the next start would file fixed-point soundings (numbered by point number) into
// the towed line once a later store succeeds. An export that meets damaged data: one word
// of it, and no file.

#include "MainWindowFixture.h"
#include "../projectdata/DamagedFile.h"
#include "RecvNum.h"

#include <QComboBox>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

using namespace WindowTest;

namespace {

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
