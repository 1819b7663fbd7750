/*
 * Registers the shared processor benchmark suite for the channel plug-in.
 */
#include "bench/ProcessorBench.h"
#include "plugin/ChannelProcessor.h"

using namespace zemdo::velkor::bench;

VELKOR_PROCESSOR_BENCHMARKS (zemdo::velkor::ChannelProcessor, "channel")
