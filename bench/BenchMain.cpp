// Benchmark entry: as the program's main does, one worker pool for every benchmark, its threads joined at the end.
#include "platform/async/WorkerPool.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    parlane::platform::WorkerPool workers;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
