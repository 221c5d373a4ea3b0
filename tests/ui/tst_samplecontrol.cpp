// The sampling control panel, bound to a real (unconnected) controller as the main window
// binds it: input rules, the buttons each controller status shows, the parameters closed
// during a sounding, frequencies, loaded parameters, modes and the confirmations.

#include "Form_SampleControl.h"
#include "HViewProxyManager.h"
#include "MainWindowFixture.h"
#include "PanelTestSupport.h"
#include "ORVEX_Collector.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The project tree's side of the panel's bindings.
class TreeStandIn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double LineNo MEMBER m_lineNo NOTIFY lineNoChanged)
    Q_PROPERTY(double PointNo MEMBER m_pointNo NOTIFY pointNoChanged)
public:
    double m_lineNo = 5;
    double m_pointNo = 1;
signals:
    // These are the NOTIFY signals of the MEMBER properties, so a write through setProperty that
    // changes the value emits them. The tests also emit pointNoChanged by hand, so the field is
    // read again even when the value did not change.
    void lineNoChanged();
    void pointNoChanged();
};

}  // namespace

// init() gives each test function a fresh controller, proxy manager and panel, and cleanup()
// deletes them. Nothing is bound until a test calls bindCollector or bindTree, so a test that
// calls neither sees only the panel's form defaults.
class TestSampleControl : public QObject
{
    Q_OBJECT

private slots:
    // Installs the answering seam once for the whole run, so the questions and messages the panel
    // raises are recorded and answered instead of shown. cleanupTestCase removes it again.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase() { MessageSeam::install(nullptr); }

    void formTexts();
    // Each _data function feeds the test of the same name. QtTest runs that test once per row,
    // with init and cleanup around each run.
    void emptyFieldDisablesStart_data();
    void emptyFieldDisablesStart();
    void typedInput_data();
    void typedInput();
    void inputIgnoresTheSystemLocale();
    void statusShowsItsButtons_data();
    void statusShowsItsButtons();
    void uploadKeepsLineAndPoint();
    void parametersClosedDuringASounding();
    void startClosesFrequencyAndMode();
    void addFs_data();
    void addFs();
    void loadedParameters();
    void continuousHidesPointAndRepeat();
    void modeChangesKeepTheShortcuts();
    void developerControls();
    void confirmations_data();
    void confirmations();
    void lineNumberEdits();
    void pointNumberShownWithOneDecimal_data();
    void pointNumberShownWithOneDecimal();
    void startTakesPendingEdits();
    void startRefusedOnAPendingNonValue();

private:
    // Finds a child of the panel by object name through panels::find. The template type picks
    // which widget class is searched for.
    template <typename T>
    T *find(const char *name) const
    {
        return panels::find<T>(m_panel, name);
    }
    // Uses isVisibleTo(m_panel) rather than isVisible because most tests never show the panel. A
    // widget counts as shown when it would be visible once the panel is.
    bool shown(const char *name) const { return find<QWidget>(name)->isVisibleTo(m_panel); }
    void bindCollector();
    void bindTree(TreeStandIn *tree);

    // answer is the reply every question gets, and shown collects what was asked. init resets both
    // before each test.
    panels::AnsweringSeam m_seam;
    ORVEX_Collector *m_collector = nullptr;
    HViewProxyManager *m_proxy = nullptr;
    Form_SampleControl *m_panel = nullptr;
};

void TestSampleControl::initTestCase() { MessageSeam::install(&m_seam); }

// Every object is made anew per test, so status changes, developer mode and added frequencies from
// one test never reach the next.
void TestSampleControl::init()
{
    m_seam.answer = false;
    m_seam.shown.clear();
    m_collector = new ORVEX_Collector;
    // This name must match the first argument of each RegisterView call in bindCollector, because
    // views name their object by it.
    m_collector->setObjectName("m_ORVEX_Collector");
    m_proxy = new HViewProxyManager;
    m_panel = new Form_SampleControl;
}

void TestSampleControl::cleanup()
{
    // Deleted in the reverse order of creation: the panel whose fields hold the bindings goes
    // first.
    delete m_panel;
    delete m_proxy;
    delete m_collector;
}

