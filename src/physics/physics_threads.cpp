#include "physics/physics_threads.h"

#include <ode/ode.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cerrno>
#include <cstdlib>
#include <thread>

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
struct PhysicsThreads {
    int count = 1;
    std::thread* workers = nullptr;
    std::mutex lock;
    std::condition_variable wake, idle;
    ForCall* call = nullptr;       // the running call; null between calls
    unsigned generation = 0;       // counts the calls, so a worker joins each at most once
    int busy = 0;                  // workers inside the running call
    bool quit = false;
};
// Never destroyed: workers may still be parked on its condition variables when the program ends.
PhysicsThreads& threads = *new PhysicsThreads;

void worker(int lane)
{
    unsigned seen = 0;
    std::unique_lock<std::mutex> hold(threads.lock);
    for (;;) {
        threads.wake.wait(hold, [&] { return threads.quit || threads.generation != seen; });
        if (threads.quit) return;
        seen = threads.generation;
        ForCall* f = threads.call;
        if (!f) continue;   // woke after the call ended
        threads.busy++;
        hold.unlock();
        run_lane(f, lane);
        hold.lock();
        if (--threads.busy == 0) threads.idle.notify_one();
    }
}

void stop_pool()
{
    if (physics.world) physics_threads_detach(physics.world);
    if (threads.workers) {
        {
            std::lock_guard<std::mutex> hold(threads.lock);
            threads.quit = true;
        }
        threads.wake.notify_all();
        for (int i = 0; i < threads.count - 1; i++) threads.workers[i].join();
        delete[] threads.workers;
        threads.workers = nullptr;
        threads.quit = false;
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
    {
        std::lock_guard<std::mutex> hold(threads.lock);
        threads.call = &f;
        threads.generation++;
    }
    threads.wake.notify_all();
    run_lane(&f, 0);
    // Every item is taken; wait for the workers still on theirs.
    std::unique_lock<std::mutex> hold(threads.lock);
    threads.idle.wait(hold, [] { return threads.busy == 0; });
    threads.call = nullptr;
}
