#include "GPSMap.h"

#include "GPSMapOverlay.h"
#include "GeoConvert.h"
#include "MessageSeam.h"
#include "Serial.h"
#include "TcpClient.h"
#include "WrapLayout.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLCDNumber>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QScrollBar>
#include <QtMath>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtDebug>

#include <limits>
#include <memory>

namespace {

const char *const kNetworkEntry = "网络";
const char *const kIpPattern =
    "^(([0-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])\\.){3}"
    "([0-9]|[1-9][0-9]|1[0-9][0-9]|2[0-4][0-9]|25[0-5])$";

GPSMapEnvironment withDefaults(GPSMapEnvironment env)
{
    if (!env.portNames)
        env.portNames = &Serial::portNames;
    if (!env.makeSource) {
        env.makeSource = [](GPSMapEnvironment::SourceKind kind, QObject *parent) -> DataSource * {
            if (kind == GPSMapEnvironment::SourceKind::Network)
                return new TcpClient(parent);
            return new Serial(parent);
        };
    }
    if (!env.clockMs) {
        auto clock = std::make_shared<QElapsedTimer>();
        clock->start();
        env.clockMs = [clock] { return clock->elapsed(); };
    }
    return env;
}

QString consoleStyle(int pixels, const char *font)
{
    return QStringLiteral("background-color: black; color: #00FF7F; font: %1px \"%2\";")
        .arg(pixels)
        .arg(QLatin1String(font));
}

// A field wide enough for `widest` in the font it shows (the style sheet's, which it takes
// when polished), with its frame, padding and a digit's room for the cursor: measured in the
// font it was made with, the port field showed "160" of 15160.
int fieldWidth(QLineEdit *edit, const QString &widest)
{
    edit->ensurePolished();
    const QFontMetrics metrics(edit->font());
    const QMargins margins = edit->textMargins();
    // QLineEdit keeps 2 pixels on either side of its text.
    const int text = metrics.horizontalAdvance(widest) + metrics.horizontalAdvance(QLatin1Char('0')) + 2 * 2
        + margins.left() + margins.right();
    QStyleOptionFrame option;
    option.initFrom(edit);
    option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    return edit->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(text, metrics.height()), edit).width();
}

int widestText(const QFontMetrics &metrics, const QStringList &texts)
{
    int width = 0;
    for (const QString &text : texts)
        width = qMax(width, metrics.horizontalAdvance(text));
    return width;
}

// The width of the widest of `texts` in `label`.
int textWidth(const QLabel *label, const QStringList &texts)
{
    return widestText(QFontMetrics(label->font()), texts) + label->margin() * 2;
}

// A selector wide enough for its widest entry in the font and frame the style sheet gives
// it: sized by its contents alone, the high-DPI theme cut the last pixels of "115200".
void fitEntries(QComboBox *combo)
{
    combo->ensurePolished();
    combo->setMinimumWidth(0);
    QStringList entries;
    for (int i = 0; i < combo->count(); ++i)
        entries << combo->itemText(i);
    const int widest = widestText(QFontMetrics(combo->font()), entries);
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.rect = QRect(QPoint(), combo->sizeHint());
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    // The label is drawn a pixel inside the field on either side.
    const int missing = widest + 2 - field.width();
    if (missing > 0)
        combo->setMinimumWidth(option.rect.width() + missing);
}

// The widest text a position row shows: latitude or longitude in degrees, minutes and
// seconds, Gauss-Krueger X or Y (with the zone in Y), or a marked point's degrees.
int positionRowWidth(const QLabel *row)
{
    const GeoCoord farSouthWest{-88.8888, -178.8888, std::numeric_limits<double>::quiet_NaN()};
    const QStringList widest = farSouthWest.toString(GeoCoordFormat::DegreesMinutesSecondsHemisphere)
                                   .split(QStringLiteral(", "))
        + QStringList{QStringLiteral("00000000.00000"), QStringLiteral("-178.8888888")};
    return textWidth(row, widest);
}

} // namespace

