// Storing soundings: what a saved upload leaves in the project file (read back with plain
// SQL) and in the tree, the failures that must leave both as they were, the position
// note, the Wi-Fi name, and the whole road from the simulator through the controller.
// Soundings of both sample modes at one point are in tst_storing_modes.
#include "../acquisition/tst_collector_fixture.h"
#include "DataModel_Index.h"
#include "Data_Calc.h"
#include "StoringRig.h"
#include "WifiName.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QtTest>
#include <cmath>

using namespace store;

class TestStoring : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void storing_data();
    void storing();
    void fileHoldsTheRecords();
    void showsTheUpload();
    void failedStoreLeavesNothing_data();
    void failedStoreLeavesNothing();
    void unstorableUploadIsReported_data();
    void unstorableUploadIsReported();
    void shortChannelIsReported_data();
    void shortChannelIsReported();
    void oneWarningAtATime();
    void positionNote_data();
    void positionNote();
    void towedRepeatsHeldAsOpened();
    void wifiNameParser_data();
    void wifiNameParser();
    void wifiNameStored();
    void wifiNameNeverBlocksAndFollowsItsProject();
    void singleSoundingFromTheSimulator();
    void continuousSoundingFromTheSimulator();
};

// The build time is fixed here so that the build stamp in the continuous row's expected line note
// is the same on every run.
void TestStoring::initTestCase()
{
    g_BuildTime = QDateTime(QDate(2026, 12, 1), QTime(9, 30));
}

// Each index of lineNos and pointNos is one save, made after the tree's LineNo and PointNo are set
// to those values; the expected columns then describe the whole file after the last save, and the
// same points and sample counts are expected on every line.
void TestStoring::storing_data()
{
    QTest::addColumn<int>("receivers");
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<int>("sampleMode");
    QTest::addColumn<QList<double>>("lineNos");   // tree LineNo before each save
    QTest::addColumn<QList<double>>("pointNos");  // tree PointNo before each save
    QTest::addColumn<QList<double>>("lines");     // expected, in the file and the tree
    QTest::addColumn<QList<double>>("points");    // point names on each line
    QTest::addColumn<QList<int>>("samples");      // samples of each point of each line
    QTest::addColumn<QStringList>("firstPoint");  // label of the first line's first point, then its sample items
    QTest::addColumn<QString>("lineNote");
    QTest::addColumn<double>("pointNoAfter");

    const QList<double> three{5, 10005, 20005};
    // Two records per channel become two samples under point 10, shown as children "1" and "2",
    // and PointNo steps from 10 to 20 after the save.
    QTest::newRow("single, 3 receivers, 2 repeats")
        << 3 << false << 0 << QList<double>{5} << QList<double>{10} << three << QList<double>{10} << QList<int>{2}
        << QStringList{"10", "1", "2"} << "" << 20.0;
    // Both saves are made at point 10, so the second one adds its two samples to the existing
    // point (four children) instead of making a new point, and PointNo ends at 20, not 30.
    QTest::newRow("same point saved again")
        << 3 << false << 0 << QList<double>{5, 5} << QList<double>{10, 10} << three << QList<double>{10}
        << QList<int>{4} << QStringList{"10", "1", "2", "3", "4"} << "" << 20.0;
    // A LineNo that differs from 5 by less than 1e-6 finds the existing lines, so points 10 and 20
    // end up side by side on the same three lines, and PointNo ends at 20 + 10 = 30.
    QTest::newRow("line within 1e-6 is the same line")
        << 3 << false << 0 << QList<double>{5, 5.0000001} << QList<double>{10, 20} << three << QList<double>{10, 20}
        << QList<int>{2, 2} << QStringList{"10", "1", "2"} << "" << 30.0;
    QTest::newRow("self-check")
        << 1 << false << 1 << QList<double>{5} << QList<double>{10} << QList<double>{5} << QList<double>{10}
        << QList<int>{2} << QStringList{"10(自检)", "1", "2"} << "" << 20.0;
    // In continuous mode each save is one repeat and makes its own point, named 0, 1, 2 by the
    // line's point count whatever PointNo was set to. Its label is the repeat's receipt time, and
    // the line gets TYPE 1 and a note carrying the version and the build stamp set in
    // initTestCase.
    QTest::newRow("continuous on a new line")
        << 2 << true << 0 << QList<double>{7, 7, 7} << QList<double>{0, 10, 20} << QList<double>{7, 10007}
        << QList<double>{0, 1, 2} << QList<int>{1, 1, 1}
        << QStringList{QDateTime::fromMSecsSinceEpoch(BaseTime).toString("yyyy.MM.dd hh:mm:ss.zzz")}
        << "V1.1.0 (Build 261201)" << 30.0;
}

