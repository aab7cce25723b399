// Cost of the endless-scale synthesis: one output sample, and a whole second of one slot's stream.
#include <allegro.h>
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "instruments/inf_scaler.h"

namespace {

// Per output sample, at the tunings with the fewest and the most partials and at the default tone.
void BM_InfScalerNextSample(benchmark::State& state) {
    InfScaler inf(1536);
    inf.setFrequency(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(inf.nextSample());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InfScalerNextSample)->Arg(1000)->Arg(1163)->Arg(1700);

// One second of one slot in real time: 22050 samples through the stream refill path, retuned every frame as a
// player gliding the pitch would. The time per iteration divided by one second is the share of a core.
void BM_InfScalerOneSecondOfStream(benchmark::State& state) {
    InfScaler inf(1536);
    std::vector<unsigned short> buffer(inf.streamLength);
    for (auto _ : state) {
        int frequency = 500;
        for (int made = 0; made < kInfRate;) {
            inf.adjust(255, 128, frequency, 1);
            frequency = frequency >= 2000 ? 500 : frequency + 7;
            if (inf.backlogCount >= inf.streamLength) {
                inf.fillBuffer(buffer.data());
                made += inf.streamLength;
            } else {
                inf.renderAhead();
            }
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * kInfRate);
}
BENCHMARK(BM_InfScalerOneSecondOfStream)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    install_allegro(SYSTEM_NONE, &errno, atexit);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
