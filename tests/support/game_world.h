// Tests on the generated game data (LM_GAME_DIR): a fresh user folder, the physics world and the statue
// buckets; on tear-down the track, the world and every content cache are freed again.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "content/datafile.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/texture.h"
#include "content/track.h"
#include "physics/statue_buckets.h"
#include "physics/world.h"
#include "support/temp_dir.h"

struct GameWorldTest : ::testing::Test {
    TempDir user;

    void SetUp() override
    {
        setenv("XDG_DATA_HOME", user.path.c_str(), 1);
        setenv("LM_HOME", LM_GAME_DIR, 1);
        data_shutdown();
        physics_library_init();
        physics_world_create();
        statue_buckets_create();
    }
    void TearDown() override
    {
        track_unload();
        statue_buckets_free();
        physics_world_destroy();
        physics_library_close();
        shape_cache_free();
        model_sweep(MODEL_SWEEP_ALL);
        texture_sweep(TEXTURE_SWEEP_ALL);
        data_shutdown();
        unsetenv("LM_HOME");
        unsetenv("XDG_DATA_HOME");
    }
};