// The controller's rows of the main window's binding table.
void TestSampleControl::bindCollector()
{
    // The controller is registered under its object name before any view refers to it by that
    // name.
    QVERIFY(m_proxy->RegisterObject(m_collector));
    // The "%g" format writes the frequency in its shortest form, so 12.5 becomes "12.5" and 100.0
    // becomes "100", with no trailing zeros.
    QVERIFY(m_proxy->RegisterView("m_ORVEX_Collector", "ParamFs", find<QComboBox>("ParamFs"), "%g"));
    QVERIFY(m_proxy->RegisterView("m_ORVEX_Collector", "ParamPeriod", find<QLineEdit>("ParamPeriod")));
    QVERIFY(m_proxy->RegisterView("m_ORVEX_Collector", "ParamRepeat", find<QLineEdit>("ParamRepeat")));
    // The status travels through a hidden combo box. The binding fills it with the status names,
    // and its current text drives the panel's sampleStatusChanged.
    QVERIFY(m_proxy->RegisterView("m_ORVEX_Collector", "SampleStatus", find<QComboBox>("SampleStatus")));
    QVERIFY(m_proxy->RegisterView("m_ORVEX_Collector", "ContinueMode", find<QComboBox>("ContinueMode")));
}

// The project tree's rows of the binding table.
void TestSampleControl::bindTree(TreeStandIn *tree)
{
    // Named DataModel, which is the object name both RegisterView calls below use.
    tree->setObjectName("DataModel");
    QVERIFY(m_proxy->RegisterObject(tree));
    // The "%.0f" format shows the line number with no decimals: 5.0 becomes "5", and 7.6 would be
    // rounded to "8".
    QVERIFY(m_proxy->RegisterView("DataModel", "LineNo", find<QLineEdit>("LineNo"), "%.0f"));
    // The point number uses the panel's own format, which pointNumberShownWithOneDecimal checks
    // row by row.
    QVERIFY(m_proxy->RegisterView("DataModel", "PointNo", find<QLineEdit>("PointNo"),
                                  Form_SampleControl::PointNoFormat));
}

// Runs with no binding, so every value checked here is the form's own default.
void TestSampleControl::formTexts()
{
    QCOMPARE(find<QLineEdit>("LineNo")->text(), QStringLiteral("5"));
    QCOMPARE(find<QLineEdit>("PointNo")->text(), QStringLiteral("1"));
    QCOMPARE(find<QLineEdit>("ParamPeriod")->text(), QStringLiteral("1000"));
    QCOMPARE(find<QLineEdit>("ParamRepeat")->text(), QStringLiteral("3"));
    QCOMPARE(find<QLineEdit>("PointNo")->placeholderText(), QStringLiteral("小数点后最多1位"));
    // One row per button: its object name, text, tooltip and shortcut key. Text and tooltip are
    // UTF-8 literals compared after QString::fromUtf8.
    const struct {
        const char *name, *text, *tip, *key;
    } buttons[] = {
        {"pushButton_Start", "开始采集", "快捷键 空格", "Space"},
        {"pushButton_Stop", "取消采集", "快捷键 ESC", "Esc"},
        {"pushButton_SaveOK", "保存(S)", "", "S"},
        {"pushButton_SaveCancel", "取消(C)", "", "C"},
    };
    for (const auto &b : buttons) {
        auto *button = find<QPushButton>(b.name);
        QCOMPARE(button->text(), QString::fromUtf8(b.text));
        QCOMPARE(button->toolTip(), QString::fromUtf8(b.tip));
        // The expected QKeySequence is built from its portable text form, so "Space" and "Esc"
        // compare equal to the keys the form set.
        QCOMPARE(button->shortcut(), QKeySequence(QString::fromLatin1(b.key)));
    }
    // The status and mode combo boxes start hidden. The mode box also starts disabled, until
    // developer mode and a new line open it.
    QVERIFY(!shown("SampleStatus"));
    QVERIFY(!shown("ContinueMode"));
    QVERIFY(!shown("label_ContinueMode"));
    QVERIFY(!find<QComboBox>("ContinueMode")->isEnabled());
    // Until a status arrives every button shows.
    for (const char *name : {"pushButton_Start", "pushButton_Stop", "pushButton_SaveOK", "pushButton_SaveCancel"})
        QVERIFY(shown(name));

    // Each item's data must equal frequencies() at the same index. The texts joined together give
    // 17 values in ascending order.
    QStringList texts;
    auto *fs = find<QComboBox>("ParamFs");
    for (int i = 0; i < fs->count(); ++i) {
        texts << fs->itemText(i);
        QCOMPARE(fs->itemData(i).toDouble(), Form_SampleControl::frequencies().at(i));
    }
    QCOMPARE(texts.join(' '),
             QStringLiteral("0.625 1 1.25 2.5 6.25 12.5 25 37.5 50 62.5 100 125 150 175 200 250 375"));
}