void TestStoring::storing()
{
    QFETCH(int, receivers);
    QFETCH(bool, continuous);
    QFETCH(int, sampleMode);
    QFETCH(QList<double>, lineNos);
    QFETCH(QList<double>, pointNos);
    QFETCH(QList<double>, lines);
    QFETCH(QList<double>, points);
    QFETCH(QList<int>, samples);
    QFETCH(QStringList, firstPoint);
    QFETCH(QString, lineNote);
    QFETCH(double, pointNoAfter);

    // The receiver count has to be set before the upload is built and stored, since makeUpload and
    // continuousUpload take it as their channel count as well.
    RecvNum::set(receivers);
    RecordingSeam seam;
    TreeRig rig;
    QVERIFY(rig.open());
    for (int i = 0; i < lineNos.size(); ++i) {
        rig.at(lineNos[i], pointNos[i]);
        rig.store(continuous ? continuousUpload(receivers, i) : makeUpload(receivers, 2, false, sampleMode));
    }
    // One onSaveOver per save: the controller is released once after each dataSave(true), and
    // rig.saveOvers counts these.
    QCOMPARE(rig.saveOvers, lineNos.size());
    // newLine must have been reported at least once, and its last report must be false.
    QVERIFY(!rig.newLine.isEmpty() && !rig.newLine.last());
    QCOMPARE(rig.tree->property("PointNo").toDouble(), pointNoAfter);
    QCOMPARE(rig.tree->property("LineNo").toDouble(), lineNos.last());
    QVERIFY(seam.messages.isEmpty());

    FileView file(rig.path);
    QCOMPARE(file.lineNames(), lines);
    for (double line : lines) {
        QCOMPARE(file.pointNames(line), points);
        QList<int> perPoint;
        // QList::value returns 0 past the end, so perPoint always has exactly one entry for each
        // expected point.
        for (int k = 0; k < points.size(); ++k)
            perPoint << samples.value(k);
        QCOMPARE(file.samplesPerPoint(line), perPoint);
    }
    // value() reads only the first row, so this checks the note of the first line stored. Only the
    // continuous row expects a note there.
    QCOMPARE(file.value("SELECT NOTE FROM Data_Line ORDER BY ID").toString(), lineNote);
    // Line TYPE is 1 for a continuous sounding and 0 for a single one; a point's TYPE carries the
    // single sounding's sample mode and stays 0 for continuous.
    QCOMPARE(file.column("SELECT DISTINCT TYPE FROM Data_Line"), QVariantList{int(continuous)});
    QCOMPARE(file.column("SELECT DISTINCT TYPE FROM Data_Point"), QVariantList{continuous ? 0 : sampleMode});
    QCOMPARE(file.orphans(), 0);

    // The tree shows what the file holds, line by line and point by point.
    QCOMPARE(rig.tree->topLevelItemCount(), lines.size());
    for (int l = 0; l < lines.size(); ++l) {
        QTreeWidgetItem *lineItem = rig.tree->topLevelItem(l);
        // A line's label is its name followed by its point count, so the first row expects "5
        // (1点)".
        QCOMPARE(lineItem->text(0), QStringLiteral("%1 (%2点)").arg(lines[l]).arg(points.size()));
        QCOMPARE(lineItem->childCount(), points.size());
    }
    QTreeWidgetItem *first = rig.tree->topLevelItem(0)->child(0);
    QStringList shown{first->text(0)};
    for (int k = 0; k < first->childCount(); ++k)
        shown << first->child(k)->text(0);
    QCOMPARE(shown, firstPoint);
    // Continuous points are labelled with their receipt times, 10 ms apart. Single soundings are
    // instead compared with a tree reopened from the file.
    if (continuous) {
        for (int p = 0; p < points.size(); ++p)
            QCOMPARE(rig.tree->topLevelItem(0)->child(p)->text(0),
                     QDateTime::fromMSecsSinceEpoch(BaseTime + 10 * p).toString("yyyy.MM.dd hh:mm:ss.zzz"));
    } else {
        // After a restart the tree reads the same from the file.
        QCOMPARE(rig.reopenedTexts(), treeTexts(*rig.tree));
    }
}

