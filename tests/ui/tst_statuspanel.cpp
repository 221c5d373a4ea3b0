// The status panel: the progress bar fed from its two hidden, bound fields, the USE box,
// the Connect / Disconnect buttons and the storing row.

#include "Form_Status.h"
#include "HViewProxyManager.h"
#include "PanelTestSupport.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// The controller's progress and monitor properties, as the panel's bindings see them.
class ProgressStandIn : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Progress MEMBER m_progress NOTIFY progressChanged)
    Q_PROPERTY(int ProgressMax MEMBER m_progressMax NOTIFY progressMaxChanged)
    Q_PROPERTY(double DeviceTemp MEMBER m_temp NOTIFY tempChanged)
    Q_PROPERTY(QString StatusConnect MEMBER m_status NOTIFY statusChanged)
public:
    // The MEMBER properties read and write these fields directly; only the setters below emit the
    // notify signals the bindings listen to.
    int m_progress = 0;
    int m_progressMax = 0;
    double m_temp = 0;
    QString m_status;
    // Assigns the value, then notifies with it, so the bound ProgressCur field receives the new
    // number.
    void setProgress(int v)
    {
        m_progress = v;
        emit progressChanged(v);
    }
    void setProgressMax(int v)
    {
        m_progressMax = v;
        emit progressMaxChanged(v);
    }
signals:
    void progressChanged(int);
    void progressMaxChanged(int);
    // tempChanged and statusChanged carry no value; tests set the member and emit these signals by
    // hand.
    void tempChanged();
    void statusChanged();
};

}  // namespace

class TestStatusPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void formAndCaptions();
    void progressFromTexts_data();
    void progressFromTexts();
    void progressFromTheBoundProperties();
    void useBox();
    void connectAndDisconnect();
    void storeStatusRow();

private:
    template <typename T>
    T *find(const char *name) const
    {
        return panels::find<T>(m_panel, name);
    }

    // A fresh panel is made in init and deleted in cleanup, so no bar or button state carries over
    // between tests.
    Form_Status *m_panel = nullptr;
};

void TestStatusPanel::init() { m_panel = new Form_Status; }

void TestStatusPanel::cleanup() { delete m_panel; }

void TestStatusPanel::formAndCaptions()
{
    QCOMPARE(m_panel->minimumHeight(), 220);
    // Both progress fields are hidden; they exist only to receive bound values and feed the bar.
    QVERIFY(!find<QLineEdit>("ProgressCur")->isVisibleTo(m_panel));
    QVERIFY(!find<QLineEdit>("ProgressMax")->isVisibleTo(m_panel));
    QCOMPARE(find<QLineEdit>("ProgressMax")->text(), QStringLiteral("0"));
    // Set before its connection: the bar keeps the form's state until the binding speaks.
    QCOMPARE(find<QProgressBar>("Sample_progressBar")->value(), 24);
    // Pairs a caption label's name with its expected text; the loop decodes each literal as UTF-8
    // because the texts are not ASCII.
    const struct {
        const char *name, *text;
    } labels[] = {
        {"label_PL", "<font size=\"2\" color=\"#707070\">频率</font>"},
        {"label_DJ", "<font size=\"2\" color=\"#707070\">叠加</font>"},
        {"label_CF", "<font size=\"2\" color=\"#707070\">重复</font>"},
        {"label_DL", "<font size=\"2\" color=\"#707070\">电流</font>"},
        {"label_GD", "<font size=\"2\" color=\"#707070\">关断</font>"},
        {"label_17", "启  用 "},
        {"StatusConnect", "11"},
        {"DeviceTemp", "48"},
        {"label_C", "℃"},
        {"label_us", "μs"},
        {"ParamFS_label", "--"},
        {"SendOff_label", "--"},
    };
    for (const auto &l : labels)
        QCOMPARE(find<QLabel>(l.name)->text(), QString::fromUtf8(l.text));
    QCOMPARE(find<QPushButton>("btn_DeviceCon")->text(), QStringLiteral("连接"));
    QCOMPARE(find<QPushButton>("btn_DeviceClose")->text(), QStringLiteral("断开"));
}

