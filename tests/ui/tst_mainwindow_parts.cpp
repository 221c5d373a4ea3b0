// The main window's pieces that need no window: "config.ini", the developer lock, the
// transmitter curves and the swipe thresholds.

#include "ConfigIni.h"
#include "DeveloperLock.h"
#include "RecvNum.h"
#include "SwipeGesture.h"
#include "WaveformCurves.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <limits>

// Each test makes its own QTemporaryDir, so no "config.ini" written by one row is ever read by
// another.
class TestMainWindowParts : public QObject
{
    Q_OBJECT

private:
    // Makes an empty file so that a path stands for an existing project, since the recent list
    // drops paths whose file is gone. The result of open is not checked, so the test that uses the
    // path is what fails if the file is missing.
    QString touch(const QTemporaryDir &dir, const QString &name)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        return path;
    }

private slots:
    // Anything but a whole count from 1 to 5 reads as a missing key: all five receivers,
    // never fewer than the crew has.
    void recvNum_data()
    {
        QTest::addColumn<QByteArray>("ini");  // empty: no file at all
        QTest::addColumn<int>("used");
        QTest::addColumn<bool>("logged");
        // Both rows give the default 5 without a warning: a missing file or a missing key is no
        // mistake.
        QTest::newRow("no file") << QByteArray() << 5 << false;
        QTest::newRow("no key") << QByteArray("[SysConf]\nOther=1\n") << 5 << false;
        // A valid count reads back as itself, for example "3" gives 3 receivers and no log line.
        for (const char *count : {"1", "3", "5"})
            QTest::newRow(count) << "[SysConf]\nRecvNum=" + QByteArray(count) + "\n" << QByteArray(count).toInt() << false;
        // "3.0" still reads as 3 without a warning: a whole value counts even when it is written
        // as a fraction.
        QTest::newRow("whole, written as a fraction") << QByteArray("[SysConf]\nRecvNum=3.0\n") << 3 << false;
        // Every row here expects the default 5 together with a warning. The rows cover zero,
        // values out of range, non-whole numbers, trailing text, a list, "nan" and raw bytes.
        const QList<QPair<const char *, QByteArray>> others{
            {"0", "0"},     {"negative", "-4"},   {"above five", "9"},       {"fraction", "2.5"},
            {"text", "abc"}, {"empty", ""},       {"number and text", "3 receivers"},
            {"list", "1,2"}, {"nan", "nan"},      {"binary", "\x01\xff\xfe"}};
        for (const auto &other : others)
            QTest::newRow(other.first) << "[SysConf]\nRecvNum=" + other.second + "\n" << 5 << true;
    }
    void recvNum()
    {
        QFETCH(QByteArray, ini);
        QFETCH(int, used);
        QFETCH(bool, logged);
        QTemporaryDir dir;
        const QString path = dir.filePath("config.ini");
        // Only a non-empty row writes the file, which is how the "no file" row leaves the path
        // missing.
        if (!ini.isEmpty()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ini);
        }
        ConfigIni config(path);
        // The expected warning has to be registered before the call that logs it. QtTest fails the
        // test if a registered message never arrives, so rows that expect a warning also prove
        // that one is logged.
        if (logged)
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression("ConfigIni.*readRecvNum.*RecvNum.*using the default 5"));
        QCOMPARE(config.readRecvNum(), used);
    }

    // Loading from a missing file returns an empty list and creates no file, so only saving ever
    // writes.
    void missingFileGivesEmptyListAndNoFile()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("config.ini");
        ConfigIni config(ini);
        QVERIFY(config.loadRecentProjects().isEmpty());
        QVERIFY(!QFile::exists(ini));
    }

    void tenOpensKeepNineMostRecentFirst()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("config.ini");
        ConfigIni config(ini);
        QStringList recent;
        QStringList opened;
        // Each new path is prepended, so opened is always newest first. recent goes through save
        // and load on every round, which tests the disk round trip as well as the list logic.
        for (int i = 1; i <= 10; ++i) {
            opened.prepend(touch(dir, QStringLiteral("p%1.ORVEX").arg(i)));
            recent = ConfigIni::withRecentProject(recent, opened.first());
            config.saveRecentProjects(recent);
            recent = config.loadRecentProjects();
        }
        // After ten opens the list holds p10 down to p2: p1, the oldest, has dropped off as the
        // tenth entry.
        QCOMPARE(recent, opened.mid(0, 9));
        // On the disk at once, read by an independent reader.
        QSettings disk(ini, QSettings::IniFormat);
        disk.setIniCodec("UTF-8");
        // List1 is the newest entry and List9 the oldest. The reader is set to UTF-8 so that it
        // reads the paths the way ConfigIni wrote them.
        for (int i = 1; i <= 9; ++i)
            QCOMPARE(disk.value(QStringLiteral("ProjList/List%1").arg(i)).toString(), opened.at(i - 1));
        // No List10 key is left on disk.
        QVERIFY(!disk.contains("ProjList/List10"));
    }

    void reopenMovesToFrontOnce()
    {
        QTemporaryDir dir;
        const QString a = touch(dir, "a.ORVEX"), b = touch(dir, "b.ORVEX"), c = touch(dir, "c.ORVEX");
        QStringList recent{c, b, a};
        // Reopening a moves it to the front, and c and b keep their order after it.
        QCOMPARE(ConfigIni::withRecentProject(recent, a), (QStringList{a, c, b}));
        // Reopening the entry that is already first leaves the list as it is, with no second copy.
        QCOMPARE(ConfigIni::withRecentProject(recent, c), (QStringList{c, b, a}));
    }

    void oneFileUnderTwoSpellingsIsOneEntry()
    {
        QTemporaryDir dir;
        const QString a = touch(dir, "a.ORVEX"), b = touch(dir, "b.ORVEX");
        QVERIFY(QDir(dir.path()).mkdir("sub"));
        const QString viaSub = dir.path() + "/sub/../a.ORVEX";
        const QString dotted = dir.path() + "/./a.ORVEX";
        const QString linked = dir.filePath("link.ORVEX");
        QVERIFY(QFile::link(a, linked));
        // A path through "sub/..", one with "/./" and a symbolic link all resolve to a. Adding a
        // therefore replaces that entry instead of adding a second one, and the result is a, b
        // with the new spelling.
        for (const QString &other : {viaSub, dotted, linked})
            QCOMPARE(ConfigIni::withRecentProject({b, other}, a), (QStringList{a, b}));

        // Read back from a file written that way: the first spelling stays.
        const QString ini = dir.filePath("config.ini");
        {
            QSettings s(ini, QSettings::IniFormat);
            s.setValue("ProjList/List1", dotted);
            s.setValue("ProjList/List2", b);
            s.setValue("ProjList/List3", a);
        }
        // The file lists dotted, b, a. Loading keeps the first spelling, dotted, and drops the
        // later a as the same file.
        ConfigIni config(ini);
        QCOMPARE(config.loadRecentProjects(), (QStringList{dotted, b}));
    }

    void deletedAndRepeatedEntriesDropOutAtLoad()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("config.ini");
        // The name has a space and non-ASCII characters, so both the UTF-8 codec and the existence
        // check are exercised.
        const QString kept = touch(dir, "工程 一.ORVEX");
        const QString gone = dir.filePath("gone.ORVEX");
        {
            QSettings s(ini, QSettings::IniFormat);
            s.setIniCodec("UTF-8");
            s.setValue("ProjList/List1", gone);
            s.setValue("ProjList/List2", kept);
            s.setValue("ProjList/List3", QString());
            s.setValue("ProjList/List4", kept);
        }
        // List1 names a file that was never made, List3 is empty and List4 repeats List2. Only
        // kept comes back, and only once.
        ConfigIni config(ini);
        QCOMPARE(config.loadRecentProjects(), QStringList{kept});
        QSettings disk(ini, QSettings::IniFormat);
        disk.setIniCodec("UTF-8");
        // Loading rewrites the file: the missing and empty entries lose their keys. The repeated
        // List4 stays on disk even though the returned list holds it only once.
        QVERIFY(!disk.contains("ProjList/List1"));
        QVERIFY(!disk.contains("ProjList/List3"));
        QCOMPARE(disk.value("ProjList/List2").toString(), kept);
        QCOMPARE(disk.value("ProjList/List4").toString(), kept);
    }

    void vanishedWhileRunningIsWrittenEmpty()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("config.ini");
        const QString a = touch(dir, "a.ORVEX"), b = touch(dir, "b.ORVEX");
        ConfigIni config(ini);
        // a disappears after the config was opened, so saveConfig meets a path whose file is gone.
        QFile::remove(a);
        config.saveConfig({b, a}, 3);
        QSettings disk(ini, QSettings::IniFormat);
        // The vanished entry keeps its List2 slot on disk as an empty value instead of being
        // removed. Loading then skips it, and the receiver count 3 is written beside the list.
        QCOMPARE(disk.value("ProjList/List1").toString(), b);
        QVERIFY(disk.contains("ProjList/List2"));
        QCOMPARE(disk.value("ProjList/List2").toString(), QString());
        QCOMPARE(disk.value("SysConf/RecvNum").toInt(), 3);
        QCOMPARE(config.loadRecentProjects(), QStringList{b});
    }

    // Close writes the count only into a file without one: a value the program could not
    // use, or one a crew member wrote while the program ran, stays as it is.
    void closeKeepsTheWrittenCount()
    {
        QTemporaryDir dir;
        const QString ini = dir.filePath("config.ini");
        {
            QFile f(ini);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[SysConf]\nRecvNum=abc\n");
        }
        ConfigIni config(ini);
        // "abc" cannot be used, so reading warns and falls back to 5. Saving with 5 must still
        // leave "abc" in the file.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("ConfigIni.*readRecvNum"));
        QCOMPARE(config.readRecvNum(), 5);
        config.saveConfig({}, 5);
        QSettings disk(ini, QSettings::IniFormat);
        QCOMPARE(disk.value("SysConf/RecvNum").toString(), QStringLiteral("abc"));

        const QString later = dir.filePath("later.ini");
        ConfigIni running(later);
        // later.ini does not exist yet, so the default 5 comes back without any warning.
        QCOMPARE(running.readRecvNum(), 5);
        // The temporary QSettings writes 2 to disk when it is destroyed at the end of this
        // statement, before running saves. That stands for a crew member editing the file while
        // the program runs.
        QSettings(later, QSettings::IniFormat).setValue("SysConf/RecvNum", 2);
        running.saveConfig({}, 5);
        QCOMPARE(QSettings(later, QSettings::IniFormat).value("SysConf/RecvNum").toString(), QStringLiteral("2"));
    }

    void developerLockClicks()
    {
        DeveloperLock lock;
        // Clicks one to six each answer SwitchOff.
        for (int i = 1; i <= 6; ++i)
            QCOMPARE(lock.click(), DeveloperLock::Click::SwitchOff);
        // The seventh click asks for the password and sets the count back to 0.
        QCOMPARE(lock.click(), DeveloperLock::Click::AskPassword);
        QCOMPARE(lock.clicks(), 0);
        // Because of that reset, the next round starts over: its first click answers SwitchOff
        // again, and its seventh asks again.
        QCOMPARE(lock.click(), DeveloperLock::Click::SwitchOff);
        for (int i = 2; i <= 6; ++i)
            lock.click();
        QCOMPARE(lock.click(), DeveloperLock::Click::AskPassword);
    }

    void developerPassword()
    {
        const QDate day(2026, 12, 12);
        // The code depends only on the day, so a fixed date gives repeatable checks.
        const QString code = DeveloperLock::passwordFor(day);
        QCOMPARE(code.size(), 4);
        QVERIFY(code.toInt() >= 0);
        QVERIFY(DeveloperLock::accepts(code, day));
        // Only the exact code is accepted: an extra trailing digit or an empty string is refused.
        QVERIFY(!DeveloperLock::accepts(code + "0", day));
        QVERIFY(!DeveloperLock::accepts(QString(), day));
        // The next day and the same date a year later each give a different code.
        QVERIFY(DeveloperLock::passwordFor(day.addDays(1)) != code);
        QVERIFY(DeveloperLock::passwordFor(day.addYears(1)) != code);
        // Always four digits, leading zeros included.
        for (QDate d(2026, 1, 1); d.year() == 2026; d = d.addDays(1))
            QVERIFY2(QRegularExpression("^\\d{4}$").match(DeveloperLock::passwordFor(d)).hasMatch(),
                     qPrintable(d.toString()));
    }

    void sendCurve()
    {
        QVector<double> x, y;
        // At rate 25, x steps by 10 and starts at one step, not at zero. y is each sample minus
        // their mean: the mean of 1, 3, 5, 7 is 4, so y is -3, -1, 1, 3.
        QVERIFY(WaveformCurves::sendCurve(25.0, {1.0, 3.0, 5.0, 7.0}, &x, &y));
        QCOMPARE(x, (QVector<double>{10.0, 20.0, 30.0, 40.0}));
        QCOMPARE(y, (QVector<double>{-3.0, -1.0, 1.0, 3.0}));
    }

    void refusedWaveforms_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<bool>("send");
        QTest::addColumn<double>("rate");
        QTest::addColumn<QVector<double>>("data");
        const QVector<double> ten(10, 1.0);
        // The send rows are refused for a rate above 1e8, no samples, a rate that is zero,
        // negative or NaN, and samples with no finite value. The off rows are refused for fewer
        // than five samples (four here), a rate of zero, infinity or 1e12, and all samples NaN.
        QTest::newRow("send above 1e8") << true << 1.0000001e8 << ten;
        QTest::newRow("send empty") << true << 25.0 << QVector<double>();
        QTest::newRow("send rate 0") << true << 0.0 << ten;
        QTest::newRow("send negative rate") << true << -25.0 << ten;
        QTest::newRow("send rate nan") << true << nan << ten;
        QTest::newRow("send no finite sample") << true << 25.0 << QVector<double>{nan, inf};
        QTest::newRow("off empty") << false << 2e6 << QVector<double>();
        QTest::newRow("off four samples") << false << 2e6 << QVector<double>{1, 2, 3, 4};
        QTest::newRow("off rate 0") << false << 0.0 << ten;
        QTest::newRow("off rate inf") << false << inf << ten;
        QTest::newRow("off absurd rate") << false << 1e12 << ten;
        QTest::newRow("off no finite sample") << false << 2e6 << QVector<double>(6, nan);
    }
    void refusedWaveforms()
    {
        QFETCH(bool, send);
        QFETCH(double, rate);
        QFETCH(QVector<double>, data);
        // x and y start out non-empty, so a refusal is shown to clear the caller's old curve. why
        // must always give a reason.
        QVector<double> x{1.0}, y{1.0};
        QString why;
        const bool drawn = send ? WaveformCurves::sendCurve(rate, data, &x, &y, &why)
                                : WaveformCurves::offCurve(rate, data, true, &x, &y, &why);
        QVERIFY(!drawn);
        QVERIFY(x.isEmpty() && y.isEmpty());
        QVERIFY(!why.isEmpty());
    }

    // A sample that is no number stays out of the means and of the curve (the plot leaves
    // it out); the rest of the waveform is drawn.
    void waveformsWithNonFiniteSamples()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QVector<double> x, y;
        // The mean is taken over the finite samples only: 1, 3 and 5 give 3, so y0 is -2 and y3 is
        // 2. The NaN keeps its place in both x and y.
        QVERIFY(WaveformCurves::sendCurve(25.0, {1.0, nan, 3.0, 5.0}, &x, &y));
        QCOMPARE(x.size(), 4);
        QCOMPARE(y.at(0), -2.0);
        QVERIFY(std::isnan(y.at(1)));
        QCOMPARE(y.at(3), 2.0);

        // The baseline: the last five finite samples (1, 2, 3, 5 and 6).
        const QVector<double> ramp{10, 9, 8, 7, 6, 5, std::numeric_limits<double>::infinity(), 3, 2, 1};
        QVERIFY(WaveformCurves::offCurve(2e6, ramp, false, &x, &y));
        // The baseline is (1 + 2 + 3 + 5 + 6) / 5 = 3.4, and it is subtracted from every sample.
        // The infinite sample stays non-finite.
        QCOMPARE(y.at(0), 10.0 - 3.4);
        QVERIFY(!std::isfinite(y.at(6)));
        QCOMPARE(y.at(9), 1.0 - 3.4);

        // Straightened: steps touching the missing sample do not count in the slope.
        QVector<double> data;
        for (int i = 0; i < 100; ++i)
            data << 200.0 - 2.0 * i;
        // The data falls by 2 per sample, with a NaN at sample 20. Samples 0 to 31 are replaced by
        // a line through sample 32 whose slope is 0.91 times that step, and the NaN at 20 comes
        // out finite on that line.
        data[20] = nan;
        QVERIFY(WaveformCurves::offCurve(2e6, data, true, &x, &y));
        for (int i = 0; i < 32; ++i)
            QVERIFY2(std::isfinite(y.at(i)) && qAbs(y.at(i) - (y.at(32) + 0.91 * 2.0 * (32 - i))) < 1e-9,
                     qPrintable(QString::number(i)));
    }

    void offCurveAsReceived()
    {
        QVector<double> data;
        for (int i = 0; i < 100; ++i)
            data << 100.0 - i;
        QVector<double> x, y;
        QVERIFY(WaveformCurves::offCurve(2e6, data, false, &x, &y));
        // The last five samples are 5 down to 1, so the baseline is 3.
        const double baseline = (5.0 + 4.0 + 3.0 + 2.0 + 1.0) / 5.0;
        for (int i = 0; i < 100; ++i) {
            // x is 1e6 * (i + 1) / rate. At 2e6 that is 0.5 per sample, and the first sample sits
            // at 0.5, not 0.
            QCOMPARE(x.at(i), 1e6 * (i + 1) / 2e6);
            QCOMPARE(y.at(i), data.at(i) - baseline);
        }
        // Exactly five samples is enough.
        QVERIFY(WaveformCurves::offCurve(2e6, {5, 4, 3, 2, 1}, false, &x, &y));
        // The five samples are their own baseline of 3, which gives 2, 1, 0, -1, -2.
        QCOMPARE(y, (QVector<double>{2, 1, 0, -1, -2}));
    }

    void offCurveStraightenedInDeveloperMode()
    {
        QVector<double> data;
        // The decay with a sine on it makes the mean slope uneven, so an exact match with the
        // formula below is a real check.
        for (int i = 0; i < 100; ++i)
            data << 50.0 * std::exp(-i / 20.0) + std::sin(i * 1.3);
        QVector<double> x, y, raw;
        QVERIFY(WaveformCurves::offCurve(2e6, data, false, &x, &raw));
        QVERIFY(WaveformCurves::offCurve(2e6, data, true, &x, &y));
        double sum = 0.0;
        for (int i = 12; i < 32; ++i)
            sum += (raw.at(i + 1) - raw.at(i)) / (x.at(i + 1) - x.at(i));
        // The slope is 0.91 times the mean of the 20 step slopes from sample 12 to sample 32.
        // Samples before 32 are placed on the line through sample 32; from 32 on, the raw curve
        // passes through unchanged.
        const double slope = 0.91 * sum / 20.0;
        for (int i = 0; i < 32; ++i)
            QVERIFY(qAbs(y.at(i) - (raw.at(32) + slope * (x.at(i) - x.at(32)))) < 1e-9);
        for (int i = 32; i < 100; ++i)
            QCOMPARE(y.at(i), raw.at(i));
    }

    void linearizeShortRamps()
    {
        // Fewer than four samples have no start to straighten.
        const QVector<double> x{1, 2, 3}, y{9, 5, 1};
        QCOMPARE(WaveformCurves::linearizeRampStart(x, y), y);
        QCOMPARE(WaveformCurves::linearizeRampStart({}, {}), QVector<double>());
        // Four samples: a = 1, b = 0; sample 0 lies on the line through sample 1.
        const QVector<double> r = WaveformCurves::linearizeRampStart({1, 2, 3, 4}, {10, 6, 1, 0});
        QCOMPARE(r.at(0), 6.0 + 0.91 * 4.0);
        // Only sample 0 changes: the rest come back as they were given.
        QCOMPARE(r.mid(1), (QVector<double>{6, 1, 0}));
    }

    void swipe_data()
    {
        QTest::addColumn<int>("dx");
        QTest::addColumn<int>("dy");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("target");
        // The last two numbers are the current page and the expected target. A turn needs a
        // horizontal distance above 30 (31 turns, 30 does not) and a vertical distance below 200
        // in either direction (199 turns, 200 and -200 do not).
        QTest::newRow("right 31 from sampling") << 31 << 0 << 1 << 0;
        QTest::newRow("right 30") << 30 << 0 << 1 << -1;
        QTest::newRow("left 31 from sampling") << -31 << 0 << 1 << 2;
        QTest::newRow("left 30") << -30 << 0 << 1 << -1;
        QTest::newRow("dy 199") << 100 << 199 << 1 << 0;
        QTest::newRow("dy 200") << 100 << 200 << 1 << -1;
        QTest::newRow("dy -200") << 100 << -200 << 1 << -1;
        // A swipe to the right goes to the previous page and one to the left to the next. -1 means
        // no turn, as when there is no page before 0 or after 2.
        QTest::newRow("right from first page") << 100 << 0 << 0 << -1;
        QTest::newRow("left from last page") << -100 << 0 << 2 << -1;
        QTest::newRow("left from project") << -100 << 0 << 0 << 1;
    }
    void swipe()
    {
        QFETCH(int, dx);
        QFETCH(int, dy);
        QFETCH(int, index);
        QFETCH(int, target);
        // 3 is the number of pages.
        QCOMPARE(SwipeGesture::target(dx, dy, index, 3), target);
    }
};

// The suite needs only a core application, since nothing in it shows a widget.
QTEST_GUILESS_MAIN(TestMainWindowParts)
#include "tst_mainwindow_parts.moc"