void TestStoring::fileHoldsTheRecords()
{
    RecvNum::set(2);
    TreeRig rig;
    QVERIFY(rig.open());
    rig.at(3, 40);
    const ORVEX_Data single = makeUpload(2, 2, false);
    rig.store(single);
    rig.at(8, 0);
    const ORVEX_Data towed = continuousUpload(2, 0);
    rig.store(towed);

    FileView file(rig.path);
    QCOMPARE(file.count("Data_Line"), 4);
    QCOMPARE(file.count("Data_Point"), 4);
    QCOMPARE(file.count("Data_Sample"), 6);
    // Repeat 1 of channel 1 of the single sounding, column by column.
    QSqlQuery q(file.db());
    QVERIFY(q.exec("SELECT s.StartTime, s.DeviceType, s.TYPE, s.PERIOD, s.DATA_RECV, s.DATA_RECV_POS, "
                   "s.DATA_RECV_LEN, s.DATA_SEND, s.DATA_SOFF, s.SendFs, s.SampleSendFs, s.SampleOffFs, s.RecvFs, "
                   "s.USE, p.NAME, p.USE, p.TYPE, l.NAME, l.TYPE, l.USE FROM Data_Sample s JOIN Data_Point p ON "
                   "s.Data_PointID = p.ID JOIN Data_Line l ON p.Data_LineID = l.ID WHERE l.NAME = 10003 "
                   "ORDER BY s.ID LIMIT 1 OFFSET 1"));
    QVERIFY(q.next());
    const st_RecvData_RXB4470 &rec = single.RecvList[1].at(1);
    const st_TEMSendData &send = single.SendList.at(1);
    QCOMPARE(q.value(0).toLongLong(), rec.StartTime);
    QCOMPARE(q.value(1).toInt(), 1);
    // The sample's TYPE is compared with the channel's first record, not with the record being
    // checked.
    QCOMPARE(q.value(2).toInt(), single.RecvList[1].at(0).Type);
    QCOMPARE(q.value(3).toInt(), 128);
    QCOMPARE(q.value(4).toByteArray(), expectedBlob(rec.RecvData));
    QCOMPARE(q.value(5).toByteArray(), expectedBlob(rec.TimePos));
    QCOMPARE(q.value(6).toByteArray(), expectedBlob(rec.TimeLen));
    QCOMPARE(q.value(7).toByteArray(), expectedBlob(send.SendData));
    QCOMPARE(q.value(8).toByteArray(), expectedBlob(send.OffData));
    QCOMPARE(q.value(9).toDouble(), 62.5);  // the sounding's frequency, not the record's 200
    QCOMPARE(q.value(10).toDouble(), send.SampleSendFs);
    QCOMPARE(q.value(11).toDouble(), send.SampleOffFs);
    QCOMPARE(q.value(12).toDouble(), single.RecvList[1].at(0).RecvFs);
    QCOMPARE(q.value(13).toInt(), 1);
    QCOMPARE(q.value(14).toDouble(), 40.0);
    QCOMPARE(q.value(15).toInt(), 1);
    QCOMPARE(q.value(16).toInt(), 0);
    QCOMPARE(q.value(17).toDouble(), 10003.0);
    QCOMPARE(q.value(18).toInt(), 0);
    QCOMPARE(q.value(19).toInt(), 1);
    // Continuous: the first send record and the record's own type and rate.
    QVERIFY(q.exec("SELECT s.SampleSendFs, s.RecvFs, s.PERIOD, s.SendFs, p.NAME, l.TYPE, length(s.DATA_RECV) FROM "
                   "Data_Sample s JOIN Data_Point p ON s.Data_PointID = p.ID JOIN Data_Line l ON p.Data_LineID = l.ID "
                   "WHERE l.NAME = 10008"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toDouble(), towed.SendList.at(0).SampleSendFs);
    QCOMPARE(q.value(1).toDouble(), towed.RecvList[1].at(0).RecvFs);
    QCOMPARE(q.value(2).toInt(), 128);
    QCOMPARE(q.value(3).toDouble(), 62.5);
    QCOMPARE(q.value(4).toDouble(), 0.0);
    QCOMPARE(q.value(5).toInt(), 1);
    // The receiver blob of the towed record is expected to be 20 × 8 bytes long.
    QCOMPARE(q.value(6).toInt(), 20 * 8);

    // The tree keeps the stored samples light (key and receipt time), as an opened
    // project has them, and the stored-data methods read the rest from the file.
    const auto &point = rig.tree->lines().at(1)->list_Data_Point.at(0);
    QCOMPARE(point->list_Data_Sample.at(1).StartTime, rec.StartTime);
    // The getters take the project database and read these values from the file, not from the
    // tree's light sample.
    QCOMPARE(point->GetSendFs(rig.tree->projectDb()), 62.5);
    QCOMPARE(point->GetRecvData_Rxb4470_RAW(rig.tree->projectDb(), false).at(1).RecvData, rec.RecvData);
    QCOMPARE(point->GetPeriod(rig.tree->projectDb()), 256);
}

// No project is opened: dataUpload alone feeds the display through Data_Calc and sets the
// parameter getters, and nothing is stored.
void TestStoring::showsTheUpload()
{
    RecvNum::set(2);
    DataModel_Index tree;
    Data_Calc calc;
    tree.setDataCalc(&calc);
    QSignalSpy titles(&calc, &Data_Calc::setGraphTitle);
    QSignalSpy curves(&calc, &Data_Calc::newGraphData);
    QSignalSpy sends(&calc, &Data_Calc::newGraph_Send);
    const ORVEX_Data upload = makeUpload(2, 3, false);
    tree.dataUpload(upload);
    QCOMPARE(tree.GetParamFs(), QStringLiteral("62.5"));
    QCOMPARE(tree.GetParamPeriod(), 128);
    QCOMPARE(tree.GetParamRepeat(), 3);  // records in the upload
    // The off time shown is the average that Data_Calc::averageOffTime computes over the send
    // list.
    QCOMPARE(tree.GetSendOff(), Data_Calc::averageOffTime(upload.SendList));
    QCOMPARE(sends.count(), 1);
    QCOMPARE(curves.count(), 2);  // channels 0 and 1; the empty ones show nothing
    QCOMPARE(titles.first().at(0).toString(), QStringLiteral("当前采集"));
    QCOMPARE(tree.keptUpload().SendList.size(), 3);
    // Dropping empties the kept lists; the header stays.
    tree.dataSave(false);
    QVERIFY(tree.keptUpload().SendList.isEmpty() && tree.keptUpload().RecvList[0].isEmpty());
    QCOMPARE(tree.keptUpload().ParamPeriod, 128);
}

void TestStoring::failedStoreLeavesNothing_data()
{
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<int>("sampleMode");
    QTest::addColumn<double>("point");  // point of the refused sounding; 10 is there already
    QTest::newRow("single, new point") << false << 0 << 20.0;
    QTest::newRow("single, same point in the other sample mode") << false << 1 << 10.0;
    QTest::newRow("continuous") << true << 0 << 20.0;
}

void TestStoring::failedStoreLeavesNothing()
{
    QFETCH(bool, continuous);
    QFETCH(int, sampleMode);
    QFETCH(double, point);
    RecvNum::set(3);
    RecordingSeam seam;
    TreeRig rig;
    QVERIFY(rig.open());
    // Line 5 exists on the first two channels only; the third channel's line is new.
    RecvNum::set(2);
    rig.at(5, 10);
    rig.store(continuous ? continuousUpload(2, 0) : makeUpload(2, 2, false));
    RecvNum::set(3);

    // Snapshots of the tree texts, the in-memory shape and the line/point/sample row counts, taken
    // before the refused save and compared after it.
    const QStringList texts = treeTexts(*rig.tree);
    const QStringList memory = memoryShape(*rig.tree);
    QByteArray fileRows;
    {
        FileView file(rig.path);
        fileRows = QByteArray::number(file.count("Data_Line")) + '/' + QByteArray::number(file.count("Data_Point"))
                   + '/' + QByteArray::number(file.count("Data_Sample"));
    }
    // With the third channel's writes failing, the whole save has to roll back, including the
    // first two channels, which on their own would have been stored.
    rig.failThirdChannel(true);
    rig.at(5, point);
    rig.saveOvers = 0;
    rig.store(continuous ? continuousUpload(3, 1) : makeUpload(3, 2, false, sampleMode));

    // A continuous sounding reports TowedStoreFailed, and a single one reports StoreFailed.
    QCOMPARE(seam.texts(), QStringList{continuous ? TowedStoreFailed : StoreFailed});
    QCOMPARE(rig.saveOvers, 1);
    QCOMPARE(treeTexts(*rig.tree), texts);
    QCOMPARE(memoryShape(*rig.tree), memory);
    {
        FileView file(rig.path);
        QCOMPARE(QByteArray::number(file.count("Data_Line")) + '/' + QByteArray::number(file.count("Data_Point")) + '/'
                     + QByteArray::number(file.count("Data_Sample")),
                 fileRows);
        QCOMPARE(file.column("SELECT DISTINCT TYPE FROM Data_Point"), QVariantList{0});
    }

    // The next sounding hangs off lines that exist, and a restart shows the same tree.
    rig.failThirdChannel(false);
    rig.at(5, 30);
    rig.store(continuous ? continuousUpload(3, 2) : makeUpload(3, 2, false));
    // The later successful save shows no box, so the one message is still the failure's.
    QCOMPARE(seam.messages.size(), 1);
    FileView file(rig.path);
    QCOMPARE(file.orphans(), 0);
    QCOMPARE(file.lineNames(), (QList<double>{5, 10005, 20005}));
    QCOMPARE(file.samplesPerPoint(20005), QList<int>{continuous ? 1 : 2});
    QCOMPARE(memoryShape(*rig.tree).size(), 3);
    if (!continuous)
        QCOMPARE(rig.reopenedTexts(), treeTexts(*rig.tree));
}

// An upload dropped with dataSave(false) and then saved is reported with the same Uneven text as
// one whose send and receiver lists differ in length.
void TestStoring::unstorableUploadIsReported_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("send and receiver lists of different lengths") << "uneven" << Uneven;
    QTest::newRow("dropped, then saved") << "dropped" << Uneven;
    QTest::newRow("no project open") << "closed" << NoProject;
}

