// The style-sheet preprocessor on a small folder of sheets, and the program's own themes.

#include "OrvexResources.h"
#include "StyleSheetPreprocessor.h"
#include "StyleTheme.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Filled by collectWarnings only while programSheets has it installed as the message handler, and
// cleared just before that.
QStringList g_warnings;

// Keeps the text of every message above info level (warnings, criticals and fatals) so
// programSheets can fail on any of them and print them all.
void collectWarnings(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // The offscreen platform's own remark about size hints is not about style sheets.
    if (type != QtDebugMsg && type != QtInfoMsg && !message.contains("propagateSizeHints"))
        g_warnings.append(message);
}

} // namespace

// Every test writes its sheets into one temporary folder shared by the whole run, using its own
// subfolder or file name so tests do not read each other's files.
class tst_StyleSheet : public QObject
{
    Q_OBJECT

private:
    // Lives as long as the test object, so paths returned by write() stay valid across tests;
    // QTemporaryDir removes it on destruction.
    QTemporaryDir m_dir;

    // Creates any missing parent folders, truncates and writes the file, and ends the run with
    // qFatal if it cannot, since no check could be trusted then. It returns the canonical path,
    // which only resolves because the file now exists; tests pass this path to process() and
    // expect the same text back inside messages.
    QString write(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            qFatal("cannot write %s", qPrintable(path));
        file.write(content);
        return QFileInfo(path).canonicalFilePath();
    }

