// The physics world and an empty rider table, made once per fuzzing process, for the targets that
// run race code (demo playback, the network client).
#pragma once

#include "physics/statue_buckets.h"
#include "physics/world.h"
#include "race/riders.h"

inline void fuzz_world_once()
{
    static bool ready = false;
    if (ready) return;
    physics_library_init();
    physics_world_create();
    statue_buckets_create();
    riders_clear();
    ready = true;
}
