// The threading the world step runs on with more than one physics thread: ODE posts the islands'
// calls here, and the physics threads (the caller that steps the world among them) run them side
// by side while the step waits for its end. Each island is stepped in the single-threaded order:
// every stage call of an island that waits on nothing runs at once on the thread that posts it, as
// the single-threaded step would run it, so the island's sums come out the same whatever thread
// ran what. Calls are recycled, so a step allocates nothing once the first steps have run.
#pragma once

#include <ode/ode.h>

// The functions to hand to dWorldSetStepThreadingImplementation with island_jobs_id().
const dThreadingFunctionsInfo* island_jobs_functions();
dThreadingImplementationID island_jobs_id();
// Frees the recycled calls (no world step may be running).
void island_jobs_free();
