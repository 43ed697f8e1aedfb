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

// The threads: the caller is lane 0 and works too, the pool's workers are lanes 1 and up. With one
// thread there are no workers.
//
// One parallel_for at a time, in a record that outlives it: `word` holds the call's number and its
// items not yet taken. A thread takes an item by changing the word only while it still holds what it
// read the call's job under, so a worker that comes late never takes an item of a later call; the
// caller returns once `completed` says every item has run, without waiting for workers that took
// none (one that the machine has put aside would hold up every call).
//
// Waiting for work: a worker that has just finished polls for the next call, and for ready calls of
// the world step (island_jobs), for a while (SPIN_SECONDS) before it sleeps, because waking a
// sleeping processor costs this machine's virtual processors a tenth of a millisecond or more, as
// long as a whole collision pass of 40 bikes; within a tick the next call comes well before that.
constexpr double SPIN_SECONDS = 0.002;

struct ForCall {
    std::atomic<uint64_t> word{0};
    std::atomic<void (*)(void*, int, int)> job{nullptr};
    std::atomic<void*> ctx{nullptr};
    std::atomic<int> completed{0};
};

struct PhysicsThreads {
    int count = 1;
    bool engaged = true;   // physics_threads_engage
    std::thread* workers = nullptr;
    uint32_t calls = 0;   // parallel_for calls so far (the caller's own count)
    ForCall call;
    std::mutex lock;
    std::condition_variable wake;
    std::atomic<unsigned> wakes{0};     // counts the wake-ups, so a sleeper sees each
    std::atomic<int> sleepers{0};       // workers asleep on wake
    std::atomic<bool> quit{false};
};
// Never destroyed: workers may still be parked on its condition variable when the program ends.
PhysicsThreads& threads = *new PhysicsThreads;

// Runs items of the current call while there are any; false when there were none to take. The
// caller takes items from the front, the workers from the back, so in a pass over the bikes the same
// bike mostly goes to the same thread from step to step and its data stays in that processor's cache.
bool run_lane(int lane)
{
    ForCall& f = threads.call;
    bool ran = false;
    uint64_t w = f.word.load();
    for (;;) {
        uint32_t front = uint32_t(w) & 0xffff, back = (uint32_t(w) >> 16) & 0xffff;
        if (front >= back) return ran;
        auto job = f.job.load();
        void* ctx = f.ctx.load();
        uint64_t taken = lane == 0 ? w + 1 : w - (uint64_t(1) << 16);
        if (!f.word.compare_exchange_weak(w, taken)) continue;
        job(ctx, lane, int(lane == 0 ? front : back - 1));
        f.completed.fetch_add(1);
        ran = true;
        w = f.word.load();
    }
}

void wake_sleepers()
{
    threads.wakes.fetch_add(1);
    if (threads.sleepers.load() == 0) return;
    std::lock_guard<std::mutex> hold(threads.lock);
    threads.wake.notify_all();
}

void worker(int lane)
{
    double idle_since = 0;
    for (unsigned polls = 0; !threads.quit.load(); polls++) {
        if (run_lane(lane) || island_jobs_run_ready(lane)) {
            idle_since = 0;
            continue;
        }
        if ((polls & 63) != 63) {
            physics_pause();
            continue;
        }
        // Gives way now and then: should the scheduler have put this worker beside the thread it
        // waits for, that thread gets on.
        std::this_thread::yield();
        double now = steady_seconds();
        if (idle_since == 0) idle_since = now;
        if (now - idle_since < SPIN_SECONDS) continue;
        // Asleep until the next call or world step: work that came before the wake-up count was read
        // is taken here, and a wake-up after it ends the wait.
        unsigned seen = threads.wakes.load();
        if (run_lane(lane) || island_jobs_run_ready(lane)) {
            idle_since = 0;
            continue;
        }
        std::unique_lock<std::mutex> hold(threads.lock);
        threads.sleepers.fetch_add(1);
        threads.wake.wait(hold, [&] { return threads.quit.load() || threads.wakes.load() != seen; });
        threads.sleepers.fetch_sub(1);
        idle_since = 0;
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

int physics_threads_active() { return threads.engaged ? threads.count : 1; }

void physics_threads_engage(bool on)
{
    if (on == threads.engaged) return;
    threads.engaged = on;
    if (physics.world) physics_threads_attach(physics.world);
}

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
    threads.engaged = true;
    if (count != threads.count) {
        stop_pool();
        if (count > 1 && !start_pool(count)) log_printf("Physics threads: can't start %d\n", count);
    }
    if (physics.world) physics_threads_attach(physics.world);
    log_printf("Physics threads: %d\n", threads.count);
    return threads.count;
}

void physics_threads_attach(dxWorld* world)
{
    // One thread: the library's own single-threaded stepping, as if threads had never been set (a
    // world that ran on more threads gives them up here).
    if (!threads.workers || !threads.engaged) {
        physics_threads_detach(world);
        return;
    }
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
    if (!threads.workers || !threads.engaged || count <= 1 || count > 0xffff) {
        for (int i = 0; i < count; i++) job(ctx, 0, i);
        return;
    }
    // The word: the call's number, then the next item from the front and the end of the items not
    // yet taken from the back. It first says "no items" while the call is filled in.
    ForCall& f = threads.call;
    f.word.store(0);
    f.job.store(job);
    f.ctx.store(ctx);
    f.completed.store(0);
    f.word.store(uint64_t(++threads.calls) << 32 | uint64_t(count) << 16);
    wake_sleepers();
    run_lane(0);
    for (int polls = 1; f.completed.load() != count; polls++)
        if (polls & 63) physics_pause();
        else std::this_thread::yield();
}

void physics_threads_wake()
{
    if (threads.workers) wake_sleepers();
}
