// Receive-loop throughput: a stream of decay-push frames (2.7 KB payloads) arriving in
// 64 KiB reads, cut into frames and handed to the link, next to a plain memcpy of the
// same bytes. Run at several stream sizes to show the cost is linear.
#include "ComDevice.h"
#include "ComStatus.h"
#include "Communication.h"
#include "DeviceFrame.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {
class CountingLink : public Communication
{
public:
    int64_t frames = 0;
    int64_t payloadBytes = 0;

protected:
    void onResponse(unsigned, bool, const QByteArray &data) override
    {
        ++frames;
        payloadBytes += data.size();
    }
};

QByteArray makeStream(int64_t bytes)
{
    QByteArray payload(2700, Qt::Uninitialized);
    for (int i = 0; i < payload.size(); ++i)
        payload[i] = char(i * 131 + 7);
    QByteArray stream;
    stream.reserve(int(bytes) + 4096);
    while (stream.size() < bytes)
        stream += buildFrame(3, payload, DeviceFrame::KindRequest);
    return stream;
}

constexpr int ReadSize = 64 * 1024;

void BM_ReceiveLoop(benchmark::State &state)
{
    const QByteArray stream = makeStream(state.range(0) << 20);
    std::vector<QByteArray> reads;
    for (int at = 0; at < stream.size(); at += ReadSize)
        reads.push_back(stream.mid(at, ReadSize));
    CountingLink link;
    // Bytes are fed straight into the receive loop; mark the link connected as a socket would.
    link.device()->status()->setFlag(ComStatus::AddressSet | ComStatus::Connected);
    for (auto _ : state) {
        for (const QByteArray &r : reads)
            link.device()->receiveBytes(r);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
    state.counters["frames"] = double(link.frames) / double(state.iterations());
}

void BM_Memcpy(benchmark::State &state)
{
    const QByteArray stream = makeStream(state.range(0) << 20);
    std::vector<char> dest(ReadSize);
    for (auto _ : state) {
        for (int at = 0; at < stream.size(); at += ReadSize) {
            const int n = std::min(ReadSize, stream.size() - at);
            std::memcpy(dest.data(), stream.constData() + at, size_t(n));
            benchmark::ClobberMemory();
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * stream.size());
}
} // namespace

BENCHMARK(BM_ReceiveLoop)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
