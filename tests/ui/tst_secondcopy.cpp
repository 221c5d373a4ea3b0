// A second copy of the program: the program itself (the built orvex) refused at its start
// while one runs, whatever environment each was started from; the lock's folder in the
// shared /tmp used only when it is the user's own; a project file open in another program
// refused at opening with the file left as it was; and neither lock left behind by a
// process that was killed (SIGKILL).
//
// The program's copies run as an ordinary user, since the lock's rules are about users and
// their files, each in a network of its own (the program dials the instrument at once).
// The whole test runs in a /tmp of its own: the lock is per user in /tmp, and the tests of
// other builds on this computer run as the same user at the same time.
#include "MainWindowFixture.h"

#include <QCryptographicHash>
#include <QProcess>
#include <QtTest>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace WindowTest;

namespace {

const QString AlreadyRunning = QStringLiteral("message: 警告 程序已在运行，仪器只能由一个程序控制");
const QString OpenElsewhere = QStringLiteral("message: 警告 工程文件已在另一个程序中打开");

// Why the program itself cannot be started here; empty when it can.
QString g_noProgram;
// The built program and the project holder, as the test starts them: copies in its own /tmp
// where it has one.
QString g_program = QStringLiteral(ORVEX_PROGRAM);
QString g_holder = QStringLiteral(PROJECT_HOLDER);

// The file open at `fd` copied to `path`, readable and executable by everyone.
bool copyProgram(int fd, const QString &path)
{
    QFile from;
    QFile to(path);
    if (!from.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle) || !to.open(QIODevice::WriteOnly))
        return false;
    while (!from.atEnd()) {
        const QByteArray chunk = from.read(1 << 20);
        if (chunk.isEmpty() || to.write(chunk) != chunk.size())
            return false;
    }
    return to.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                             | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                             | QFileDevice::ExeOther);
}

// The files the sanitizers' options name (suppressions=...), opened before the /tmp they may
// lie in (a checkout in /tmp) is hidden: a sanitized program that cannot read them aborts,
// this test's own process at its exit too, which read its options at its start.
struct SanitizerFile {
    QString path;
    int fd = -1;
};

QVector<SanitizerFile> openSanitizerFiles()
{
    QVector<SanitizerFile> files;
    for (const char *variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
        for (const QByteArray &option : qgetenv(variable).split(':')) {
            if (!option.startsWith("suppressions="))
                continue;
            const QString path = QFileInfo(QFile::decodeName(option.mid(int(qstrlen("suppressions="))))).absoluteFilePath();
            if (!path.startsWith(QStringLiteral("/tmp/")))
                continue;
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0)
                files.append({path, fd});
        }
    }
    return files;
}

