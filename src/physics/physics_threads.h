// The physics threads: a pool of our own in which the calling thread works too. The collision pass
// runs its bikes side by side on it, and the world step its islands (island_jobs). With one thread
// there is no pool and everything runs on the calling thread, in order, as a plain single-threaded
// step.
#pragma once

constexpr int PHYSICS_MAX_THREADS = 64;

// Threads the physics uses: count (at most PHYSICS_MAX_THREADS), or one per processor core when
// count is 0 or less; engaged (below). Applied to the world now (when it exists) and to every world
// created later; the log says how many. Returns the
// count in use. Call it from the main thread between steps.
int physics_threads_set(int count);
int physics_threads();
// Whether the steps from now on use the threads (true until said otherwise): a small field steps
// faster on the calling thread alone, the hand-overs costing more than the threads give. Off takes the
// threading off the world and physics_threads_active() reads 1; the results are the same either way.
// Call it from the main thread between steps.
void physics_threads_engage(bool on);
// The threads the step in progress uses: physics_threads(), or 1 while disengaged.
int physics_threads_active();
// The value of a "--threads N" option: a whole number from 1 to PHYSICS_MAX_THREADS.
bool physics_threads_parse(const char* text, int* out);
// The machine's processor cores (at least 1).
int physics_cores();

// Runs job(ctx, lane, item) for every item 0 .. count-1 spread over the threads (all on the caller
// while disengaged) and returns when all are done. lane (0 .. physics_threads()-1) is the same for
// every item one thread runs in this call, so a job can keep per-lane scratch. The caller takes items from the front and the workers from the
// back, so item i mostly runs on the same thread from call to call. With one thread (or more than
// 65535 items): items in order, lane 0, on the caller.
void physics_parallel_for(int count, void (*job)(void* ctx, int lane, int item), void* ctx);

// One short pause of a thread polling for work (tells the processor it is spinning).
inline void physics_pause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Wakes workers that sleep, so they take the world step's ready calls as they come (island_jobs).
void physics_threads_wake();

// Puts the current threading on the world (physics_world_create calls it) or takes it off.
struct dxWorld;
void physics_threads_attach(dxWorld* world);
void physics_threads_detach(dxWorld* world);
// Ends the pool (program end, before the library closes).
void physics_threads_close();