GPSMap::GPSMap(QWidget *parent, GPSMapEnvironment environment)
    : QWidget(parent)
    , m_env(withDefaults(std::move(environment)))
{
    auto *layout = new QVBoxLayout(this);
    m_toolRow = new QWidget(this);
    m_toolRow->setObjectName(QStringLiteral("toolRow"));
    layout->addWidget(m_toolRow, 1);
    m_map = new GPSMapOverlay(this, locPix(), markPix());
    layout->addWidget(m_map->widget(), 7);
    m_bottom = new QBoxLayout(QBoxLayout::LeftToRight);
    layout->addLayout(m_bottom, 2);
    m_console = new QPlainTextEdit(this);
    m_console->setObjectName(QStringLiteral("console"));
    m_grid = new QWidget(this);
    m_grid->setObjectName(QStringLiteral("grid"));
    m_bottom->addWidget(m_console, 7);
    m_bottom->addWidget(m_grid, 2);

    m_serial = m_env.makeSource(GPSMapEnvironment::SourceKind::Serial, this);
    m_network = m_env.makeSource(GPSMapEnvironment::SourceKind::Network, this);
    m_current = m_serial;

    buildToolBar();
    m_portSnapshot = m_env.portNames();
    fillPortSelector(m_portSnapshot);

    connect(&m_timer, &QTimer::timeout, this, &GPSMap::tick);
    m_timer.start(1000);
    connect(m_startStop, &QAction::triggered, this, [this] {
        if (m_running)
            stop();
        else
            start();
    });
    connect(m_portSelector, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &GPSMap::selectSource);
    m_portSelector->setCurrentIndex(m_portSelector->count() - 1);
    // Also when the last entry is the first one (no serial port): the rule must run once.
    selectSource(m_portSelector->currentIndex());

    m_tileSelector->addItems(m_map->sourceNames());
    connect(m_tileSelector, &QComboBox::currentTextChanged, m_map, &GPSMapOverlay::setSource);
    connect(m_map, &GPSMapOverlay::zoomChanged, this,
            [this](int zoom) { consoleLine(tr("ZOOM x%1").arg(zoom)); });

    m_console->setReadOnly(true);
    m_console->setMaximumBlockCount(100);
    m_console->setUndoRedoEnabled(false);
    m_console->setStyleSheet(consoleStyle(12, "COUR"));
    buildGrid(m_grid);
}

GPSMap::~GPSMap()
{
    stop();
    // The sources are children and go after this; nothing of theirs may reach the panel then.
    m_serial->disconnect(this);
    m_network->disconnect(this);
}

// The connection's fields and the map's selector on rows that wrap: in a narrow column (the
// window at 1100 pixels) one row held the address cut short and hid the rest in an overflow
// menu.
void GPSMap::buildToolBar()
{
    auto *row = new WrapLayout(m_toolRow);
    row->setContentsMargins(0, 0, 0, 0);

    m_portSelector = new QComboBox(m_toolRow);
    m_portSelector->setObjectName(QStringLiteral("portSelector"));
    m_portSelector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    row->addWidget(m_portSelector);

    m_ipEdit = new QLineEdit(QStringLiteral("1.1.1.1"), m_toolRow);
    m_ipEdit->setObjectName(QStringLiteral("ipEdit"));
    m_ipEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QLatin1String(kIpPattern)), m_ipEdit));
    m_ipEdit->setFixedWidth(fieldWidth(m_ipEdit, QStringLiteral("255.255.255.255")));
    row->addWidget(m_ipEdit);

    m_portEdit = new QLineEdit(QStringLiteral("15160"), m_toolRow);
    m_portEdit->setObjectName(QStringLiteral("portEdit"));
    m_portEdit->setValidator(new QIntValidator(1, 65535, m_portEdit));
    m_portEdit->setFixedWidth(fieldWidth(m_portEdit, QStringLiteral("65535")));
    row->addWidget(m_portEdit);

    m_baudSelector = new QComboBox(m_toolRow);
    m_baudSelector->setObjectName(QStringLiteral("baudSelector"));
    m_baudSelector->addItem(QStringLiteral("9600"), 9600);
    m_baudSelector->addItem(QStringLiteral("115200"), 115200);
    m_baudSelector->setCurrentIndex(1);
    fitEntries(m_baudSelector);
    row->addWidget(m_baudSelector);

    m_startStop = new QAction(tr("⏯"), this);
    m_startStop->setObjectName(QStringLiteral("startStopAction"));
    m_startStopButton = new QToolButton(m_toolRow);
    m_startStopButton->setObjectName(QStringLiteral("startStopButton"));
    m_startStopButton->setDefaultAction(m_startStop);
    m_startStopButton->setAutoRaise(true);
    // As wide for the stop glyph as for the start glyph: the column stays put on a start.
    int buttonWidth = 0;
    for (const QString &glyph : {tr("⏯"), tr("⏹")}) {
        m_startStop->setText(glyph);
        buttonWidth = qMax(buttonWidth, m_startStopButton->sizeHint().width());
    }
    m_startStop->setText(tr("⏯"));
    m_startStopButton->setFixedWidth(buttonWidth);
    row->addWidget(m_startStopButton);

    m_tileSelector = new QComboBox(m_toolRow);
    m_tileSelector->setObjectName(QStringLiteral("tileSelector"));
    row->addWidget(m_tileSelector);

    // Its text grows with the message count: it takes a row of its own rather than widen
    // the column.
    m_statusLabel = new QLabel(m_toolRow);
    m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
    m_statusLabel->setMinimumWidth(1);
    row->addWidget(m_statusLabel);
}