void TestStatusPanel::progressFromTexts_data()
{
    QTest::addColumn<QStringList>("steps");  // "max:<text>" or "cur:<text>", in order
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("enabled");
    // A maximum of 0, a negative one or text disables the bar, leaves its maximum at 100 and its
    // value at 0. A positive maximum enables the bar and restarts its value at 0. For example, max
    // 5000, cur 2500, max 300 ends at 300 and 0.
    QTest::newRow("max 0") << QStringList{"max:0"} << 100 << 0 << false;
    QTest::newRow("max 5000") << QStringList{"max:5000"} << 5000 << 0 << true;
    QTest::newRow("half") << QStringList{"max:5000", "cur:2500"} << 5000 << 2500 << true;
    QTest::newRow("new max restarts") << QStringList{"max:5000", "cur:2500", "max:300"} << 300 << 0 << true;
    // After the negative maximum, the value 10 is ignored because there is no valid maximum to
    // measure it against.
    QTest::newRow("negative max, then a value")
        << QStringList{"max:5000", "cur:2500", "max:-3", "cur:10"} << 100 << 0 << false;
    QTest::newRow("text max") << QStringList{"max:abc"} << 100 << 0 << false;
    // A value that is not a number leaves the bar's earlier value of 20 in place.
    QTest::newRow("text value keeps the bar") << QStringList{"max:50", "cur:20", "cur:x"} << 50 << 20 << true;
    QTest::newRow("value without a max") << QStringList{"max:0", "cur:40"} << 100 << 0 << false;
}

void TestStatusPanel::progressFromTexts()
{
    QFETCH(QStringList, steps);
    QFETCH(int, maximum);
    QFETCH(int, value);
    QFETCH(bool, enabled);
    // The slots run as the fields' text changes call them; the maximum is read back from its
    // field, so that field holds the text too.
    for (const QString &step : steps) {
        // Drops the four-character "max:" or "cur:" prefix.
        const QString text = step.mid(4);
        const bool isMax = step.startsWith("max");
        if (isMax) {
            // Blocking the field's signals stops its own text-change connection from calling
            // changeProgressMax. The slot is then called once, by name, with the same text.
            const QSignalBlocker quiet(find<QLineEdit>("ProgressMax"));
            find<QLineEdit>("ProgressMax")->setText(text);
        }
        // invokeMethod returns false if the slot name or its QString signature is wrong, which
        // fails the test instead of skipping the step.
        QVERIFY(QMetaObject::invokeMethod(m_panel, isMax ? "changeProgressMax" : "changeProgressCur",
                                          Q_ARG(QString, text)));
    }
    auto *bar = find<QProgressBar>("Sample_progressBar");
    QCOMPARE(bar->maximum(), maximum);
    QCOMPARE(bar->value(), value);
    QCOMPARE(bar->isEnabled(), enabled);
}

void TestStatusPanel::progressFromTheBoundProperties()
{
    ProgressStandIn controller;
    HViewProxyManager proxy;
    // Registered under the name that the RegisterView calls below refer to.
    QVERIFY(proxy.RegisterObject(&controller, "m_ORVEX_Collector"));
    QVERIFY(proxy.RegisterView("m_ORVEX_Collector", "Progress", find<QLineEdit>("ProgressCur")));
    QVERIFY(proxy.RegisterView("m_ORVEX_Collector", "ProgressMax", find<QLineEdit>("ProgressMax")));
    // The "%.0f" format rounds the temperature to a whole number, so 47.6 shows as "48".
    QVERIFY(proxy.RegisterView("m_ORVEX_Collector", "DeviceTemp", find<QLabel>("DeviceTemp"), "%.0f"));
    QVERIFY(proxy.RegisterView("m_ORVEX_Collector", "StatusConnect", find<QLabel>("StatusConnect")));
    auto *bar = find<QProgressBar>("Sample_progressBar");
    // Registration pushed the controller's ProgressMax of 0 into the field, so the bar starts
    // disabled.
    QVERIFY(!bar->isEnabled());  // the binding showed the controller's 0 total
    // The maximum is set before the value, because a new maximum restarts the value at 0.
    controller.setProgressMax(12);
    controller.setProgress(3);
    QCOMPARE(bar->maximum(), 12);
    QCOMPARE(bar->value(), 3);
    QVERIFY(bar->isEnabled());
    // Dropping the maximum back to 0 disables the bar and zeroes its value.
    controller.setProgressMax(0);
    QVERIFY(!bar->isEnabled());
    QCOMPARE(bar->value(), 0);

    // The MEMBER fields are set directly, so their notify signals are emitted by hand below.
    controller.m_temp = 47.6;
    controller.m_status = QStringLiteral("<font color=\"green\">已连接</font>");
    emit controller.tempChanged();
    emit controller.statusChanged();
    QCOMPARE(find<QLabel>("DeviceTemp")->text(), QStringLiteral("48"));
    QCOMPARE(find<QLabel>("StatusConnect")->text(), controller.m_status);
}