    // Expected text of a file-level message: the quoted path, then the reason, so ("/t/a.css",
    // "does not exist.") gives style sheet file "/t/a.css" does not exist.
    QString fileMessage(const QString &path, const QString &text) const
    {
        return QStringLiteral("style sheet file \"%1\" ").arg(path) + text;
    }

private slots:
    // m_dir must be valid before any write(); initOrvexResources() runs once here, before any test
    // opens a ":/" path.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        initOrvexResources();
    }

    // Each row gives the raw sheet bytes, the exact expected output and the expected messages,
    // which are empty for every row here.
    void definitions_data()
    {
        QTest::addColumn<QByteArray>("sheet");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("messages");

        // Definitions on one line are taken left to right, so $b can use $a defined just before
        // it; a line holding only definitions leaves no output.
        QTest::newRow("one line defines two, the second from the first")
            << QByteArray("$a: 1px; $b: $a;\nQFrame { border: $b; }\n") << "QFrame { border: 1px; }\n" << QStringList();
        QTest::newRow("indentation survives substitution")
            << QByteArray("$w: 3px;\n    width: $w;\n") << "    width: 3px;\n" << QStringList();
        // A blank line is kept, while a definition-only line disappears together with its line
        // feed, giving "\ncolor: red;\n".
        QTest::newRow("empty line stays, definition line leaves nothing")
            << QByteArray("$c: red;\n\ncolor: $c;\n") << "\ncolor: red;\n" << QStringList();
        // The comment is removed along with the line breaks inside it, so "a " and " b" join into
        // "a  b" with two spaces.
        QTest::newRow("comment over three lines joins its ends")
            << QByteArray("a /* one\ntwo\nthree */ b\nc\n") << "a  b\nc\n" << QStringList();
        QTest::newRow("hyphenated names")
            << QByteArray("$font-size-xl-1: 25px;\n$gray-2: #fafafa;\nx: $font-size-xl-1 $gray-2;\n")
            << "x: 25px #fafafa;\n" << QStringList();
        // Both CR LF pairs become plain line feeds, and the definition line still leaves nothing.
        QTest::newRow("CR LF read as line feeds")
            << QByteArray("$v: 2px;\r\nw: $v;\r\n") << "w: 2px;\n" << QStringList();
        // The explicit length keeps the embedded NUL, which QByteArray(const char *) alone would
        // stop at; subtracting 1 drops only the literal's terminator. The expected output stops at
        // "c" and ends that line with a line feed.
        static const char withNul[] = "a: b;\nc\0d: e;\n";
        QTest::newRow("bytes after NUL ignored")
            << QByteArray(withNul, sizeof withNul - 1) << "a: b;\nc\n" << QStringList();
    }

    // The data tag becomes the file name, with spaces turned into underscores, so each row reads
    // its own file under defs/; a fresh preprocessor per row keeps definitions from leaking
    // between rows.
    void definitions()
    {
        QFETCH(QByteArray, sheet);
        QFETCH(QString, expected);
        QFETCH(QStringList, messages);
        const QString path = write(QStringLiteral("defs/%1.css").arg(QTest::currentDataTag()).replace(' ', '_'), sheet);
        StyleSheetPreprocessor preprocessor;
        QCOMPARE(preprocessor.process(path), expected);
        QCOMPARE(preprocessor.messages(), messages);
    }

    // The second $a is refused, so $a keeps 1px, and the undefined $nope expands to nothing,
    // leaving "x: 1px ;". The replace() removes the line feed from the literal, so the expected
    // quote is the bare "$a: 2px;".
    void variableMessages()
    {
        const QString path = write(QStringLiteral("vars.css"), "$a: 1px;\n$a: 2px;\nx: $a $nope;\n");
        StyleSheetPreprocessor preprocessor;
        QCOMPARE(preprocessor.process(path), QStringLiteral("x: 1px ;\n"));
        QCOMPARE(preprocessor.messages(),
                 QStringList({QStringLiteral("style sheet variable $a in \"$a: 2px;\n\" in file \"%1\" is already defined.")
                                  .arg(path)
                                  .replace("\n", ""),
                              QStringLiteral("style sheet variable $nope in \"x: $a $nope;\" in file \"%1\" is not defined.")
                                  .arg(path)}));

        // define() with no file involved still reports a duplicate, without any line or file in
        // the message, and messages() holds it without a process() call.
        StyleSheetPreprocessor outside;
        outside.define("$x", "1");
        outside.define("$x", "2");
        QCOMPARE(outside.messages(), QStringList("style sheet variable $x is already defined."));
    }

    void cyclesEnd()
    {
        // A value that names its own variable (only define() can make one) and a cycle of
        // two both end with one message each.
        StyleSheetPreprocessor preprocessor;
        preprocessor.define("$self", "a $self");
        preprocessor.define("$p", "$q");
        preprocessor.define("$q", "[$p]");
        const QString path = write(QStringLiteral("cycle.css"), "x: $self;\ny: $p;\n$z: $z;\nz: $z;\n");
        const QString out = preprocessor.process(path);
        QVERIFY(out.startsWith(QStringLiteral("x: a a a")));
        QVERIFY(!out.contains('$'));
        const QStringList messages = preprocessor.messages();
        // Exactly one cycle message per cycle, however many expansions it took.
        QCOMPARE(messages.filter("$self").filter("is defined in a cycle.").size(), 1);
        // The two-variable cycle is reported once, under $p, the name the sheet uses.
        QCOMPARE(messages.filter("$p in").filter("is defined in a cycle.").size(), 1);
        // "$z: $z;" expands the undefined $z at definition time: not a loop, an empty value.
        QCOMPARE(messages.filter("$z in \"$z: $z;\"").filter("is not defined.").size(), 1);
    }

    // inner imports outer, and outer imports inner twice. Processing outer pulls in inner, whose
    // import of outer is refused as recursive; the second import of inner is refused as already
    // done, and every @import line leaves no output.
    void imports()
    {
        const QString inner = write("imp/inner.css", "inner: 1;\n@import \"outer.css\";\n");
        const QString outer = write("imp/outer.css", "@import \"inner.css\";\n@import \"inner.css\";\nouter: 2;\n");
        StyleSheetPreprocessor preprocessor;
        QCOMPARE(preprocessor.process(outer), QStringLiteral("inner: 1;\nouter: 2;\n"));
        // The recursion message comes first because it is raised while inner is still open, before
        // outer reaches its second import.
        QCOMPARE(preprocessor.messages(), QStringList({fileMessage(outer, "cannot be processed recursively."),
                                                       fileMessage(inner, "already processed.")}));

        // A second process() starts a new list of processed files and messages.
        QCOMPARE(preprocessor.process(inner), QStringLiteral("inner: 1;\nouter: 2;\n"));
        // Starting from inner: inner opens outer, and both of outer's imports of inner are refused
        // as recursive, because inner is still being processed each time; neither counts as
        // "already processed".
        QCOMPARE(preprocessor.messages(), QStringList({fileMessage(inner, "cannot be processed recursively."),
                                                       fileMessage(inner, "cannot be processed recursively.")}));
    }

    // Single quotes are accepted, and a missing semicolon is reported while the import still takes
    // place.
    void importForms()
    {
        const QString part = write("forms/part.css", "p;\n");
        const QString noSemicolon = write("forms/nosemi.css", "@import 'part.css'\nrest;\n");
        StyleSheetPreprocessor preprocessor;
        QCOMPARE(preprocessor.process(noSemicolon), QStringLiteral("p;\nrest;\n"));
        QCOMPARE(preprocessor.messages(),
                 QStringList(QStringLiteral("import clause for \"part.css\" in file \"%1\" not terminated with semicolon.")
                                 .arg(noSemicolon)));

        // "$undefined" expands to an empty name, giving two messages in order (undefined variable,
        // then empty file name), and the import line is dropped.
        const QString emptyName = write("forms/empty.css", "@import \"$undefined\";\nx;\n");
        QCOMPARE(preprocessor.process(emptyName), QStringLiteral("x;\n"));
        QCOMPARE(preprocessor.messages().size(), 2);
        QVERIFY(preprocessor.messages().at(0).endsWith("is not defined."));
        QCOMPARE(preprocessor.messages().at(1),
                 fileMessage(emptyName, "contains empty style sheet file name in \"@import \"$undefined\";\" - ignoring..."));

        // An @import that does not start the line is passed through as ordinary text.
        const QString late = write("forms/late.css", "a { } @import \"part.css\";\n");
        QCOMPARE(preprocessor.process(late), QStringLiteral("a { } @import \"part.css\";\n"));

        // The name resolves against the importing file's folder; the expected path uses
        // absoluteFilePath because canonicalFilePath is empty for a file that does not exist. A
        // missing import leaves the result empty.
        const QString missing = write("forms/missing.css", "@import \"gone.css\";\n");
        QCOMPARE(preprocessor.process(missing), QString());
        QCOMPARE(preprocessor.messages(),
                 QStringList(fileMessage(QFileInfo(m_dir.filePath("forms/gone.css")).absoluteFilePath(), "does not exist.")));

        // An empty path yields an empty result and a message with an empty quoted name.
        QCOMPARE(preprocessor.process(QString()), QString());
        QCOMPARE(preprocessor.messages(), QStringList(fileMessage(QString(), "will be ignored - empty style sheet file name.")));
    }

    // With a base folder given, the output comes from base/shared.css, even though the import
    // names sub/shared.css and the importing file sits beside local/shared.css.
    void baseFolderFirst()
    {
        write("base/shared.css", "from base;\n");
        write("local/shared.css", "from local;\n");
        const QString main = write("local/main.css", "@import \"sub/shared.css\";\n");
        StyleSheetPreprocessor preprocessor(m_dir.filePath("base"));
        QCOMPARE(preprocessor.process(main), QStringLiteral("from base;\n"));
    }

    // A file of exactly the limit is accepted, and one byte more is refused with an empty result.
    // replace(0, 3, ...) keeps the size at the limit, so only the first three characters are
    // compared. %L1 groups digits by the default locale.
    void sizeLimit()
    {
        const qint64 limit = StyleSheetPreprocessor::fileSizeLimit();
        QCOMPARE(limit, qint64(1000000));
        QByteArray exact(int(limit), ' ');
        exact.replace(0, 3, "ok\n");
        const QString fits = write("size/fits.css", exact);
        QByteArray over = exact + ' ';
        const QString tooBig = write("size/over.css", over);
        StyleSheetPreprocessor preprocessor;
        QCOMPARE(preprocessor.process(fits).left(3), QStringLiteral("ok\n"));
        QVERIFY(preprocessor.messages().isEmpty());
        QCOMPARE(preprocessor.process(tooBig), QString());
        QCOMPARE(preprocessor.messages(),
                 QStringList(fileMessage(tooBig, QStringLiteral("exceeds limit of %L1 bytes.").arg(limit))));
    }

    // 5000 and 5001 bracket the switch: heights up to 5000 give "default", and anything above
    // gives "highdpi".
    void themeByScreenHeight_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("theme");
        QTest::newRow("1080") << 1080 << "default";
        QTest::newRow("5000") << 5000 << "default";
        QTest::newRow("5001") << 5001 << "highdpi";
    }

    void themeByScreenHeight()
    {
        QFETCH(int, height);
        QFETCH(QString, theme);
        QCOMPARE(themeForScreen(QRect(0, 0, 1920, height)), theme);
        // Moving the rectangle, even to a negative top, leaves the choice unchanged.
        QCOMPARE(themeForScreen(QRect(100, -300, 1920, height)), theme);
    }

    // One height on each side of 5000; the min-width text shows which theme sheet was read in.
    void programSheets_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<QString>("minWidth");
        QTest::newRow("default") << 1080 << "min-width: 800px;";
        QTest::newRow("highdpi") << 6000 << "min-width: 1366px;";
    }

    void programSheets()
    {
        QFETCH(int, height);
        QFETCH(QString, minWidth);
        // The program's own sheet folder is the base folder, as the program itself would use it.
        StyleSheetPreprocessor preprocessor(styleSheetFolder());
        const QString css = themedStyleSheet(preprocessor, QRect(0, 0, 1920, height));
        QVERIFY2(preprocessor.messages().isEmpty(), qPrintable(preprocessor.messages().join('\n')));
        QVERIFY(css.contains(minWidth));
        // The result must be fully processed: no variable references, carriage returns or comments
        // left over.
        QVERIFY(!css.contains('$'));
        QVERIFY(!css.contains('\r'));
        QVERIFY(!css.contains("/*"));
        QVERIFY(css.contains("font-family: \"Microsoft YaHei\";"));
        QVERIFY(css.contains("url(:/image/checkbox_checked.svg)"));

        // A sheet cannot change the theme chosen before it was read.
        preprocessor.define("$Theme", "other");
        // last() is this duplicate, since the list was empty just before.
        QVERIFY(preprocessor.messages().last().endsWith("is already defined."));

        // Qt parses the whole sheet without a complaint while styling the widgets it names.
        g_warnings.clear();
        const QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        // Object names are set so that rules selecting these names find a widget to style.
        for (const char *name : {"pushButton_Start", "pushButton_Stop", "btn_Logo", "pushButton_Close"}) {
            auto *button = new QPushButton(name);
            button->setObjectName(name);
            layout->addWidget(button);
        }
        layout->addWidget(new QCheckBox("check"));
        layout->addWidget(new QComboBox);
        layout->addWidget(new QLineEdit);
        layout->addWidget(new QLabel("label"));
        // Set on the whole application, then shown and grabbed so the window is actually painted;
        // the sheet is cleared afterwards so no later test is styled.
        qApp->setStyleSheet(css);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.grab();
        qApp->setStyleSheet(QString());
        qInstallMessageHandler(previous);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join('\n')));
    }

    // Images must render to a non-null 16×16 pixmap. The ":/etc" sheets pass that check
    // unconditionally, so style.css is the only one of them checked further, by opening it below.
    void compiledInFiles()
    {
        for (const char *name : {":/etc/style.css", ":/etc/default.qsse", ":/etc/highdpi.qsse", ":/etc/Defs.qsse",
                                 ":/image/checkbox_checked.svg", ":/image/checkbox_unchecked.svg",
                                 ":/image/checkbox_checked_disabled.svg", ":/image/checkbox_unchecked_disabled.svg",
                                 ":/image/down_arrow.svg", ":/image/down_arrow_disabled.svg", ":/image/up_arrow.svg",
                                 ":/image/logo.svg", ":/image/window_icon.svg", ":/ORVEX.ico"})
            QVERIFY2(!QIcon(name).pixmap(16, 16).isNull() || QString(name).startsWith(":/etc"), name);
        QFile style(":/etc/style.css");
        QVERIFY(style.open(QIODevice::ReadOnly));
        // With $Theme expanded to "default" or "highdpi", the first import names default.qsse or
        // highdpi.qsse, both listed above.
        QVERIFY(style.readLine().startsWith("@import \"$Theme.qsse\";"));
        QVERIFY(style.readLine().startsWith("@import \"Defs.qsse\";"));
    }
};

// QTEST_MAIN builds the QApplication that the widget tests and qApp->setStyleSheet need.
QTEST_MAIN(tst_StyleSheet)
#include "tst_stylesheet.moc"
