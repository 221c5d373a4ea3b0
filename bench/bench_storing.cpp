// Storing soundings, with the project file on disk and its normal settings, next to the
// same rows written through the plain SQLite C API in the same run. The project tree plans
// each store on the GUI thread and its writer thread writes it.
//
// BM_ContinuousStoring: the controller in continuous mode at the fastest setting (375 Hz,
// stacking 1: a 2.67 ms repeat) against the simulator with five receivers in real time;
// every repeat is shown (the decay display feed) and stored as five points with a sample
// each, in one transaction. Reported: repeats_lost (must be 0, counted once every store is
// written), store_us and show_us (GUI thread time per repeat in dataSave, which hands the
// repeat to the writer, and in dataUpload), plain_us (the same five points and five samples
// in one transaction through the C API, prepared statements reused), store_vs_plain, and
// keeps_up (1 when show + store fit in the repeat).
//
// BM_SingleSounding: one single-mode sounding of 5 channels x 10 repeats stored by
// dataSave until written, next to the same 5 points and 50 samples through the C API.
//
// BM_WriterPace: towed repeats handed to the writer as fast as they come, until written:
// the writer's time per repeat (write_us), next to plain_us. It has to stay below the
// 2.67 ms repeat for the writer to keep up at 375 Hz.
#include "BenchRun.h"
#include "BenchSimThread.h"
#include "DataModel_Index.h"
#include "Data_Calc.h"
#include "MessageSeam.h"
#include "ORVEX_Collector.h"
#include "ProjectDb.h"
#include "RecvNum.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <atomic>
#include <ctime>
#include <functional>
#include <memory>

namespace {

const QString Tx = QStringLiteral("127.0.62.9");
const QString Rx0 = QStringLiteral("127.0.62.10");
constexpr int Receivers = 5;
constexpr double SendFs = 375.0;
constexpr int Stacking = 1;

class CountingSeam : public MessageSeam
{
public:
    void showMessage(Icon, QWidget *, const QString &, const QString &text) override
    {
        BenchRun::countWarning(QStringLiteral("message: ") + text);
    }
};

qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Wall and thread CPU time of the calls measured, in microseconds per call.
struct Cost {
    qint64 wallNs = 0;
    qint64 cpuNs = 0;
    qint64 maxNs = 0;  // the longest single call
    int calls = 0;
    template <class F> bool measure(F &&f)
    {
        QElapsedTimer t;
        const qint64 cpu0 = threadCpuNs();
        t.start();
        const bool ok = f();
        const qint64 ns = t.nsecsElapsed();
        wallNs += ns;
        maxNs = qMax(maxNs, ns);
        cpuNs += threadCpuNs() - cpu0;
        ++calls;
        return ok;
    }
    double wallUs() const { return calls ? double(wallNs) / 1000.0 / calls : 0.0; }
    double cpuUs() const { return calls ? double(cpuNs) / 1000.0 / calls : 0.0; }
};

// The rows of one stored repeat of one channel, as blob sizes.
struct RowShape {
    int recvValues = 0;
    int sendValues = 0;
    int offValues = 0;
};

// The same rows the tree writes, through the C API: a file made by the program's own
// schema (tables and indexes), then per transaction one point and one sample per channel.
class PlainWriter
{
public:
    explicit PlainWriter(const QString &path)
    {
        {
            ProjectDb schema;  // same tables, indexes and settings as a project file
            if (!schema.open(path) || schema.createTables().type() != QSqlError::NoError)
                return;
            schema.upgrade();
        }
        if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK)
            return;
        for (int ch = 0; ch < Receivers; ++ch) {
            exec(QStringLiteral("INSERT INTO Data_Line (NAME, TYPE, USE, NOTE) VALUES (%1, 1, 1, 'V1.1.0')")
                     .arg(7 + 10000 * ch));
            m_lineIds.append(int(sqlite3_last_insert_rowid(m_db)));
        }
        sqlite3_prepare_v2(m_db, "INSERT INTO Data_Point (NAME, USE, NOTE, TYPE, Data_LineID) VALUES (?, 1, NULL, 0, ?)",
                           -1, &m_point, nullptr);
        sqlite3_prepare_v2(m_db,
                           "INSERT INTO Data_Sample (StartTime, DeviceType, TYPE, PERIOD, DATA_RECV, DATA_RECV_POS, "
                           "DATA_RECV_LEN, DATA_SEND, DATA_SOFF, SendFs, SampleSendFs, SampleOffFs, RecvFs, USE, "
                           "NOTE, Data_PointID) VALUES (?, 1, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1, NULL, ?)",
                           -1, &m_sample, nullptr);
    }
    ~PlainWriter()
    {
        sqlite3_finalize(m_point);
        sqlite3_finalize(m_sample);
        sqlite3_close(m_db);
    }
    bool ok() const { return m_point && m_sample; }

