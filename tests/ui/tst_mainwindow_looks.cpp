// What the window shows, as the crew sees it in the program's own theme: a project starts on
// the plots' own axes whatever the one before showed, the GPS panel's fields hold their
// numbers whole and its position rows do not move the page's columns, the small channel
// plots keep their axis title off the data, and the storing row breaks only between its
// clauses. The grabs go to the temporary folder (and where ORVEX_SCREENSHOT_DIR asks) for a
// look.

#include "ClauseLabel.h"
#include "CollectorStatusText.h"
#include "Form_Status.h"
#include "StoreWaitDialog.h"
#include "LooksSupport.h"
#include "TowedWindow.h"

#include <QAbstractTextDocumentLayout>
#include <QProgressDialog>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <qwt_scale_div.h>
#include <qwt_scale_widget.h>

using namespace WindowTest;
using namespace WindowRoad;

namespace {

const QString Send = QStringLiteral("127.17.27.9");
const QString Recv = QStringLiteral("127.17.27.10");

// What a plot's axes are: scale types, ranges and whether they scale themselves.
struct Axes {
    int x = -1, y = -1;
    double xFrom = 0, xTo = 0, yFrom = 0, yTo = 0;
    bool xAuto = false, yAuto = false;

    bool operator==(const Axes &o) const
    {
        return x == o.x && y == o.y && qFuzzyCompare(xFrom, o.xFrom) && qFuzzyCompare(xTo, o.xTo)
            && qFuzzyCompare(yFrom, o.yFrom) && qFuzzyCompare(yTo, o.yTo) && xAuto == o.xAuto && yAuto == o.yAuto;
    }
    QString text() const
    {
        return QStringLiteral("x %1 %2..%3%4, y %5 %6..%7%8")
            .arg(x).arg(xFrom).arg(xTo).arg(xAuto ? " auto" : "")
            .arg(y).arg(yFrom).arg(yTo).arg(yAuto ? " auto" : "");
    }
};

Axes axesOf(Graph_Lines *graph)
{
    graph->updateAxes();
    const QwtInterval x = graph->axisScaleDiv(QwtPlot::xBottom).interval();
    const QwtInterval y = graph->axisScaleDiv(QwtPlot::yLeft).interval();
    return Axes{graph->axisXScale(), graph->axisYScale(), x.minValue(), x.maxValue(), y.minValue(), y.maxValue(),
                graph->axisAutoScale(QwtPlot::xBottom), graph->axisAutoScale(QwtPlot::yLeft)};
}

QMap<QString, Axes> axesOf(const Rig &rig)
{
    QMap<QString, Axes> out;
    for (Graph_Lines *graph : rig.window->findChildren<Graph_Lines *>())
        out.insert(graph->objectName(), axesOf(graph));
    return out;
}

// What a project puts on the plots: a towed line over a minute of acquisition times on the
// line plots, a line's 31 points as decays on the main plot, live decays on the channel
// plots, the transmitter's current and turn-off ramp.
void showProjectData(Rig &rig)
{
    const int columns = 31;
    QVector<double> times, points;
    const double start = QDateTime(QDate(2026, 12, 12), QTime(7, 54, 30)).toMSecsSinceEpoch();
    for (int i = 0; i < columns; ++i) {
        times << start + 2000.0 * i;
        points << i;
    }
    const QVector<double> gates{100, 200, 400};
    QVector<QVector<double>> matrix;
    for (double gate : gates)
        matrix << QVector<double>(columns, 1e-3 / gate);
    for (int channel = 0; channel <= MainWindow::ChannelGraphs; ++channel)
        rig.window->onGraph_Line(QStringLiteral("100"), times, gates, matrix, 5, channel);
    rig.window->onGraph_Line(QStringLiteral("线100"), points, gates, matrix, -1);
    for (int i = 0; i < MainWindow::ChannelGraphs; ++i) {
        Graph_Lines *channel = rig.graph(QStringLiteral("m_channelDecayGraphs%1").arg(i));
        channel->clearLines();
        channel->newLine(QStringLiteral("decay"), {100, 1000, 5000}, {1e-6, 1e-8, 2e-9});
    }
    QVector<double> waveform;
    for (int i = 0; i < 100; ++i)
        waveform << (i < 50 ? 10.0 : -10.0);
    rig.window->onGraph_Send(25.0, waveform);
    rig.window->onGraph_Off(2e6, waveform);
}

// The lines the storing row draws its text in, at its width and in its font.
QStringList shownLines(ClauseLabel *label)
{
    QTextDocument doc;
    doc.setDefaultFont(label->font());
    doc.setDocumentMargin(0);
    doc.setHtml(label->laidOutText());
    doc.setTextWidth(label->contentsRect().width() - 2 * label->margin());
    doc.size();  // lays it out
    QStringList lines;
    for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
        QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QTextLine line = layout->lineAt(i);
            lines << block.text().mid(line.textStart(), line.textLength()).trimmed();
        }
    }
    return lines;
}

} // namespace

