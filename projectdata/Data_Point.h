#pragma once
#include <QString>
#include <QVector>
#include <memory>

class Data_Line;
class Data_Sample;

// One sounding station of a line (table Data_Point).
class Data_Point
{
public:
    Data_Point() = default;
    explicit Data_Point(int const &id) : ID(id) {}
    virtual ~Data_Point() = default;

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