void GPSMap::buildGrid(QWidget *grid)
{
    auto *layout = new QGridLayout(grid);
    layout->setColumnStretch(0, 1);
    layout->setColumnStretch(1, 3);

    m_fixLabel = new QLabel(tr("解算状态"), grid);
    m_fixLabel->setObjectName(QStringLiteral("fixLabel"));
    m_clock = new QLCDNumber(9, grid);
    m_clock->setObjectName(QStringLiteral("clock"));
    m_clock->setStyleSheet(QStringLiteral("QLCDNumber { background-color: black; color: #00FF7F; }"));
    layout->addWidget(m_fixLabel, 0, 0);
    layout->addWidget(m_clock, 0, 1);

    m_latButton = new QPushButton(QStringLiteral("LAT:"), grid);
    m_latButton->setObjectName(QStringLiteral("latButton"));
    m_latLabel = new QLabel(grid);
    m_latLabel->setObjectName(QStringLiteral("latLabel"));
    layout->addWidget(m_latButton, 1, 0);
    layout->addWidget(m_latLabel, 1, 1);

    m_lonButton = new QPushButton(QStringLiteral("LON:"), grid);
    m_lonButton->setObjectName(QStringLiteral("lonButton"));
    m_lonLabel = new QLabel(grid);
    m_lonLabel->setObjectName(QStringLiteral("lonLabel"));
    layout->addWidget(m_lonButton, 2, 0);
    layout->addWidget(m_lonLabel, 2, 1);

    m_courseLabel = new QLabel(QStringLiteral("^"), grid);
    m_courseLabel->setObjectName(QStringLiteral("courseLabel"));
    m_courseLabel->setToolTip(tr("Direction"));
    m_altLabel = new QLabel(grid);
    m_altLabel->setObjectName(QStringLiteral("altLabel"));
    layout->addWidget(m_courseLabel, 3, 0);
    layout->addWidget(m_altLabel, 3, 1);

    // As wide as the widest position they show, from the start: a marked point's position
    // written into empty rows widened the panel, and the page's columns jumped. So for the
    // fix, altitude and satellites the first position brings.
    for (QLabel *row : {m_latLabel, m_lonLabel}) {
        row->ensurePolished();
        row->setMinimumWidth(positionRowWidth(row));
    }
    m_altLabel->ensurePolished();
    m_altLabel->setMinimumWidth(qMax(m_latLabel->minimumWidth(),
                                     textWidth(m_altLabel, {tr("ALT:%1m  SAT:%2").arg(-888.888).arg(88)})));
    m_fixLabel->ensurePolished();
    m_fixLabel->setMinimumWidth(textWidth(m_fixLabel, {tr("解算状态"), tr("定位超时"), tr("未知解")}));

    connect(m_latButton, &QPushButton::clicked, this, &GPSMap::toggleXY);
    connect(m_lonButton, &QPushButton::clicked, m_latButton, &QPushButton::click);
}

void GPSMap::fillPortSelector(const QStringList &names)
{
    m_portSelector->clear();
    m_portSelector->addItem(QString::fromUtf8(kNetworkEntry));
    m_portSelector->addItems(names);
    fitEntries(m_portSelector);
}

void GPSMap::selectSource(int index)
{
    // A source left open behind a new selection would keep feeding the panel with nothing to
    // stop it: a changed selection stops the running one first.
    if (m_current->isOpen()) {
        stop();
        consoleLine(tr("端口选择已改变，数据源已停止"));
    }
    DataSource *next = index == 0 ? m_network : m_serial;
    if (next != m_current)
        m_current->disconnect(this);
    m_current = next;

    const bool network = index == 0;
    m_ipEdit->setVisible(network);
    m_portEdit->setVisible(network);
    m_baudSelector->setVisible(!network);

    // Dropping every earlier connection first: selecting the same source again never
    // doubles them.
    m_current->disconnect(this);
    connect(m_current, &DataSource::newByte, this, &GPSMap::parse);
    connect(m_current, &DataSource::newInfo, this, &GPSMap::onSourceInfo);
    connect(m_current, &DataSource::statusChanged, this, &GPSMap::onStatusChanged);
}

