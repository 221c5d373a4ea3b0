// Every text of the sampling page whole and apart, in the ordinary theme and in the high-DPI
// one, at the narrowest window each allows: labels, fields and selectors hold their text in
// their contents, neighbouring texts on a row keep a gap, the GPS panel's fields hold the
// longest address and port within its tool bar, its console has room for a sentence's first
// fields, and the page's columns stay put when the GPS starts. The grabs go to the temporary
// folder (and where ORVEX_SCREENSHOT_DIR asks) for a look.

#include "CollectorStatusText.h"
#include "Form_SampleControl.h"
#include "Form_Status.h"
#include "LooksSupport.h"
#include "WindowRoad.h"

#include <QPlainTextEdit>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTextDocument>
#include <QToolButton>

using namespace WindowTest;
using namespace WindowRoad;

namespace {

const QString Send = QStringLiteral("127.17.28.9");
const QString Recv = QStringLiteral("127.17.28.10");

// Where a widget draws its text, in its own coordinates, and how much room it has for it.
struct TextPlace {
    QRect text;  // the text's extent as drawn
    QRect room;  // the part of the widget it may take
};

QSize labelTextSize(const QLabel *label)
{
    if (label->textFormat() == Qt::PlainText || !Qt::mightBeRichText(label->text())) {
        const QFontMetrics metrics(label->font());
        return QSize(metrics.horizontalAdvance(label->text().trimmed()), metrics.height());
    }
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setDocumentMargin(0);
    doc.setHtml(label->text());
    return QSize(qCeil(doc.idealWidth()), qCeil(doc.size().height()));
}

TextPlace placeOf(const QLabel *label)
{
    QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    const QSize size = labelTextSize(label);
    // Leading blanks of a caption move its first character; trailing ones are not ink.
    const QString text = label->text();
    const int lead = Qt::mightBeRichText(text) ? 0 : QFontMetrics(label->font()).horizontalAdvance(text.left(text.size() - QString(text).remove(QRegularExpression("^\\s+")).size()));
    QRect drawn = QStyle::alignedRect(label->layoutDirection(), QStyle::visualAlignment(label->layoutDirection(), label->alignment()),
                                      size, room);
    drawn.translate(lead, 0);
    return {drawn, room};
}

TextPlace placeOf(const QLineEdit *edit)
{
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.rect = edit->contentsRect();
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    QRect room = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
    room = room.marginsRemoved(edit->textMargins()).adjusted(2, 0, -2, 0);  // QLineEdit's own 2 pixels
    const QFontMetrics metrics(edit->font());
    const QSize size(metrics.horizontalAdvance(edit->text()), metrics.height());
    return {QStyle::alignedRect(edit->layoutDirection(), edit->alignment(), size, room), room};
}

TextPlace placeOf(const QComboBox *combo)
{
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.currentText = combo->currentText();
    QRect room = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    const QFontMetrics metrics(combo->font());
    const QSize size(metrics.horizontalAdvance(combo->currentText()), metrics.height());
    return {QStyle::alignedRect(combo->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter, size, room), room};
}

bool placeOf(const QWidget *widget, TextPlace *place)
{
    if (auto *label = qobject_cast<const QLabel *>(widget)) {
        if (label->wordWrap() || label->text().trimmed().isEmpty())
            return false;
        *place = placeOf(label);
    } else if (auto *edit = qobject_cast<const QLineEdit *>(widget)) {
        *place = placeOf(edit);
    } else if (auto *combo = qobject_cast<const QComboBox *>(widget)) {
        *place = placeOf(combo);
    } else {
        return false;
    }
    return true;
}

// The layout that holds `widget` itself, searched from `root` down.
const QLayout *holder(const QLayout *root, const QWidget *widget)
{
    for (int i = 0; root && i < root->count(); ++i) {
        QLayoutItem *item = root->itemAt(i);
        if (item->widget() == widget)
            return root;
        if (const QLayout *inner = holder(item->layout(), widget))
            return inner;
    }
    return nullptr;
}

// A reading and its unit ("40.0" "μs", "48" "℃"): two labels a row of their own holds close.
bool oneReading(const QWidget *a, const QWidget *b)
{
    const QLayout *layout = holder(a->parentWidget()->layout(), a);
    const auto *row = qobject_cast<const QBoxLayout *>(layout);
    return row && row->spacing() <= 2 && layout == holder(b->parentWidget()->layout(), b);
}

// The texts shown in `panel`, each whole in its widget; and no two on a row closer than
// `gap` pixels, but for a reading and its unit, which do not touch. Problems as lines of text.
QStringList textProblems(QWidget *panel, int gap)
{
    QStringList problems;
    QVector<QPair<QWidget *, QRect>> shown;
    for (QWidget *widget : panel->findChildren<QWidget *>()) {
        TextPlace place;
        if (!widget->isVisibleTo(panel) || !placeOf(widget, &place))
            continue;
        const QString name = widget->objectName();
        if (place.text.width() > place.room.width() || place.text.height() > place.room.height())
            problems << QStringLiteral("%1 cut: text %2x%3 in %4x%5")
                            .arg(name).arg(place.text.width()).arg(place.text.height())
                            .arg(place.room.width()).arg(place.room.height());
        shown << qMakePair(widget, place.text.intersected(place.room).translated(widget->mapTo(panel, QPoint())));
    }
    for (int i = 0; i < shown.size(); ++i) {
        for (int j = i + 1; j < shown.size(); ++j) {
            const QRect a = shown.at(i).second, b = shown.at(j).second;
            // On one row: they share more than half a line.
            const int shared = qMin(a.bottom(), b.bottom()) - qMax(a.top(), b.top());
            if (shared < qMin(a.height(), b.height()) / 2)
                continue;
            const int apart = qMax(b.left() - a.right(), a.left() - b.right()) - 1;
            if (apart < (oneReading(shown.at(i).first, shown.at(j).first) ? 1 : gap))
                problems << QStringLiteral("%1 and %2 %3 px apart")
                                .arg(shown.at(i).first->objectName(), shown.at(j).first->objectName())
                                .arg(apart);
        }
    }
    return problems;
}

} // namespace

