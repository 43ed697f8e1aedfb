#include "physics/island_jobs.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "common/clock.h"
#include "common/sim.h"
#include "physics/bike.h"
#include "physics/physics_threads.h"
#include "physics/world.h"

namespace {

struct Call;

struct CallWait {
    std::atomic<bool> done{false};
};

// One posted call. deps counts what it waits for: before it runs, the calls it follows; while it
// runs, itself and whatever it adds to wait for before it counts as ended. A cache line each, so two
// threads working on neighbouring calls do not take the line from each other.
struct alignas(64) Call {
    dThreadedCallFunction* func;
    void* context;
    dcallindex_t index;
    std::atomic<long> deps;
    std::atomic<bool> ran;
    std::atomic<bool> failed;
    Call* dependent;   // told when this one ends
    int* fault;        // set when this one (or one it waited for) failed
    CallWait* wait;    // done when this one ends
    Call* next;        // in a free list or a ready stack
    int lane;          // the lane whose ready stack it goes to
    int job;           // the island job it belongs to, -1 when none
    bool pinned;       // runs on its own lane only (an island job's call)
    bool selection;    // picks its job's next island
};

constexpr int CHUNK = 256;
constexpr int LANE_FREE_MAX = 2 * CHUNK;   // a lane's free calls beyond this go back to the shared list

// Each thread (lane of the physics threads) keeps the calls it made ready and its free calls apart:
// a call that a thread's call made ready mostly runs on that thread, and taking and freeing calls
// needs no shared lock. An idle thread takes ready calls from the other lanes, but not the calls
// pinned to a lane (placed islands, below) unless that lane has kept them waiting for long.
struct alignas(64) Lane {
    std::mutex lock;
    Call* ready = nullptr;
    std::atomic<int> ready_count{0};
    Call* pinned = nullptr;
    std::atomic<int> pinned_count{0};
    Call* free_calls = nullptr;   // only this lane's thread touches these two
    int free_count = 0;
};

struct Jobs {
    std::mutex lock;
    Call* free_calls = nullptr;
    Call** chunks = nullptr;   // every block of calls, for freeing
    int chunk_count = 0, chunk_capacity = 0;
    long total = 0;
    Lane lanes[PHYSICS_MAX_THREADS];
};
Jobs& jobs = *new Jobs;   // never destroyed: ODE may hold mutex groups of it until the library closes

// The lane of the thread running: a worker's own while it runs ready calls, else 0 (the thread that
// steps the world).
thread_local int this_lane = 0;
// The island job of the call this thread runs: the calls it posts belong to that job too.
thread_local int running_job = -1;

// When the stepping thread has found nothing to run for this long while calls wait pinned to another
// lane, that lane is taken to be held up (the machine put its thread aside), and the stepping thread
// runs the pinned calls too until the world step ends. An island takes some microseconds.
constexpr double PINNED_WAIT_SECONDS = 0.0001;

// With jobs.lock held.
void add_chunk()
{
    if (jobs.chunk_count == jobs.chunk_capacity) {
        int capacity = jobs.chunk_capacity ? 2 * jobs.chunk_capacity : 16;
        Call** grown = new Call*[size_t(capacity)];
        for (int i = 0; i < jobs.chunk_count; i++) grown[i] = jobs.chunks[i];
        delete[] jobs.chunks;
        jobs.chunks = grown;
        jobs.chunk_capacity = capacity;
    }
    Call* block = new Call[CHUNK];
    jobs.chunks[jobs.chunk_count++] = block;
    for (int i = 0; i < CHUNK; i++) {
        block[i].next = jobs.free_calls;
        jobs.free_calls = &block[i];
    }
    jobs.total += CHUNK;
}

Call* take_call()
{
    Lane& lane = jobs.lanes[this_lane];
    if (!lane.free_calls) {
        std::lock_guard<std::mutex> hold(jobs.lock);
        for (int i = 0; i < CHUNK / 4; i++) {
            if (!jobs.free_calls) add_chunk();
            Call* c = jobs.free_calls;
            jobs.free_calls = c->next;
            c->next = lane.free_calls;
            lane.free_calls = c;
            lane.free_count++;
        }
    }
    Call* c = lane.free_calls;
    lane.free_calls = c->next;
    lane.free_count--;
    return c;
}

void give_back(Call* c)
{
    Lane& lane = jobs.lanes[this_lane];
    c->next = lane.free_calls;
    lane.free_calls = c;
    if (++lane.free_count <= LANE_FREE_MAX) return;
    std::lock_guard<std::mutex> hold(jobs.lock);
    while (lane.free_count > LANE_FREE_MAX / 2) {
        Call* f = lane.free_calls;
        lane.free_calls = f->next;
        lane.free_count--;
        f->next = jobs.free_calls;
        jobs.free_calls = f;
    }
}

void make_ready(Call* c)
{
    Lane& lane = jobs.lanes[c->lane];
    std::lock_guard<std::mutex> hold(lane.lock);
    Call*& top = c->pinned ? lane.pinned : lane.ready;
    c->next = top;
    top = c;
    (c->pinned ? lane.pinned_count : lane.ready_count).fetch_add(1);
}

Call* pop_ready(Lane& lane, bool pinned)
{
    std::atomic<int>& count = pinned ? lane.pinned_count : lane.ready_count;
    if (count.load(std::memory_order_relaxed) == 0) return nullptr;
    std::lock_guard<std::mutex> hold(lane.lock);
    Call*& top = pinned ? lane.pinned : lane.ready;
    Call* c = top;
    if (c) {
        top = c->next;
        count.fetch_sub(1);
    }
    return c;
}

// This lane's calls first, then the other lanes' (their pinned ones too when take_pinned).
Call* next_ready(bool take_pinned = false)
{
    int n = physics_threads();
    for (int k = 0; k < n; k++) {
        Lane& lane = jobs.lanes[(this_lane + k) % n];
        if (k == 0 || take_pinned)
            if (Call* c = pop_ready(lane, true)) return c;
        if (Call* c = pop_ready(lane, false)) return c;
    }
    return nullptr;
}

void release(Call* c);

void end_call(Call* c)
{
    Call* dependent = c->dependent;
    if (c->failed.load()) {
        if (c->fault) *c->fault = 1;
        if (dependent) dependent->failed.store(true);
    }
    CallWait* wait = c->wait;
    give_back(c);
    if (wait) wait->done.store(true);
    if (dependent) release(dependent);
}

// Counts change by `change`; at zero the call runs (not run yet) or ends (run).
void change_deps(Call* c, long change)
{
    if (c->deps.fetch_add(change) + change != 0) return;
    if (c->ran.load()) end_call(c);
    else make_ready(c);
}

void release(Call* c) { change_deps(c, -1); }

bool call(Call* c) { return c->func(c->context, c->index, reinterpret_cast<dCallReleaseeID>(c)) != 0; }
bool select_and_call(Call* c);

void run(Call* c)
{
    c->ran.store(true);
    c->deps.store(1);
    int outer_job = running_job;
    running_job = c->job;
    if (!(c->selection ? select_and_call(c) : call(c))) c->failed.store(true);
    running_job = outer_job;
    release(c);
}

bool island_stage(const char* name) { return name && strncmp(name, "StepIsland Stage", 16) == 0; }
std::atomic<long> threaded_stage_calls{0};
std::atomic<long> posted_calls{0};

bool islands_start(const char* name) { return name && strcmp(name, "World Islands Stepping Start") == 0; }

// The threads ODE 0.16 lets the stepper of one island use equal the threads that take islands, so
// with two threads every island would take the library's threaded stepper path: half as much CPU
// again for the same island, and nothing to gain when there are as many islands as threads. The
// islands' shared record (the context of the calls that start the threads' island searches) holds
// that count after the world, the islands, the step size, the stepper, the group call and the
// island counter; it is set to one thread per island when the record reads as expected (the
// world stepped, its step size and the islands' thread count), else left as it is.
struct IslandsRecord {
    dxWorld* world;
    const void* islands;
    dReal step_size;
    void* stepper;
    void* group;
    size_t next_island;
    unsigned stepper_threads;
};

void one_thread_per_island(void* context)
{
    IslandsRecord* r = static_cast<IslandsRecord*>(context);
    if (r->world != physics.world || r->step_size != dReal(SIM_STEP)) return;
    if (r->stepper_threads == unsigned(physics_threads()) && r->stepper_threads > 1) r->stepper_threads = 1;
}

// ---- Placing the islands on the lanes ----
//
// The library's island jobs (one per thread) take the islands in turn from the shared counter of the
// islands' record, so which thread steps a bike's island changes from step to step, and the bike's
// bodies, joints and contacts would move between the processors' caches in every step, costing more
// than the second thread gives. So each island is placed on the lane that ran its bike's own step
// (Bike::lane, the bike of the island's first body), and job j steps the islands of lane j: each
// job's choice of its next island runs under one lock, with the counter set to that island first.
// Which thread steps an island never changes its result. The islands' list (count, then the bodies
// and joints of each island, then the body and joint arrays) is read from the record; when the record
// is not the one expected, the library's own order stays.
struct IslandsInfo {
    size_t count;
    const unsigned* sizes;   // bodies, joints: two per island
    dxBody* const* bodies;
    dxJoint* const* joints;
};

struct Placing {
    std::mutex lock;
    bool on = false;                       // this world step's islands are placed
    IslandsRecord* record = nullptr;
    size_t count = 0;                      // islands
    std::vector<unsigned char> lane;       // by island; kept, so a step allocates nothing once grown
    size_t next[PHYSICS_MAX_THREADS] = {}; // by job: the first island it has not looked at
    std::atomic<long> placed[PHYSICS_MAX_THREADS] = {};   // islands placed so far, by lane
};
Placing& placing = *new Placing;   // never destroyed, as jobs

void place_islands(void* context)
{
    placing.on = false;
    IslandsRecord* r = static_cast<IslandsRecord*>(context);
    if (r->world != physics.world || r->step_size != dReal(SIM_STEP) || r->next_island != 0) return;
    const IslandsInfo* info = static_cast<const IslandsInfo*>(r->islands);
    if (!info || !info->sizes || !info->bodies || info->count > MAX_RIDERS * BIKE_BODIES * 4) return;
    int n = physics_threads();
    if (placing.lane.size() < info->count) placing.lane.resize(info->count);
    long placed[PHYSICS_MAX_THREADS] = {};
    size_t first = 0;
    for (size_t k = 0; k < info->count; k++) {
        const Bike* bike = static_cast<const Bike*>(dBodyGetData(info->bodies[first]));
        placing.lane[k] = static_cast<unsigned char>(bike ? bike->lane % n : 0);
        placed[placing.lane[k]]++;
        first += info->sizes[2 * k];
    }
    for (int lane = 0; lane < n; lane++) placing.placed[lane].fetch_add(placed[lane], std::memory_order_relaxed);
    for (size_t& k : placing.next) k = 0;
    placing.record = r;
    placing.count = info->count;
    placing.on = true;
}

// Runs a job's choice of its next island under the lock, with the counter set to the job's next
// island first (the count when it has none left), so the library's search takes exactly that one.
bool select_and_call(Call* c)
{
    std::lock_guard<std::mutex> hold(placing.lock);
    int lane = c->job % physics_threads();
    size_t& k = placing.next[c->job];
    while (k < placing.count && placing.lane[k] != lane) k++;
    placing.record->next_island = k;
    if (k < placing.count) k++;
    return call(c);
}

// ---- The functions ODE calls ----

struct MutexGroup {
    std::mutex* mutexes;
};

dMutexGroupID alloc_mutex_group(dThreadingImplementationID, dmutexindex_t count, const char* const*)
{
    MutexGroup* g = new MutexGroup{new std::mutex[count ? count : 1]};
    return reinterpret_cast<dMutexGroupID>(g);
}

void free_mutex_group(dThreadingImplementationID, dMutexGroupID group)
{
    MutexGroup* g = reinterpret_cast<MutexGroup*>(group);
    delete[] g->mutexes;
    delete g;
}

void lock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index)
{
    reinterpret_cast<MutexGroup*>(group)->mutexes[index].lock();
}

