// Races on the generated game data (LM_GAME_DIR): fresh user folder, the physics world, statue
// buckets and an empty rider table; everything freed again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "content/datafile.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/texture.h"
#include "content/track.h"
#include "net/client.h"
#include "physics/statue_buckets.h"
#include "physics/world.h"
#include "race/race_clock.h"
#include "race/race_setup.h"
#include "race/riders.h"
#include "support/temp_dir.h"

struct GameRaceTest : ::testing::Test {
    TempDir user;
    int codes[MAX_RIDERS] = {};

    void SetUp() override
    {
        setenv("XDG_DATA_HOME", user.path.c_str(), 1);
        setenv("LM_HOME", LM_GAME_DIR, 1);
        data_shutdown();
        physics_library_init();
        physics_world_create();
        statue_buckets_create();
        net = NetRaceState{};
        race_step = 0;
        race_tables_reset();
    }
    void TearDown() override
    {
        race_free_all();
        track_unload();
        statue_buckets_free();
        physics_world_destroy();
        physics_library_close();
        shape_cache_free();
        model_sweep(MODEL_SWEEP_ALL);
        texture_sweep(TEXTURE_SWEEP_ALL);
        data_shutdown();
        net = NetRaceState{};
        race_step = 0;
        unsetenv("LM_HOME");
        unsetenv("XDG_DATA_HOME");
    }
    // A race on track with the fixture's lineup codes and a fixed drop step.
    int start(const char* track_name, int drop_step = 128)
    {
        RaceStart s;
        s.track = track_name;
        s.lineup = codes;
        s.laps = 3;
        s.drop_step = drop_step;
        return race_setup(&s);
    }
};
