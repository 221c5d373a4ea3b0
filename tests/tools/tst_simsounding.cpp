// A sounding from the device simulator through the whole program: the controller, the
// project tree storing it, the decay processing and the USF export. Read back from the
// file, the decay must be the simulator's own half-space, and the turn-off the program
// measures must be the one the simulator was set to.
#include "../acquisition/tst_collector_fixture.h"
#include "../projectdata/StoreFixture.h"
#include "DataModel_Index.h"
#include "Data_Calc.h"
#include "HalfSpace.h"
#include "LinkPayload.h"
#include "TimeChannel.h"
#include "iLibSend.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>
#include <cmath>
#include <ctime>

namespace {
const QString TxAddress = QStringLiteral("127.78.0.9");
const QString RxAddress = QStringLiteral("127.78.0.10");

// What the checks need of one USF sounding block.
struct UsfDecay {
    double rampTimeUs = -1.0;
    double current = 0.0;
    QVector<double> timesUs;
    QVector<double> voltsPerAmp;
};

UsfDecay firstSounding(const QString &text)
{
    UsfDecay d;
    const QStringList lines = text.split(QLatin1Char('\n'));
    int i = 0;
    for (; i < lines.size() && !lines[i].trimmed().startsWith(QLatin1String("INDEX,")); ++i) {
        const QString value = lines[i].section(QLatin1Char(':'), 1).trimmed();
        if (lines[i].startsWith(QLatin1String("/RAMP_TIME:")))
            d.rampTimeUs = value.toDouble() * 1e6;
        else if (lines[i].startsWith(QLatin1String("/CURRENT:")))
            d.current = value.toDouble();
    }
    for (++i; i < lines.size() && !lines[i].startsWith(QLatin1String("/END")); ++i) {
        const QStringList fields = lines[i].split(QLatin1Char(','));
        d.timesUs << fields.value(1).toDouble() * 1e6;
        d.voltsPerAmp << fields.value(2).toDouble();
    }
    return d;
}

// The half-space's voltage per ampere of transmitter current at t microseconds after the
// turn-off, as the receiver coil sees it (the receiver's gain is taken out again by the
// program).
double halfSpaceVoltsPerAmp(const SimEarth &earth, double tUs)
{
    HalfSpace::Loop loop;
    loop.radius = earth.loopRadius;
    loop.turns = earth.turns;
    loop.current = earth.current;
    return -HalfSpace::dBzdt(tUs * 1e-6, 1.0 / earth.resistivity, loop) * earth.receiverArea / earth.current;
}

// A gate averages what falls between the midpoints to its neighbours in the gate table,
// so that, not the value at its nominal time, is what it measures. The table's first
// decade holds 82.54 where the log step would put 79.43, so the gate 82.54 averages from
// 72.8 to 86.7 us, about 9 % above the half-space at 82.54 itself.
struct GateWindow {
    double lo = 0.0;
    double hi = 0.0;
};

GateWindow windowOf(double timeUs)
{
    const QVector<double> table = TimeChannel::table();
    int i = 0;
    while (i + 1 < table.size() && std::fabs(table[i] - timeUs) > 1e-3 * timeUs)
        ++i;
    GateWindow w;
    w.lo = i > 0 ? (table[i - 1] + table[i]) / 2 : table[i];
    w.hi = i + 1 < table.size() ? (table[i] + table[i + 1]) / 2 : table[i];
    return w;
}

double meanOver(const SimEarth &earth, const GateWindow &w)
{
    constexpr int Steps = 400;
    double sum = 0.0;
    for (int k = 0; k < Steps; ++k)
        sum += halfSpaceVoltsPerAmp(earth, w.lo + (w.hi - w.lo) * (k + 0.5) / Steps);
    return sum / Steps;
}

// The simulator's noise as a gate's mean carries it, per ampere: the noise of one 1.6 us
// sample of one transient, averaged over the stacked transients, the repeats and the
// samples the gate spans, and divided by the receiver's gain as the program does.
double noiseVoltsPerAmp(const SimEarth &earth, const GateWindow &w, int stacking, int repeats)
{
    const double samples = std::max(1.0, (w.hi - w.lo) / 1.6);
    return earth.noise / earth.gain / earth.current / std::sqrt(double(stacking) * repeats * samples);
}
} // namespace

class tst_SimSounding : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void exportedDecayIsTheHalfSpace();
    void turnOffReadsAsSet_data();
    void turnOffReadsAsSet();

private:
    std::unique_ptr<Data_Calc> m_calc;
};

void tst_SimSounding::initTestCase()
{
    qputenv("TZ", "UTC");
    tzset();
    m_calc.reset(new Data_Calc);  // loads the gate table, earliest gate 80 us
}

