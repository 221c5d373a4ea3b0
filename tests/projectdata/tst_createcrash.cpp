// A process making a new project is killed (SIGKILL) at each step of the creation in turn
// (every write, sync, truncation and deletion SQLite makes, every move and folder sync of
// the program's own), a write also cut in half: whatever it left under the name must then
// open as a project with no lines and no message, as the window's 新建 with the same name
// does it, and nothing of the creation may stay beside it. And two copies of the program
// making the same name at once.
#include "DataModel_Index.h"
#include "MessageSeam.h"
#include "StoreFixture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace store;

namespace {

class RecordingSeam : public MessageSeam
{
public:
    QStringList shown;
    void showMessage(Icon, QWidget *, const QString &title, const QString &text) override
    {
        shown << title + QLatin1Char('|') + text;
    }
};

struct Run {
    QProcess::ExitStatus status = QProcess::NormalExit;
    int code = -1;
    QStringList steps;     // "<kind> <file name>" of each step, in order
    QStringList messages;  // "<title> <text>"
    bool opened = false;
};

void readOutput(const QByteArray &out, Run *run)
{
    static const QRegularExpression stepLine(QStringLiteral("^step \\d+ (.*)$"));
    for (const QString &line : QString::fromUtf8(out).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = stepLine.match(line);
        if (m.hasMatch())
            run->steps << m.captured(1);
        else if (line.startsWith(QLatin1String("message: ")))
            run->messages << line.mid(9);
        else if (line == QLatin1String("opened"))
            run->opened = true;
    }
}

QProcess *startWriter(const QString &path, const QStringList &options, QObject *parent)
{
    auto *writer = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    writer->setProcessEnvironment(env);
    writer->start(QStringLiteral(CREATE_CRASH_WRITER), QStringList{path} + options);
    return writer;
}

Run runWriter(const QString &path, const QStringList &options = {})
{
    QObject owner;
    QProcess *writer = startWriter(path, options, &owner);
    Run run;
    if (!writer->waitForFinished(30000)) {
        writer->kill();
        writer->waitForFinished();
        return run;
    }
    run.status = writer->exitStatus();
    run.code = writer->exitCode();
    readOutput(writer->readAllStandardOutput(), &run);
    return run;
}

// What lies under the name: "no file", "empty", "<n> bytes".
QString leftUnder(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("no file");
    return info.size() == 0 ? QStringLiteral("empty") : QStringLiteral("%1 bytes").arg(info.size());
}

// Why the path does not open as an empty project with no message; empty when it does.
QString opensAsEmptyProject(const QString &path)
{
    RecordingSeam seam;
    MessageSeam *previous = MessageSeam::install(&seam);
    QString fault;
    {
        DataModel_Index tree;
        if (!tree.setHORM(path))
            fault = QStringLiteral("not opened");
        else if (tree.topLevelItemCount() != 0)
            fault = QStringLiteral("%1 lines").arg(tree.topLevelItemCount());
        tree.closeProject();
    }
    MessageSeam::install(previous);
    if (!seam.shown.isEmpty())
        fault += QStringLiteral(" shown: ") + seam.shown.join(QStringLiteral("; "));
    if (!fault.isEmpty())
        return fault.trimmed();
    FileView file(path);
    if (file.integrity() != QLatin1String("ok"))
        return QStringLiteral("integrity ") + file.integrity();
    if (file.count(QStringLiteral("Data_Project")) != 1 || file.count(QStringLiteral("Data_WorkSet")) != 1)
        return QStringLiteral("%1 project rows, %2 work-set rows")
            .arg(file.count(QStringLiteral("Data_Project")))
            .arg(file.count(QStringLiteral("Data_WorkSet")));
    return QString();
}

}  // namespace

class TestCreateCrash : public QObject
{
    Q_OBJECT
private slots:
    void killedAtEveryStep_data();
    void killedAtEveryStep();
    void twoCopiesMakeTheSameName();
};

void TestCreateCrash::killedAtEveryStep_data()
{
    QTest::addColumn<bool>("emptyFileFirst");
    QTest::newRow("new name") << false;
    // As a crash of an older version before its first write left it.
    QTest::newRow("empty file under the name") << true;
}

