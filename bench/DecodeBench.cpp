// Decoder throughput in bytes of input per second: a stream of 3-byte distance packets, and the
// same kind of stream with a "#CART" event record every few hundred packets, each beside a plain
// memcpy of the same buffer as the machine's ceiling; and 1 MiB of "#CART" records without a
// comma of their own, each of which reads its fields from the text after it. Beside them, the
// window's node store packing the decoded records, and a load's decode into the store, straight
// or through records packed after, as bytes of input per second.
#include "LaserNode.h"
#include "NodeStore.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kStreamSize = 16u << 20;
constexpr int kPacketsPerRecord = 300;
constexpr int kDisMax = 30000;

int Ones(unsigned v)
{
    int n = 0;
    for (; v != 0; v >>= 1)
        n += static_cast<int>(v & 1);
    return n;
}

void AppendPacket(std::vector<uint8_t> &out, int cm)
{
    const auto b = static_cast<uint8_t>((cm >> 7) & 0x7F);
    const auto c = static_cast<uint8_t>(0x80 | (cm & 0x7F));
    const int check = (Ones(b) + Ones(c)) & 7;
    out.push_back(static_cast<uint8_t>((check << 4) | ((cm >> 14) & 1)));
    out.push_back(b);
    out.push_back(c);
}

// A scanner-like trace: a road surface at about 6 m with vehicles passing under it.
std::vector<uint8_t> MakeStream(bool withRecords)
{
    std::vector<uint8_t> out;
    out.reserve(kStreamSize + 64);
    for (int i = 0; out.size() + 3 <= kStreamSize; ++i) {
        const bool vehicle = (i / 2000) % 3 == 1;
        AppendPacket(out, (vehicle ? 450 : 600) + (i * 7) % 23);
        if (withRecords && i % kPacketsPerRecord == kPacketsPerRecord - 1) {
            const std::string record = "#CARTF0," + std::to_string(i) + ",0x1A," + std::to_string(i % 97) + ",4\r\n";
            if (out.size() + record.size() > kStreamSize)
                break;
            out.insert(out.end(), record.begin(), record.end());
        }
    }
    return out;
}

const std::vector<uint8_t> &Stream(bool withRecords)
{
    static const std::vector<uint8_t> packets = MakeStream(false);
    static const std::vector<uint8_t> mixed = MakeStream(true);
    return withRecords ? mixed : packets;
}

void Decode(benchmark::State &state, bool withRecords)
{
    const std::vector<uint8_t> &data = Stream(withRecords);
    std::vector<LaserNode> nodes(data.size() / 3 + 1);
    const TLaserDecode decoder;
    int count = 0;
    for (auto _ : state) {
        count = decoder.Decode(nodes.data(), static_cast<int>(nodes.size()), data.data(), static_cast<int>(data.size()),
                               kDisMax);
        benchmark::DoNotOptimize(nodes.data());
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = count;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

void Memcpy(benchmark::State &state, bool withRecords)
{
    const std::vector<uint8_t> &data = Stream(withRecords);
    std::vector<uint8_t> copy(data.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), data.data(), data.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

// The window's store packing decoded records, in batches of the size a load hands over (the
// records of 32 KiB of stream), into a store whose pages are already had: nodes per second.
void StoreAppend(benchmark::State &state, bool withRecords)
{
    const std::vector<uint8_t> &data = Stream(withRecords);
    std::vector<LaserNode> nodes(data.size() / 3 + 1);
    const int count = TLaserDecode().Decode(nodes.data(), static_cast<int>(nodes.size()), data.data(),
                                            static_cast<int>(data.size()), kDisMax);
    constexpr int kBatch = 32768 / 3;
    constexpr int kHotBatches = 2;
    NodeStore store;
    if (!store.Allocate(count)) {
        state.SkipWithError("no store");
        return;
    }
    store.Append(nodes.data(), count);
    for (auto _ : state) {
        store.Clear();
        // A batch is packed straight after it is decoded, so it is read from the cache: the
        // batches here take turns among the first few.
        for (int i = 0; i < count; i += kBatch)
            store.Append(nodes.data() + (i / kBatch % kHotBatches) * kBatch, std::min(kBatch, count - i));
        benchmark::DoNotOptimize(store.words());
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = count;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// A load's decode into the store, 32 KiB of stream at a time cut after an end byte, either
// straight (each distance node into its word) or into records the store then packs; the store's
// pages are already had.
void StoreLoad(benchmark::State &state, bool withRecords, bool straight)
{
    const std::vector<uint8_t> &data = Stream(withRecords);
    constexpr int kPiece = 32768;
    std::vector<LaserNode> nodes(kPiece);
    const TLaserDecode decoder;
    NodeStore store;
    if (!store.Allocate(static_cast<int>(data.size() / 3 + 1))) {
        state.SkipWithError("no store");
        return;
    }
    const int size = static_cast<int>(data.size());
    for (auto _ : state) {
        store.Clear();
        for (int from = 0; from < size;) {
            int end = std::min(from + kPiece, size);
            while (end < size && !(data[size_t(end) - 1] & 0x80))
                --end;
            const int length = end - from;
            if (straight) {
                decoder.DecodeInto(store, nullptr, length, data.data() + from, length, kDisMax, true);
            } else {
                store.Append(nodes.data(), decoder.DecodePiece(nodes.data(), length, data.data() + from, length, kDisMax));
            }
            from = end;
        }
        benchmark::DoNotOptimize(store.words());
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = store.count();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

// 1 MiB of "#CARTE0  " records: none has a comma, so none gives a node.
void DecodeRecordsWithoutComma(benchmark::State &state)
{
    const std::string record = "#CARTE0  ";
    std::vector<uint8_t> data;
    while (data.size() + record.size() <= (1u << 20))
        data.insert(data.end(), record.begin(), record.end());
    std::vector<LaserNode> nodes(data.size() / record.size());
    const TLaserDecode decoder;
    for (auto _ : state) {
        benchmark::DoNotOptimize(decoder.Decode(nodes.data(), static_cast<int>(nodes.size()), data.data(),
                                                static_cast<int>(data.size()), kDisMax));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}

BENCHMARK_CAPTURE(Decode, packets, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memcpy, packets, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Decode, mixed, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Memcpy, mixed, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreAppend, packets, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreAppend, mixed, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreLoad, packets_through_records, false, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreLoad, packets_straight, false, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreLoad, mixed_through_records, true, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(StoreLoad, mixed_straight, true, true)->Unit(benchmark::kMillisecond);
BENCHMARK(DecodeRecordsWithoutComma)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