void TestStoring::unstorableUploadIsReported()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    RecvNum::set(2);
    RecordingSeam seam;
    TreeRig rig;
    QVERIFY(rig.open());
    rig.at(5, 10);
    ORVEX_Data upload = makeUpload(2, 2, false);
    if (kind == "uneven")
        upload.RecvList[0].removeLast();
    if (kind == "closed")
        rig.tree->closeProject();
    rig.tree->dataUpload(upload);
    if (kind == "dropped")
        rig.tree->dataSave(false);
    // Every row expects dataSave to log one critical message besides showing the box.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*dataSave"));
    rig.tree->dataSave(true);
    QCOMPARE(seam.texts(), QStringList{message});
    QCOMPARE(rig.saveOvers, 1);  // the controller still leaves its save state
    // The failed save leaves PointNo at 10, and the tree gets no line.
    QCOMPARE(rig.tree->property("PointNo").toDouble(), 10.0);
    QCOMPARE(rig.tree->topLevelItemCount(), 0);
    FileView file(rig.path);
    QCOMPARE(file.count("Data_Sample"), 0);
}

void TestStoring::shortChannelIsReported_data()
{
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<QList<int>>("shortChannels");  // channels that deliver a record too few
    QTest::addColumn<bool>("refused");      // the third channel's samples refused by the file
    QTest::addColumn<QList<double>>("lines");
    QTest::addColumn<QStringList>("texts");
    const QString channel2 = QStringLiteral("接收机2数据不完整,10005线本测点未保存");
    const QString channel3 = QStringLiteral("接收机3数据不完整,20005线本测点未保存");
    QTest::newRow("one channel") << false << QList<int>{1} << false << QList<double>{5, 20005}
                                 << QStringList{"警告|" + channel2};
    // Two short channels are reported together in one box, with their texts joined by a newline.
    QTest::newRow("two channels, one box") << false << QList<int>{1, 2} << false << QList<double>{5}
                                           << QStringList{"警告|" + channel2 + "\n" + channel3};
    // The third channel is also refused, so nothing is stored. The box shows StoreFailed first,
    // then the short channel's text.
    QTest::newRow("and the rest rolled back") << false << QList<int>{1} << true << QList<double>{}
                                              << QStringList{StoreFailed + "\n" + channel2};
    QTest::newRow("continuous, empty channel") << true << QList<int>{1} << false << QList<double>{5, 20005}
                                               << QStringList{"警告|" + channel2};
}

