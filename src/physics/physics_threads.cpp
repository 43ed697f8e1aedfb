#include "physics/physics_threads.h"

#include <ode/ode.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <thread>

#include "common/log.h"
#include "physics/world.h"

namespace {

// The pool and ODE's multi-threaded implementation it serves; all null with one thread.
struct PhysicsThreads {
    int count = 1;
    dThreadingImplementationID impl = nullptr;
    dThreadingThreadPoolID pool = nullptr;
    const dThreadingFunctionsInfo* calls = nullptr;
    dCallWaitID done = nullptr;
};
PhysicsThreads threads;

// One parallel_for: the lanes take the next item until none is left, so a thread that the machine
// holds back leaves its share to the others.
struct ForCall {
    void (*job)(void* ctx, int lane, int item);
    void* ctx;
    int count;
    std::atomic<int> next;
};

int lane_call(void* context, dcallindex_t lane, dCallReleaseeID)
{
    ForCall* f = static_cast<ForCall*>(context);
    for (int i = f->next.fetch_add(1, std::memory_order_relaxed); i < f->count; i = f->next.fetch_add(1, std::memory_order_relaxed))
        f->job(f->ctx, int(lane), i);
    return 1;
}

int all_lanes_done(void*, dcallindex_t, dCallReleaseeID) { return 1; }

void stop_pool()
{
    if (!threads.impl) return;
    if (physics.world) physics_threads_detach(physics.world);
    threads.calls->free_call_wait(threads.impl, threads.done);
    dThreadingImplementationShutdownProcessing(threads.impl);
    dThreadingFreeThreadPool(threads.pool);
    dThreadingFreeImplementation(threads.impl);
    threads = PhysicsThreads{};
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
    if (count == threads.count) return count;
    stop_pool();
    if (count > 1) {
        threads.impl = dThreadingAllocateMultiThreadedImplementation();
        threads.pool = threads.impl ? dThreadingAllocateThreadPool(unsigned(count), 0, dAllocateFlagBasicData, nullptr) : nullptr;
        if (!threads.pool) {
            if (threads.impl) dThreadingFreeImplementation(threads.impl);
            threads = PhysicsThreads{};
            log_printf("Physics threads: can't start %d, using 1\n", count);
            return 1;
        }
        dThreadingThreadPoolServeMultiThreadedImplementation(threads.pool, threads.impl);
        threads.calls = dThreadingImplementationGetFunctions(threads.impl);
        threads.done = threads.calls->alloc_call_wait(threads.impl);
        threads.count = count;
        if (physics.world) physics_threads_attach(physics.world);
    }
    log_printf("Physics threads: %d\n", threads.count);
    return threads.count;
}

void physics_threads_attach(dxWorld* world)
{
    if (!threads.impl) return;
    dWorldSetStepIslandsProcessingMaxThreadCount(world, unsigned(threads.count));
    dWorldSetStepThreadingImplementation(world, threads.calls, threads.impl);
}

void physics_threads_detach(dxWorld* world)
{
    dWorldSetStepThreadingImplementation(world, nullptr, nullptr);
    dWorldSetStepIslandsProcessingMaxThreadCount(world, 1);
}

void physics_threads_close()
{
    stop_pool();
}

void physics_parallel_for(int count, void (*job)(void* ctx, int lane, int item), void* ctx)
{
    if (!threads.impl || count <= 1) {
        for (int i = 0; i < count; i++) job(ctx, 0, i);
        return;
    }
    ForCall f{job, ctx, count, {0}};
    int lanes = count < threads.count ? count : threads.count;
    // A call that waits for every lane; the caller waits for it.
    dCallReleaseeID all_done = nullptr;
    threads.calls->reset_call_wait(threads.impl, threads.done);
    threads.calls->post_call(threads.impl, nullptr, &all_done, ddependencycount_t(lanes), nullptr, threads.done, all_lanes_done,
                             nullptr, 0, "physics lanes done");
    for (int lane = 0; lane < lanes; lane++)
        threads.calls->post_call(threads.impl, nullptr, nullptr, 0, all_done, nullptr, lane_call, &f, dcallindex_t(lane),
                                 "physics lane");
    threads.calls->wait_call(threads.impl, nullptr, threads.done, nullptr, "physics lanes");
}
