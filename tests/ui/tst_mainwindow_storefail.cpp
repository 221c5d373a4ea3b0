// A towed sounding whose store fails on a new line: the sampling panel must not switch the
// controller to single mode behind the crew's back, or the next start would file fixed-point
// soundings (numbered by point number) into the towed line once a later store succeeds.

#include "MainWindowFixture.h"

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
};

QTEST_MAIN(TestMainWindowStoreFail)
#include "tst_mainwindow_storefail.moc"