void TestSampleControl::emptyFieldDisablesStart_data()
{
    QTest::addColumn<QString>("field");
    for (const char *name : {"LineNo", "PointNo", "ParamPeriod", "ParamRepeat"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

// Start must follow each field's emptiness at once, with no Return and no focus change. Clearing
// the field disables Start, and one typed digit enables it again.
void TestSampleControl::emptyFieldDisablesStart()
{
    QFETCH(QString, field);
    // Uses findChild with a QString because the field name comes from the data row rather than a
    // literal.
    auto *edit = m_panel->findChild<QLineEdit *>(field);
    auto *start = find<QPushButton>("pushButton_Start");
    QVERIFY(start->isEnabled());
    edit->clear();
    QVERIFY(!start->isEnabled());
    QTest::keyClicks(edit, "7");
    QVERIFY(start->isEnabled());
}

// Each row records what the field's validator lets through, key by key. A keystroke that would
// make the text invalid is dropped and the rest are kept, so "1a2" loses only the letter and ends
// as 12.
void TestSampleControl::typedInput_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");  // what the field holds afterwards
    // A lone 0 is refused, so the field stays empty. In "012" the same first 0 is dropped, leaving
    // 12.
    QTest::newRow("stacking 0") << "ParamPeriod" << "0" << "";
    QTest::newRow("stacking 012") << "ParamPeriod" << "012" << "12";
    QTest::newRow("stacking 99999") << "ParamPeriod" << "99999" << "99999";
    // The period field holds at most five digits, so the sixth keystroke is dropped.
    QTest::newRow("stacking sixth digit") << "ParamPeriod" << "123456" << "12345";
    QTest::newRow("repeat 0") << "ParamRepeat" << "0" << "";
    QTest::newRow("repeat 3") << "ParamRepeat" << "3" << "3";
    // The line number holds at most four digits.
    QTest::newRow("line fifth digit") << "LineNo" << "12345" << "1234";
    QTest::newRow("line letters") << "LineNo" << "1a2" << "12";
    QTest::newRow("point 12.5") << "PointNo" << "12.5" << "12.5";
    // The point number keeps one decimal, so the second 5 is dropped. The comma and the letter e
    // in the rows below are dropped the same way.
    QTest::newRow("point second decimal") << "PointNo" << "12.55" << "12.5";
    QTest::newRow("point negative") << "PointNo" << "-3.5" << "-3.5";
    QTest::newRow("point group separator") << "PointNo" << "1,234.5" << "1234.5";
    QTest::newRow("point exponent") << "PointNo" << "1e5" << "15";
    // Eight whole digits and one decimal still fit.
    QTest::newRow("point largest") << "PointNo" << "99999999.9" << "99999999.9";
}

// keyClicks sends one key event per character, so the validator judges every intermediate text,
// not just the final string.
void TestSampleControl::typedInput()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    auto *edit = m_panel->findChild<QLineEdit *>(field);
    edit->clear();
    QTest::keyClicks(edit, typed);
    QCOMPARE(edit->text(), result);
}

void TestSampleControl::inputIgnoresTheSystemLocale()
{
    // On a German system a point is a group separator and a comma the decimal point; the
    // point-number field still reads 12.5 as twelve and a half.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    Form_SampleControl panel;
    // The German default is restored right away, before any assertion that could end the test
    // early, so only the panel's construction sees it.
    QLocale::setDefault(QLocale::c());
    auto *point = panel.findChild<QLineEdit *>("PointNo");
    point->clear();
    // Under the C locale a comma is neither a decimal point nor accepted, so it is dropped and
    // "12,5" becomes 125.
    QTest::keyClicks(point, "12,5");
    QCOMPARE(point->text(), QStringLiteral("125"));
    point->clear();
    QTest::keyClicks(point, "12.5");
    QCOMPARE(point->text(), QStringLiteral("12.5"));
    QCOMPARE(point->validator()->locale().language(), QLocale::C);
}

// The row tags are the status names themselves, because the test compares the current tag with the
// name that sampleStatusChanged carries.
void TestSampleControl::statusShowsItsButtons_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("panelEnabled");
    QTest::addColumn<QString>("buttons");  // the visible ones
    QTest::addColumn<bool>("lineEnabled");
    QTest::addColumn<bool>("paramsEnabled");
    // DISCONN disables the whole panel. lineEnabled and paramsEnabled still give each field's own
    // state underneath.
    QTest::newRow("DISCONN") << int(ORVEX_Collector::DISCONN) << false << "Start" << true << true;
    QTest::newRow("IDLE") << int(ORVEX_Collector::IDLE) << true << "Start" << true << true;
    QTest::newRow("SETPARAM") << int(ORVEX_Collector::SETPARAM) << true << "Stop" << false << false;
    QTest::newRow("SAMPLING") << int(ORVEX_Collector::SAMPLING) << true << "Stop" << false << false;
    // UPLOAD and SAVING keep line and point open while the sampling parameters stay closed.
    QTest::newRow("UPLOAD") << int(ORVEX_Collector::UPLOAD) << true << "SaveOK SaveCancel" << true << false;
    QTest::newRow("SAVING") << int(ORVEX_Collector::SAVING) << true << "SaveOK SaveCancel" << true << false;
}

