#pragma once
#include "ProjectRecords.h"

#include <DeviceRecords.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVector>
#include <memory>

class Data_Line;
class Data_Sample;
class ProjectDb;

// What a sounding export reads of a point, each value as the method of the same name
// gives it (GetSendI, GetOffTime, GetStartTime, GetSendFs, GetRecvData, GetRSD).
struct st_PointSounding {
    double sendI = 0.0;
    double offTime = 0.0;
    QDateTime start;
    double sendFs = 0.0;
    QVector<double> data;
    QVector<double> pos;
    QVector<double> rsd;
};

// One sounding station of a line (table Data_Point).
//
// The data methods work over the point's samples in stored order and read the samples
// they need in full from db (a failed read leaves a sample as it was); "used" samples are
// those whose USE is not 0. None of them writes to the file.
class Data_Point
{
public:
    Data_Point() = default;
    explicit Data_Point(int const &id) : ID(id) {}
    virtual ~Data_Point() = default;

    int GetSampleSize() const;
    QList<st_SampleData_Send> GetSendData(ProjectDb &db);
    // SendFs of the first sample, used or not; 0 without samples.
    double GetSendFs(ProjectDb &db);
    // Receipt time of the first sample, used or not (local time); null without samples.
    QDateTime GetStartTime(ProjectDb &db);
    QString GetName_Time(ProjectDb &db);
    // Sum of PERIOD, and means of current and turn-off time, over the used samples; 0
    // without any.
    int GetPeriod(ProjectDb &db);
    double GetSendI(ProjectDb &db);
    double GetOffTime(ProjectDb &db);
    QList<st_RecvData_RXB4470> GetRecvData_Rxb4470_RAW(ProjectDb &db, bool divI);
    QList<st_RecvData_RXB4470> GetRecvData_Rxb4470(ProjectDb &db, bool divI, int sampleMode);
    // Gated values and times of every used sample; afterwards the samples are light
    // again. A TYPE outside 0..2 is set to 0 here. startTime, when given, receives the
    // first used sample's StartTime (unchanged without one).
    void p_getRecvData(ProjectDb &db, QList<QVector<double>> *data, QList<QVector<double>> *pos, bool divI,
                       qint64 *startTime = nullptr);
    // The mean gated decay of the used samples; empty when there is none. startTime as
    // for p_getRecvData.
    void GetRecvData(ProjectDb &db, QVector<double> *data, QVector<double> *pos, bool divI,
                     qint64 *startTime = nullptr);
    // Per-gate relative standard deviation (percent) of the used samples, as long as the
    // mean decay.
    QVector<double> GetRSD(ProjectDb &db);
    // All of the above from one read of each sample; afterwards the samples are light
    // again.
    st_PointSounding GetSounding(ProjectDb &db, bool divI);

    int ID = 0;
    double NAME = -1.0;  // point number
    int USE = 0;         // 0 excludes the point from the line matrix and the exports
    QString NOTE;
    int TYPE = 0;        // sample mode: 0 TEM, 1 self-check
    // The owning line. Rows read from a file carry a key-only line here (only ID set),
    // so that a loaded line and its points hold no ownership cycle.
    std::shared_ptr<Data_Line> Data_LineID;
    QVector<std::shared_ptr<Data_Sample>> list_Data_Sample;  // rows of Data_Sample by Data_PointID
};