// Puts them again where the options say, in the test's own /tmp, readable by the ordinary
// user the programs run as.
bool copySanitizerFiles(const QVector<SanitizerFile> &files)
{
    for (const SanitizerFile &file : files) {
        const QString folder = QFileInfo(file.path).path();
        if (!QDir().mkpath(folder) || !copyProgram(file.fd, file.path))
            return false;
        for (QString up = folder; up != QStringLiteral("/tmp"); up = QFileInfo(up).path())
            QFile::setPermissions(up, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                          | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                          | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }
    return true;
}

// A /tmp of this process's own (and of the processes it starts), entered before anything
// else runs: a fresh, empty file system mounted over it in a mount namespace of its own.
// The programs it starts are copied into it: where they were built may lie under the /tmp
// it hides (a checkout in /tmp), or in a folder the ordinary user may not enter.
QString enterPrivateTmp()
{
    if (::geteuid() != 0)
        return QStringLiteral("a /tmp and networks of the test's own need root (unshare)");
    const int program = ::open(ORVEX_PROGRAM, O_RDONLY | O_CLOEXEC);
    const int holder = ::open(PROJECT_HOLDER, O_RDONLY | O_CLOEXEC);
    if (program < 0 || holder < 0)
        return QStringLiteral("the built programs cannot be read: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    const QVector<SanitizerFile> sanitizerFiles = openSanitizerFiles();
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("unshare(CLONE_NEWNS): %1").arg(QString::fromLocal8Bit(strerror(errno)));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("orvex-test-tmp", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0)
        return QStringLiteral("a private /tmp: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    qunsetenv("TMPDIR");  // it named a folder of the /tmp underneath
    const QString programCopy = QStringLiteral("/tmp/programs/orvex");
    const QString holderCopy = QStringLiteral("/tmp/programs/project_holder");
    if (::mkdir("/tmp/programs", 0755) != 0 || !copyProgram(program, programCopy) || !copyProgram(holder, holderCopy))
        return QStringLiteral("the built programs not copied into the test's own /tmp");
    if (!copySanitizerFiles(sanitizerFiles))
        return QStringLiteral("the sanitizers' suppressions not copied into the test's own /tmp");
    g_program = programCopy;
    g_holder = holderCopy;
    return QString();
}

// The ordinary user the copies run as.
struct User {
    uid_t uid = 65534;
    gid_t gid = 65534;
    User()
    {
        if (const passwd *pw = ::getpwnam("nobody")) {
            uid = pw->pw_uid;
            gid = pw->pw_gid;
        }
    }
    QString lockFolder() const { return QStringLiteral("/tmp/orvex-%1").arg(uid); }
};

// A folder of `owner` with `mode`, made afresh.
bool makeFolder(const QString &path, uid_t owner, gid_t group, mode_t mode)
{
    QDir(path).removeRecursively();
    const QByteArray name = QFile::encodeName(path);
    return ::mkdir(name.constData(), mode) == 0 && ::chown(name.constData(), owner, group) == 0
        && ::chmod(name.constData(), mode) == 0;
}

// The program, started as `user` in the working folder `work` with the environment the
// test gives: every variable named is set to its value, or removed when the value is
// empty. Killed when the test is done with it.
class Program
{
public:
    Program(const User &user, const QString &work, const QMap<QString, QString> &environment)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (auto it = environment.begin(); it != environment.end(); ++it) {
            if (it.value().isEmpty())
                env.remove(it.key());
            else
                env.insert(it.key(), it.value());
        }
        makeFolder(work, user.uid, user.gid, 0700);
        m_process.setProcessEnvironment(env);
        m_process.setWorkingDirectory(work);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral("unshare"),
                        {QStringLiteral("--net"), QStringLiteral("--"), QStringLiteral("setpriv"),
                         QStringLiteral("--reuid=%1").arg(user.uid), QStringLiteral("--regid=%1").arg(user.gid),
                         QStringLiteral("--clear-groups"), QStringLiteral("--"), g_program});
    }
    ~Program() { kill(); }
    // Up with its window: it made its controller.
    bool running() { return waitFor(QStringLiteral("ORVEX_Collector OnEntry_DeviceWait")) && !ended(); }
    // Told that another copy runs, before it made anything (it then waits on the message).
    bool refused()
    {
        return waitFor(QStringLiteral("another copy of the program is running"))
            && !output().contains(QLatin1String("ORVEX_Collector"));
    }
    bool said(const QString &text) { return output().contains(text); }
    void kill()
    {
        if (m_process.state() != QProcess::NotRunning) {
            ::kill(pid_t(m_process.processId()), SIGKILL);
            m_process.waitForFinished(10000);
        }
    }
    QString output()
    {
        m_out += QString::fromUtf8(m_process.readAll());
        return m_out;
    }

private:
    bool ended() { return m_process.state() == QProcess::NotRunning; }
    bool waitFor(const QString &text)
    {
        // Slow on a busy machine, and slower still built with the sanitizers.
        return QTest::qWaitFor([&] { return output().contains(text) || ended(); }, 60000)
            && output().contains(text);
    }

    QProcess m_process;
    QString m_out;
};

// Another program holding a project file open (see project_holder.cpp), killed when the
// test is done with it.
class Holder
{
public:
    explicit Holder(const QString &project)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(g_holder, {project});
    }
    ~Holder()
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
    // Waits for the end of a holder that was refused: its exit code and what it told.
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

using Environment = QMap<QString, QString>;

}  // namespace

class TestSecondCopy : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void refusedWhateverItsEnvironment_data();
    void refusedWhateverItsEnvironment();
    void lockFileNotWritableStillGuards();
    void unsafeLockFolderNotUsed_data();
    void unsafeLockFolderNotUsed();
    void projectOpenInAnotherCopyRefused();
    void windowTellsOnce();

private:
    User m_user;
};

void TestSecondCopy::init()
{
    static const QSet<QByteArray> startProgram{"refusedWhateverItsEnvironment", "lockFileNotWritableStillGuards",
                                               "unsafeLockFolderNotUsed"};
    if (!startProgram.contains(QTest::currentTestFunction()))
        return;
    if (!g_noProgram.isEmpty())
        QSKIP(qPrintable(QStringLiteral("the program itself is not started: ") + g_noProgram));
    // No lock or lock folder of an earlier test (in this test's own /tmp).
    QFile::remove(m_user.lockFolder());  // a link
    QDir(m_user.lockFolder()).removeRecursively();
}

void TestSecondCopy::refusedWhateverItsEnvironment_data()
{
    const QString xdg = QStringLiteral("XDG_RUNTIME_DIR");
    const QString home = QStringLiteral("HOME");
    const QString tmp = QStringLiteral("TMPDIR");
    QTest::addColumn<Environment>("first");
    QTest::addColumn<Environment>("second");
    // The desktop sets the runtime folder; a shell from su, ssh or an IDE often has none.
    QTest::newRow("desktop, then a shell") << Environment{{xdg, "/tmp/run-a"}, {home, "/tmp/home-a"}, {tmp, ""}}
                                           << Environment{{xdg, ""}, {home, "/tmp/home-b"}, {tmp, ""}};
    QTest::newRow("a shell, then the desktop")
        << Environment{{xdg, ""}, {home, "/tmp/home-a"}, {tmp, "/tmp/tmp-a"}}
        << Environment{{xdg, "/tmp/run-b"}, {home, "/tmp/home-b"}, {tmp, "/tmp/tmp-b"}};
}