    // One transaction: per channel one point holding `samples` samples.
    bool write(int pointName, int samples, const RowShape &shape)
    {
        const QByteArray recv(shape.recvValues * 8, '\x3f');
        const QByteArray send(shape.sendValues * 8, '\x40');
        const QByteArray off(shape.offValues * 8, '\x3e');
        bool ok = exec(QStringLiteral("BEGIN"));
        for (int ch = 0; ok && ch < Receivers; ++ch) {
            sqlite3_bind_double(m_point, 1, pointName);
            sqlite3_bind_int(m_point, 2, m_lineIds[ch]);
            ok = sqlite3_step(m_point) == SQLITE_DONE;
            sqlite3_reset(m_point);
            const sqlite3_int64 pointId = sqlite3_last_insert_rowid(m_db);
            for (int k = 0; ok && k < samples; ++k) {
                sqlite3_bind_int64(m_sample, 1, 1765512345678 + k);
                sqlite3_bind_int(m_sample, 2, Stacking);
                sqlite3_bind_blob(m_sample, 3, recv.constData(), recv.size(), SQLITE_STATIC);
                sqlite3_bind_blob(m_sample, 4, recv.constData(), recv.size(), SQLITE_STATIC);
                sqlite3_bind_blob(m_sample, 5, recv.constData(), recv.size(), SQLITE_STATIC);
                sqlite3_bind_blob(m_sample, 6, send.constData(), send.size(), SQLITE_STATIC);
                sqlite3_bind_blob(m_sample, 7, off.constData(), off.size(), SQLITE_STATIC);
                sqlite3_bind_double(m_sample, 8, SendFs);
                sqlite3_bind_double(m_sample, 9, 2000000.0);
                sqlite3_bind_double(m_sample, 10, 2000000.0);
                sqlite3_bind_double(m_sample, 11, 625000.0);
                sqlite3_bind_int64(m_sample, 12, pointId);
                ok = sqlite3_step(m_sample) == SQLITE_DONE;
                sqlite3_reset(m_sample);
            }
        }
        return exec(ok ? QStringLiteral("COMMIT") : QStringLiteral("ROLLBACK")) && ok;
    }

    // One more transaction of the next point, measured.
    bool writeNext(int samples, const RowShape &shape, Cost *cost)
    {
        return cost->measure([&] { return write(m_next++, samples, shape); });
    }

private:
    bool exec(const QString &sql) { return sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK; }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_point = nullptr;
    sqlite3_stmt *m_sample = nullptr;
    QVector<int> m_lineIds;
    int m_next = 0;
};

