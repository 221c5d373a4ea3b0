// The main window's form: the widgets the window, its commands and the style sheets find by
// name, their sizes, stretch factors and texts, and the slots connected by name.

#include "CaptionGlyphs.h"
#include "MainWindowForm.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QtTest>

namespace {

// A window carrying the slots the form connects by name.
class FormHost : public QMainWindow
{
    Q_OBJECT
public:
    // Each slot appends its own tag here in call order, so slotsConnectedByName can check with one
    // comparison both that every button reached its slot and that each reached it once.
    QStringList clicked;

public slots:
    // The slot names follow the on_<objectName>_<signal> pattern that
    // QMetaObject::connectSlotsByName matches when setupUi runs. If a button in the form is
    // renamed, the connection silently disappears, and the clicked list comes out short.
    void on_pushButton_Project_New_clicked() { clicked << "New"; }
    void on_pushButton_Project_Open_clicked() { clicked << "Open"; }
    void on_pushButton_Project_Close_clicked() { clicked << "Close"; }
    void on_pushButton_Export_USF_clicked() { clicked << "USF"; }
    void on_btn_Logo_clicked() { clicked << "Logo"; }
};

// Returns each item's stretch factor as text, in layout order. For example, a four-item layout
// where only item 1 stretches by 2 gives {"0","2","0","0"}, so one comparison checks both the
// factors and the order of the items.
QStringList stretches(const QBoxLayout *layout)
{
    QStringList out;
    for (int i = 0; i < layout->count(); ++i)
        out << QString::number(layout->stretch(i));
    return out;
}

// Packs the contents margins as "left,top,right,bottom". For example, a grid with margins 1, 0, 1
// and 1 gives "1,0,1,1".
QString margins(const QLayout *layout)
{
    int l, t, r, b;
    layout->getContentsMargins(&l, &t, &r, &b);
    return QStringLiteral("%1,%2,%3,%4").arg(l).arg(t).arg(r).arg(b);
}

}  // namespace

// QtTest runs init before every test function and cleanup after it, so each test gets a freshly
// built window. That matters because titleBarKeepsItsHeight resizes and shows the window it is
// given.
class TestMainWindowForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void everyNamedWidgetExists_data();
    void everyNamedWidgetExists();
    void windowAndTitleBar();
    void pagesAndContainers();
    void texts();
    void slotsConnectedByName();
    void captionGlyphsWithoutMarlett_data();
    void captionGlyphsWithoutMarlett();
    void titleBarKeepsItsHeight_data();
    void titleBarKeepsItsHeight();

private:
    // Owned by the test and deleted in cleanup. The form's widgets and layouts are its children
    // and go with it.
    FormHost *m_window = nullptr;
    // Holds plain pointers into m_window's children. They are only meaningful between init and
    // cleanup, and setupUi overwrites them on every init.
    Ui_MainWindow m_ui{};
};

void TestMainWindowForm::init()
{
    m_window = new FormHost;
    // setupUi builds the widgets inside m_window and fills m_ui's pointers before any test reads
    // them.
    m_ui.setupUi(m_window);
}

void TestMainWindowForm::cleanup()
{
    // Deleting the window destroys every object the form created. Nulling the pointer leaves
    // nothing dangling until the next init.
    delete m_window;
    m_window = nullptr;
}

