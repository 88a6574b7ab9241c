// Fills a Library folder with a long-time user's history, for trying the program by hand on a big store:
//   parlane_bench_fill_library <library folder> [takes, default 100000]
// then start the program with PARLANE_LIBRARY_DIR=<library folder>.
#include "support/HistoryTakes.h"

#include <cstdio>
#include <exception>
#include <string>

int main(int argc, char* argv[])
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <library folder> [takes]\n", argv[0]);
        return 2;
    }
    try {
        const int takes = argc > 2 ? std::stoi(argv[2]) : 100'000;
        parlane::bench::fillLibrary(argv[1], takes);
        std::printf("%d takes in %s\n", takes, argv[1]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