void BM_ContinuousStoring(benchmark::State &state)
{
    const int repeats = int(state.range(0));
    const double repeatMs = Stacking * 1000.0 / SendFs;
    double lost = 0, wallMs = 0;
    Cost show, store, plain;
    RowShape shape;
    for (auto _ : state) {
        QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench_storing_XXXXXX")));
        BenchSimThread sim;
        DeviceSimulatorConfig cfg;
        cfg.transmitterAddress = Tx;
        cfg.receiverAddresses = DeviceSimulatorConfig::consecutiveAddresses(Rx0, Receivers);
        cfg.port = ORVEX_Collector::DevicePort;
        cfg.timeScale = 1.0;
        if (!sim.start(cfg, repeats)) {
            state.SkipWithError("simulator did not start");
            return;
        }
        RecvNum::set(Receivers);
        Data_Calc calc;
        DataModel_Index tree;
        tree.setDataCalc(&calc);
        tree.setWifiReportProvider([] { return QString(); });
        if (!tree.setHORM(dir.filePath(QStringLiteral("towed.orvex")))) {
            state.SkipWithError("project did not open");
            return;
        }
        tree.setProperty("LineNo", 7.0);
        ORVEX_Collector ctrl;
        ctrl.setProperty("DeviceIP_Send", Tx);
        ctrl.setProperty("DeviceIP_Recv", Rx0);
        ctrl.SetWifiReportProvider([] { return QString(); });
        // The main window's connections, each call measured on the GUI thread.
        QObject::connect(&ctrl, &ORVEX_Collector::dataUpload, &tree, [&](const ORVEX_Data &d) {
            show.measure([&] {
                tree.dataUpload(d);
                return true;
            });
            if (shape.recvValues == 0 && !d.RecvList[0].isEmpty()) {
                shape.recvValues = d.RecvList[0].first().RecvData.size();
                shape.sendValues = d.SendList.first().SendData.size();
                shape.offValues = d.SendList.first().OffData.size();
            }
        });
        QObject::connect(&ctrl, &ORVEX_Collector::dataSave, &tree, [&](bool save) {
            if (!save) {
                tree.dataSave(false);
                return;
            }
            store.measure([&] {
                tree.dataSave(true);
                return true;
            });
        });
        QObject::connect(&tree, &DataModel_Index::onSaveOver, &ctrl, &ORVEX_Collector::cmdSaveOver);

        ctrl.Start();
        BenchRun::runUntil([&] { return ctrl.IsActive("DeviceWaitSet"); }, 2000);
        emit ctrl.onBtnConnect();
        if (!BenchRun::runUntil([&] { return ctrl.IsActive("SampleWaitParam"); }, 5000)) {
            state.SkipWithError("controller did not connect");
            return;
        }
        ctrl.onLoad_Param(SendFs, Stacking, 1);
        QElapsedTimer wall;
        wall.start();
        emit ctrl.onBtnSampleStart();
        BenchRun::runUntil([&] { return store.calls >= repeats; }, int(repeats * repeatMs * 4) + 3000);
        wallMs = double(wall.elapsed());
        BenchRun::runUntil([] { return false; }, 200);  // a late repeat would show as an extra save

        tree.finishStoring();
        const int made = sim.repeatsMade();
        int storedMin = tree.lines().size() == Receivers ? made : 0;
        for (const auto &line : tree.lines())
            storedMin = qMin(storedMin, line->list_Data_Point.size());
        lost = double(made - storedMin);
        if (made != repeats) {
            fprintf(stderr, "sounding stopped after %d saves; longest save %.1f ms, longest show %.1f ms\n",
                    store.calls, double(store.maxNs) / 1e6, double(show.maxNs) / 1e6);
            state.SkipWithError("the transmitter made another number of repeats (sounding stopped?)");
        }
        emit ctrl.onBtnDisconn();
        QCoreApplication::processEvents();

        // The same rows, as many transactions, on the same disk right afterwards.
        PlainWriter writer(dir.filePath(QStringLiteral("plain.sqlite")));
        for (int i = 0; writer.ok() && i < repeats; ++i)
            writer.writeNext(1, shape, &plain);
    }
    state.counters["repeats"] = repeats;
    state.counters["repeats_lost"] = lost;
    state.counters["repeat_us"] = repeatMs * 1000.0;
    state.counters["store_us"] = store.wallUs();
    state.counters["store_cpu_us"] = store.cpuUs();
    state.counters["store_max_ms"] = double(store.maxNs) / 1e6;
    state.counters["show_max_ms"] = double(show.maxNs) / 1e6;
    state.counters["saves"] = store.calls;
    state.counters["show_us"] = show.wallUs();
    state.counters["plain_us"] = plain.wallUs();
    state.counters["plain_cpu_us"] = plain.cpuUs();
    state.counters["store_vs_plain"] = plain.wallUs() > 0 ? store.wallUs() / plain.wallUs() : 0;
    state.counters["keeps_up"] = (store.wallUs() + show.wallUs()) < repeatMs * 1000.0 ? 1 : 0;
    state.counters["wall_ms_per_repeat"] = wallMs / qMax(1, repeats);
    state.counters["gates"] = shape.recvValues;
    state.counters["warnings"] = BenchRun::warnings.load();
}

// A single sounding as the controller uploads it: 5 channels x 10 repeats.
ORVEX_Data singleSounding(const RowShape &shape)
{
    ORVEX_Data d;
    d.ParamFs = 25.0f;
    d.ParamPeriod = 500;
    d.ParamRepeat = 10;
    for (int k = 0; k < 10; ++k) {
        st_TEMSendData s;
        s.SendData = QVector<double>(shape.sendValues, 2.0);
        s.OffData = QVector<double>(shape.offValues, 0.1);
        d.SendList.append(s);
        for (int c = 0; c < Receivers; ++c) {
            st_RecvData_RXB4470 r;
            r.Type = 1;
            r.RecvFs = 625000.0;
            r.TimePos = QVector<double>(shape.recvValues, 100.0);
            r.TimeLen = QVector<double>(shape.recvValues, 1.6);
            r.RecvData = QVector<double>(shape.recvValues, 1e-6);
            r.StartTime = 1765512345678 + k;
            d.RecvList[size_t(c)].append(r);
        }
    }
    return d;
}