void TestStoring::shortChannelIsReported()
{
    QFETCH(bool, continuous);
    QFETCH(QList<int>, shortChannels);
    QFETCH(bool, refused);
    QFETCH(QList<double>, lines);
    QFETCH(QStringList, texts);
    RecvNum::set(3);
    RecordingSeam seam;
    TreeRig rig;
    QVERIFY(rig.open());
    if (refused)
        rig.failThirdChannel(true);
    rig.at(5, 10);
    ORVEX_Data upload = continuous ? continuousUpload(3, 0) : makeUpload(3, 2, false);
    // Each short channel loses its last record, and a critical log naming the 0-based channel
    // index is expected for it.
    for (int c : shortChannels) {
        upload.RecvList[size_t(c)].removeLast();
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("saveUploadedData.*channel %1 delivered").arg(c)));
    }
    if (refused)
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("DataModel_Index.*rolled back"));
    rig.store(upload);
    QCOMPARE(seam.texts(), texts);
    QCOMPARE(rig.saveOvers, 1);
    // PointNo moves on to 20 in every row, even in the one where nothing was stored.
    QCOMPARE(rig.tree->property("PointNo").toDouble(), 20.0);
    FileView file(rig.path);
    QCOMPARE(file.lineNames(), lines);
    // Every line that is stored holds its full count of samples: 1 for a towed repeat, 2 for the
    // single sounding.
    for (double line : lines)
        QCOMPARE(file.samplesPerPoint(line), QList<int>{continuous ? 1 : 2});
    QCOMPARE(rig.tree->topLevelItemCount(), lines.size());
}

// A towed sounding whose every save fails: while the operator has a warning in front of
// him, the next failures (arriving from the event loop the box runs) are only logged.
void TestStoring::oneWarningAtATime()
{
    // ReenteringSeam runs whileShown while its box is up. Here that is a second dataSave, which
    // fails too and has to be logged only, hence two expected logs, two save-overs and a single
    // text.
    ReenteringSeam seam;
    RecvNum::set(1);
    TreeRig rig;
    QVERIFY(rig.open());
    // With the project closed, every dataSave in this test fails with NoProject.
    rig.tree->closeProject();
    rig.tree->dataUpload(continuousUpload(1, 0));
    seam.whileShown = [&] { rig.tree->dataSave(true); };
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("dataSave.*no project open"));
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("dataSave.*no project open"));
    rig.tree->dataSave(true);
    QCOMPARE(seam.texts(), QStringList{NoProject});
    QCOMPARE(rig.saveOvers, 2);
    // Once the box is closed, the next failure is shown again.
    rig.tree->dataSave(true);
    // Once the first box has closed, the third failure shows a box again, so two messages have
    // been recorded.
    QCOMPARE(seam.messages.size(), 2);
}

// In the "fix" row, channel 0's note ends in the pending note count 2 and channel 1's in 0, and
// pending drops from 2 to 0. Without a usable fix, which includes a longitude of exactly 0, the
// notes stay empty, the tooltip reads "0,0" and pending stays at 2.
void TestStoring::positionNote_data()
{
    QTest::addColumn<bool>("sourceOpen");
    QTest::addColumn<QPointF>("fix");
    QTest::addColumn<QStringList>("notes");  // channel 0 and 1 point notes
    QTest::addColumn<QString>("tooltip");    // after the start time
    QTest::addColumn<int>("pendingAfter");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("source closed") << false << QPointF(116.5, 39.9) << QStringList{"", ""} << "0,0" << 2;
    QTest::newRow("source open, no fix yet") << true << QPointF(nan, nan) << QStringList{"", ""} << "0,0" << 2;
    QTest::newRow("longitude 0") << true << QPointF(0.0, 39.9) << QStringList{"", ""} << "0,0" << 2;
    QTest::newRow("fix") << true << QPointF(116.397481234, 39.908723456)
                         << QStringList{"116.39748123,39.908723456,2", "116.39748123,39.908723456,0"}
                         << "116.39748123,39.908723456" << 0;
}

