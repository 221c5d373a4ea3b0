// A process storing continuous soundings is killed (SIGKILL) at random moments: the file
// must stay sound, every sounding whose save had completed must be whole, and no sounding
// may be there in part.
#include "StoreFixture.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <sys/types.h>

using namespace store;

namespace {

constexpr int Receivers = 3;  // as the writer stores
constexpr double Line = 9.0;

// The last "saved N" the writer printed, -1 when none.
int lastSaved(const QByteArray &out)
{
    static const QRegularExpression saved(QStringLiteral("saved (\\d+)\\n"));
    int last = -1;
    auto it = saved.globalMatch(QString::fromLatin1(out));
    while (it.hasNext())
        last = it.next().captured(1).toInt();
    return last;
}

}  // namespace

class TestStoreCrash : public QObject
{
    Q_OBJECT
private slots:
    void killedWhileStoring();
};

void TestStoreCrash::killedWhileStoring()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("towed.orvex"));
    QRandomGenerator random(QRandomGenerator::global()->generate());
    int stored = 0;  // soundings known to be complete
    for (int round = 0; round < 5; ++round) {
        const QString tx = QStringLiteral("127.0.61.%1").arg(20 * round + 9);
        const QString rx0 = QStringLiteral("127.0.61.%1").arg(20 * round + 10);
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        writer.setProcessEnvironment(env);
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        writer.start(QStringLiteral(STORE_CRASH_WRITER), {path, tx, rx0});
        QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
        QByteArray out;
        // Storing has begun on top of what the earlier rounds left.
        QVERIFY2(QTest::qWaitFor(
                     [&] {
                         out += writer.readAllStandardOutput();
                         return lastSaved(out) > stored;
                     },
                     15000),
                 writer.readAllStandardError().constData());
        const int delayMs = int(random.bounded(5, 400));
        QTest::qWait(delayMs);
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY(writer.waitForFinished(5000));
        out += writer.readAllStandardOutput();
        const int saved = lastSaved(out);
        qInfo() << "round" << round << "killed after" << delayMs << "ms, saves reported complete:" << saved;

        FileView file(path);
        QCOMPARE(file.integrity(), QStringLiteral("ok"));
        QCOMPARE(file.orphans(), 0);
        const QList<double> names = file.pointNames(Line);
        QVERIFY2(names.size() >= saved, qPrintable(QStringLiteral("%1 points for %2 saves").arg(names.size()).arg(saved)));
        // Every sounding on every channel line, one sample each, points 0, 1, 2, ...
        for (int ch = 0; ch < Receivers; ++ch) {
            const double line = Line + 10000.0 * ch;
            QCOMPARE(file.pointNames(line), names);
            QCOMPARE(file.samplesPerPoint(line), QList<int>(QVector<int>(names.size(), 1).toList()));
        }
        for (int i = 0; i < names.size(); ++i)
            QCOMPARE(names[i], double(i));
        // Blobs whole: as long as the first sounding's, values and gate times alike.
        const QVariantList shapes = file.column(QStringLiteral(
            "SELECT DISTINCT length(DATA_RECV) || '/' || length(DATA_RECV_POS) || '/' || length(DATA_RECV_LEN) || '/' "
            "|| length(DATA_SEND) || '/' || length(DATA_SOFF) FROM Data_Sample"));
        QCOMPARE(shapes.size(), 1);
        const QStringList lengths = shapes.first().toString().split(QLatin1Char('/'));
        QVERIFY(lengths.at(0).toInt() > 0 && lengths.at(0).toInt() % 8 == 0);
        QCOMPARE(lengths.at(1), lengths.at(0));
        QCOMPARE(lengths.at(2), lengths.at(0));
        QVERIFY(lengths.at(3).toInt() > 0);
        stored = names.size();
    }
}

QTEST_GUILESS_MAIN(TestStoreCrash)
#include "tst_storecrash.moc"
