/*
 * Turns the points of one line into a matrix for plotting. It picks the used TEM points in a
 * range, reads each one's mean decay through Data_Point::GetRecvData, and cuts the rows to a
 * common length. When the picked points' IDs rise strictly, one LineSamples reading over that ID
 * span serves them all; otherwise each point reads its own samples from db. A failed read is
 * reported to the caller, and the other points still give rows.
 */
#include "Data_Line.h"

#include "Data_Point.h"
#include "LineSamples.h"
#include "ProjectDb.h"

#include <algorithm>
#include <cmath>

bool Data_Line::GetRecvData(ProjectDb &db, QVector<QVector<double>> *matrix, QVector<double> *x, QVector<double> *y,
                            bool transpose, int first, int last, bool divI, QVector<double> *startTimes)
{
    if (!matrix || !x || !y || list_Data_Point.isEmpty())
        return true;
    const int m = list_Data_Point.size();
    // For example, with 10 points, first -3 and last 20 give 0..9, and first 7 with last 2 gives
    // 7..7.
    const int lo = std::clamp(first, 0, m - 1);
    const int hi = std::max(std::min(last, m - 1), lo);

    // Points in stored order (a towed line's always are) are read by one statement.
    const auto taken = [this](int i) {
        const Data_Point &point = *list_Data_Point[i];
        return point.USE != 0 && point.TYPE != 1 && point.TYPE != 2;  // used TEM soundings
    };
    bool any = false, ascending = true;
    int firstId = 0, lastId = 0;
    // The shared reading is opened only when the IDs strictly increase, e.g. 4, 9, 12 but not 4,
    // 12, 9 or 4, 4.
    for (int i = lo; i <= hi; ++i) {
        if (!taken(i))
            continue;
        const int id = list_Data_Point[i]->ID;
        if (!any)
            firstId = id;
        else if (id <= lastId)
            ascending = false;
        any = true;
        lastId = id;
    }
    std::unique_ptr<LineSamples> stream;
    if (any && ascending)
        stream = std::make_unique<LineSamples>(db, ID, ProjectDb::sampleDecayColumns(), firstId, lastId);

    QVector<QVector<double>> rows;
    QVector<double> times, names, stamps;
    bool readAll = true;
    for (int i = lo; i <= hi; ++i) {
        if (!taken(i))
            continue;  // excluded, or not a TEM sounding
        Data_Point &point = *list_Data_Point[i];
        // Only a TYPE other than 1 and 2 gets here, so an unknown one is reset to 0 on the point
        // itself.
        if (point.TYPE != 0)
            point.TYPE = 0;
        QVector<double> values, gates;
        qint64 stamp = 0;
        // The read stands before the && so that a failure does not skip the reads of the later
        // points.
        readAll = point.GetRecvData(db, &values, &gates, divI, stream.get(), &stamp) && readAll;
        if (values.isEmpty() || gates.isEmpty())
            continue;
        if (i == lo)
            times = gates;
        rows.append(values);
        names.append(point.NAME);
        stamps.append(double(stamp));
    }
    if (rows.isEmpty())
        return readAll;

    // Rows of 30, 28 and 29 gates are all cut to 28, so every row, and with transpose every
    // column, has the same length.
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
    if (startTimes)
        *startTimes = stamps;
    return readAll;
}