void TestStoring::positionNote()
{
    QFETCH(bool, sourceOpen);
    QFETCH(QPointF, fix);
    QFETCH(QStringList, notes);
    QFETCH(QString, tooltip);
    QFETCH(int, pendingAfter);
    RecvNum::set(2);
    // Globals is set up before the rig so that the store reads this GPS state and the pending
    // notes count.
    Globals globals;
    globals.gps.open = sourceOpen;
    globals.gps.fix = fix;
    globals.notes.pending = 2;
    TreeRig rig;
    QVERIFY(rig.open());
    rig.at(5, 10);
    rig.store(makeUpload(2, 1, false));
    FileView file(rig.path);
    QCOMPARE(file.column("SELECT NOTE FROM Data_Point ORDER BY ID"), (QVariantList{notes[0], notes[1]}));
    QCOMPARE(globals.notes.pending, pendingAfter);
    // The tooltip is the start time to the second, followed by the position or "0,0".
    QCOMPARE(rig.tree->topLevelItem(0)->child(0)->toolTip(0),
             QDateTime::fromMSecsSinceEpoch(BaseTime).toString("yyyy.MM.dd hh:mm:ss ") + tooltip);
    // Saving the same point again leaves its note alone.
    globals.gps.open = true;
    // The second save at point 10 has a fix available, but the note written by the first save is
    // kept.
    globals.gps.fix = QPointF(100, 30);
    rig.at(5, 10);
    rig.store(makeUpload(2, 1, false));
    QCOMPARE(file.value("SELECT NOTE FROM Data_Point ORDER BY ID").toString(), notes[0]);
}

void TestStoring::towedRepeatsHeldAsOpened()
{
    // A towed sounding stores hundreds of repeats a second for hours: each is held as an
    // opening holds it (a light sample, the line's shared key, the item's texts made when
    // asked for), not with texts and copies of its own, and shows the same.
    RecvNum::set(2);
    Globals globals;
    TreeRig rig;
    QVERIFY(rig.open());
    rig.at(7, 0);
    const QString position = QStringLiteral("116.39748123,39.908723456");
    for (int i = 0; i < 4; ++i) {
        globals.gps.open = i % 2 == 0;  // every other repeat without a position
        globals.gps.fix = QPointF(116.397481234, 39.908723456);
        rig.store(continuousUpload(2, i));
    }
    DataModel_Index opened;
    QVERIFY(opened.setHORM(rig.path));
    QCOMPARE(treeTexts(*rig.tree), treeTexts(opened));
    QCOMPARE(memoryShape(*rig.tree), memoryShape(opened));
    for (int l = 0; l < 2; ++l) {
        const Data_Line &line = *rig.tree->lines().at(l);
        QTreeWidgetItem *lineItem = rig.tree->topLevelItem(l);
        for (int p = 0; p < line.list_Data_Point.size(); ++p) {
            const Data_Point &point = *line.list_Data_Point.at(p);
            // Each point keeps one light sample with no spare capacity.
            QCOMPARE(point.list_Data_Sample.capacity(), 1);
            // All points of a line share one line key object instead of holding copies of it.
            QCOMPARE(point.Data_LineID.get(), line.list_Data_Point.first()->Data_LineID.get());
            QCOMPARE(point.Data_LineID->ID, line.ID);
            QTreeWidgetItem *item = lineItem->child(p);
            // The item stores no label or tooltip of its own: text() and toolTip() work them out
            // when asked, as for an opened project.
            QVERIFY2(!item->QTreeWidgetItem::data(0, Qt::DisplayRole).isValid(), "a label kept as text");
            QVERIFY2(!item->QTreeWidgetItem::data(0, Qt::ToolTipRole).isValid(), "a tooltip kept as text");
            // Even-numbered repeats were stored with the source open and show the position; odd
            // ones show "0,0".
            QCOMPARE(item->toolTip(0), p % 2 == 0 ? position : QStringLiteral("0,0"));
        }
    }
    // A log appended to a towed point leaves its tooltip the position it was stored at.
    for (int p : {0, 1}) {
        rig.tree->setIndex(0, p, -1);
        rig.tree->onNewLog(QStringLiteral("wet, soft"));
        QCOMPARE(rig.tree->topLevelItem(0)->child(p)->toolTip(0), p == 0 ? position : QStringLiteral("0,0"));
    }
}

