// Stores soundings into a project file, headless, the way the main window wires the
// controller to the project tree. By default continuous soundings from an in-process
// simulator until it is killed, as the crash test needs: after every sounding written it
// prints "saved <points on the first channel's line>", flushed at once.
//   store_crash_writer <project file> <transmitter address> <first receiver address>
//                      [--external] [--receivers n] [--single repeats]
// --external talks to devices already running there (orvex-devsim); --single stores one
// single-mode sounding of that many repeats on line 9, point 10, and exits.
#include "DataModel_Index.h"
#include "DeviceSimulator.h"
#include "MessageSeam.h"
#include "ORVEX_Collector.h"
#include "RecvNum.h"
#include "StoreFixture.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <cstdio>

namespace {

constexpr double Line = 9.0;

// No box can be answered here: every message goes to stderr.
class StderrSeam : public MessageSeam
{
public:
    void showMessage(Icon, QWidget *, const QString &title, const QString &text) override
    {
        fprintf(stderr, "message: %s %s\n", qPrintable(title), qPrintable(text));
    }
};

}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCommandLineParser args;
    args.addPositionalArgument(QStringLiteral("file"), QStringLiteral("project file"));
    args.addPositionalArgument(QStringLiteral("tx"), QStringLiteral("transmitter address"));
    args.addPositionalArgument(QStringLiteral("rx"), QStringLiteral("first receiver address"));
    const QCommandLineOption external(QStringLiteral("external"), QStringLiteral("devices already running"));
    const QCommandLineOption receiversOption(QStringLiteral("receivers"), QStringLiteral("receivers"),
                                             QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption singleOption(QStringLiteral("single"), QStringLiteral("one single sounding"),
                                          QStringLiteral("repeats"));
    args.addOptions({external, receiversOption, singleOption});
    args.process(app);
    if (args.positionalArguments().size() != 3) {
        fprintf(stderr, "usage: store_crash_writer <project file> <transmitter address> <first receiver address>\n");
        return 2;
    }
    const QString path = args.positionalArguments().at(0);
    const QString tx = args.positionalArguments().at(1);
    const QString rx0 = args.positionalArguments().at(2);
    const int receivers = args.value(receiversOption).toInt();
    const int singleRepeats = args.isSet(singleOption) ? args.value(singleOption).toInt() : 0;
    StderrSeam seam;
    MessageSeam::install(&seam);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });

    DeviceSimulatorConfig cfg;
    cfg.transmitterAddress = tx;
    cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(rx0, receivers);
    cfg.port = ORVEX_Collector::DevicePort;
    cfg.timeScale = 1.0;
    cfg.monitorIntervalMs = 0;
    DeviceSimulator sim;
    if (!args.isSet(external) && !sim.start(cfg)) {
        fprintf(stderr, "simulator: %s\n", qPrintable(sim.errorString()));
        return 1;
    }

    DataModel_Index tree;
    if (!tree.setHORM(path)) {
        fprintf(stderr, "project did not open\n");
        return 1;
    }
    tree.setWifiReportProvider([] { return QString(); });
    tree.setProperty("LineNo", Line);
    if (singleRepeats > 0)
        tree.setProperty("PointNo", 10.0);

    RecvNum::set(receivers);
    ORVEX_Collector ctrl;
    ctrl.setProperty("DeviceIP_Send", tx);
    ctrl.setProperty("DeviceIP_Recv", rx0);
    ctrl.SetWifiReportProvider([] { return QString(); });
    store::connectLikeMainWindow(&ctrl, &tree);
    // The tree shows a sounding once it is written.
    QObject::connect(&tree, &DataModel_Index::storeDone, &tree, [&tree] {
        const auto &lines = tree.lines();
        const int points = lines.isEmpty() ? 0 : lines.first()->list_Data_Point.size();
        printf("saved %d\n", points);
        fflush(stdout);
    });
    int saves = 0;
    QObject::connect(&tree, &DataModel_Index::onSaveOver, &tree, [&saves, singleRepeats] {
        if (singleRepeats > 0 && ++saves == 1)
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    });
    // The operator: start when idle, and in single mode save when the repeats are in.
    QObject::connect(&ctrl, &ORVEX_Collector::onSampleStatusChanged, &ctrl, [&ctrl, singleRepeats] {
        if (ctrl.SampleStatus() == ORVEX_Collector::UPLOAD) {
            QTimer::singleShot(0, &ctrl, [&ctrl] { emit ctrl.onBtnSaveOK(); });
            return;
        }
        if (ctrl.SampleStatus() != ORVEX_Collector::IDLE || ctrl.RepeatsDone() != 0)
            return;
        QTimer::singleShot(0, &ctrl, [&ctrl, singleRepeats] {
            if (ctrl.SampleStatus() != ORVEX_Collector::IDLE)
                return;
            if (singleRepeats > 0) {
                ctrl.setProperty("ParamRepeat", singleRepeats);
                ctrl.onLoad_Param(25.0, 25, 0);
            } else {
                ctrl.onLoad_Param(375.0, 1, 1);
            }
            emit ctrl.onBtnSampleStart();
        });
    });
    ctrl.Start();
    QTimer::singleShot(100, &ctrl, [&ctrl] { emit ctrl.onBtnConnect(); });
    // Never outlive a test that failed to end it.
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}