void TestMainWindowForm::everyNamedWidgetExists_data()
{
    // One row per object the form must create: its objectName and its exact class.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    // The table lists layouts as well as widgets, since findChildren on QObject reaches layouts
    // too; they are QObject children of the widgets they manage.
    const char *const rows[][2] = {
        {"centralwidget", "QWidget"},
        {"widget_title", "QWidget"},
        {"btn_Logo", "QPushButton"},
        {"label_ORVEX", "QLabel"},
        {"tabBar", "QTabBar"},
        {"pushButton_Min", "QPushButton"},
        {"pushButton_Max", "QPushButton"},
        {"pushButton_Close", "QPushButton"},
        {"stackedWidget", "QStackedWidget"},
        {"page_Project", "QWidget"},
        {"label_Version", "QLabel"},
        {"pushButton_Project_New", "QPushButton"},
        {"pushButton_Project_Open", "QPushButton"},
        {"pushButton_Project_Close", "QPushButton"},
        {"pushButton_Export_USF", "QPushButton"},
        {"label_Recent", "QLabel"},
        {"RecentProject", "QListWidget"},
        {"page_Sample", "QWidget"},
        {"widget_Map", "QWidget"},
        {"widget_Data", "QWidget"},
        {"widget_Project", "QWidget"},
        {"tabWidget_Sample", "QTabWidget"},
        {"widget_SampleControl", "QWidget"},
        {"widget_TreeView", "QWidget"},
        {"tabWidget_Status", "QTabWidget"},
        {"widget_Status", "QWidget"},
        {"page_Setting", "QWidget"},
        {"gridLayout", "QGridLayout"},
        {"horizontalLayout", "QHBoxLayout"},
        {"verticalLayout", "QVBoxLayout"},
        {"layout__Menu", "QHBoxLayout"},
        {"horizontalLayout_8", "QHBoxLayout"},
        {"Layout_Left", "QVBoxLayout"},
        {"Layout_Right", "QVBoxLayout"},
        {"horizontalLayout_3", "QHBoxLayout"},
        {"horizontalLayout_6", "QHBoxLayout"},
        {"verticalLayout_333", "QVBoxLayout"},
        {"verticalLayout_3", "QVBoxLayout"},
        {"verticalLayout_2", "QVBoxLayout"},
        {"verticalLayout_4", "QVBoxLayout"},
        {"verticalLayout_114", "QVBoxLayout"},
        {"verticalLayout_7", "QVBoxLayout"},
        {"verticalLayout_9", "QVBoxLayout"},
    };
    // The row is named after the object, so a failure report says which name is missing or wrong.
    for (const auto &row : rows)
        QTest::newRow(row[0]) << QString::fromLatin1(row[0]) << QString::fromLatin1(row[1]);
}

void TestMainWindowForm::everyNamedWidgetExists()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    // findChildren searches recursively, and expecting exactly one match rejects a duplicated name
    // as well as a missing one.
    const QList<QObject *> found = m_window->findChildren<QObject *>(name);
    QCOMPARE(found.size(), 1);
    // className gives the most-derived class, so a subclass or promoted widget in place of the
    // listed class fails the row.
    QCOMPARE(QString::fromLatin1(found.first()->metaObject()->className()), className);
}

