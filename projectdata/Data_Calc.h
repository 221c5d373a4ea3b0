#pragma once
#include "ProjectRecords.h"

#include <DeviceRecords.h>

#include <QList>
#include <QObject>
#include <QVector>
#include <atomic>

// Receiver gain divisor applied to TEM-mode magnitudes (set by the main window).
extern std::atomic<double> g_RecvGain;

// Decay processing: aligns receiver decays on the transmitter's turn-off, smooths them,
// normalises and gates them, bounds them; estimates transmitter current and turn-off
// time; averages records and their per-gate spread. The computations keep no state of
// their own and may run on any thread.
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
};