class TestMainWindowLooks : public RoadSuite
{
    Q_OBJECT

private slots:
    void initTestCase() { RecvNum::set(RecvNum::Default); }
    void cleanup() { stopStandIns(); }

    // Closing, a new project and opening another leave every plot on the axes it was built
    // with: not on the times of the towed line before, nor on the points of a line.
    void projectStartsOnBuiltAxes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("closed") << "close";
        QTest::newRow("new") << "new";
        QTest::newRow("another opened") << "open";
    }
    void projectStartsOnBuiltAxes()
    {
        QFETCH(QString, how);
        ProgramStyle style;
        Rig rig;
        rig.window->resize(DefaultTheme.window);
        rig.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        const QMap<QString, Axes> built = axesOf(rig);
        QCOMPARE(built.size(), 12);
        QVERIFY(rig.newProject("other.ORVEX"));
        rig.widget<QPushButton>("pushButton_Project_Close")->click();

        QVERIFY(rig.newProject("first.ORVEX"));
        showProjectData(rig);
        const QMap<QString, Axes> shown = axesOf(rig);
        QCOMPARE(shown.value("m_lineGraph").x, int(Graph_Lines::Time));
        for (const QString &name : built.keys())
            QVERIFY2(!(shown.value(name) == built.value(name)), qPrintable(name));

        if (how == "close") {
            rig.widget<QPushButton>("pushButton_Project_Close")->click();
            QVERIFY(!rig.window->isProjectOpen());
        } else if (how == "new") {
            rig.widget<QPushButton>("pushButton_Project_Close")->click();
            QVERIFY(rig.newProject("second.ORVEX"));
        } else {
            rig.window->openProject(rig.path("other.ORVEX"));
            QVERIFY(rig.window->isProjectOpen());
        }
        rig.decayTabs()->setCurrentIndex(0);
        // The plots are drawn at screen rate: grabbed once they have been.
        QTest::qWait(5 * Graph_Lines::ScreenRateMs);
        keep(rig.window.get(), QStringLiteral("looks_axes_%1").arg(how));
        const QMap<QString, Axes> after = axesOf(rig);
        for (const QString &name : built.keys())
            QVERIFY2(after.value(name) == built.value(name),
                     qPrintable(name + ": " + after.value(name).text() + ", built " + built.value(name).text()));
    }

    // The port field shows all of a five-digit port, in either theme, within the tool bar.
    void gpsFieldsHoldTheirNumbers_data() { addThemeRows(); }
    void gpsFieldsHoldTheirNumbers()
    {
        QFETCH(QRect, screen);
        QFETCH(QSize, size);
        ProgramStyle style(screen);
        Rig rig;
        QVERIFY(openOnSamplingPage(rig, size, "gps.ORVEX"));
        GPSMap *panel = gpsOnNetwork(rig);
        auto *port = panel->findChild<QLineEdit *>(QStringLiteral("portEdit"));
        QCOMPARE(port->text(), QStringLiteral("15160"));
        keep(panel, QStringLiteral("looks_gps_%1").arg(shotTag()));
        for (QLineEdit *field : {port}) {
            QVERIFY(field->isVisible());
            auto *bar = panel->findChild<QWidget *>(QStringLiteral("toolRow"));
            QVERIFY(bar->rect().contains(QRect(field->mapTo(bar, QPoint()), field->size())));
            // The text's ink spans the whole text: a field too narrow scrolls it and shows
            // its end only ("160").
            field->setCursorPosition(field->text().size());
            const QImage image = field->grab().toImage();
            int left = image.width(), right = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < 96) {
                        left = qMin(left, x);
                        right = qMax(right, x);
                    }
            const int ink = right - left + 1;
            const int text = QFontMetrics(field->font()).tightBoundingRect(field->text()).width();
            QVERIFY2(qAbs(ink - text) <= 2, qPrintable(QStringLiteral("%1: ink %2, text %3, field %4")
                                                           .arg(field->objectName()).arg(ink).arg(text)
                                                           .arg(field->width())));
        }
    }

    // The small channel plots carry their axis title under the axis, whole; the main plot
    // keeps it in its canvas.
    void channelAxisTitleOffTheData()
    {
        ProgramStyle style;
        Rig rig;
        QVERIFY(openOnSamplingPage(rig, DefaultTheme.window, "channels.ORVEX"));
        showProjectData(rig);
        rig.decayTabs()->setCurrentIndex(2);
        QTest::qWait(100);
        keep(rig.widget("widget_Data"), QStringLiteral("looks_channels"));
        const QString title = QStringLiteral("衰减时间 / us");
        for (int i = 0; i < MainWindow::ChannelGraphs; ++i) {
            Graph_Lines *graph = rig.graph(QStringLiteral("m_channelDecayGraphs%1").arg(i));
            QVERIFY2(!textLabels(graph).contains(title), qPrintable(graph->objectName()));
            QCOMPARE(graph->axisTitle(QwtPlot::xBottom).text(), title);
            const QwtScaleWidget *axis = graph->axisWidget(QwtPlot::xBottom);
            QVERIFY(axis->isVisible());
            QVERIFY2(graph->axisTitle(QwtPlot::xBottom).textSize().width() <= axis->width(),
                     qPrintable(graph->objectName()));
        }
        QVERIFY(textLabels(rig.graph("m_decayGraph")).contains(QStringLiteral("点位")));
    }

    // A point of yesterday's project selected (its position written into the GPS panel's
    // empty rows) leaves the page's columns where they were.
    void columnsStayWhenAPointIsSelected()
    {
        ProgramStyle style;
        startStandIns(Send, Recv, TowedReceivers);
        Rig rig(TowedIni, Send, Recv);
        rig.window->show();
        // The keys go to the active window.
        rig.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(rig.window.get()));
        startGpsSource(rig);
        QVERIFY(rig.newProject("yesterday.ORVEX"));
        QVERIFY(waitStatus(rig, ORVEX_Collector::IDLE));
        rig.widget<QTabWidget>("tabWidget_Sample")->setCurrentWidget(rig.widget("widget_SampleControl"));
        setText(rig.widget("LineNo"), "100");
        singleSounding(rig);
        if (QTest::currentTestFailed())
            return;
        rig.widget<QPushButton>("pushButton_Project_Close")->click();

        // The next day: the program started again, no GPS, a window a little narrower than
        // its map wants.
        rig.makeWindow(Send, Recv);
        rig.window->resize(1000, 680);
        rig.window->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
        rig.window->openProject(rig.path("yesterday.ORVEX"));
        QVERIFY(rig.window->isProjectOpen());
        QVERIFY(waitStatus(rig, ORVEX_Collector::IDLE));
        const QList<int> before = columnWidths(rig);
        keep(rig.window.get(), QStringLiteral("looks_columns_before"));
        QVERIFY(selectFirstPoint(rig, 100.0));
        auto *latitude = rig.window->findChild<QLabel *>(QStringLiteral("latLabel"));
        QTRY_VERIFY(!latitude->text().isEmpty());
        QTest::qWait(100);
        keep(rig.window.get(), QStringLiteral("looks_columns_selected"));
        QCOMPARE(columnWidths(rig), before);
    }

    // Every storing status, in either theme, fits the row or breaks after a comma, never
    // inside a clause that fits the row: no lone character on a line of its own. The short
    // ones take one line in the ordinary theme. The connection row above says at the same
    // time what the controller is doing: the storing row keeps room for all its lines.
    void storingRowBreaksBetweenClauses_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("oneLine");
        QTest::addColumn<QString>("connection");
        const QString online = CollectorStatusText::online();
        const QString stopping = CollectorStatusText::waitingForStops();
        const struct {
            QString text;
            bool oneLine;
            QString connection;
        } rows[]{
            {QStringLiteral("<p style='color:red;'>磁盘空间不足, 采集已停止</p>"), true, online},
            {QStringLiteral("<p style='color:red;'>数据添加失败, 采集已停止</p>"), true, online},
            {QStringLiteral("<p style='color:red;'>磁盘写入太慢, 采集已停止</p>"), true, stopping},
            {QStringLiteral("<p style='color:red;'>磁盘写入太慢, 采集已停止, 待写入1234个测点…</p>"), false, stopping},
            {QStringLiteral("<p style='color:#d35400;'>磁盘写入慢, 待写入1234个测点…</p>"), false, online},
            {QStringLiteral("<p style='color:#d35400;'>磁盘写入慢, 正在保存工程…</p>"), true, online},
            {QStringLiteral("<p style='color:red;'>磁盘无法写入, 10055个测点未保存, 采集已停止</p>"), false, stopping},
            {QStringLiteral("<p style='color:red;'>工程文件被占用, 10055个测点未保存, 采集已停止</p>"), false, stopping},
        };
        for (const Theme &theme : {DefaultTheme, HighDpiTheme}) {
            int i = 0;
            for (const auto &row : rows)
                QTest::addRow("%s %d", theme.screen.height() > 5000 ? "highdpi" : "default", i++)
                    << theme.screen << theme.window << row.text << (row.oneLine && theme.screen == DefaultTheme.screen)
                    << row.connection;
        }
    }
    void storingRowBreaksBetweenClauses()
    {
        QFETCH(QRect, screen);
        QFETCH(QSize, size);
        QFETCH(QString, text);
        QFETCH(bool, oneLine);
        QFETCH(QString, connection);
        ProgramStyle style(screen);
        Rig rig;
        QVERIFY(openOnSamplingPage(rig, size, "store.ORVEX"));
        rig.window->findChild<Form_Status *>()->onStoreStatus(text);
        auto *row = rig.widget<ClauseLabel>("StoreStatus");
        QVERIFY(row);
        QTRY_VERIFY(row->isVisible());
        auto *connectionRow = rig.widget<QLabel>("StatusConnect");
        connectionRow->setText(connection);
        QTest::qWait(50);
        keep(rig.widget("widget_Status"), QStringLiteral("looks_store_%1").arg(shotTag()));
        // The controller's own word beside it takes one line, so that no clause of it breaks.
        QVERIFY2(connectionRow->heightForWidth(connectionRow->width()) <= connectionRow->height(),
                 qPrintable(connectionRow->text()));
        QVERIFY2(connectionRow->heightForWidth(connectionRow->width()) == connectionRow->heightForWidth(QWIDGETSIZE_MAX),
                 qPrintable(connectionRow->text()));
        const QStringList lines = shownLines(row);
        QVERIFY2(!oneLine || lines.size() == 1, qPrintable(lines.join('|')));
        for (const QString &line : lines)
            QVERIFY2(QString(line).remove(QChar(0x2026)).size() > 1, qPrintable(lines.join('|')));
        const QFontMetrics metrics(row->font());
        for (int i = 1; i < lines.size(); ++i) {
            if (lines.at(i - 1).endsWith(QLatin1Char(',')))
                continue;
            // Broken inside a clause: only one wider than the row.
            const QString clause = lines.at(i - 1).section(QLatin1Char(','), -1).trimmed()
                + lines.at(i).section(QLatin1Char(','), 0, 0).trimmed();
            QVERIFY2(metrics.horizontalAdvance(clause) > row->contentsRect().width(), qPrintable(lines.join('|')));
        }
        // The row shows all its lines, and says what it was told.
        QVERIFY(row->heightForWidth(row->width()) <= row->height());
        QCOMPARE(row->text(), text);
    }

    // The dialog of a wait for the storing thread, in either theme: counting the points left,
    // and with nothing but the project's own record left, a busy bar and no count; and that of
    // an action that waits for the writer's commit (total -1), a busy bar saying the disk is
    // being written. Its text is shown whole.
    void storeWaitDialogSaysWhatItWaitsFor_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("text");
        for (const Theme &theme : {DefaultTheme, HighDpiTheme}) {
            const char *name = theme.screen.height() > 5000 ? "highdpi" : "default";
            QTest::addRow("%s points", name) << theme.screen << theme.window << 1200 << 3456
                                             << QStringLiteral("正在保存数据, 还有2256个测点待写入…");
            QTest::addRow("%s project", name) << theme.screen << theme.window << 0 << 0 << QStringLiteral("正在保存工程…");
            QTest::addRow("%s commit", name) << theme.screen << theme.window << 0 << -1
                                             << QStringLiteral("磁盘写入中, 请稍候…");
        }
    }
    void storeWaitDialogSaysWhatItWaitsFor()
    {
        QFETCH(QRect, screen);
        QFETCH(QSize, size);
        QFETCH(int, written);
        QFETCH(int, total);
        QFETCH(QString, text);
        ProgramStyle style(screen);
        Rig rig;
        QVERIFY(openOnSamplingPage(rig, size, "wait.ORVEX"));
        DataModel_Index *tree = rig.tree();
        const auto goesOn = [&](int done) {
            if (total < 0)
                emit tree->commitWait();
            else
                emit tree->storeWait(done, total);
        };
        goesOn(0);
        QCOMPARE(overrideShape(), int(Qt::WaitCursor));  // at once
        QVERIFY(!rig.window->findChild<QProgressDialog *>());
        QTest::qWait(StoreWaitDialog::ShowAfterMs + 50);
        goesOn(written);
        auto *dialog = rig.window->findChild<QProgressDialog *>();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        QTest::qWait(50);
        keep(dialog, QStringLiteral("looks_storewait_%1").arg(shotTag()));
        QCOMPARE(dialog->labelText(), text);
        QCOMPARE(dialog->maximum(), qMax(total, 0));
        auto *label = dialog->findChild<QLabel *>();
        QVERIFY(label);
        QVERIFY2(label->width() >= label->sizeHint().width(), qPrintable(QStringLiteral("%1 < %2")
                                                                            .arg(label->width())
                                                                            .arg(label->sizeHint().width())));
        emit tree->storeWaitOver();
        QVERIFY(!rig.window->findChild<QProgressDialog *>());
        QCOMPARE(overrideShape(), -1);
    }
};

QTEST_MAIN(TestMainWindowLooks)
#include "tst_mainwindow_looks.moc"
