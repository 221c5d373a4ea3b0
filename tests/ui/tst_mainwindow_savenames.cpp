// The window's save dialogs and the names they give: the USF export (its suffix, its
// messages, a file that exists or cannot be written) and 新建 on a name that exists, which
// opens that project and so must not be offered for replacing.

#include "MainWindowFixture.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <csignal>
#include <sys/resource.h>

using namespace WindowTest;

class TestMainWindowSaveNames : public QObject
{
    Q_OBJECT

private slots:
    // 新建 on a name that exists opens that project as it is, so Qt's own file dialog, answered
    // as the operator does (the name chosen, Save pressed, Yes to any question), must not ask
    // whether to replace it: the answer would not be carried out. The export writes over an
    // existing file, and its dialog asks first.
    void newOnAnExistingNameAsksNothing()
    {
        Rig rig;
        QVERIFY(rig.newProject("kept.ORVEX"));
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        const QString path = rig.path("kept.ORVEX");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray before = file.readAll();
        file.close();

        rig.window->setCommandDialogs(nullptr);
        QString chosen = path;
        QStringList questions;
        QTimer operatorHand;
        connect(&operatorHand, &QTimer::timeout, [&] {
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                questions << box->text();
                box->button(QMessageBox::Yes)->click();
            } else if (auto *dialog = qobject_cast<QFileDialog *>(modal)) {
                dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(chosen);
                // Later: a question it asks waits in a loop of its own, where this hand
                // must come again.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            }
        });
        operatorHand.start(20);
        rig.widget<QPushButton>("pushButton_Project_New")->click();
        QVERIFY2(questions.isEmpty(), qPrintable(questions.join('\n')));
        QVERIFY(rig.window->isProjectOpen());
        QCOMPARE(rig.window->windowTitle(), QStringLiteral("多通道TEM系统 -- ") + path);
        rig.widget<QPushButton>("pushButton_Project_Close")->click();
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
        file.close();

        const QString usf = rig.path("kept.usf");
        touch(usf);
        chosen = usf;
        CommandDialogs real;
        QCOMPARE(real.saveFileName(rig.window.get(), tr("导出USF文件"), rig.path(QString()), tr("USF文件 (*.usf)"),
                                   CommandDialogs::ExistingFile::Replaced),
                 usf);
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions.first().contains(QStringLiteral("kept.usf")), qPrintable(questions.first()));
    }

    void usfExportMessages()
    {
        Rig rig;
        QVERIFY(rig.newProject("usf.ORVEX"));
        // A folder that does not exist.
        rig.dialogs.fileName = rig.path("missing/out.usf");
        rig.widget<QPushButton>("pushButton_Export_USF")->click();
        QCOMPARE(rig.seam.texts(), QStringList{"导出数据/导出文件不能打开"});
        QVERIFY(!QFile::exists(rig.dialogs.fileName));
        // A good one, into a file that existed before.
        rig.seam.shown.clear();
        rig.dialogs.fileName = rig.path("out.usf");
        touch(rig.dialogs.fileName);
        rig.widget<QPushButton>("pushButton_Export_USF")->click();
        QCOMPARE(rig.seam.texts(), QStringList{"导出USF/导出成功"});
        QFile out(rig.dialogs.fileName);
        QVERIFY(out.open(QIODevice::ReadOnly));
        QVERIFY(out.size() > 0);
        // Cancelled: nothing.
        rig.seam.shown.clear();
        rig.dialogs.fileName.clear();
        rig.widget<QPushButton>("pushButton_Export_USF")->click();
        QVERIFY(rig.seam.shown.isEmpty());
    }

    void usfExportGetsTheSuffix_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("no suffix") << "day1" << "day1.usf";
        QTest::newRow("another suffix") << "line.2025" << "line.2025.usf";
        QTest::newRow("usf") << "a.usf" << "a.usf";
        QTest::newRow("upper case") << "b.USF" << "b.USF";
    }
    void usfExportGetsTheSuffix()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        Rig rig;
        QVERIFY(rig.newProject("usf.ORVEX"));
        rig.dialogs.fileName = rig.path(chosen);
        rig.widget<QPushButton>("pushButton_Export_USF")->click();
        QCOMPARE(rig.seam.texts(), QStringList{"导出USF/导出成功"});
        QVERIFY(rig.seam.questions.isEmpty());
        QVERIFY(QFile::exists(rig.path(written)));
        if (written != chosen)
            QVERIFY(!QFile::exists(rig.path(chosen)));
    }

    // The dialog asked about replacing "day1", not "day1.usf": an earlier export under the
    // full name is replaced only when the operator says so.
    void usfExportAsksBeforeReplacingTheSuffixedFile()
    {
        Rig rig;
        QVERIFY(rig.newProject("usf.ORVEX"));
        const QString earlier = rig.path("day1.usf");
        QFile old(earlier);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("yesterday\n");
        old.close();
        rig.dialogs.fileName = rig.path("day1");
        rig.seam.answer = false;
        rig.widget<QPushButton>("pushButton_Export_USF")->click();
        QCOMPARE(rig.seam.questions, QStringList{"day1.usf 已存在，是否替换？"});
        QVERIFY(rig.seam.shown.isEmpty());
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("yesterday\n"));
        old.close();
        rig.seam.answer = true;
        rig.widget<QPushButton>("pushButton_Export_USF")->click();
        QCOMPARE(rig.seam.texts(), QStringList{"导出USF/导出成功"});
        QVERIFY(old.open(QIODevice::ReadOnly));
        QVERIFY(old.readAll() != QByteArray("yesterday\n"));
    }

    void usfExportThatCannotBeWritten()
    {
        Rig rig;
        QVERIFY(rig.newProject("full.ORVEX"));
        const QString target = rig.path("full.usf");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an earlier export\n");
        old.close();
        // The file opens, but the disk takes only a few bytes (as when it is full): never
        // "导出成功", and the earlier file stays as it was.
        signal(SIGXFSZ, SIG_IGN);
        rlimit previous{};
        getrlimit(RLIMIT_FSIZE, &previous);
        rlimit tiny = previous;
        tiny.rlim_cur = 8;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tiny), 0);
        rig.dialogs.fileName = target;
        rig.widget<QPushButton>("pushButton_Export_USF")->click();
        setrlimit(RLIMIT_FSIZE, &previous);
        QCOMPARE(rig.seam.texts(), QStringList{"导出数据/导出文件不能写入"});
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("an earlier export\n"));
    }
};

QTEST_MAIN(TestMainWindowSaveNames)
#include "tst_mainwindow_savenames.moc"