void tst_SimSounding::exportedDecayIsTheHalfSpace()
{
    constexpr int Stacking = 1600;
    constexpr int Repeats = 2;
    store::RecordingSeam seam;
    QTemporaryDir dir;
    DataModel_Index tree;
    tree.setDataCalc(m_calc.get());
    tree.setWifiReportProvider([] { return QString(); });
    QVERIFY(tree.setHORM(dir.filePath(QStringLiteral("sim.ORVEX"))));

    // The simulator as orvex-devsim runs it by default: 100 ohm m, 10 A, 40 us, noise.
    DeviceSimulatorConfig cfg;
    cfg.transmitterAddress = TxAddress;
    cfg.receiverAddresses = QStringList{RxAddress};
    cfg.port = ORVEX_Collector::DevicePort;
    cfg.timeScale = 0.001;
    cfg.monitorIntervalMs = 0;
    const SimEarth earth = cfg.earth;
    CollectorTest::Rig rig;
    rig.sim = std::make_unique<DeviceSimulator>();
    QVERIFY2(rig.sim->start(cfg), qPrintable(rig.sim->errorString()));
    rig.makeController(TxAddress, RxAddress, 1);
    ORVEX_Collector *c = rig.ctrl.get();
    store::connectLikeMainWindow(c, &tree);
    QVERIFY(rig.connectAll());

    tree.setProperty("LineNo", 1.0);
    tree.setProperty("PointNo", 1.0);
    c->setProperty("ParamRepeat", Repeats);
    c->onLoad_Param(25.0, Stacking, 0);
    emit c->onBtnSampleStart();
    QVERIFY(rig.waitFor("SampleWaitSave"));
    emit c->onBtnSaveOK();
    QVERIFY(rig.waitFor("SampleWaitParam"));
    QVERIFY(seam.messages.isEmpty());

    QString text;
    QTextStream out(&text);
    tree.onExportData_USF(out);
    const UsfDecay usf = firstSounding(text);

    // The turn-off the program measures on the simulator's waveform is the one it was set to.
    QVERIFY2(std::fabs(usf.rampTimeUs - earth.offTimeUs) <= 0.5,
             qPrintable(QStringLiteral("turn-off %1 us, set %2 us").arg(usf.rampTimeUs).arg(earth.offTimeUs)));
    QVERIFY(!usf.timesUs.isEmpty());
    QCOMPARE(usf.timesUs.first(), 82.5404);  // the first gate at or after 80 us

    // Every gate above the noise floor (where the simulator's noise is at most 1 % of the
    // signal) gives the half-space within 5 %.
    int compared = 0;
    QStringList table;
    for (int k = 0; k < usf.timesUs.size(); ++k) {
        const GateWindow w = windowOf(usf.timesUs[k]);
        const double expected = meanOver(earth, w);
        if (expected < 100 * noiseVoltsPerAmp(earth, w, Stacking, Repeats))
            break;
        const double ratio = usf.voltsPerAmp[k] / expected;
        table << QStringLiteral("%1 us  %2  %3 (at the gate time %4)  %5")
                     .arg(usf.timesUs[k], 9, 'f', 2)
                     .arg(usf.voltsPerAmp[k], 0, 'e', 4)
                     .arg(expected, 0, 'e', 4)
                     .arg(halfSpaceVoltsPerAmp(earth, usf.timesUs[k]), 0, 'e', 4)
                     .arg(ratio, 0, 'f', 3);
        QVERIFY2(std::fabs(ratio - 1.0) <= 0.05, qPrintable(table.join(QLatin1Char('\n'))));
        ++compared;
    }
    qInfo().noquote() << "gate time, exported V/A, half-space over the gate, ratio\n" + table.join(QLatin1Char('\n'));
    QVERIFY2(compared >= 8, qPrintable(QStringLiteral("only %1 gates above the noise floor").arg(compared)));
}

void tst_SimSounding::turnOffReadsAsSet_data()
{
    QTest::addColumn<double>("current");
    QTest::addColumn<double>("offTimeUs");
    QTest::addColumn<bool>("shown");  // whether the record can show that turn-off
    QTest::newRow("10 A, 40 us (default)") << 10.0 << 40.0 << true;
    QTest::newRow("10 A, 64.5 us") << 10.0 << 64.5 << true;
    QTest::newRow("2 A, 100 us") << 2.0 << 100.0 << true;
    QTest::newRow("50 A, 200 us") << 50.0 << 200.0 << true;
    QTest::newRow("100 A, 35 us") << 100.0 << 35.0 << true;
    QTest::newRow("0.5 A, 60 us") << 0.5 << 60.0 << true;
    // Under 30 us a reading is not trusted; even a step takes the running mean longer than
    // 30 us to settle from 1000 A; 0.2 A never rises above the off level.
    QTest::newRow("10 A, 20 us") << 10.0 << 20.0 << false;
    QTest::newRow("1000 A, 30 us") << 1000.0 << 30.0 << false;
    QTest::newRow("0.2 A, 40 us") << 0.2 << 40.0 << false;
}

// The program measures on the simulator's turn-off record the turn-off the simulator was
// set to, or, where the record cannot show it, the one the simulator says it shows (and
// counts its receivers' decays from).
void tst_SimSounding::turnOffReadsAsSet()
{
    QFETCH(double, current);
    QFETCH(double, offTimeUs);
    QFETCH(bool, shown);
    FrameTrace trace;
    SimTransmitter tx(&trace, 3);
    SimEarth earth;
    earth.current = current;
    earth.offTimeUs = offTimeUs;
    if (!shown)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SimTransmitter setEarth a turn-off of")));
    tx.setEarth(earth);
    const QByteArray payload = tx.waveformPayload();
    const int count = LinkPayload::readInt32(payload.constData() + 4);
    QVector<double> off;
    for (int i = 0; i < count; ++i)
        off << LinkPayload::readFloat(payload.constData() + 8 + 4 * iLibSend::WaveformSamples + 4 * i);
    const double measured = Data_Calc::calcOffTime(2000000.0, off);
    const double expected = shown ? offTimeUs : tx.turnOff().offTimeUs;
    QVERIFY2(std::fabs(measured - expected) <= 0.5,
             qPrintable(QStringLiteral("measured %1 us, expected %2 us").arg(measured).arg(expected)));
    QCOMPARE(std::fabs(tx.turnOff().offTimeUs - offTimeUs) <= 0.5, shown);
}

QTEST_MAIN(tst_SimSounding)
#include "tst_simsounding.moc"