// The name is the text after the first colon of a line that starts with SSID, in that exact case,
// trimmed and cut at the next colon. A BSSID line does not count, and no matching line gives
// "None". reportFromIwgetid turns a bare name into a report that the same parser reads, and an
// empty name becomes "None".
void TestStoring::wifiNameParser_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<QString>("name");
    const QString netsh = "\r\nThere is 1 interface on the system:\r\n\r\n    Name                   : WLAN\r\n"
                          "    Description            : Intel(R) Wi-Fi 6 AX201 160MHz\r\n"
                          "    State                  : connected\r\n";
    QTest::newRow("name without the blanks around it")
        << netsh + "    SSID                   :   Crew Hotspot  \r\n    BSSID                  : 8c:53:c3:aa:bb:cc\r\n"
        << "Crew Hotspot";
    QTest::newRow("BSSID line first is not the name")
        << netsh + "    BSSID                  : 8c:53:c3:aa:bb:cc\r\n    SSID                   : Field-2\r\n"
        << "Field-2";
    QTest::newRow("name with a colon is cut there") << "    SSID : team:alpha\n" << "team";
    QTest::newRow("no SSID line") << netsh << "None";
    QTest::newRow("no output") << "" << "None";
    QTest::newRow("lower-case ssid is not the line") << "ssid : lower\n" << "None";
    QTest::newRow("from iwgetid") << WifiName::reportFromIwgetid("Survey Van 3\n") << "Survey Van 3";
    QTest::newRow("iwgetid without a network") << WifiName::reportFromIwgetid("\n") << "None";
}

void TestStoring::wifiNameParser()
{
    QFETCH(QString, report);
    QFETCH(QString, name);
    QCOMPARE(WifiName::ssidFromReport(report), name);
    // getWifiName, given a provider that returns the report, must give the same name as the
    // parser.
    QCOMPARE(DataModel_Index::getWifiName([report] { return report; }), name);
}

void TestStoring::wifiNameStored()
{
    TreeRig rig;
    // Without a project nothing is asked and nothing happens.
    rig.tree->setWifiReportProvider([] { return QStringLiteral("SSID : never\n"); });
    // Without a project, setWifiName only logs this message and no project comes into being.
    QTest::ignoreMessage(QtDebugMsg, "DataModel_Index setWifiName no project open: nothing recorded");
    rig.tree->setWifiName();
    QVERIFY(wifiNameHandled());
    QVERIFY(!rig.tree->project());

    QVERIFY(rig.open());
    rig.tree->setWifiName();
    QVERIFY(wifiNameHandled());
    // finishStoring waits until the name has been written, so the SSID can be read afterwards.
    rig.tree->finishStoring();
    QCOMPARE(rig.tree->project()->SSID, QStringLiteral("never"));
    // An empty report is stored as "None".
    rig.tree->setWifiReportProvider([] { return QString(); });
    rig.tree->setWifiName();
    QVERIFY(wifiNameHandled());
    rig.tree->finishStoring();
    QCOMPARE(rig.tree->project()->SSID, QStringLiteral("None"));
    FileView file(rig.path);
    QCOMPARE(file.value("SELECT SSID FROM Data_Project WHERE ID = 1").toString(), QStringLiteral("None"));
    // Only the name is written: the settings of the row stay.
    QCOMPARE(file.value("SELECT PointNoStep FROM Data_Project WHERE ID = 1").toDouble(), 10.0);
}

// The provider sleeps 600 ms, yet setWifiName has to return within 100 ms. The 20 ms timer shows
// the event loop kept running while the report was being fetched.
void TestStoring::wifiNameNeverBlocksAndFollowsItsProject()
{
    TreeRig rig;
    QVERIFY(rig.open());
    rig.tree->setWifiReportProvider([] {
        QThread::msleep(600);
        return QStringLiteral("SSID : slow\n");
    });
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(20);
    QElapsedTimer call;
    call.start();
    rig.tree->setWifiName();
    QVERIFY(call.elapsed() < 100);
    // The project is closed (and another one opened) before the name comes.
    rig.tree->closeProject();
    TreeRig second;
    // The tree opens a second file before the name arrives, so the name belongs to neither project
    // and is dropped, which is why both SSIDs are checked to be null.
    QVERIFY(rig.tree->setHORM(second.path));
    QTest::ignoreMessage(QtDebugMsg, "DataModel_Index storeWifiName project closed meanwhile: name \"slow\" dropped");
    // The name is fetched on the global thread pool, so the test waits until the pool is idle
    // before looking at the files.
    QVERIFY(QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 3000));
    QVERIFY(wifiNameHandled());
    // At least ten 20 ms ticks means the timer ran for 200 ms or more while the slow provider was
    // running.
    QVERIFY(ticks >= 10);  // the window kept running meanwhile
    QCOMPARE(rig.tree->pendingStores(), 0);
    FileView first(rig.path);
    FileView other(second.path);
    QVERIFY(first.value("SELECT SSID FROM Data_Project").isNull());
    QVERIFY(other.value("SELECT SSID FROM Data_Project").isNull());
}

