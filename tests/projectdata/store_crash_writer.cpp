// Stores continuous soundings from the in-process simulator into a project file until it
// is killed, as the crash test needs: after every completed save it prints
// "saved <points on the first channel's line>", flushed at once.
//   store_crash_writer <project file> <transmitter address> <first receiver address>
#include "DataModel_Index.h"
#include "DeviceSimulator.h"
#include "MessageSeam.h"
#include "ORVEX_Collector.h"
#include "RecvNum.h"
#include "StoreFixture.h"

#include <QApplication>
#include <QTimer>
#include <cstdio>

namespace {

constexpr int Receivers = 3;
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
    if (argc != 4) {
        fprintf(stderr, "usage: store_crash_writer <project file> <transmitter address> <first receiver address>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const QString tx = QString::fromLatin1(argv[2]);
    const QString rx0 = QString::fromLatin1(argv[3]);
    StderrSeam seam;
    MessageSeam::install(&seam);
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            fprintf(stderr, "%s\n", qPrintable(text));
    });

    DeviceSimulatorConfig cfg;
    cfg.transmitterAddress = tx;
    cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(rx0, Receivers);
    cfg.port = ORVEX_Collector::DevicePort;
    cfg.timeScale = 1.0;
    cfg.monitorIntervalMs = 0;
    DeviceSimulator sim;
    if (!sim.start(cfg)) {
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

    RecvNum::set(Receivers);
    ORVEX_Collector ctrl;
    ctrl.setProperty("DeviceIP_Send", tx);
    ctrl.setProperty("DeviceIP_Recv", rx0);
    ctrl.SetWifiReportProvider([] { return QString(); });
    store::connectLikeMainWindow(&ctrl, &tree);
    QObject::connect(&tree, &DataModel_Index::onSaveOver, &tree, [&tree] {
        const auto &lines = tree.lines();
        const int points = lines.isEmpty() ? 0 : lines.first()->list_Data_Point.size();
        printf("saved %d\n", points);
        fflush(stdout);
    });
    QObject::connect(&ctrl, &ORVEX_Collector::onSampleStatusChanged, &ctrl, [&ctrl] {
        if (ctrl.SampleStatus() == ORVEX_Collector::IDLE && ctrl.RepeatsDone() == 0)
            QTimer::singleShot(0, &ctrl, [&ctrl] {
                if (ctrl.SampleStatus() == ORVEX_Collector::IDLE) {
                    ctrl.onLoad_Param(375.0, 1, 1);
                    emit ctrl.onBtnSampleStart();
                }
            });
    });
    ctrl.Start();
    QTimer::singleShot(100, &ctrl, [&ctrl] { emit ctrl.onBtnConnect(); });
    // Never outlive a test that failed to end it.
    QTimer::singleShot(30000, &app, [] { QCoreApplication::exit(3); });
    return app.exec();
}