void TestSampleControl::statusShowsItsButtons()
{
    QFETCH(int, status);
    QFETCH(bool, panelEnabled);
    QFETCH(QString, buttons);
    QFETCH(bool, lineEnabled);
    QFETCH(bool, paramsEnabled);
    // The spy is made before bindCollector, so it also catches the emission that the binding
    // itself causes.
    QSignalSpy statuses(m_panel, &Form_SampleControl::sampleStatusChanged);
    bindCollector();
    // The binding fills the hidden combo box; its first name, the controller's own status
    // at start, arrives at once.
    QCOMPARE(statuses.size(), 1);
    QCOMPARE(statuses.first().at(0).toString(), QStringLiteral("DISCONN"));
    QVERIFY(!m_panel->isEnabled());

    // The status goes from the controller to the hidden combo box through the binding. The checks
    // follow immediately, with no event loop run in between.
    m_collector->SetSampleStatus(ORVEX_Collector::ORVEXSampleStatus(status));
    QCOMPARE(statuses.last().at(0).toString(), QString::fromLatin1(QTest::currentDataTag()));
    QCOMPARE(m_panel->isEnabled(), panelEnabled);
    QStringList visible;
    for (const char *name : {"Start", "Stop", "SaveOK", "SaveCancel"})
        if (shown(QByteArray("pushButton_") + name))
            visible << name;
    QCOMPARE(visible.join(' '), buttons);
    // Each field's own state (a disconnected panel is disabled as a whole).
    const auto open = [this](const char *name) { return find<QWidget>(name)->isEnabledTo(m_panel); };
    QCOMPARE(open("LineNo"), lineEnabled);
    QCOMPARE(open("PointNo"), lineEnabled);
    QCOMPARE(open("ParamPeriod"), paramsEnabled);
    QCOMPARE(open("ParamRepeat"), paramsEnabled);
    QCOMPARE(open("ParamFs"), paramsEnabled);
}

// Entering UPLOAD leaves the point field as it was, so a field closed by something else stays
// closed. Only the return to IDLE opens both line and point again.
void TestSampleControl::uploadKeepsLineAndPoint()
{
    bindCollector();
    m_collector->SetSampleStatus(ORVEX_Collector::IDLE);
    find<QLineEdit>("PointNo")->setEnabled(false);  // as if something else had closed it
    m_collector->SetSampleStatus(ORVEX_Collector::UPLOAD);
    QVERIFY(find<QLineEdit>("LineNo")->isEnabled());
    QVERIFY(!find<QLineEdit>("PointNo")->isEnabled());
    m_collector->SetSampleStatus(ORVEX_Collector::SAMPLING);
    QVERIFY(!find<QLineEdit>("LineNo")->isEnabled());
    m_collector->SetSampleStatus(ORVEX_Collector::SAVING);
    QVERIFY(!find<QLineEdit>("LineNo")->isEnabled());
    m_collector->SetSampleStatus(ORVEX_Collector::IDLE);
    QVERIFY(find<QLineEdit>("LineNo")->isEnabled());
    QVERIFY(find<QLineEdit>("PointNo")->isEnabled());
}

