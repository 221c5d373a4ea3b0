// The decay chain on one receiver record, and storing one sounding of five receivers.
#include "Data_Calc.h"
#include "ProjectDb.h"
#include "ProjectTransaction.h"
#include "BenchSample.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>

namespace {

// A 1250-gate TEM record: gate centres spread logarithmically from 1.6 us to 10 ms, a
// power-law decay with a little alternating noise.
void temRecord(QVector<double> *times, QVector<double> *values)
{
    const int n = 1250;
    times->resize(n);
    values->resize(n);
    for (int i = 0; i < n; ++i) {
        const double t = 1.6 * std::pow(10000.0 / 1.6, double(i) / (n - 1));
        (*times)[i] = t;
        (*values)[i] = 0.5 * std::pow(t, -1.5) * (1.0 + (i % 2 ? 1e-3 : -1e-3));
    }
}

void BM_ProcessDecay1250(benchmark::State &state)
{
    Data_Calc calc;
    QVector<double> times, values;
    temRecord(&times, &values);
    for (auto _ : state) {
        QVector<double> t = times, v = values;  // processDecay works in place
        Data_Calc::processDecay(&v, &t, 64.5, 0);
        benchmark::DoNotOptimize(v.constData());
    }
}
BENCHMARK(BM_ProcessDecay1250)->Unit(benchmark::kMicrosecond);

// One sounding: five samples of 24008 bytes of blobs each (667 gates x 3 vectors, two
// 500-value waveforms), inserted in one transaction into a file on disk and committed.
void BM_InsertSoundingOnDisk(benchmark::State &state)
{
    QTemporaryDir dir;
    ProjectDb db;
    if (!dir.isValid() || !db.open(dir.filePath(QStringLiteral("bench.ORVEX")))
        || db.createTables().type() != QSqlError::NoError || !db.upgrade()) {
        state.SkipWithError("cannot create the project file");
        return;
    }
    Data_Line line;
    line.NAME = 1;
    Data_Point point;
    if (!db.insert(line) || !(point.Data_LineID = std::make_shared<Data_Line>(line.ID), db.insert(point))) {
        state.SkipWithError("cannot insert the line");
        return;
    }
    Data_Sample sample = benchSample(667, 500);
    sample.StartTime = 1765512345678;
    sample.Data_PointID = std::make_shared<Data_Point>(point.ID);
    for (auto _ : state) {
        ProjectTransaction tx(db.database());
        bool ok = tx.began();
        for (int channel = 0; channel < 5 && ok; ++channel) {
            Data_Sample s = sample;
            ok = db.insert(s);
        }
        if (!ok || !tx.commit()) {
            state.SkipWithError("insert failed");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * 5 * 24008);
}
BENCHMARK(BM_InsertSoundingOnDisk)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);  // the SQL driver plug-in is found through it
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
