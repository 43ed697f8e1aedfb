#include "physics/physics_threads.h"

#include <ode/ode.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "common/clock.h"
#include "common/log.h"
#include "physics/island_jobs.h"
#include "physics/world.h"

namespace {

// One parallel_for: every lane takes the next item until none is left, so a thread that the machine
// holds back leaves its share to the others.
struct ForCall {
    void (*job)(void* ctx, int lane, int item);
    void* ctx;
    int count;
    std::atomic<int> next;
};

void run_lane(ForCall* f, int lane)
{
    for (int i = f->next.fetch_add(1, std::memory_order_relaxed); i < f->count; i = f->next.fetch_add(1, std::memory_order_relaxed))
        f->job(f->ctx, lane, i);
}

// The threads: the caller is lane 0 and works too, the pool's workers are lanes 1 and up. They also
// run the world step's islands (island_jobs); all null with one thread.
//
// Handing work over: a worker that has just finished a call polls for the next one for a while
// (SPIN_SECONDS) before it sleeps, because waking a sleeping processor costs this machine's virtual
// processors a tenth of a millisecond or more, as long as a whole collision pass of 40 bikes; within
// a tick the next call comes well before that. The caller waits for the workers' end by polling too.
// A worker joins a call by counting itself busy and then reading the call; the caller ends a call by
// clearing it and then waiting for no busy worker (both in sequentially consistent order), so a
// worker never reads a call that has ended.
constexpr double SPIN_SECONDS = 0.002;

struct PhysicsThreads {
    int count = 1;
    std::thread* workers = nullptr;
    std::mutex lock;
    std::condition_variable wake;
    std::atomic<ForCall*> call{nullptr};   // the running call; null between calls
    std::atomic<unsigned> generation{0};  // counts the calls, so a worker joins each at most once
    std::atomic<int> busy{0};             // workers inside a call
    std::atomic<int> sleepers{0};         // workers asleep on wake
    std::atomic<bool> quit{false};
};
// Never destroyed: workers may still be parked on its condition variable when the program ends.
PhysicsThreads& threads = *new PhysicsThreads;

inline void relax()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits for a call after `seen`: polls, then sleeps. Returns the generation seen.
unsigned await_call(unsigned seen)
{
    double until = 0;
    for (int polls = 0;; polls++) {
        unsigned g = threads.generation.load();
        if (g != seen || threads.quit.load()) return g;
        if ((polls & 255) != 255) {
            relax();
            continue;
        }
        double now = steady_seconds();
        if (until == 0) until = now + SPIN_SECONDS;
        if (now < until) continue;
        std::unique_lock<std::mutex> hold(threads.lock);
        threads.sleepers.fetch_add(1);
        threads.wake.wait(hold, [&] { return threads.quit.load() || threads.generation.load() != seen; });
        threads.sleepers.fetch_sub(1);
        return threads.generation.load();
    }
}

void worker(int lane)
{
    unsigned seen = 0;
    for (;;) {
        seen = await_call(seen);
        if (threads.quit.load()) return;
        threads.busy.fetch_add(1);
        if (ForCall* f = threads.call.load()) run_lane(f, lane);
        threads.busy.fetch_sub(1);
    }
}

void stop_pool()
{
    if (physics.world) physics_threads_detach(physics.world);
    if (threads.workers) {
        {
            std::lock_guard<std::mutex> hold(threads.lock);
            threads.quit.store(true);
        }
        threads.wake.notify_all();
        for (int i = 0; i < threads.count - 1; i++) threads.workers[i].join();
        delete[] threads.workers;
        threads.workers = nullptr;
        threads.quit.store(false);
    }
    threads.count = 1;
}

bool start_pool(int count)
{
    threads.count = count;
    threads.workers = new std::thread[size_t(count - 1)];
    for (int i = 0; i < count - 1; i++) threads.workers[i] = std::thread(worker, i + 1);
    return true;
}

}  // namespace

int physics_cores()
{
    unsigned n = std::thread::hardware_concurrency();
    return n ? int(n) : 1;
}

int physics_threads() { return threads.count; }

bool physics_threads_parse(const char* text, int* out)
{
    if (!text) return false;
    char* end = nullptr;
    errno = 0;
    long n = strtol(text, &end, 10);
    if (end == text || *end || errno || n < 1 || n > PHYSICS_MAX_THREADS) return false;
    *out = int(n);
    return true;
}

int physics_threads_set(int count)
{
    if (count <= 0) count = physics_cores();
    if (count > PHYSICS_MAX_THREADS) count = PHYSICS_MAX_THREADS;
    if (count != threads.count) {
        stop_pool();
        if (count > 1 && !start_pool(count)) log_printf("Physics threads: can't start %d\n", count);
        if (physics.world) physics_threads_attach(physics.world);
    }
    log_printf("Physics threads: %d\n", threads.count);
    return threads.count;
}

void physics_threads_attach(dxWorld* world)
{
    if (!threads.workers) return;
    // As many islands at once as there are threads, each stepped in the single-threaded order.
    dWorldSetStepIslandsProcessingMaxThreadCount(world, unsigned(threads.count));
    dWorldSetStepThreadingImplementation(world, island_jobs_functions(), island_jobs_id());
}

void physics_threads_detach(dxWorld* world)
{
    dWorldSetStepThreadingImplementation(world, nullptr, nullptr);
    dWorldSetStepIslandsProcessingMaxThreadCount(world, 1);
}

void physics_threads_close()
{
    stop_pool();
    island_jobs_free();
}

void physics_parallel_for(int count, void (*job)(void* ctx, int lane, int item), void* ctx)
{
    if (!threads.workers || count <= 1) {
        for (int i = 0; i < count; i++) job(ctx, 0, i);
        return;
    }
    ForCall f{job, ctx, count, {0}};
    threads.call.store(&f);
    threads.generation.fetch_add(1);
    if (threads.sleepers.load() > 0) {
        std::lock_guard<std::mutex> hold(threads.lock);
        threads.wake.notify_all();
    }
    run_lane(&f, 0);
    // Every item is taken; the call ends once no worker is inside it.
    threads.call.store(nullptr);
    while (threads.busy.load() != 0) relax();
}
