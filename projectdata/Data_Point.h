#pragma once
#include "Data_Sample.h"
#include "ProjectRecords.h"

#include <DeviceRecords.h>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVector>
#include <memory>

class Data_Line;
class LineSamples;
class LocalTimes;
class ProjectDb;

// What a sounding export reads of a point, each value as the method of the same name
// gives it (GetSendI, GetOffTime, GetStartTime, GetSendFs, GetRecvData, GetRSD). ok is
// false when the point's samples could not be read; the values are then those of a point
// without samples and must not be written.
struct st_PointSounding {
    bool ok = true;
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
// A loaded point keeps its samples light (key and receipt time). The data methods read the
// samples they need from db, in stored order, every time they are asked, and keep none of
// them; "used" samples are those whose USE is not 0. A read that fails is logged; the
// methods returning bool report it, the others give what a point without used samples
// gives. None of them writes to the file.
class Data_Point
{
public:
    Data_Point() = default;
    explicit Data_Point(int const &id) : ID(id) {}
    virtual ~Data_Point() = default;

    int GetSampleSize() const;
    // The point's samples read from db in stored order, with every column the data
    // methods read or the given ones: the used ones only, or all. False when they cannot
    // be read; *out is then empty.
    bool readSamples(ProjectDb &db, QVector<Data_Sample> *out, bool usedOnly = true,
                     const QStringList &columns = QStringList()) const;

    QList<st_SampleData_Send> GetSendData(ProjectDb &db);
    // SendFs of the first sample, used or not; 0 without samples or when it cannot be read.
    double GetSendFs(ProjectDb &db);
    // Receipt time of the first sample, used or not (local time); null without samples.
    QDateTime GetStartTime() const;
    QString GetName_Time() const;
    // Sum of PERIOD, and means of current and turn-off time, over the used samples; 0
    // without any.
    int GetPeriod(ProjectDb &db);
    double GetSendI(ProjectDb &db);
    double GetOffTime(ProjectDb &db);
    QList<st_RecvData_RXB4470> GetRecvData_Rxb4470_RAW(ProjectDb &db, bool divI);
    QList<st_RecvData_RXB4470> GetRecvData_Rxb4470(ProjectDb &db, bool divI, int sampleMode);
    // Gated values and times of every used sample. A TYPE outside 0..2 is set to 0 here.
    // The samples come from stream when given (a reading of the point's line), else from db.
    // startTime, when given, receives the first used sample's StartTime (unchanged without
    // one).
    bool p_getRecvData(ProjectDb &db, QList<QVector<double>> *data, QList<QVector<double>> *pos, bool divI,
                       LineSamples *stream = nullptr, qint64 *startTime = nullptr);
    // The mean gated decay of the used samples; empty when there is none. startTime as
    // for p_getRecvData.
    bool GetRecvData(ProjectDb &db, QVector<double> *data, QVector<double> *pos, bool divI,
                     LineSamples *stream = nullptr, qint64 *startTime = nullptr);
    // Per-gate relative standard deviation (percent) of the used samples, as long as the
    // mean decay.
    QVector<double> GetRSD(ProjectDb &db);
    // All of the above from one read of each sample; the start time through localTimes
    // when given.
    st_PointSounding GetSounding(ProjectDb &db, bool divI, LocalTimes *localTimes = nullptr);
    // The same from the used samples read already (with sampleDecayColumns at least).
    st_PointSounding soundingOf(ProjectDb &db, const QVector<Data_Sample> &used, bool divI,
                                LocalTimes *localTimes = nullptr);

    // The values of the methods of the same names from used samples read already, so that
    // one read serves a whole display.
    static QList<st_SampleData_Send> sendDataOf(const QVector<Data_Sample> &used);
    static double sendIOf(const QVector<Data_Sample> &used);
    static double offTimeOf(const QVector<Data_Sample> &used);
    static int periodOf(const QVector<Data_Sample> &used);
    static QList<st_RecvData_RXB4470> recordsOf(const QVector<Data_Sample> &used, bool divI);
    // SendFs of the first sample: from used when it is among them, else read.
    double sendFsOf(ProjectDb &db, const QVector<Data_Sample> &used, bool *ok = nullptr) const;

    int ID = 0;
    double NAME = -1.0;  // point number
    int USE = 0;         // 0 excludes the point from the line matrix and the exports
    QString NOTE;
    int TYPE = 0;        // sample mode: 0 TEM, 1 self-check
    // The owning line. Rows read from a file carry a key-only line here (only ID set),
    // shared by the points of a line, so that a loaded line and its points hold no
    // ownership cycle.
    std::shared_ptr<Data_Line> Data_LineID;
    QVector<Data_SampleLight> list_Data_Sample;  // rows of Data_Sample by Data_PointID, light

private:
    // The sample mode of the gating: self-check stays self-check; 2 and anything unknown
    // are gated as TEM, an unknown TYPE being set to 0.
    int gatingMode();
};