void unlock_group_mutex(dThreadingImplementationID, dMutexGroupID group, dmutexindex_t index)
{
    reinterpret_cast<MutexGroup*>(group)->mutexes[index].unlock();
}

dCallWaitID alloc_call_wait(dThreadingImplementationID) { return reinterpret_cast<dCallWaitID>(new CallWait); }
void reset_call_wait(dThreadingImplementationID, dCallWaitID wait) { reinterpret_cast<CallWait*>(wait)->done.store(false); }
void free_call_wait(dThreadingImplementationID, dCallWaitID wait) { delete reinterpret_cast<CallWait*>(wait); }

void post_call(dThreadingImplementationID, int* out_summary_fault, dCallReleaseeID* out_post_releasee,
               ddependencycount_t dependencies_count, dCallReleaseeID dependent_releasee, dCallWaitID call_wait,
               dThreadedCallFunction* call_func, void* call_context, dcallindex_t instance_index, const char* call_name)
{
    bool start = islands_start(call_name);
    if (start) {
        one_thread_per_island(call_context);
        if (instance_index == 0) place_islands(call_context);
    }
    Call* dependent = reinterpret_cast<Call*>(dependent_releasee);
    posted_calls.fetch_add(1, std::memory_order_relaxed);
    if (island_stage(call_name)) threaded_stage_calls.fetch_add(1, std::memory_order_relaxed);
    // A stage of an island that waits on nothing: here and now, in the single-threaded order.
    if (island_stage(call_name) && dependencies_count == 0 && !out_post_releasee && !call_wait) {
        if (!call_func(call_context, instance_index, nullptr)) {
            if (out_summary_fault) *out_summary_fault = 1;
            if (dependent) dependent->failed.store(true);
        }
        if (dependent) release(dependent);
        return;
    }
    Call* c = take_call();
    c->func = call_func;
    c->context = call_context;
    c->index = instance_index;
    c->deps.store(long(dependencies_count));
    c->ran.store(false);
    c->failed.store(false);
    c->dependent = dependent;
    c->fault = out_summary_fault;
    c->wait = reinterpret_cast<CallWait*>(call_wait);
    if (c->wait) c->wait->done.store(false);
    c->lane = this_lane;
    c->job = start ? int(instance_index) : running_job;
    c->pinned = placing.on && c->job >= 0 && c->job < PHYSICS_MAX_THREADS;
    c->selection = c->pinned && strcmp(call_name, "World Islands Stepping Selection") == 0;
    if (c->pinned) c->lane = c->job % physics_threads();
    if (out_post_releasee) *out_post_releasee = reinterpret_cast<dCallReleaseeID>(c);
    if (dependencies_count == 0) make_ready(c);
}

