/*
 * Checks the TimeChannel gate-time table and its use: the table loaded from the resource file must
 * equal kFileTable, and loadTimeFile reads a file line by line and keeps the previous table when
 * the file is missing. filterTimes picks table entries between two bounds, and averageToGates
 * replaces samples with per-gate means. Every test runs after init has reloaded the resource
 * table, so a table replaced by one test never reaches the next.
 */
#include "NumericCompare.h"
#include "TimeChannel.h"

#include <OrvexResources.h>

#include <QTemporaryDir>
#include <QtTest>

namespace {
// The 66 values the resource file must hold, in file order; the gating rows take their gate times
// from it too.
const QVector<double> kFileTable{
    10.00, 12.58925, 15.84893, 19.95262, 25.11886, 31.62278, 39.81072, 50.11872, 63.09573, 82.54042, 90.85176,
    100, 112.8838, 127.4275, 143.845, 162.3777, 183.2981, 206.9138, 233.5721, 263.6651, 297.6351, 335.9818,
    379.269, 428.1332, 483.293, 545.5595, 615.8482, 695.1928, 784.76, 885.8668,
    1000, 1165.914, 1359.356, 1584.893, 1847.85, 2154.435, 2511.886, 2928.645, 3414.549, 3981.072, 4641.589,
    5411.695, 6309.573, 7356.423, 8576.959,
    10000, 12589.25, 15848.93, 19952.62, 25118.86, 31622.78, 39810.72, 50118.72, 63095.73, 79432.82,
    100000, 125892.5, 158489.3, 199526.2, 251188.6, 316227.8, 398107.2, 501187.2, 630957.3, 794328.2, 1000000};
}  // namespace

class tst_TimeChannel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void compiledInTable();
    void loadingBadAndMissingFiles();
    void filterTimesIsInclusive();
    void gating_data();
    void gating();
    void denseDecayUpTo1000us();
};

void tst_TimeChannel::initTestCase() { initOrvexResources(); }

// Runs before each test, so the {5, 0, 7.5} table left by loadingBadAndMissingFiles is gone before
// the next test starts.
void tst_TimeChannel::init() { TimeChannel::loadTimeFile(QStringLiteral(":/etc/time.ini")); }