void GPSMap::onStatusChanged(bool connected)
{
    // The source went away by itself (peer closed, device unplugged): say so once.
    const bool dropped = !connected && m_running && !m_ownCall;
    m_running = connected;
    m_startStop->setText(connected ? tr("⏹") : tr("⏯"));
    m_statusLabel->setText(connected ? tr("连接成功") : tr("断开连接"));
    if (dropped)
        consoleLine(tr("连接已断开，数据源已关闭"));
}

void GPSMap::onSourceInfo(const QString &info)
{
    // A failing device repeats the same error on every poll; once per start is enough.
    if (info == m_lastInfo)
        return;
    m_lastInfo = info;
    consoleLine(info);
}

void GPSMap::start()
{
    if (m_current->isOpen()) {
        MessageSeam::information(this, tr("Info"), tr("端口已打开，请停止后，再尝试打开"));
        return;
    }
    qDebug() << "GPSMap" << "start";
    const QVariantMap settings{
        {QStringLiteral("ip"), m_ipEdit->text()},
        {QStringLiteral("port"), m_portEdit->text().toInt()},
        {QStringLiteral("portName"), m_portSelector->currentText()},
        {QStringLiteral("baudRate"), m_baudSelector->currentText().toInt()},
    };
    m_lastInfo.clear();
    m_framer.clear();  // the stump of a sentence from an earlier connection
    // The fix of an earlier connection says nothing of where the receiver is now.
    m_ggaReport = FixReport::None;
    m_rmcReport = FixReport::None;
    m_positionAtMs = -1;
    m_ownCall = true;
    m_running = m_current->open(settings);
    m_ownCall = false;
    if (m_running) {
        createFile();
    } else {
        m_statusLabel->setText(tr("状态:端口打开失败"));
        consoleLine(tr("端口打开失败"));
    }
}

void GPSMap::stop()
{
    qDebug() << "GPSMap" << "stop";
    m_ownCall = true;
    m_current->close();
    m_ownCall = false;
    m_trackLog.close();
}

bool GPSMap::isSourceOpen() const
{
    return m_current->isOpen();
}

QPointF GPSMap::currentLonLat() const
{
    if (!hasValidFix() || isFixStale())
        return QPointF(std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN());
    return QPointF(m_fix.Longitude, m_fix.Latitude);
}

void GPSMap::tick()
{
    // Compared by hour rather than at hh:00:00 exactly, so a late tick still rotates.
    m_trackLog.rotateIfHourChanged();
    if (m_current->isOpen()) {
        // No sentence tells of a receiver that went silent: the label is changed from here.
        if (!m_staleShown && isFixStale())
            showStaleFix();
        return;
    }
    const QStringList names = m_env.portNames();
    if (names == m_portSnapshot)
        return;
    m_portSnapshot = names;
    fillPortSelector(names);
    m_portSelector->setCurrentIndex(m_portSelector->count() - 1);
}

void GPSMap::resizeEvent(QResizeEvent *event)
{
    fitBottomRow();
    QWidget::resizeEvent(event);
}

void GPSMap::fitBottomRow()
{
    const int w = m_console->width();
    const int pixels = w < 540 ? 11 : (w < 610 ? 12 : 14);
    // Set only when it changes: setting a style sheet repolishes the console, even the same one.
    const QString style = consoleStyle(pixels, "Consolas");
    if (m_console->styleSheet() != style)
        m_console->setStyleSheet(style);
    // Room for a sentence's first fields (talker, type, time and status) beside the scroll
    // bar: squeezed beside the grid in a narrow column, the console was 70 pixels wide.
    const QFontMetrics metrics(m_console->font());
    const int console = metrics.horizontalAdvance(QStringLiteral("$GPRMC,123519.00,A"))
        + 2 * qCeil(m_console->document()->documentMargin()) + 2 * m_console->frameWidth()
        + m_console->verticalScrollBar()->sizeHint().width() + metrics.averageCharWidth();
    m_console->setMinimumWidth(console);
    const QMargins margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    const bool sideBySide = room >= console + m_bottom->spacing() + m_grid->minimumSizeHint().width();
    m_bottom->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
}

void GPSMap::consoleLine(const QString &text)
{
    m_console->appendPlainText(text);
}

void GPSMap::consoleAdd(const QString &msg)
{
    m_console->appendPlainText(msg);
    ++m_messageCount;
    m_statusLabel->setText(tr("已连接 消息计数:%1").arg(m_messageCount));
}

void GPSMap::toggleXY()
{
    m_showXY = !m_showXY;
    m_latButton->setText(m_showXY ? QStringLiteral("X:") : QStringLiteral("LAT:"));
    m_lonButton->setText(m_showXY ? QStringLiteral("Y:") : QStringLiteral("LON:"));
}