void alter_call_dependencies_count(dThreadingImplementationID, dCallReleaseeID target, ddependencychange_t change)
{
    if (target) change_deps(reinterpret_cast<Call*>(target), long(change));
}

void wait_call(dThreadingImplementationID, int* out_wait_status, dCallWaitID call_wait, const dThreadedWaitTime*, const char*)
{
    // The stepping thread runs ready calls until the awaited one has ended; the pool's workers take
    // ready calls too while they wait for work (island_jobs_run_ready).
    const std::atomic<bool>& done = reinterpret_cast<CallWait*>(call_wait)->done;
    physics_threads_wake();
    int idle = 0;
    double idle_since = 0;
    bool take_pinned = false;
    while (!done.load()) {
        if (Call* c = next_ready(take_pinned)) {
            run(c);
            idle = 0;
            idle_since = 0;
        } else if ((++idle & 63) == 0) {
            double now = steady_seconds();
            if (idle_since == 0) idle_since = now;
            if (now - idle_since > PINNED_WAIT_SECONDS) take_pinned = true;
            std::this_thread::yield();
        } else {
            physics_pause();
        }
    }
    if (out_wait_status) *out_wait_status = 1;
}

unsigned retrieve_thread_count(dThreadingImplementationID) { return unsigned(physics_threads()); }