void TestCreateCrash::killedAtEveryStep()
{
    QFETCH(bool, emptyFileFirst);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = QStringLiteral("survey.ORVEX");
    int round = 0;
    // A folder of its own for each run, holding what the scenario starts from.
    auto freshPath = [&] {
        const QString folder = dir.filePath(QString::number(++round));
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(name);
        if (emptyFileFirst) {
            QFile f(path);
            f.open(QIODevice::WriteOnly);
        }
        return path;
    };

    const Run whole = runWriter(freshPath());
    QVERIFY2(whole.status == QProcess::NormalExit && whole.code == 0 && whole.opened,
             qPrintable(whole.messages.join('\n')));
    QVERIFY(!whole.steps.isEmpty());
    qInfo().noquote() << whole.steps.size() << "steps:" << whole.steps.join(QStringLiteral(", "));

    QStringList faults;
    for (int step = 1; step <= whole.steps.size(); ++step) {
        const QString kind = whole.steps.at(step - 1);
        for (const bool torn : {false, true}) {
            if (torn && !kind.startsWith(QLatin1String("write ")))
                continue;
            const QString path = freshPath();
            QStringList options{QStringLiteral("--kill-at"), QString::number(step)};
            if (torn)
                options << QStringLiteral("--torn");
            const Run killed = runWriter(path, options);
            const QString at = QStringLiteral("step %1 (%2%3)").arg(step).arg(kind, torn ? QStringLiteral(", torn") : QString());
            if (killed.status != QProcess::CrashExit) {
                faults << at + QStringLiteral(": not killed there");
                continue;
            }
            const QString left = leftUnder(path);
            const QString fault = opensAsEmptyProject(path);
            const QStringList beside = QDir(QFileInfo(path).path())
                                           .entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::Dirs
                                                      | QDir::NoDotAndDotDot);
            qInfo().noquote() << at << "left" << left << (fault.isEmpty() ? QStringLiteral("opens") : fault);
            if (!fault.isEmpty())
                faults << at + QStringLiteral(" left ") + left + QStringLiteral(": ") + fault;
            else if (beside != QStringList{name})
                faults << at + QStringLiteral(": left beside it ") + beside.join(QStringLiteral(", "));
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));
}

void TestCreateCrash::twoCopiesMakeTheSameName()
{
    // Started together, each syncing slowly so that both are making the file at once: one
    // opens the project it made, the other is told that the file is open in another copy
    // (never opens it as well, never replaces it); one whole project is left and nothing else.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = QStringLiteral("survey.ORVEX");
    for (int round = 0; round < 5; ++round) {
        const QString folder = dir.filePath(QString::number(round));
        QDir().mkpath(folder);
        const QString path = QDir(folder).filePath(name);
        QObject owner;
        QList<QProcess *> copies;
        for (int i = 0; i < 2; ++i)
            copies << startWriter(path, {QStringLiteral("--hold"), QStringLiteral("--sync-ms"), QStringLiteral("300")},
                                  &owner);
        QList<Run> runs{Run(), Run()};
        QByteArray out[2];
        // Each has opened (and holds the project) or has ended.
        QVERIFY(QTest::qWaitFor(
            [&] {
                bool settled = true;
                for (int i = 0; i < 2; ++i) {
                    out[i] += copies[i]->readAllStandardOutput();
                    settled = settled && (out[i].contains("opened\n") || copies[i]->state() == QProcess::NotRunning);
                }
                return settled;
            },
            20000));
        for (int i = 0; i < 2; ++i) {
            readOutput(out[i], &runs[i]);
            if (copies[i]->state() == QProcess::NotRunning)
                runs[i].code = copies[i]->exitCode();
        }
        const int opener = runs[0].opened ? 0 : 1;
        QVERIFY2(runs[opener].opened && !runs[1 - opener].opened,
                 qPrintable(QStringLiteral("round %1: %2 / %3").arg(round).arg(QString(out[0]), QString(out[1]))));
        QCOMPARE(runs[1 - opener].messages, QStringList{QStringLiteral("警告 工程文件已在另一个程序中打开")});
        qInfo() << "round" << round << "the refused copy had made a file of its own too:"
                << runs[1 - opener].steps.filter(QRegularExpression(QStringLiteral("^move "))).size();
        QCOMPARE(copies[1 - opener]->state(), QProcess::NotRunning);
        QCOMPARE(copies[1 - opener]->exitCode(), 1);
        copies[opener]->kill();
        QVERIFY(copies[opener]->waitForFinished(5000));
        QCOMPARE(opensAsEmptyProject(path), QString());
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System), QStringList{name});
    }
}

QTEST_MAIN(TestCreateCrash)
#include "tst_createcrash.moc"