void TestMainWindowForm::windowAndTitleBar()
{
    QCOMPARE(m_window->objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(m_window->size(), QSize(1100, 680));
    // QMainWindow declares no sizeGripEnabled property, so this reads a dynamic property that the
    // form sets on the window.
    QCOMPARE(m_window->property("sizeGripEnabled").toBool(), true);
    QCOMPARE(m_window->centralWidget(), m_ui.centralwidget);

    QCOMPARE(m_ui.gridLayout->spacing(), 0);
    // The top margin is 0 so the title bar sits flush with the window's top edge, which
    // titleBarKeepsItsHeight relies on when it expects y() == 0.
    QCOMPARE(margins(m_ui.gridLayout), QStringLiteral("1,0,1,1"));
    // Row 0 of the grid holds the title bar and row 1 holds the stacked pages.
    QCOMPARE(m_ui.gridLayout->itemAtPosition(0, 0)->widget(), m_ui.widget_title);
    QCOMPARE(m_ui.gridLayout->itemAtPosition(1, 0)->widget(), m_ui.stackedWidget);

    // Equal minimum and maximum heights pin the title bar at 80 pixels whatever the window's size.
    QCOMPARE(m_ui.widget_title->minimumHeight(), 80);
    QCOMPARE(m_ui.widget_title->maximumHeight(), 80);
    QCOMPARE(m_ui.horizontalLayout->spacing(), 20);
    int l, t, r, b;
    m_ui.horizontalLayout->getContentsMargins(&l, &t, &r, &b);
    // The left margin is read but left out of the comparison; only top, right and bottom are
    // fixed.
    QCOMPARE(QVector<int>({t, r, b}), QVector<int>({0, 0, 6}));
    QCOMPARE(m_ui.horizontalLayout->itemAt(0)->widget(), m_ui.btn_Logo);
    QCOMPARE(m_ui.horizontalLayout->itemAt(1)->widget(), m_ui.label_ORVEX);
    QCOMPARE(m_ui.horizontalLayout->itemAt(2)->widget(), m_ui.tabBar);
    // Item 3 is a nested layout, so itemAt returns a layout item and not a widget.
    QCOMPARE(m_ui.horizontalLayout->itemAt(3)->layout(), m_ui.verticalLayout);
    // Only label_ORVEX has a nonzero stretch, so any spare width in the title bar goes to it.
    QCOMPARE(stretches(m_ui.horizontalLayout), QStringList({"0", "2", "0", "0"}));

    QCOMPARE(m_ui.btn_Logo->minimumSize(), QSize(138, 50));
    QCOMPARE(m_ui.btn_Logo->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(m_ui.btn_Logo->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
    QCOMPARE(m_ui.label_ORVEX->minimumWidth(), 360);
    // pointSize returns -1 for a font sized in pixels, so this also requires the label's font to
    // be given in points.
    QCOMPARE(m_ui.label_ORVEX->font().pointSize(), 28);
    QCOMPARE(m_ui.label_ORVEX->textFormat(), Qt::AutoText);
    QVERIFY(m_ui.label_ORVEX->hasScaledContents());
    QCOMPARE(m_ui.label_ORVEX->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    QVERIFY(!m_ui.label_ORVEX->wordWrap());
    QCOMPARE(m_ui.label_ORVEX->margin(), 5);
    QCOMPARE(m_ui.label_ORVEX->indent(), 0);
    QCOMPARE(m_ui.tabBar->count(), 0);

    // Extra height in this column is split 3:2 between the caption buttons' row and the spacer
    // below it.
    QCOMPARE(stretches(m_ui.verticalLayout), QStringList({"3", "2"}));
    QCOMPARE(m_ui.verticalLayout->itemAt(0)->layout(), m_ui.layout__Menu);
    QVERIFY(m_ui.verticalLayout->itemAt(1)->spacerItem());
    // The three caption buttons share the same flat look, 30 to 50 pixel square bounds and font;
    // their texts are checked in texts().
    for (QPushButton *button : {m_ui.pushButton_Min, m_ui.pushButton_Max, m_ui.pushButton_Close}) {
        QVERIFY(button->isFlat());
        QCOMPARE(button->minimumSize(), QSize(30, 30));
        QCOMPARE(button->maximumSize(), QSize(50, 50));
        QCOMPARE(button->font().family(), QStringLiteral("Marlett"));
    }
    // The left-to-right order is minimise, maximise, close.
    QCOMPARE(m_ui.layout__Menu->indexOf(m_ui.pushButton_Min), 0);
    QCOMPARE(m_ui.layout__Menu->indexOf(m_ui.pushButton_Max), 1);
    QCOMPARE(m_ui.layout__Menu->indexOf(m_ui.pushButton_Close), 2);
}

void TestMainWindowForm::pagesAndContainers()
{
    QCOMPARE(m_ui.stackedWidget->lineWidth(), 0);
    // Three pages, in order: project, sample, setting.
    QCOMPARE(m_ui.stackedWidget->count(), 3);
    QCOMPARE(m_ui.stackedWidget->widget(0), m_ui.page_Project);
    QCOMPARE(m_ui.stackedWidget->widget(1), m_ui.page_Sample);
    QCOMPARE(m_ui.stackedWidget->widget(2), m_ui.page_Setting);
    // The form leaves the sampling page and the project tree's tab current.
    QCOMPARE(m_ui.stackedWidget->currentWidget(), m_ui.page_Sample);
    QCOMPARE(m_ui.tabWidget_Sample->currentWidget(), m_ui.widget_TreeView);
    QCOMPARE(m_ui.tabWidget_Status->currentWidget(), m_ui.widget_Status);

    // Only the label at index 1 is checked in Layout_Left; item 0 is not.
    QCOMPARE(m_ui.Layout_Left->itemAt(1)->widget(), m_ui.label_Version);
    QCOMPARE(m_ui.Layout_Right->itemAt(0)->layout(), m_ui.horizontalLayout_3);
    QCOMPARE(m_ui.Layout_Right->itemAt(1)->widget(), m_ui.label_Recent);
    QCOMPARE(m_ui.Layout_Right->itemAt(2)->widget(), m_ui.RecentProject);
    QCOMPARE(m_ui.horizontalLayout_3->itemAt(0)->widget(), m_ui.pushButton_Project_New);
    // Only the first and fourth buttons are checked by position; the open and close buttons
    // between them are not.
    QCOMPARE(m_ui.horizontalLayout_3->itemAt(3)->widget(), m_ui.pushButton_Export_USF);

    // Spare width is split 3:2:1 among the map, data and project containers.
    QCOMPARE(stretches(m_ui.horizontalLayout_6), QStringList({"3", "2", "1"}));
    QCOMPARE(m_ui.horizontalLayout_6->itemAt(0)->widget(), m_ui.widget_Map);
    QCOMPARE(m_ui.horizontalLayout_6->itemAt(1)->widget(), m_ui.widget_Data);
    QCOMPARE(m_ui.horizontalLayout_6->itemAt(2)->widget(), m_ui.widget_Project);
    // The Maximum policy lets widget_Project shrink below its size hint but not grow past it,
    // despite its stretch of 1.
    QCOMPARE(m_ui.widget_Project->sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    // Two items share the column's height 2:3, with 10 pixels of spacing between them.
    QCOMPARE(stretches(m_ui.verticalLayout_2), QStringList({"2", "3"}));
    QCOMPARE(m_ui.verticalLayout_2->spacing(), 10);
    QCOMPARE(m_ui.tabWidget_Sample->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    QCOMPARE(m_ui.tabWidget_Sample->tabShape(), QTabWidget::Rounded);

    // The containers the window fills: each has its own layout with the form's spacing.
    const struct {
        QWidget *container;
        QLayout *layout;
        int spacing;
        // nullptr means this container's margins are not checked.
        const char *margins;
    } containers[] = {
        {m_ui.widget_Map, m_ui.verticalLayout_333, 0, "0,0,0,0"},
        {m_ui.widget_Data, m_ui.verticalLayout_3, 0, "0,0,0,0"},
        {m_ui.widget_SampleControl, m_ui.verticalLayout_4, 6, "0,0,0,0"},
        {m_ui.widget_TreeView, m_ui.verticalLayout_114, 6, "0,0,0,0"},
        {m_ui.widget_Status, m_ui.verticalLayout_7, 0, "0,0,0,0"},
        {m_ui.page_Setting, m_ui.verticalLayout_9, 6, nullptr},
    };
    for (const auto &c : containers) {
        // Comparing against container->layout() proves that the layout is installed on that widget
        // itself, not nested inside another layout.
        QCOMPARE(c.container->layout(), c.layout);
        QCOMPARE(c.layout->spacing(), c.spacing);
        // The margins are compared only where the row gives them, so page_Setting's margins stay
        // free.
        if (c.margins)
            QCOMPARE(margins(c.layout), QString::fromLatin1(c.margins));
    }
}

void TestMainWindowForm::texts()
{
    QCOMPARE(m_window->windowTitle(), QStringLiteral("ORVEX Program"));
    QCOMPARE(m_ui.pushButton_Project_New->text(), QStringLiteral("新建"));
    QCOMPARE(m_ui.pushButton_Project_Open->text(), QStringLiteral("打开"));
    QCOMPARE(m_ui.pushButton_Project_Close->text(), QStringLiteral("关闭"));
    QCOMPARE(m_ui.pushButton_Export_USF->text(), QStringLiteral("导出"));
    QCOMPARE(m_ui.label_Recent->text(), QStringLiteral("最近工程："));
    // Tab texts are looked up by their page widget's index, so reordering these tabs does not
    // break the check; tabWidget_Status's tab is read at index 0.
    QCOMPARE(m_ui.tabWidget_Sample->tabText(m_ui.tabWidget_Sample->indexOf(m_ui.widget_SampleControl)),
             QStringLiteral("采集参数"));
    QCOMPARE(m_ui.tabWidget_Sample->tabText(m_ui.tabWidget_Sample->indexOf(m_ui.widget_TreeView)),
             QStringLiteral("工程"));
    QCOMPARE(m_ui.tabWidget_Status->tabText(0), QStringLiteral("采集状态"));
    // QString comparison goes by content, so any empty text passes here.
    QCOMPARE(m_ui.btn_Logo->text(), QString());
    QCOMPARE(m_ui.label_ORVEX->text(), QStringLiteral("ORVEX"));
    // The caption buttons hold the codes "0", "1" and "r" and not symbols; CaptionGlyphs turns
    // them into symbols when Marlett is missing.
    QCOMPARE(m_ui.pushButton_Min->text(), QStringLiteral("0"));
    QCOMPARE(m_ui.pushButton_Max->text(), QStringLiteral("1"));
    QCOMPARE(m_ui.pushButton_Close->text(), QStringLiteral("r"));
}

void TestMainWindowForm::slotsConnectedByName()
{
    // click() emits clicked synchronously, so with the by-name connections each slot has run
    // before the next button is clicked.
    for (QPushButton *button : {m_ui.pushButton_Project_New, m_ui.pushButton_Project_Open,
                                m_ui.pushButton_Project_Close, m_ui.pushButton_Export_USF, m_ui.btn_Logo})
        button->click();
    QCOMPARE(m_window->clicked, QStringList({"New", "Open", "Close", "USF", "Logo"}));
}

// Without the Marlett font the codes become look-alike symbols; with it they stay codes.
void TestMainWindowForm::captionGlyphsWithoutMarlett_data()
{
    // Each row pairs a caption code with the text expected when Marlett is not available.
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("shown");
    QTest::newRow("minimise") << "0" << QStringLiteral("\u2014");
    QTest::newRow("maximise") << "1" << QStringLiteral("\u25a1");
    QTest::newRow("restore") << "2" << QStringLiteral("\u29c9");
    QTest::newRow("close") << "r" << QStringLiteral("\u2715");
    // Text that is not one of the four codes passes through unchanged.
    QTest::newRow("other text") << "x" << "x";
}

void TestMainWindowForm::captionGlyphsWithoutMarlett()
{
    QFETCH(QString, code);
    QFETCH(QString, shown);
    // The second argument tells glyph whether Marlett is available. Without it, "0" becomes the
    // dash U+2014, for example.
    QCOMPARE(CaptionGlyphs::glyph(code, false), shown);
    // With Marlett available, every code is returned as it was given.
    QCOMPARE(CaptionGlyphs::glyph(code, true), code);
}

void TestMainWindowForm::titleBarKeepsItsHeight_data()
{
    QTest::addColumn<QSize>("size");
    // One size smaller and one larger than the form's own 1100 by 680.
    QTest::newRow("form size") << QSize(1100, 680);
    QTest::newRow("full HD") << QSize(1920, 1080);
    QTest::newRow("small") << QSize(800, 500);
}

void TestMainWindowForm::titleBarKeepsItsHeight()
{
    QFETCH(QSize, size);
    m_window->resize(size);
    // The layouts only place the widgets once the window is shown, so the geometry is read after
    // the window is exposed.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The height stays at 80 at every size, because the minimum and maximum height are equal.
    QCOMPARE(m_ui.widget_title->height(), 80);
    // The title bar is at y 0 because it sits in grid row 0 and the grid's top margin is 0.
    QCOMPARE(m_ui.widget_title->y(), 0);
}

// QTEST_MAIN creates the QApplication that the widgets need and runs every private slot.
QTEST_MAIN(TestMainWindowForm)
#include "tst_mainwindowform.moc"