class TestMainWindowTexts : public RoadSuite
{
    Q_OBJECT

private slots:
    void initTestCase() { RecvNum::set(RecvNum::Default); }
    void cleanup() { stopStandIns(); }

    // The status panel and the sampling panel with the longest values they show: every text
    // whole, and apart from its neighbours on the row.
    void panelTextsWholeAndApart_data() { addThemeRows(); }
    void panelTextsWholeAndApart()
    {
        QFETCH(QRect, screen);
        QFETCH(QSize, size);
        ProgramStyle style(screen);
        Rig rig;
        QVERIFY(openOnSamplingPage(rig, size, "texts.ORVEX"));
        rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_SampleControl"));
        auto *status = rig.window->findChild<Form_Status *>();
        const QList<QPair<const char *, QString>> values{
            {"ParamFS_label", "0.625"}, {"ParamPeriod_label", "1000"}, {"ParamRepeat_label", "100"},
            {"SendI_label", "10.52"},   {"SendOff_label", "40.0"},     {"DeviceTemp", "48"},
            // The longest connection text: while a set-up reply is late.
            {"StatusConnect", CollectorStatusText::waitingForInstrument()},
        };
        for (const auto &value : values)
            status->findChild<QLabel *>(QLatin1String(value.first))->setText(value.second);
        auto *sampling = rig.window->findChild<Form_SampleControl *>();
        QTest::qWait(50);
        keep(rig.widget("widget_Project"), QStringLiteral("texts_panels_%1").arg(shotTag()));
        keep(rig.window.get(), QStringLiteral("texts_window_%1").arg(shotTag()));
        const int gap = QFontMetrics(status->findChild<QLabel *>(QStringLiteral("label_PL"))->font()).horizontalAdvance(QLatin1Char(' '));
        QStringList problems = textProblems(status, gap);
        // Each entry of the selectors, in turn.
        for (const char *name : {"ParamFs", "ContinueMode"}) {
            auto *combo = sampling->findChild<QComboBox *>(QLatin1String(name));
            for (int i = 0; i < combo->count(); ++i) {
                combo->setCurrentIndex(i);
                problems << textProblems(sampling, gap);
            }
        }
        problems.removeDuplicates();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    }

