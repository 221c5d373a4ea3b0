#pragma once
// The settings page: the device addresses with their network test, the project's
// point-number step, the sampling mode and, in developer mode, the earliest gate time shown.

#include "ProjectRecords.h"

#include <QWidget>

#include <memory>

class ProgramRunner;
class QTextDecoder;

namespace Ui {
class View_Setting;
}

class View_Setting : public QWidget
{
    Q_OBJECT
public:
    // Binding format of the point-number step: at most one decimal, as the field accepts.
    static const char *const PointNoStepFormat;

    explicit View_Setting(QWidget *parent = nullptr);
    ~View_Setting() override;

    // Replaces the program runner of the network test (the page takes ownership); only
    // between tests.
    void setPingRunner(ProgramRunner *runner);
    // The arguments of one ping: four echo requests, each waiting at most one second.
    static QStringList pingArguments(const QString &address);

    void onPointNoStepEdited();

signals:
    void projectConfigChanged(st_ProjectConfig config);

public slots:
    void loadProjectConfig(st_ProjectConfig config);
    void developerMode(bool isOpen);
    void changeStartTime();
    void initPingTest();
    void pingTest();
    // The controller's status as text: the sampling mode can change only while no sounding
    // runs (IDLE or DISCONN), since the controller takes it when a sounding starts.
    void changeSampleStatus(const QString &status);

private:
    void runPing(const QString &address);
    void onPingOutput(const QByteArray &bytes);
    void onPingFinished(bool ok, const QString &error);
    void appendOutput(const QString &text);

    Ui::View_Setting *ui;
    st_ProjectConfig m_config;
    ProgramRunner *m_pingRunner = nullptr;
    int m_pingStep = 0;  // 0 idle, 1 transmitter ping running, 2 receiver ping running
    std::unique_ptr<QTextDecoder> m_decoder;
};
