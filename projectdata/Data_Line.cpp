#include "Data_Line.h"

#include "Data_Point.h"

#include <algorithm>
#include <cmath>

bool Data_Line::GetRecvData(ProjectDb &db, QVector<QVector<double>> *matrix, QVector<double> *x, QVector<double> *y,
                            bool transpose, int first, int last, bool divI)
{
    if (!matrix || !x || !y || list_Data_Point.isEmpty())
        return true;
    const int m = list_Data_Point.size();
    const int lo = std::clamp(first, 0, m - 1);
    const int hi = std::max(std::min(last, m - 1), lo);

    QVector<QVector<double>> rows;
    QVector<double> times, names;
    bool readAll = true;
    for (int i = lo; i <= hi; ++i) {
        Data_Point &point = *list_Data_Point[i];
        if (point.USE == 0 || point.TYPE == 1 || point.TYPE == 2)
            continue;  // excluded, or not a TEM sounding
        if (point.TYPE != 0)
            point.TYPE = 0;
        QVector<double> values, gates;
        readAll = point.GetRecvData(db, &values, &gates, divI) && readAll;
        if (values.isEmpty() || gates.isEmpty())
            continue;
        if (i == lo)
            times = gates;
        rows.append(values);
        names.append(point.NAME);
    }
    if (rows.isEmpty())
        return readAll;

    int shortest = rows.first().size();
    for (const QVector<double> &row : qAsConst(rows))
        shortest = std::min(shortest, row.size());
    for (QVector<double> &row : rows)
        row.resize(shortest);

    if (transpose) {
        QVector<QVector<double>> gatesByPoint(shortest, QVector<double>(rows.size()));
        for (int p = 0; p < rows.size(); ++p)
            for (int g = 0; g < shortest; ++g)
                gatesByPoint[g][p] = std::fabs(rows[p][g]);
        *matrix = gatesByPoint;
    } else {
        *matrix = rows;
    }
    *x = times;
    *y = names;
    return readAll;
}