void TestSecondCopy::refusedWhateverItsEnvironment()
{
    QFETCH(Environment, first);
    QFETCH(Environment, second);
    for (const Environment &env : {first, second})
        for (const QString &folder : env)
            if (!folder.isEmpty())
                QVERIFY(makeFolder(folder, m_user.uid, m_user.gid, 0700));

    Program one(m_user, QStringLiteral("/tmp/work-1"), first);
    QVERIFY2(one.running(), qPrintable(one.output()));
    {
        Program two(m_user, QStringLiteral("/tmp/work-2"), second);
        QVERIFY2(two.refused(), qPrintable(two.output()));
    }
    // The lock of a killed copy goes with it.
    one.kill();
    Program next(m_user, QStringLiteral("/tmp/work-3"), second);
    QVERIFY2(next.running(), qPrintable(next.output()));
}

void TestSecondCopy::lockFileNotWritableStillGuards()
{
    // Made by the user's own copy run through sudo: root's file, readable by the user.
    QVERIFY(makeFolder(m_user.lockFolder(), m_user.uid, m_user.gid, 0700));
    const QString lock = m_user.lockFolder() + QStringLiteral("/orvex.lock");
    {
        QFile made(lock);
        QVERIFY(made.open(QIODevice::WriteOnly));
    }
    QVERIFY(::chmod(QFile::encodeName(lock).constData(), 0644) == 0);

    Program one(m_user, QStringLiteral("/tmp/work-1"), {});
    QVERIFY2(one.running(), qPrintable(one.output()));
    Program two(m_user, QStringLiteral("/tmp/work-2"), {});
    QVERIFY2(two.refused(), qPrintable(two.output()));
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(lock).constData(), &st) == 0);
    QCOMPARE(st.st_uid, uid_t(0));
}

void TestSecondCopy::unsafeLockFolderNotUsed_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("another user's folder") << "root";
    QTest::newRow("a link to a folder of the user") << "link";
    QTest::newRow("the user's, open to others") << "open";
}

void TestSecondCopy::unsafeLockFolderNotUsed()
{
    // Made before the user's first copy by someone else (or left so): the program does not
    // lock or make a file where that one chose; it runs, without its guard, and says so.
    QFETCH(QString, kind);
    const QString folder = m_user.lockFolder();
    const QString elsewhere = QStringLiteral("/tmp/elsewhere");
    QVERIFY(makeFolder(elsewhere, m_user.uid, m_user.gid, 0700));
    if (kind == QLatin1String("root"))
        QVERIFY(makeFolder(folder, 0, 0, 0755));
    else if (kind == QLatin1String("link"))
        QVERIFY(QFile::link(elsewhere, folder));
    else
        QVERIFY(makeFolder(folder, m_user.uid, m_user.gid, 0777));

    Program one(m_user, QStringLiteral("/tmp/work-1"), {});
    QVERIFY2(one.running(), qPrintable(one.output()));
    QVERIFY2(one.said(QStringLiteral("the program starts without its guard against a second copy")),
             qPrintable(one.output()));
    QVERIFY(QDir(elsewhere).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    QVERIFY(QDir(folder).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

void TestSecondCopy::projectOpenInAnotherCopyRefused()
{
    QTemporaryDir dir;
    const QString project = dir.filePath(QStringLiteral("line.ORVEX"));
    Holder first(project);
    QVERIFY(first.running());
    const QByteArray before = digest(project);
    QVERIFY(!before.isEmpty());
    {
        Holder second(project);
        QVERIFY2(second.refused(OpenElsewhere), qPrintable(second.output()));
    }
    QCOMPARE(digest(project), before);
    QVERIFY(!QFile::exists(project + QStringLiteral("-journal")));
    first.killHard();
    Holder next(project);
    QVERIFY2(next.running(), qPrintable(next.output()));
}

void TestSecondCopy::windowTellsOnce()
{
    Rig rig;
    const QString project = rig.path(QStringLiteral("line.ORVEX"));
    QVERIFY(rig.newProject(QStringLiteral("line.ORVEX")));
    rig.widget<QPushButton>("pushButton_Project_Close")->click();
    QVERIFY(!rig.window->isProjectOpen());

    auto other = std::make_unique<Holder>(project);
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

int main(int argc, char *argv[])
{
    // Before the application: the namespace is the process's only while it has one thread.
    g_noProgram = enterPrivateTmp();
    QApplication app(argc, argv);
    app.setAttribute(Qt::AA_Use96Dpi, true);
    TestSecondCopy test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_secondcopy.moc"
