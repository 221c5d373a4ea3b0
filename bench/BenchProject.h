#pragma once
// A project file of lines x points x samples written through the program's own data
// access, with waveforms in every sample, for the benchmarks that open or read one.
#include "BenchSample.h"
#include "ProjectDb.h"
#include "ProjectTransaction.h"

#include <memory>

inline bool writeBenchProject(const QString &path, int lines, int points, int samples)
{
    ProjectDb db;
    if (!db.open(path) || db.createTables().type() != QSqlError::NoError || !db.upgrade())
        return false;
    ProjectTransaction tx(db.database());
    Data_Project project(1);
    Data_WorkSet workSet;
    if (!tx.began() || !db.insert(project) || !db.insert(workSet))
        return false;
    Data_Sample sample = benchSample(64, 128);
    qint64 time = 1765512345678;
    for (int l = 0; l < lines; ++l) {
        Data_Line line;
        line.NAME = l + 1;
        line.USE = 1;
        if (!db.insert(line))
            return false;
        for (int p = 0; p < points; ++p) {
            Data_Point point;
            point.NAME = 10.0 * p;
            point.USE = 1;
            point.NOTE = QStringLiteral("116.39748123,39.908692345,0");
            point.Data_LineID = std::make_shared<Data_Line>(line.ID);
            if (!db.insert(point))
                return false;
            sample.Data_PointID = std::make_shared<Data_Point>(point.ID);
            for (int s = 0; s < samples; ++s) {
                sample.StartTime = (time += 1000);
                if (!db.insert(sample))
                    return false;
            }
        }
    }
    return tx.commit();
}
