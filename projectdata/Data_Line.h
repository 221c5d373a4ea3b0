#pragma once
#include <QString>
#include <QVector>
#include <memory>

class Data_Point;
class ProjectDb;

// Line and point numbers typed by hand match within this.
constexpr double kNameTolerance = 1e-6;
// Receiver channel i of a sounding on line N is stored as the line N + kChannelLineStep x i.
constexpr double kChannelLineStep = 10000.0;

// One line of one receiver channel (table Data_Line).
class Data_Line
{
public:
    Data_Line() = default;
    explicit Data_Line(int const &id) : ID(id) {}
    virtual ~Data_Line() = default;

    // The mean decays of the used TEM points first..last (bounded to the line): one row
    // per point, cut to the shortest row, or with transpose one row per gate holding the
    // magnitudes. x: the gate times of point first; y: the points' NAMEs; startTimes, when
    // given: the StartTime (ms since the epoch) of each row's first used sample. The
    // outputs are left untouched when no point gives a row. False when the samples of a
    // point could not be read (it gives no row).
    bool GetRecvData(ProjectDb &db, QVector<QVector<double>> *matrix, QVector<double> *x, QVector<double> *y,
                     bool transpose, int first, int last, bool divI, QVector<double> *startTimes = nullptr);

    int ID = 0;
    double NAME = -1.0;  // line number
    int TYPE = 0;        // continue mode of the acquisition: 0 single, 1 continuous
    int USE = 0;         // 0 excludes the line
    QString NOTE;
    QVector<std::shared_ptr<Data_Point>> list_Data_Point;  // rows of Data_Point by Data_LineID
};
