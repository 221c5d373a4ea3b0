#pragma once
#include "ProjectRecords.h"

#include <DeviceRecords.h>

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <memory>

class Data_Point;

// What a loaded point keeps in memory of each of its samples: the key, to read the
// sample from the file when it is needed, and its receipt time, which the tree shows and
// which never changes once stored. Everything else of a sample (USE, notes, waveforms) is
// read from the file when asked for, so memory never holds a value the file no longer has.
struct Data_SampleLight {
    int ID = 0;
    qint64 StartTime = 0;  // ms since the epoch

    bool operator==(const Data_SampleLight &o) const { return ID == o.ID && StartTime == o.StartTime; }
};

// One stored repeat of one receiver channel with the transmitter waveforms of that
// repeat (table Data_Sample). The five blobs are sample-vector blobs (SampleBlob.h).
//
// The data methods read the sample's own members only: read from the file with the
// columns they need (ProjectDb::fetchSamplesOfPoint, fetchById).
class Data_Sample
{
public:
    Data_Sample() = default;
    explicit Data_Sample(int const &id) : ID(id) {}
    virtual ~Data_Sample() = default;

    st_SampleData_Send GetSendData() const;
    // Transmitter current (A) from DATA_SEND, bounded to 1e-5 .. 9999.
    double GetSendI() const;
    // Turn-off time (us) of DATA_SOFF.
    double GetOffTime() const;
    void revDataDivI(QVector<double> *values) const;
    // Values and times as stored (ungated); values divided by the current when divI.
    void GetRecvData_RAW(QVector<double> *data, QVector<double> *pos, bool divI) const;
    // The same, then aligned, smoothed, gated and bounded as the sample mode asks.
    void GetRecvData(QVector<double> *data, QVector<double> *pos, int sampleMode, bool divI) const;
    // The same with this sample's turn-off time (GetOffTime) given, for a caller that
    // needs it too: estimating it is the dearest step of the chain.
    void GetRecvData(QVector<double> *data, QVector<double> *pos, int sampleMode, bool divI, double offTime) const;
    st_RecvData_RXB4470 GetRecvData_Rxb4470_RAW(bool divI) const;
    st_RecvData_RXB4470 GetRecvData_Rxb4470(bool divI, int sampleMode) const;

    int ID = 0;
    qint64 StartTime = 0;  // ms since the epoch
    int DeviceType = 1;
    int TYPE = 0;          // the receiver record's Type
    int PERIOD = 0;        // stacking count
    QByteArray DATA_RECV;      // values, V
    QByteArray DATA_RECV_POS;  // gate centres, us
    QByteArray DATA_RECV_LEN;  // gate widths, us
    QByteArray DATA_SEND;      // transmitter current waveform, A
    QByteArray DATA_SOFF;      // transmitter turn-off waveform
    double SendFs = 0.0;
    double SampleSendFs = 0.0;
    double SampleOffFs = 0.0;
    double RecvFs = 1.0;
    int USE = 0;  // 0 excludes the sample from every average
    QString NOTE;
    // The owning point; key-only (only ID set) when read from a file.
    std::shared_ptr<Data_Point> Data_PointID;
};