void TestSampleControl::parametersClosedDuringASounding()
{
    bindCollector();
    // Developer mode plus a chosen line is what opens the mode box, which starts closed.
    m_panel->developerMode(true);
    m_panel->onChangeLine(true);
    m_collector->SetSampleStatus(ORVEX_Collector::IDLE);
    auto *period = find<QLineEdit>("ParamPeriod");
    auto *mode = find<QComboBox>("ContinueMode");
    QVERIFY(period->isEnabled());
    QVERIFY(mode->isEnabled());

    // What the controller was started with stays on screen until the sounding is over.
    m_collector->SetSampleStatus(ORVEX_Collector::SAMPLING);
    QVERIFY(!period->isEnabled());
    QVERIFY(!mode->isEnabled());
    m_panel->onChangeLine(true);  // a new line chosen meanwhile opens nothing yet
    QVERIFY(!mode->isEnabled());
    QVERIFY(!find<QComboBox>("ParamFs")->isEnabled());
    m_collector->SetSampleStatus(ORVEX_Collector::UPLOAD);
    QVERIFY(!period->isEnabled());
    m_collector->SetSampleStatus(ORVEX_Collector::IDLE);
    QVERIFY(period->isEnabled());
    QVERIFY(mode->isEnabled());
    QVERIFY(find<QComboBox>("ParamFs")->isEnabled());

    // Editing while idle reaches the controller through the binding.
    period->clear();
    QTest::keyClicks(period, "500");
    // Return ends the edit, and the binding writes the new period, 500, to the controller.
    QTest::keyClick(period, Qt::Key_Return);
    QCOMPARE(m_collector->ParamPeriod(), 500);
}

void TestSampleControl::startClosesFrequencyAndMode()
{
    bindCollector();
    m_panel->developerMode(true);
    m_collector->SetSampleStatus(ORVEX_Collector::IDLE);
    auto *fs = find<QComboBox>("ParamFs");
    auto *mode = find<QComboBox>("ContinueMode");
    QVERIFY(fs->isEnabled());
    QVERIFY(!mode->isEnabled());  // closed from the start until a new line is chosen
    m_panel->onChangeLine(true);
    QVERIFY(mode->isEnabled());

    QSignalSpy started(m_panel, &Form_SampleControl::clickBtnStart);
    bool closedFirst = false;
    // The lambda runs inside the click's emission of clickBtnStart, so it sees both combo boxes as
    // they were when the signal went out. Both must already be closed by then.
    connect(m_panel, &Form_SampleControl::clickBtnStart, this,
            [&]() { closedFirst = !fs->isEnabled() && !mode->isEnabled(); });
    find<QPushButton>("pushButton_Start")->click();
    QCOMPARE(started.size(), 1);
    QVERIFY(closedFirst);
    m_collector->SetSampleStatus(ORVEX_Collector::IDLE);
    QVERIFY(!fs->isEnabled());  // still the line's own frequency
    // onChangeLine(false) leaves the frequency closed. Only true, meaning a new line, opens it
    // again.
    m_panel->onChangeLine(false);
    QVERIFY(!fs->isEnabled());
    // The mode is set to index 1 first, so that the reset to index 0 by the next new line can be
    // seen.
    mode->setCurrentIndex(1);
    m_panel->onChangeLine(true);
    QVERIFY(fs->isEnabled());
    QCOMPARE(mode->currentIndex(), 0);
}

// neighbours must appear within the texts of the new item and the items on either side of it. For
// example, 1/3 shows as 0.333333 and goes before 0.625.
void TestSampleControl::addFs_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("neighbours");  // the texts around the new item; empty: unchanged
    // 100 is already listed, so the item count must not change.
    QTest::newRow("present") << 100.0 << "";
    QTest::newRow("between") << 3.0 << "2.5 3 6.25";
    QTest::newRow("first") << 0.5 << "0.5 0.625";
    QTest::newRow("last") << 1000.0 << "375 1000";
    QTest::newRow("long fraction") << 1.0 / 3 << "0.333333 0.625";
}

void TestSampleControl::addFs()
{
    QFETCH(double, value);
    QFETCH(QString, neighbours);
    auto *fs = find<QComboBox>("ParamFs");
    const int before = fs->count();
    m_panel->addFs(value);
    if (neighbours.isEmpty()) {
        QCOMPARE(fs->count(), before);
        return;
    }
    QCOMPARE(fs->count(), before + 1);
    // The new item is found by its data: the exact double that was passed in.
    const int at = fs->findData(value);
    QVERIFY(at >= 0);
    QStringList around;
    for (int i = qMax(0, at - 1); i <= qMin(fs->count() - 1, at + 1); ++i)
        around << fs->itemText(i);
    QVERIFY2(around.join(' ').contains(neighbours), qPrintable(around.join(' ')));
    // The list must stay strictly ascending after the insert.
    for (int i = 1; i < fs->count(); ++i)
        QVERIFY(fs->itemData(i - 1).toDouble() < fs->itemData(i).toDouble());
    // Adding the same value a second time changes nothing, because duplicates are recognised by
    // value.
    m_panel->addFs(value);
    QCOMPARE(fs->count(), before + 1);
}

