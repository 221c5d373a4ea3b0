#pragma once
// Stored projects for the project-file benchmarks, written through the program's own data
// access with the bench sample in every sample, and the process's memory figures.
#include "BenchSample.h"
#include "Data_Line.h"
#include "Data_Point.h"
#include "Data_Project.h"
#include "Data_WorkSet.h"
#include "ProjectDb.h"
#include "ProjectTransaction.h"

#include <QFile>
#include <sys/resource.h>

// lines x points x samples; single lines have points 0, 10, 20, ..., continuous lines
// (lineType 1) points 0, 1, 2, ... Every point carries a position note.
inline bool writeBenchProject(const QString &path, int lines, int points, int samples, int lineType = 0,
                              const Data_Sample &sampleData = benchSample(64, 128))
{
    ProjectDb db;
    if (!db.open(path) || db.createTables().type() != QSqlError::NoError || !db.upgrade())
        return false;
    ProjectTransaction tx(db.database());
    Data_Project project(1);
    Data_WorkSet workSet;
    if (!tx.began() || !db.insert(project) || !db.insert(workSet))
        return false;
    Data_Sample sample = sampleData;
    qint64 time = 1765512345678;
    for (int l = 0; l < lines; ++l) {
        Data_Line line;
        line.NAME = l + 1;
        line.TYPE = lineType;
        line.USE = 1;
        if (!db.insert(line))
            return false;
        for (int p = 0; p < points; ++p) {
            Data_Point point;
            point.NAME = lineType == 1 ? p : 10.0 * p;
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

inline double residentMB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0.0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.value(1).toDouble() * 4096.0 / (1024.0 * 1024.0);
}

inline double peakMB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}
