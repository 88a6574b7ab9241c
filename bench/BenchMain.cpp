// Benchmark entry: as the program's main does, one hub session and one worker pool for every benchmark, the pool's
// threads joined at the end, before the session goes.
#include "platform/async/WorkerPool.h"
#include "speech/recognizer/DownloadUtils.h"

#include <benchmark/benchmark.h>

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    murmurik::HubSession hub;
    parlane::platform::WorkerPool workers;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
