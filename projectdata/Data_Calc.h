#pragma once
#include "AppGlobals.h"
#include "ProjectRecords.h"

#include <DeviceRecords.h>

#include <QList>
#include <QObject>
#include <QVector>
#include <atomic>

// Decay processing: aligns receiver decays on the transmitter's turn-off, smooths them,
// normalises and gates them, bounds them; estimates transmitter current and turn-off
// time; averages records and their per-gate spread. The computations keep no state of
// their own and may run on any thread.
//
// Its slots turn live uploads and stored samples into curves for the plots, emitted as
// the signals below; they run on the GUI thread.
class Data_Calc : public QObject
{
    Q_OBJECT
public:
    // Gates earlier than this (microseconds) are dropped from TEM decays. Atomic: the
    // settings page writes it while the line-matrix task on the pool reads it.
    static std::atomic<int> MinGateTime;
    // processDecay smooths only while this is true.
    static std::atomic<bool> SmoothEnabled;

    // Sets MinGateTime to 80, loads the gate table from ":/etc/time.ini" and switches
    // smoothing on.
    explicit Data_Calc(QObject *parent = nullptr);
    ~Data_Calc() override;

    static QVector<double> byteArrayToVector(const QByteArray &blob);

    // Transmitter current (A) of a current waveform; 0 for fewer than 8 values.
    static double sendIFromWave(const QVector<double> &wave);
    static double averageSendI(const QList<st_TEMSendData> &sends);
    // Turn-off time (microseconds) of a turn-off waveform sampled at fs Hz; 0 when none
    // is found.
    static double calcOffTime(double fs, const QVector<double> &wave);
    static double averageOffTime(const QList<st_TEMSendData> &sends);
    QVector<double> averageWaves(const QList<st_SampleData_Send> &sends) const;

    // Relative standard deviation in percent; 0 for fewer than two values.
    static double rsdPercent(const QVector<double> &values);
    static double rsdPercentOrZero(const QVector<double> &values);
    static void divideAbs(QVector<double> *values, double d);
    static void divideAbsChecked(QVector<double> *values, double d);
    static void clampMagnitude(QVector<double> *values, double max, double min);
    static void clampMagnitudeChecked(QVector<double> *values, double max, double min);
    static QVector<double> gateRSD(const QList<st_RecvData_RXB4470> &records);
    static QVector<double> smoothDecay(const QVector<double> &values);
    static void shiftToOffTime(QVector<double> *times, QVector<double> *values, double offTime);
    static void processDecay(QVector<double> *values, QVector<double> *times, double offTime, int sampleMode);

    QVector<double> averageFromSamples_RXB4470(const QList<st_RecvData_RXB4470> &records) const;

    // Receiver channels 0..4 keep a running matrix in continuous mode.
    static constexpr int kChannels = 5;
    // Decays kept per channel in the running matrix.
    static constexpr int kLineDecays = 30;

signals:
    // Channel 0 is the main decay graph, 1 to 4 the further receiver channels' graphs.
    void graphAxisScale_Log(bool xLog, bool yLog);
    void graphClear(int channel = 0);
    void newGraphData(QString name, QVector<double> x, QVector<double> y, double opacity, int channel = 0);
    void setGraphTitle(QString title, bool show);
    void newGraph_Send(double sendFs, QVector<double> wave);
    void newGraph_Off(double sampleOffFs, QVector<double> wave);
    // Running matrix of a channel: one row per gate; x the decays' start times (ms since
    // the epoch), y the gate times; position is always -1.
    void newGraph_Line(QVector<QVector<double>> matrix, QVector<double> x, QVector<double> y, int position,
                       int channel = 0);
    // Gate times, per-gate relative standard deviation (percent), and whether more than
    // one record went into it.
    void newGraph_Error(QVector<double> times, QVector<double> rsd, bool several);

public slots:
    // Stored transmitter waveforms of one sample.
    void onData_Send(st_SampleData_Send sendData);
    // Nothing to show for a point or sample whose data cannot be read: the channel's decay
    // graph is cleared, so that no curve of an earlier selection stays under it, and
    // channel 0 takes the name as its title.
    void onShowData_None(QString name, int channel = 0);
    // Stored decays of a point or a sample: each record, their average and its spread.
    void onShowData_Recvs(QString name, QList<st_RecvData_RXB4470> recvList, double offtime, int sampleMode = 0,
                          int channel = 0);
    // Mean stored transmitter waveforms of a point's used samples.
    void onData_SendsByte(QList<st_SampleData_Send> sendList);
    // The live decay of one receiver channel after an upload.
    void onData_Recvs(QList<st_RecvData_RXB4470> datas, double offTime, int sampleMode = 0, int continueMode = 0,
                      int channel = 0);
    // Mean live transmitter waveforms of an upload.
    void onData_SendsVec(QList<st_TEMSendData> sends);

private:
    void curLineAddData(const QVector<double> &values, const QVector<double> &times, qint64 startTime, int channel);
};