void TestSampleControl::loadedParameters()
{
    bindCollector();
    m_panel->developerMode(true);
    m_collector->SetSampleStatus(ORVEX_Collector::IDLE);
    m_panel->onChangeLine(true);
    auto *fs = find<QComboBox>("ParamFs");
    // Loading selects 12.5 and fills the period with 50. It then closes frequency and mode, even
    // though the line chosen before had opened them. The selected frequency also reaches the
    // controller through the binding.
    m_panel->onLoad_Param(12.5, 50, 1);
    QCOMPARE(fs->currentText(), QStringLiteral("12.5"));
    QCOMPARE(find<QLineEdit>("ParamPeriod")->text(), QStringLiteral("50"));
    QVERIFY(!fs->isEnabled());
    QVERIFY(!find<QComboBox>("ContinueMode")->isEnabled());
    QCOMPARE(find<QComboBox>("ContinueMode")->currentIndex(), 0);  // the mode comes by the binding
    QCOMPARE(m_collector->ParamFs(), 12.5);

    // A frequency the list lacks leaves the selection as it was.
    m_panel->onLoad_Param(3, 60, 0);
    QCOMPARE(fs->currentText(), QStringLiteral("12.5"));
    QCOMPARE(find<QLineEdit>("ParamPeriod")->text(), QStringLiteral("60"));
    // Once 3 is in the list, loading it again selects it.
    m_panel->addFs(3);
    m_panel->onLoad_Param(3, 60, 0);
    QCOMPARE(fs->currentText(), QStringLiteral("3"));
}

void TestSampleControl::continuousHidesPointAndRepeat()
{
    bindCollector();
    m_panel->developerMode(true);
    auto *mode = find<QComboBox>("ContinueMode");
    QCOMPARE(mode->count(), 2);  // the binding's Single and Continue
    const char *const hidden[] = {"label_PointNo", "PointNo", "label_ParamRepeat", "ParamRepeat", "label_3"};
    auto *stop = find<QPushButton>("pushButton_Stop");

    // Index 1 is Continue, which reaches the controller through the binding. The point and repeat
    // rows and label_3 are hidden, and Stop gets its continuous-mode text.
    mode->setCurrentIndex(1);
    QCOMPARE(m_collector->ContinueMode(), ORVEX_Collector::Continue);
    for (const char *name : hidden)
        QVERIFY2(!shown(name), name);
    QCOMPARE(stop->text(), QStringLiteral("停止采集"));

    mode->setCurrentIndex(0);
    for (const char *name : hidden)
        QVERIFY2(shown(name), name);
    QCOMPARE(stop->text(), QStringLiteral("取消采集"));
}

void TestSampleControl::modeChangesKeepTheShortcuts()
{
    bindCollector();
    m_panel->developerMode(true);
    auto *mode = find<QComboBox>("ContinueMode");
    // Joins the four shortcuts in a fixed order (Start, Stop, SaveOK, SaveCancel), so one
    // comparison checks them all.
    const auto keys = [this] {
        QStringList out;
        for (const char *name : {"pushButton_Start", "pushButton_Stop", "pushButton_SaveOK", "pushButton_SaveCancel"})
            out << find<QPushButton>(name)->shortcut().toString();
        return out.join(' ');
    };
    // Fixed point, towed, fixed point again: Stop is renamed each time, its key stays Esc.
    for (int index : {1, 0}) {
        mode->setCurrentIndex(index);
        QCOMPARE(keys(), QStringLiteral("Space Esc S C"));
    }
    QCOMPARE(find<QPushButton>("pushButton_Stop")->text(), QStringLiteral("取消采集"));
}

void TestSampleControl::developerControls()
{
    // Runs unbound: developer mode alone shows the mode box and its label, and turning it off
    // hides both again.
    auto *fs = find<QComboBox>("ParamFs");
    m_panel->developerMode(true);
    QVERIFY(shown("ContinueMode"));
    QVERIFY(shown("label_ContinueMode"));
    QCOMPARE(fs->count(), 17);  // 100 Hz is there already
    m_panel->developerMode(false);
    QVERIFY(!shown("ContinueMode"));
    QVERIFY(!shown("label_ContinueMode"));
}

