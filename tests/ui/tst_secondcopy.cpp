// A second copy of the program: refused at its start while one runs, a project file open in
// another copy refused at opening with the file left as it was, and neither lock left
// behind by a copy that was killed (SIGKILL).
#include "MainWindowFixture.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QtTest>
#include <csignal>
#include <memory>
#include <sys/types.h>

using namespace WindowTest;

namespace {

const QString AlreadyRunning = QStringLiteral("message: 警告 程序已在运行，仪器只能由一个程序控制");
const QString OpenElsewhere = QStringLiteral("message: 警告 工程文件已在另一个程序中打开");

// One copy (see orvex_copy.cpp), killed when the test is done with it.
class Copy
{
public:
    explicit Copy(const QStringList &args)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(ORVEX_COPY), args);
    }
    ~Copy()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool running()
    {
        // Started first: the start is told apart from the output, and under load the
        // output may be read before the start is.
        if (!m_process.waitForStarted(15000))
            return false;
        return QTest::qWaitFor(
            [this] { return output().contains(QLatin1String("running\n")) || m_process.state() == QProcess::NotRunning; },
            15000)
            && m_process.state() == QProcess::Running;
    }
    // Waits for the end of a copy that was refused: its exit code and what it told.
    bool refused(const QString &message)
    {
        return m_process.waitForFinished(15000) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 1 && output() == message + QLatin1Char('\n');
    }
    void killHard()
    {
        ::kill(pid_t(m_process.processId()), SIGKILL);
        m_process.waitForFinished(5000);
    }
    QString output()
    {
        m_out += QString::fromUtf8(m_process.readAllStandardOutput());
        return m_out;
    }

private:
    QProcess m_process;
    QString m_out;
};

QByteArray digest(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
                                       : QByteArray();
}

}  // namespace

class TestSecondCopy : public QObject
{
    Q_OBJECT
private slots:
    void refusedAtStartWhileOneRuns();
    void projectOpenInAnotherCopyRefused();
    void windowTellsOnce();
};

void TestSecondCopy::refusedAtStartWhileOneRuns()
{
    QTemporaryDir dir;
    const QString lock = dir.filePath(QStringLiteral("orvex.lock"));
    Copy first({lock});
    QVERIFY(first.running());
    {
        Copy second({lock});
        QVERIFY2(second.refused(AlreadyRunning), qPrintable(second.output()));
    }
    // The lock of a killed copy goes with it.
    first.killHard();
    Copy next({lock});
    QVERIFY2(next.running(), qPrintable(next.output()));
}

void TestSecondCopy::projectOpenInAnotherCopyRefused()
{
    // Copies that each hold a program lock of their own: started from other folders or by
    // other users, they still meet at the project file.
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("line.ORVEX"));
    Copy first({dir.filePath(QStringLiteral("a.lock")), project});
    QVERIFY(first.running());
    const QByteArray before = digest(project);
    QVERIFY(!before.isEmpty());
    {
        Copy second({dir.filePath(QStringLiteral("b.lock")), project});
        QVERIFY2(second.refused(OpenElsewhere), qPrintable(second.output()));
    }
    QCOMPARE(digest(project), before);
    QVERIFY(!QFile::exists(project + QStringLiteral("-journal")));
    first.killHard();
    Copy next({dir.filePath(QStringLiteral("b.lock")), project});
    QVERIFY2(next.running(), qPrintable(next.output()));
}

void TestSecondCopy::windowTellsOnce()
{
    Rig rig;
    const QString project = rig.path(QStringLiteral("line.ORVEX"));
    QVERIFY(rig.newProject(QStringLiteral("line.ORVEX")));
    rig.widget<QPushButton>("pushButton_Project_Close")->click();
    QVERIFY(!rig.window->isProjectOpen());

    auto other = std::make_unique<Copy>(QStringList{rig.path(QStringLiteral("other.lock")), project});
    QVERIFY(other->running());
    rig.seam.shown.clear();
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^DataModel_Index setHORM .* another copy")));
    rig.window->openProject(project);
    QCOMPARE(rig.seam.texts(), QStringList{QStringLiteral("警告/工程文件已在另一个程序中打开")});
    QVERIFY(!rig.window->isProjectOpen());
    QCOMPARE(rig.pages()->currentIndex(), 0);

    other.reset();
    rig.seam.shown.clear();
    rig.window->openProject(project);
    QVERIFY(rig.window->isProjectOpen());
    QVERIFY(rig.seam.shown.isEmpty());
}

QTEST_MAIN(TestSecondCopy)
#include "tst_secondcopy.moc"
