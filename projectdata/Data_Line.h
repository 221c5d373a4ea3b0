#pragma once
#include <QString>
#include <QVector>
#include <memory>

class Data_Point;

// One line of one receiver channel (table Data_Line).
class Data_Line
{
public:
    Data_Line() = default;
    explicit Data_Line(int const &id) : ID(id) {}
    virtual ~Data_Line() = default;

    int ID = 0;
    double NAME = -1.0;  // line number
    int TYPE = 0;        // continue mode of the acquisition: 0 single, 1 continuous
    int USE = 0;         // 0 excludes the line
    QString NOTE;
    QVector<std::shared_ptr<Data_Point>> list_Data_Point;  // rows of Data_Point by Data_LineID
};
