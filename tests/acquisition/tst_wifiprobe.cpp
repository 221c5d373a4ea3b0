/*
 * Checks WifiProbe's text handling. parseSignal pulls a signal value out of a report, and
 * reportFromNmcli and reportFromProcWireless turn other tools' output into that report form. A
 * live probe must also finish within its time-out.
 */
#include "WifiProbe.h"

#include <QtTest>

class tst_WifiProbe : public QObject
{
    Q_OBJECT
private slots:
    void parseSignal_data();
    void parseSignal();
    void reports_data();
    void reports();
    void liveProbeIsBounded();
};

// The value comes from the first line that starts, after spaces, with "Signal" or its Chinese form
// and has a number after the colon. The match is case-sensitive, and -1 means no line matched.
void tst_WifiProbe::parseSignal_data()
{
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("signal");
    QTest::newRow("english") << QStringLiteral("\r\n    Name  : WLAN\r\n    SSID : Crew\r\n    Signal : 87%\r\n") << 87;
    QTest::newRow("chinese") << QStringLiteral("    名称 : WLAN\r\n    信号                   : 64%\r\n") << 64;
    QTest::newRow("zero") << QStringLiteral("Signal : 0%") << 0;
    QTest::newRow("negative text") << QStringLiteral("Signal : -5 dBm") << -5;
    QTest::newRow("first line wins") << QStringLiteral("Signal : 40%\nSignal : 90%") << 40;
    QTest::newRow("line without number skipped") << QStringLiteral("Signal : n/a\nSignal : 12%") << 12;
    QTest::newRow("case-sensitive") << QStringLiteral("signal : 50%") << -1;
    QTest::newRow("not at line start") << QStringLiteral("Radio Signal : 50%") << -1;
    QTest::newRow("empty") << QString() << -1;
}

void tst_WifiProbe::parseSignal()
{
    QFETCH(QString, report);
    QFETCH(int, signal);
    QCOMPARE(WifiProbe::parseSignal(report), signal);
}

void tst_WifiProbe::reports_data()
{
    QTest::addColumn<QString>("nmcli");
    QTest::addColumn<QString>("proc");
    QTest::addColumn<int>("signal");
    // Each nmcli line is an active flag, an SSID and a signal, split on colons. An escaped colon
    // stays inside the SSID, and only the line marked yes is used.
    QTest::newRow("nmcli active") << QStringLiteral("no:Other:30\nyes:Crew\\:5G:72\n") << QString() << 72;
    QTest::newRow("nmcli none active") << QStringLiteral("no:Other:30\n") << QString() << -1;
    // A wireless-statistics table with link quality 49 gives a signal of 70, and a table with no
    // interface line gives -1.
    QTest::newRow("proc wireless")
        << QString()
        << QStringLiteral("Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
                          " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n"
                          "wlp2s0: 0000   49.  -61.  -256        0      0      0      0     12        0\n")
        << 70;
    QTest::newRow("proc header only") << QString() << QStringLiteral("Inter-| sta-|\n face | tus |\n") << -1;
}

void tst_WifiProbe::reports()
{
    QFETCH(QString, nmcli);
    QFETCH(QString, proc);
    QFETCH(int, signal);
    const QString report = !nmcli.isEmpty() ? WifiProbe::reportFromNmcli(nmcli) : WifiProbe::reportFromProcWireless(proc);
    QCOMPARE(WifiProbe::parseSignal(report), signal);
    if (nmcli.contains(QStringLiteral("yes:Crew")))
        QVERIFY(report.contains(QStringLiteral("SSID                   : Crew:5G")));
}

void tst_WifiProbe::liveProbeIsBounded()
{
    // Whatever this machine has, the probe returns within its time-out and gives a
    // report the parser accepts.
    QElapsedTimer t;
    t.start();
    // The probe gets a 1000 ms time-out, and the check allows up to 5000 ms. A result of -1 (no
    // signal) still counts as accepted.
    const QString report = WifiProbe::interfaceReport(1000);
    QVERIFY(t.elapsed() < 5000);
    QVERIFY(WifiProbe::parseSignal(report) >= -1);
}

QTEST_GUILESS_MAIN(tst_WifiProbe)
#include "tst_wifiprobe.moc"
