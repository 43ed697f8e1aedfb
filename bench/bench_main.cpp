// The benchmarks' entry. "--threads N" (default: one per processor core) is the thread count of the
// threaded world tick cases beside their single-threaded baseline; every other argument is Google
// Benchmark's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

#include "bench_main.h"
#include "physics/physics_threads.h"

int main(int argc, char** argv)
{
    int threads = physics_cores();
    int kept = 1;
    for (int i = 1; i < argc; i++) {
        const char* value = nullptr;
        if (strcmp(argv[i], "--threads") == 0) {
            if (i + 1 >= argc) {
                fprintf(stderr, "loamster_bench: --threads needs a value\n");
                return 1;
            }
            value = argv[++i];
        } else if (strncmp(argv[i], "--threads=", 10) == 0) {
            value = argv[i] + 10;
        } else {
            argv[kept++] = argv[i];
            continue;
        }
        if (!physics_threads_parse(value, &threads)) {
            fprintf(stderr, "loamster_bench: bad value '%s' for --threads (1 to %d)\n", value, PHYSICS_MAX_THREADS);
            return 1;
        }
    }
    argc = kept;
    world_tick_bench_register(threads);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    physics_threads_set(1);
    return 0;
}
