#include "bench/ProcessorBench.h"
#include "plugin/BusProcessor.h"

using namespace zemdo::velkor::bench;

VELKOR_PROCESSOR_BENCHMARKS (zemdo::velkor::BusProcessor, "bus")

// The bus also crossfades when its role changes.
BENCHMARK_TEMPLATE (crossfadeBlock, zemdo::velkor::BusProcessor)
    ->Name ("bus/singleBlock")
    ->ArgName ("crossfadeStart")
    ->Arg (2)
    ->Unit (benchmark::kMicrosecond);