// A project tree and a plain SQLite file side by side in a folder of their own, for rows of
// `recvValues` gates and 500-value waveforms.
struct SideBySide {
    RowShape shape;
    QTemporaryDir dir{QDir::current().filePath(QStringLiteral("bench_storing_XXXXXX"))};
    DataModel_Index tree;
    std::unique_ptr<PlainWriter> writer;

    // False, with the benchmark skipped, when either cannot be opened.
    bool open(benchmark::State &state, int recvValues, const QString &project)
    {
        shape.recvValues = recvValues;
        shape.sendValues = 500;
        shape.offValues = 500;
        RecvNum::set(Receivers);
        if (!tree.setHORM(dir.filePath(project))) {
            state.SkipWithError("project did not open");
            return false;
        }
        writer = std::make_unique<PlainWriter>(dir.filePath(QStringLiteral("plain.sqlite")));
        if (!writer->ok()) {
            state.SkipWithError("plain SQLite file did not open");
            return false;
        }
        return true;
    }
};

void BM_SingleSounding(benchmark::State &state)
{
    SideBySide files;
    if (!files.open(state, int(state.range(0)), QStringLiteral("single.orvex")))
        return;
    DataModel_Index &tree = files.tree;
    PlainWriter &writer = *files.writer;
    const RowShape &shape = files.shape;
    tree.setProperty("LineNo", 3.0);
    tree.dataUpload(singleSounding(shape));
    Cost store, plain;
    for (auto _ : state) {
        // Interleaved, each first every other time, so that both see the same disk.
        const bool plainFirst = store.calls % 2 == 1;
        if (plainFirst) {
            state.PauseTiming();
            writer.writeNext(10, shape, &plain);
            state.ResumeTiming();
        }
        tree.setProperty("PointNo", double(store.calls * 10));
        store.measure([&] {
            tree.dataSave(true);
            tree.finishStoring();
            return true;
        });
        if (!plainFirst) {
            state.PauseTiming();
            writer.writeNext(10, shape, &plain);
            state.ResumeTiming();
        }
    }
    state.counters["store_ms"] = store.wallUs() / 1000.0;
    state.counters["store_cpu_ms"] = store.cpuUs() / 1000.0;
    state.counters["plain_ms"] = plain.wallUs() / 1000.0;
    state.counters["plain_cpu_ms"] = plain.cpuUs() / 1000.0;
    state.counters["store_vs_plain"] = plain.wallUs() > 0 ? store.wallUs() / plain.wallUs() : 0;
    state.counters["samples_in_file"] = store.calls * 50;
}

// Towed repeats of the given shape, handed on as fast as they can be: the writer's own pace
// (its thread writing one transaction per repeat), next to the same rows through the C API
// in the same run, interleaved in blocks so that both see the same disk.
void BM_WriterPace(benchmark::State &state)
{
    constexpr int Block = 200;
    SideBySide files;
    if (!files.open(state, int(state.range(0)), QStringLiteral("towed.orvex")))
        return;
    DataModel_Index &tree = files.tree;
    PlainWriter &writer = *files.writer;
    const RowShape &shape = files.shape;
    tree.setProperty("LineNo", 7.0);
    ORVEX_Data upload = singleSounding(shape);
    upload.ContinueMode = 1;
    upload.ParamRepeat = 1;
    upload.SendList = upload.SendList.mid(0, 1);
    for (auto &list : upload.RecvList)
        list = list.mid(0, 1);
    Cost write, plain;
    for (auto _ : state) {
        write.measure([&] {
            for (int i = 0; i < Block; ++i) {
                tree.dataUpload(upload);
                tree.dataSave(true);
            }
            tree.finishStoring();
            return true;
        });
        state.PauseTiming();
        plain.measure([&] {
            bool ok = true;
            for (int i = 0; ok && i < Block; ++i)
                ok = writer.write(i, 1, shape);
            return ok;
        });
        state.ResumeTiming();
    }
    state.counters["write_us"] = write.wallUs() / Block;
    state.counters["plain_us"] = plain.wallUs() / Block;
    state.counters["write_vs_plain"] = plain.wallUs() > 0 ? write.wallUs() / plain.wallUs() : 0;
    state.counters["repeat_us"] = Stacking * 1e6 / SendFs;
}

}  // namespace

BENCHMARK(BM_ContinuousStoring)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SingleSounding)->Arg(250)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriterPace)->Arg(341)->Iterations(10)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(BenchRun::messages);
    QApplication app(argc, argv);
    CountingSeam seam;
    MessageSeam::install(&seam);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MessageSeam::install(nullptr);
    return 0;
}