void TestStatusPanel::useBox()
{
    QSignalSpy uses(m_panel, &Form_Status::useChanged);
    auto *box = find<QCheckBox>("USE_checkBox");
    // onUse sets the check state without emitting useChanged; only the user's click emits it, as
    // the empty spy shows.
    m_panel->onUse(true);
    QVERIFY(box->isChecked());
    m_panel->onUse(false);
    QVERIFY(!box->isChecked());
    QVERIFY(uses.isEmpty());
    // The panel is shown and exposed so that the synthetic mouse click reaches a mapped widget.
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel));
    // Clicks half the box's height in from its left and top edges, which lands on the indicator
    // rather than the caption text.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
    QCOMPARE(uses.size(), 1);
    QCOMPARE(uses.first().at(0).toBool(), true);
}

void TestStatusPanel::connectAndDisconnect()
{
    QSignalSpy connects(m_panel, &Form_Status::clickBtnConnect);
    QSignalSpy disconnects(m_panel, &Form_Status::clickBtnDisconn);
    auto *con = find<QPushButton>("btn_DeviceCon");
    auto *close = find<QPushButton>("btn_DeviceClose");
    QVERIFY(con->isVisibleTo(m_panel));
    // Each clickConnect(true) emits the connect signal, even twice in a row, and swaps the Connect
    // button for Disconnect.
    m_panel->clickConnect(true);
    m_panel->clickConnect(true);
    QCOMPARE(connects.size(), 2);
    QVERIFY(!con->isVisibleTo(m_panel));
    QVERIFY(close->isVisibleTo(m_panel));
    // clickConnect(false) emits the disconnect signal and brings the Connect button back.
    m_panel->clickConnect(false);
    QCOMPARE(disconnects.size(), 1);
    QVERIFY(con->isVisibleTo(m_panel));
    close->click();  // Disconnect is always there and always says so
    QCOMPARE(disconnects.size(), 2);
    QVERIFY(close->isVisibleTo(m_panel));
}

// The storing row is there only while it has something to say, and then takes its room
// below the progress without squeezing the connection status.
void TestStatusPanel::storeStatusRow()
{
    auto *caption = find<QLabel>("label_Store");
    auto *text = find<QLabel>("StoreStatus");
    auto *connection = find<QLabel>("StatusConnect");
    // A fixed width lets the heightForWidth checks below compare against a known layout.
    m_panel->resize(396, 400);
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel));
    QVERIFY(!caption->isVisible() && !text->isVisible());
    // The connection label's height before the row appears, used to show that the label is not
    // squeezed afterwards.
    const int connectionHeight = connection->height();
    const QString said = QStringLiteral("<p style='color:red;'>磁盘写入太慢, 采集已停止, 待写入1234个测点…</p>");
    m_panel->onStoreStatus(said);
    // processEvents lets the layout run, so geometry reflects the newly shown row.
    QCoreApplication::processEvents();
    QVERIFY(caption->isVisible() && text->isVisible());
    QCOMPARE(text->text(), said);
    // The text label is at least as tall as its wrapped text needs at its current width.
    QVERIFY(text->heightForWidth(text->width()) <= text->height());
    // The connection label keeps at least the smaller of its earlier height and the height its
    // text needs.
    QVERIFY(connection->height() >= qMin(connectionHeight, connection->heightForWidth(connection->width())));
    // An empty status hides the caption and the text again.
    m_panel->onStoreStatus(QString());
    QVERIFY(!caption->isVisible() && !text->isVisible());
}

QTEST_MAIN(TestStatusPanel)
#include "tst_statuspanel.moc"