int preallocate_resources_for_calls(dThreadingImplementationID, ddependencycount_t estimate)
{
    std::lock_guard<std::mutex> hold(jobs.lock);
    while (jobs.total < long(estimate)) add_chunk();
    return 1;
}

const dThreadingFunctionsInfo FUNCTIONS = {
    sizeof(dThreadingFunctionsInfo), alloc_mutex_group, free_mutex_group, lock_group_mutex, unlock_group_mutex,
    alloc_call_wait, reset_call_wait, free_call_wait, post_call, alter_call_dependencies_count, wait_call,
    retrieve_thread_count, preallocate_resources_for_calls,
};

}  // namespace

bool island_jobs_run_ready(int lane)
{
    this_lane = lane;
    Call* c = next_ready();
    if (c) run(c);
    this_lane = 0;
    return c != nullptr;
}

const dThreadingFunctionsInfo* island_jobs_functions() { return &FUNCTIONS; }

long island_jobs_threaded_stage_calls() { return threaded_stage_calls.load(); }
long island_jobs_posted_calls() { return posted_calls.load(); }
long island_jobs_placed(int lane) { return lane >= 0 && lane < PHYSICS_MAX_THREADS ? placing.placed[lane].load() : 0; }

dThreadingImplementationID island_jobs_id() { return reinterpret_cast<dThreadingImplementationID>(&jobs); }

void island_jobs_free()
{
    std::lock_guard<std::mutex> hold(jobs.lock);
    for (Lane& lane : jobs.lanes) {
        lane.ready = lane.pinned = lane.free_calls = nullptr;
        lane.ready_count.store(0);
        lane.pinned_count.store(0);
        lane.free_count = 0;
    }
    for (int i = 0; i < jobs.chunk_count; i++) delete[] jobs.chunks[i];
    delete[] jobs.chunks;
    jobs.chunks = nullptr;
    jobs.chunk_count = jobs.chunk_capacity = 0;
    jobs.free_calls = nullptr;
    jobs.total = 0;
}
