// What the tools that run races share: the physics world and an empty rider table before, and taking
// the race, the track, the world and the content caches down again after.
#pragma once

#include "content/model.h"
#include "content/shape.h"
#include "content/texture.h"
#include "content/track.h"
#include "physics/statue_buckets.h"
#include "physics/world.h"
#include "race/race_setup.h"

inline void race_tool_start()
{
    physics_library_init();
    physics_world_create();
    statue_buckets_create();
    race_tables_reset();
}

inline void race_tool_shut_down()
{
    race_free_all();
    track_unload();
    statue_buckets_free();
    physics_world_destroy();
    physics_library_close();
    shape_cache_free();
    texture_sweep(TEXTURE_SWEEP_ALL);
    model_sweep(MODEL_SWEEP_ALL);
}
