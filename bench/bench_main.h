// What the benchmarks' entry passes to benchmarks registered at run time.
#pragma once

// Registers the world tick benchmarks: each case single-threaded and on `threads` threads.
void world_tick_bench_register(int threads);