void TestStoring::singleSoundingFromTheSimulator()
{
    using namespace CollectorTest;
    RecordingSeam seam;
    TreeRig tree;
    QVERIFY(tree.open());
    tree.tree->setWifiReportProvider([] { return QStringLiteral("SSID : sim\n"); });
    Rig rig;
    // A simulator with 3 receivers, and a controller connected to it the way the main window
    // connects it.
    QVERIFY(rig.startSim("127.0.60.9", "127.0.60.10", 3, 0.001));
    // Connected as the main window connects them, before the controller goes online.
    rig.makeController("127.0.60.9", "127.0.60.10", 3);
    ORVEX_Collector *c = rig.ctrl.get();
    DataModel_Index *t = tree.tree.get();
    connectLikeMainWindow(c, t);
    QVERIFY(rig.connectAll());
    // By the time the controller is online the Wi-Fi name has been dealt with, and the file later
    // holds "sim".
    QVERIFY(wifiNameHandled());

    tree.at(12, 30);
    // ParamRepeat 3 makes three uploads before SampleWaitSave. The third argument of onLoad_Param
    // is 0 here and 1 in the continuous test below.
    c->setProperty("ParamRepeat", 3);
    c->onLoad_Param(25.0, 25, 0);
    emit c->onBtnSampleStart();
    QVERIFY(rig.waitFor("SampleWaitSave"));
    QCOMPARE(rig.uploads.size(), 3);
    // Confirming the save stores the upload, returns the controller to SampleWaitParam and steps
    // PointNo from 30 to 40.
    emit c->onBtnSaveOK();
    QVERIFY(rig.waitFor("SampleWaitParam"));
    QVERIFY(seam.messages.isEmpty());
    QCOMPARE(t->property("PointNo").toDouble(), 40.0);

    FileView file(tree.path);
    QCOMPARE(file.lineNames(), (QList<double>{12, 10012, 20012}));
    QCOMPARE(file.value("SELECT SSID FROM Data_Project").toString(), QStringLiteral("sim"));
    // The last upload is expected to carry all three records of each channel, and these are
    // compared with the stored blobs in order.
    const ORVEX_Data &last = rig.uploads.last();
    for (int ch = 0; ch < 3; ++ch) {
        const double line = 12 + 10000 * ch;
        QCOMPARE(file.pointNames(line), QList<double>{30});
        QCOMPARE(file.samplesPerPoint(line), QList<int>{3});
        const QVariantList blobs = file.column("SELECT s.DATA_RECV FROM Data_Sample s JOIN Data_Point p ON "
                                               "s.Data_PointID = p.ID JOIN Data_Line l ON p.Data_LineID = l.ID WHERE "
                                               "l.NAME = ? ORDER BY s.ID",
                                               {line});
        for (int k = 0; k < 3; ++k)
            QCOMPARE(blobs.at(k).toByteArray(), expectedBlob(last.RecvList[size_t(ch)].at(k).RecvData));
    }
    QCOMPARE(tree.reopenedTexts(), treeTexts(*t));
}

void TestStoring::continuousSoundingFromTheSimulator()
{
    using namespace CollectorTest;
    RecordingSeam seam;
    TreeRig tree;
    QVERIFY(tree.open());
    Rig rig;
    tree.tree->setWifiReportProvider([] { return QString(); });
    QVERIFY(rig.startSim("127.0.60.19", "127.0.60.20", 2, 0.01));
    rig.makeController("127.0.60.19", "127.0.60.20", 2);
    ORVEX_Collector *c = rig.ctrl.get();
    DataModel_Index *t = tree.tree.get();
    connectLikeMainWindow(c, t);
    QVERIFY(rig.connectAll());
    tree.at(9, 0);
    c->onLoad_Param(25.0, 25, 1);
    emit c->onBtnSampleStart();
    QVERIFY(QTest::qWaitFor([&] { return rig.uploads.size() >= 8; }, WaitMs));
    // Once the controller is stopped and back in SampleWaitParam, and after a short wait, n is the
    // count of uploads that were handed on for storing.
    c->onBtnSampleStop();
    QVERIFY(rig.waitFor("SampleWaitParam"));
    QTest::qWait(50);
    const int n = rig.uploads.size();
    // Repeats are written on the storing thread: wait until every one handed on is in.
    t->finishStoring();
    QVERIFY(seam.messages.isEmpty());

    FileView file(tree.path);
    QCOMPARE(file.lineNames(), (QList<double>{9, 10009}));
    QList<double> names;
    // Each upload is one towed repeat, so the points are expected to be named 0 to n - 1, each
    // holding one sample.
    for (int i = 0; i < n; ++i)
        names << i;
    for (double line : {9.0, 10009.0}) {
        QCOMPARE(file.pointNames(line), names);
        QCOMPARE(file.samplesPerPoint(line), QList<int>(QVector<int>(n, 1).toList()));
    }
    // Each point holds its own repeat, in order.
    const QVariantList times = file.column("SELECT s.StartTime FROM Data_Sample s JOIN Data_Point p ON s.Data_PointID "
                                           "= p.ID JOIN Data_Line l ON p.Data_LineID = l.ID WHERE l.NAME = 10009 "
                                           "ORDER BY p.NAME");
    // Ordered by point name, the stored start times follow the order of the uploads on channel 1.
    for (int i = 0; i < n; ++i)
        QCOMPARE(times.at(i).toLongLong(), rig.uploads.at(i).RecvList[1].at(0).StartTime);
    // The first line's label counts all n points.
    QCOMPARE(t->topLevelItem(0)->text(0), QStringLiteral("9 (%1点)").arg(n));
}

QTEST_MAIN(TestStoring)
#include "tst_storing.moc"