void TestSampleControl::confirmations_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("answer");
    // Each question the seam records appears as one entry, title|text.
    QTest::addColumn<QString>("asked");
    QTest::addColumn<int>("stops");
    QTest::addColumn<int>("discards");
    // Both buttons ask before acting. A "no" emits neither signal, and a "yes" emits only the
    // signal of the button that was clicked.
    QTest::newRow("stop, no") << "pushButton_Stop" << false << "停止采集|请确认停止当前采集！" << 0 << 0;
    QTest::newRow("stop, yes") << "pushButton_Stop" << true << "停止采集|请确认停止当前采集！" << 1 << 0;
    QTest::newRow("discard, no") << "pushButton_SaveCancel" << false << "停止采集|请确认取消保存！" << 0 << 0;
    QTest::newRow("discard, yes") << "pushButton_SaveCancel" << true << "停止采集|请确认取消保存！" << 0 << 1;
}

void TestSampleControl::confirmations()
{
    QFETCH(QString, button);
    QFETCH(bool, answer);
    QFETCH(QString, asked);
    QFETCH(int, stops);
    QFETCH(int, discards);
    QSignalSpy stopped(m_panel, &Form_SampleControl::clickBtnStop);
    QSignalSpy discarded(m_panel, &Form_SampleControl::clickBtnSaveCancel);
    QSignalSpy saved(m_panel, &Form_SampleControl::clickBtnSaveOK);
    m_seam.answer = answer;
    m_panel->findChild<QPushButton *>(button)->click();
    QCOMPARE(m_seam.shown, QStringList(asked));
    QCOMPARE(stopped.size(), stops);
    QCOMPARE(discarded.size(), discards);

    // Saving asks nothing.
    find<QPushButton>("pushButton_SaveOK")->click();
    QCOMPARE(saved.size(), 1);
    // The count is still one, because the save click added no question.
    QCOMPARE(m_seam.shown.size(), 1);
}

void TestSampleControl::lineNumberEdits()
{
    QSignalSpy lines(m_panel, &Form_SampleControl::lineNoChanged);
    auto *line = find<QLineEdit>("LineNo");
    line->clear();
    QTest::keyClicks(line, "42");
    // Return ends the edit, and lineNoChanged carries the typed number as a double.
    QTest::keyClick(line, Qt::Key_Return);
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first().at(0).toDouble(), 42.0);

    line->setText(QString());
    // editingFinished is emitted by hand because QLineEdit sends it only when the validator
    // accepts the text, and an empty field is not accepted. The panel must then emit nothing and
    // show an error instead.
    emit line->editingFinished();
    QCOMPARE(lines.size(), 1);
    QCOMPARE(m_seam.shown, QStringList("错误|线号请输入数字！"));
}

void TestSampleControl::pointNumberShownWithOneDecimal_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // written is what the binding puts back into the tree after the field is passed through once.
    QTest::addColumn<double>("written");  // the point number after Return and leaving the field
    QTest::newRow("whole") << 7.0 << "7" << 7.0;
    QTest::newRow("ten") << 10.0 << "10" << 10.0;
    QTest::newRow("zero") << 0.0 << "0" << 0.0;
    QTest::newRow("half") << 12.5 << "12.5" << 12.5;
    QTest::newRow("large") << 1234567.5 << "1234567.5" << 1234567.5;
    QTest::newRow("largest") << 99999999.9 << "99999999.9" << 99999999.9;
    QTest::newRow("negative") << -12.5 << "-12.5" << -12.5;
    // Binary arithmetic's drift in a sum of steps is no decimal of the point.
    QTest::newRow("sum of steps") << 1 + 0.1 + 0.1 + 0.1 << "1.3" << 1.3;
    // -0.3 + 0.1 + 0.1 + 0.1 comes to about 2.8e-17 rather than 0. It shows as "0" and is written
    // back as 0.
    QTest::newRow("sum back to zero") << -0.3 + 0.1 + 0.1 + 0.1 << "0" << 0.0;
    // More decimals than the field takes: shown whole and left as they are.
    QTest::newRow("two decimals") << 12.25 << "12.25" << 12.25;
    QTest::newRow("a millionth") << 7.000001 << "7.000001" << 7.000001;
}

void TestSampleControl::pointNumberShownWithOneDecimal()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    QFETCH(double, written);
    TreeStandIn tree;
    bindTree(&tree);
    tree.setProperty("PointNo", value);
    emit tree.pointNoChanged();
    auto *point = find<QLineEdit>("PointNo");
    QCOMPARE(point->text(), text);
    // Passing through the field changes nothing but a sum's drift.
    m_panel->show();
    m_panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_panel));
    point->setFocus();
    QVERIFY(point->hasFocus());
    QTest::keyClick(point, Qt::Key_Return);
    find<QLineEdit>("LineNo")->setFocus();
    QVERIFY(!point->hasFocus());
    QCOMPARE(tree.m_pointNo, written);
}