void tst_TimeChannel::compiledInTable()
{
    QCOMPARE(TimeChannel::table(), kFileTable);
    QCOMPARE(kFileTable.size(), 66);

    QFile file(QStringLiteral(":/etc/time.ini"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.startsWith("10.00\r\n12.58925\r\n"));
    // Equal counts of "\r\n" and '\n' mean every line ends in CRLF; 66 endings for 66 values means
    // the last line is terminated too.
    QCOMPARE(bytes.count("\r\n"), 66);
    QCOMPARE(bytes.count('\n'), 66);
    QVERIFY(bytes.endsWith("1000000\r\n"));
    // The first decade holds the two substituted values in place of 79.43282.
    QVERIFY(bytes.contains("63.09573\r\n82.54042\r\n90.85176\r\n100\r\n"));
}

void tst_TimeChannel::loadingBadAndMissingFiles()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("time.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The unreadable middle line becomes 0 rather than being skipped, so the table keeps three
    // entries.
    file.write("5\r\nabc\r\n7.5\r\n");
    file.close();
    TimeChannel::loadTimeFile(path);
    QCOMPARE(TimeChannel::table(), (QVector<double>{5, 0, 7.5}));

    // A missing file only warns: the table read just before stays as it was.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^TimeChannel::TimeChannel read time file error"));
    TimeChannel::loadTimeFile(dir.filePath(QStringLiteral("missing.ini")));
    QCOMPARE(TimeChannel::table(), (QVector<double>{5, 0, 7.5}));
}

void tst_TimeChannel::filterTimesIsInclusive()
{
    // Indices 1 to 11, 12.58925 up to 100, are 11 entries: both bounds count.
    QCOMPARE(TimeChannel::filterTimes(12.58925, 100, kFileTable).size(), 11);
    QCOMPARE(TimeChannel::filterTimes(10, 10, kFileTable), QVector<double>{10.0});
    // No table entry lies strictly between 10 and 12.58925, so nothing is left.
    QVERIFY(TimeChannel::filterTimes(10.5, 12, kFileTable).isEmpty());
}

void tst_TimeChannel::gating_data()
{
    QTest::addColumn<QVector<double>>("times");
    QTest::addColumn<QVector<double>>("values");
    QTest::addColumn<QVector<double>>("gateTimes");
    QTest::addColumn<QVector<double>>("gateValues");

    const double mid01 = (10.0 + 12.58925) / 2;  // the boundary between the first two gates
    QTest::newRow("empty") << QVector<double>{} << QVector<double>{} << QVector<double>{} << QVector<double>{};
    QTest::newRow("all before 10 us") << QVector<double>{1, 5, 9.999} << QVector<double>{1, 2, 3}
                                      << QVector<double>{} << QVector<double>{};
    // The gates run up to the latest sample, here 16. The value just below mid01 (11.294625) joins
    // 10, so gate 10 has mean (1 + 3) / 2 = 2; mid01 itself gives 20; 16 falls in the last gate,
    // 15.84893.
    QTest::newRow("midpoint goes to the later gate")
        << QVector<double>{10, std::nextafter(mid01, 0.0), mid01, 16}
        << QVector<double>{1, 3, 20, 7} << QVector<double>{10, 12.58925, 15.84893}
        << QVector<double>{2, 20, 7};
    QTest::newRow("samples before 10 us never count")
        << QVector<double>{9.9, 10.5, 11} << QVector<double>{1000, 2, 4} << QVector<double>{10}
        << QVector<double>{3};
    QTest::newRow("gates without samples are left out")
        << QVector<double>{10, 100} << QVector<double>{1, 5} << QVector<double>{10, 100}
        << QVector<double>{1, 5};
    // 95 lies below the 95.43 boundary and goes to 90.85176; 99, 100 and 106 go to the last gate,
    // 100, with mean (2 + 3 + 4) / 3 = 3.
    QTest::newRow("last gate has no upper bound; mean of several")
        << QVector<double>{95, 99, 100, 106} << QVector<double>{1, 2, 3, 4} << QVector<double>{90.85176, 100}
        << QVector<double>{1, 3};
    // No table entry other than 10 is at or below 12.5, so 10 and 12.5 share gate 10: (-1 + 2) / 2
    // = 0.5, and 8 is dropped.
    QTest::newRow("single gate takes everything from 10 us")
        << QVector<double>{8, 10, 12.5} << QVector<double>{100, -1, 2} << QVector<double>{10}
        << QVector<double>{0.5};
}

void tst_TimeChannel::gating()
{
    QFETCH(QVector<double>, times);
    QFETCH(QVector<double>, values);
    QFETCH(QVector<double>, gateTimes);
    QFETCH(QVector<double>, gateValues);
    // Both vectors are rewritten in place: times become the gate times kept, values their means.
    TimeChannel::averageToGates(&times, &values);
    COMPARE_VECTORS(times, gateTimes);
    COMPARE_VECTORS(values, gateValues);
}

void tst_TimeChannel::denseDecayUpTo1000us()
{
    QVector<double> times, values;
    for (int t = 1; t <= 1000; ++t) {
        times << t;
        // With values twice the times, each gate's mean is twice the mean of the times it took.
        values << 2.0 * t;
    }
    TimeChannel::averageToGates(&times, &values);
    // Samples reach 1000, so the gates are the table up to 1000: entries 0 through 30.
    QCOMPARE(times, kFileTable.mid(0, 31));
    // Gate 100 us takes 96..106 (midpoints 95.43 and 106.44): mean 2 * 101.
    COMPARE_NEAR(values[11], 202.0);
    // The last gate, 1000 us, takes 943..1000.
    COMPARE_NEAR(values[30], 2.0 * (943 + 1000) / 2);
}

QTEST_GUILESS_MAIN(tst_TimeChannel)
#include "tst_timechannel.moc"
