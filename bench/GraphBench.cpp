// Cost of one graph redraw on a 1900-pixel plot (screen 1950 x 900, one strip 817 high): a full
// node array at time zoom 10, where the node loop walks the whole million nodes for 977
// columns, and a view of 1900 nodes at zoom 0, one column each. Both include the copy onto the
// screen surface and the time-axis labels. Each is drawn from the window's compact node store and,
// beside it, from the same nodes as 20-byte records. The full array is drawn from its first node
// and from an odd one (as after dragging or the live halving), where no column starts on a block
// of the store's summary.
#include "GraphImage.h"
#include "LaserGraph.h"

#include <QApplication>
#include <algorithm>
#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kScreenWidth = 1950;
constexpr int kScreenHeight = 900;
constexpr int kNodeCount = 1000000;

// A scanner-like trace: a road surface at about 6 m, vehicles passing under it, lost echoes,
// and an event record now and then.
const std::vector<LaserNode> &Nodes()
{
    static const std::vector<LaserNode> nodes = [] {
        std::vector<LaserNode> out(kNodeCount);
        for (int i = 0; i < kNodeCount; ++i) {
            LaserNode &node = out[size_t(i)];
            node.laser = 1;
            node.kind = 7;
            const bool vehicle = (i / 2000) % 3 == 1;
            node.dist = (vehicle ? 450 : 600) + (i * 7) % 23;
            if (i % 97 == 0)
                node.dist = 0;
            if (i % 5000 == 4999) {
                node.kind = 230;
                node.dist = i % 1000;
            }
        }
        return out;
    }();
    return nodes;
}

// The window's store of the same nodes.
const NodeStore &Store()
{
    static const NodeStore store = [] {
        NodeStore out;
        out.Allocate(kNodeCount);
        out.Append(Nodes().data(), kNodeCount);
        return out;
    }();
    return store;
}

// Draws from the window's compact store, or (records) from the 20-byte records as before.
void Draw(benchmark::State &state, int zoom, bool records, int start = 0)
{
    GraphImage screen;
    TLaserGraph graph(&screen, 2);
    graph.SetLayout(1, kScreenWidth, kScreenHeight);
    const int viewNodes = graph.SetTimeZoom(zoom);
    const int count = std::min(viewNodes, kNodeCount - start);
    const std::vector<LaserNode> &nodes = Nodes();
    const NodeStore &store = Store();
    for (auto _ : state) {
        if (records)
            graph.Draw(nodes.data() + start, start, count);
        else
            graph.Draw(store, start, count);
        benchmark::ClobberMemory();
    }
    state.counters["nodes"] = count;
    state.counters["plot_width"] = graph.plotWidth();
}

BENCHMARK_CAPTURE(Draw, zoom10_full_array, 10, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Draw, zoom10_full_array_odd_start, 10, false, 517)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Draw, zoom0, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Draw, zoom10_full_array_records, 10, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Draw, zoom0_records, 0, true)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
