#pragma once
// Value records of the project data that travel between components.

#include <QByteArray>
#include <QMetaType>

// The project settings exchanged between the project tree and the settings page; the
// fields mirror the Data_Project columns of the same names, in column order.
struct st_ProjectConfig {
    int WorkConfig = 0;
    double LineNoStart = 0.0;
    double LineNoSetp = 0.0;
    double PointNoStart = 0.0;
    double PointNoStep = 0.0;
    double SendCoil_Len = 0.0;
    double SendCoil_Width = 0.0;
    double SendCoil_Turns = 0.0;
    double RecvCoil_Size = 0.0;
    double RecvCoil_Gain = 0.0;
    double OffTime = 0.0;
    double PointLen_D = 0.0;
    double PointLen_R = 0.0;
    double CreateTime = 0.0;
};

// The stored form of one transmitter record: both waveforms as sample-vector blobs.
struct st_SampleData_Send {
    double SendFs = 0.0;        // Hz
    double SampleSendFs = 0.0;  // Hz, rate of DATA_SEND
    QByteArray DATA_SEND;       // current waveform, A
    double SampleOffFs = 0.0;   // Hz, rate of DATA_SOFF
    QByteArray DATA_SOFF;       // turn-off waveform
};

Q_DECLARE_METATYPE(st_ProjectConfig)
Q_DECLARE_METATYPE(st_SampleData_Send)