    // The GPS panel on the network: the longest address and port whole in their fields, and
    // every item of its tool bar on the bar, none in its overflow menu, with a long message
    // count in its status label too.
    void gpsToolBarHoldsItsFields_data() { addThemeRows(); }
    void gpsToolBarHoldsItsFields()
    {
        QFETCH(QRect, screen);
        QFETCH(QSize, size);
        ProgramStyle style(screen);
        Rig rig;
        QVERIFY(openOnSamplingPage(rig, size, "gps.ORVEX"));
        GPSMap *panel = gpsOnNetwork(rig);
        auto *ports = panel->findChild<QComboBox *>(QStringLiteral("portSelector"));
        auto *ip = panel->findChild<QLineEdit *>(QStringLiteral("ipEdit"));
        auto *port = panel->findChild<QLineEdit *>(QStringLiteral("portEdit"));
        ip->setText(QStringLiteral("192.168.100.200"));
        port->setText(QStringLiteral("65535"));
        panel->findChild<QLabel *>(QStringLiteral("statusLabel"))->setText(QStringLiteral("已连接 消息计数:99999"));
        QTest::qWait(50);
        keep(panel, QStringLiteral("texts_gps_%1").arg(shotTag()));
        QStringList problems;
        for (QLineEdit *field : {ip, port}) {
            const TextPlace place = placeOf(field);
            if (place.text.width() > place.room.width())
                problems << QStringLiteral("%1 cut: text %2 in %3").arg(field->objectName()).arg(place.text.width()).arg(place.room.width());
        }
        // Every item shown whole inside the panel, none hidden away, none on another.
        const QStringList items{"portSelector", "ipEdit", "portEdit", "startStopButton", "tileSelector", "statusLabel"};
        QVector<QRect> placed;
        for (const QString &name : items) {
            auto *item = panel->findChild<QWidget *>(name);
            if (!item) {
                problems << name + QStringLiteral(" missing");
                continue;
            }
            const QRect rect(item->mapTo(panel, QPoint()), item->size());
            if (!item->isVisible() || !panel->rect().contains(rect) || item->width() < item->minimumSizeHint().width())
                problems << QStringLiteral("%1 not whole: %2 of %3 px").arg(name).arg(item->isVisible() ? item->width() : 0).arg(item->minimumSizeHint().width());
            for (const QRect &other : qAsConst(placed))
                if (other.intersects(rect))
                    problems << QStringLiteral("%1 on another item").arg(name);
            placed << rect;
        }
        if (!panel->findChildren<QToolButton *>(QStringLiteral("qt_toolbar_ext_button")).isEmpty())
            problems << QStringLiteral("an overflow menu");
        // And every entry of the connection selector (the serial ports there are), each with
        // the fields it shows.
        for (int i = 0; i < ports->count(); ++i) {
            ports->setCurrentIndex(i);
            QCoreApplication::processEvents();
            problems << textProblems(panel, 1);
        }
        problems.removeDuplicates();
        QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("panel %1 px: ").arg(panel->width()) + problems.join(QStringLiteral("; "))));
    }

    // The GPS started on the sampling page: the page's columns stay where they were, and its
    // console shows a sentence's first fields (talker, type and time) whole.
    void gpsStartKeepsColumnsAndConsole_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QSize>("size");
        QTest::newRow("default 1100") << DefaultTheme.screen << DefaultTheme.window;
        QTest::newRow("default 1400") << DefaultTheme.screen << QSize(1400, 800);
        QTest::newRow("highdpi") << HighDpiTheme.screen << HighDpiTheme.window;
    }
    void gpsStartKeepsColumnsAndConsole()
    {
        QFETCH(QRect, screen);
        QFETCH(QSize, size);
        ProgramStyle style(screen);
        startStandIns(Send, Recv, 1);
        Rig rig;
        QVERIFY(openOnSamplingPage(rig, size, "gpsstart.ORVEX"));
        const QList<int> before = columnWidths(rig);
        keep(rig.window.get(), QStringLiteral("texts_gpsstart_before_%1").arg(shotTag()));
        startGpsSource(rig);
        auto *status = rig.window->findChild<QLabel *>(QStringLiteral("statusLabel"));
        QTRY_VERIFY(status->text().contains(QStringLiteral("消息计数:1")));
        QTest::qWait(300);
        keep(rig.window.get(), QStringLiteral("texts_gpsstart_after_%1").arg(shotTag()));
        QStringList problems;
        const QList<int> after = columnWidths(rig);
        if (after != before)
            problems << QStringLiteral("columns %1, %2, %3 px were %4, %5, %6 px")
                            .arg(after.value(0)).arg(after.value(1)).arg(after.value(2))
                            .arg(before.value(0)).arg(before.value(1)).arg(before.value(2));
        auto *console = rig.window->findChild<QPlainTextEdit *>(QStringLiteral("console"));
        const int fields = QFontMetrics(console->font()).horizontalAdvance(QStringLiteral("$GPRMC,123519.00,A"));
        const int room = console->viewport()->contentsRect().width() - 2 * int(console->document()->documentMargin());
        if (fields > room)
            problems << QStringLiteral("console %1 px for %2 px of text").arg(room).arg(fields);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QStringLiteral("; "))));
    }
};

QTEST_MAIN(TestMainWindowTexts)
#include "tst_mainwindow_texts.moc"