// Edits whose end never came (no Return, and no focus-out, as when the focus moves while
// the window is not active) are taken by a start before it goes out, the line number
// first; an edit already taken is not taken again (the line number would set the point
// number anew).
void TestSampleControl::startTakesPendingEdits()
{
    bindCollector();
    TreeStandIn tree;
    bindTree(&tree);
    m_collector->SetSampleStatus(ORVEX_Collector::IDLE);
    QStringList order;
    connect(m_panel, &Form_SampleControl::lineNoChanged, this,
            [&](double line) { order << QStringLiteral("line %1").arg(line); });
    connect(m_panel, &Form_SampleControl::clickBtnStart, this, [&] {
        order << QStringLiteral("start %1 %2 point %3").arg(m_collector->ParamPeriod()).arg(m_collector->ParamRepeat())
                     .arg(tree.m_pointNo);
    });
    // type() selects the field's text so the keystrokes replace it. It sends no Return, so each
    // edit stays pending.
    const auto type = [this](const char *name, const QString &text) {
        auto *field = find<QLineEdit>(name);
        field->selectAll();
        QTest::keyClicks(field, text);
    };
    type("LineNo", "7");
    type("PointNo", "12.5");
    type("ParamPeriod", "40");
    type("ParamRepeat", "3");
    QCOMPARE(m_collector->ParamPeriod(), 25);  // nothing taken yet
    find<QPushButton>("pushButton_Start")->click();
    QCOMPARE(order, QStringList({"line 7", "start 40 3 point 12.5"}));
    QCOMPARE(tree.m_lineNo, 7.0);

    // Ended by Return: taken then, and once only.
    order.clear();
    type("LineNo", "8");
    QTest::keyClick(find<QLineEdit>("LineNo"), Qt::Key_Return);
    type("PointNo", "3");
    QTest::keyClick(find<QLineEdit>("PointNo"), Qt::Key_Return);
    find<QPushButton>("pushButton_Start")->click();
    QCOMPARE(order, QStringList({"line 8", "start 40 3 point 3"}));
}

// A pending edit that is no value yet refuses the start and marks its field; the next
// keystroke takes the mark away, and the start goes out with the value.
void TestSampleControl::startRefusedOnAPendingNonValue()
{
    const WindowTest::ProgramStyle style;  // the mark as the program's theme shows it
    bindCollector();
    TreeStandIn tree;
    bindTree(&tree);
    m_collector->SetSampleStatus(ORVEX_Collector::IDLE);
    m_panel->show();
    m_panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_panel));
    QSignalSpy started(m_panel, &Form_SampleControl::clickBtnStart);
    auto *point = find<QLineEdit>("PointNo");
    auto *start = find<QPushButton>("pushButton_Start");
    point->selectAll();
    // A lone minus is intermediate input for the point field. The validator keeps it but
    // hasAcceptableInput is false, and Start stays enabled because the field is not empty.
    QTest::keyClicks(point, "-");
    QVERIFY(!point->hasAcceptableInput());
    QVERIFY(start->isEnabled());
    start->setFocus();
    WindowTest::keepScreenshot(m_panel, QStringLiteral("orvex_samplecontrol_pending_before.png"));

    // The warning that the refusal logs is declared as expected, so QtTest does not report it.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Form_SampleControl takePendingEdits \"PointNo\" \"-\" is no value"));
    start->click();
    QCOMPARE(started.size(), 0);
    // The refusal sets the dynamic property "refused" on the field as its mark. It also gives the
    // field focus with its text selected, so the next keystroke replaces it.
    QVERIFY(point->property("refused").toBool());
    QVERIFY(point->hasFocus());
    QCOMPARE(point->selectedText(), QStringLiteral("-"));
    WindowTest::keepScreenshot(m_panel, QStringLiteral("orvex_samplecontrol_pending_refused.png"));

    // Typing 6 over the selected minus replaces it and clears the mark.
    QTest::keyClicks(point, "6");
    QVERIFY(!point->property("refused").toBool());
    QCOMPARE(point->text(), QStringLiteral("6"));
    start->click();
    QCOMPARE(started.size(), 1);
    QCOMPARE(tree.m_pointNo, 6.0);
}

// Including the moc output here is needed because TreeStandIn and the test class are declared with
// Q_OBJECT inside this .cpp file.
QTEST_MAIN(TestSampleControl)
#include "tst_samplecontrol.moc"
