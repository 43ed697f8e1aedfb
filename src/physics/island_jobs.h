// The threading the world step runs on with more than one physics thread: ODE posts the islands'
// calls here, and the physics threads (the caller that steps the world among them) run them side
// by side while the step waits for its end. Each island goes whole to one thread, which steps it
// exactly as the single-threaded step does, so the results are the same whatever thread ran what;
// the thread is the one that ran the own step of the island's bike (island_jobs_placed).
// (Should the library still split an island into its threaded stages, every stage that waits on
// nothing runs at once on the thread that posts it, in the single-threaded order.) Calls are
// recycled, so a step allocates nothing once the first steps have run.
#pragma once

#include <ode/ode.h>

// The functions to hand to dWorldSetStepThreadingImplementation with island_jobs_id().
const dThreadingFunctionsInfo* island_jobs_functions();
dThreadingImplementationID island_jobs_id();
// Runs one ready call of the world step running, if there is one, as physics thread `lane` (a
// worker's own lane, 1 and up); false when none was ready.
bool island_jobs_run_ready(int lane);
// Stage calls of ODE's threaded island stepper posted so far: none while every island is stepped by
// one thread from start to end, as it should be.
long island_jobs_threaded_stage_calls();
// Every call posted to our threading so far (none while the world steps on one thread).
long island_jobs_posted_calls();
// Islands placed so far on physics thread `lane`, which steps them: the lane that ran the own step of
// the island's (first) bike, so its data stays in that processor's cache from step to step.
long island_jobs_placed(int lane);
// Frees the recycled calls (no world step may be running).
void island_jobs_free();
