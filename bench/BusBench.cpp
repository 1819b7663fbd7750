#include "bench/ProcessorBench.h"
#include "plugin/BusProcessor.h"

using namespace zemdo::velkor::bench;

VELKOR_PROCESSOR_BENCHMARKS (zemdo::velkor::BusProcessor, "bus")
