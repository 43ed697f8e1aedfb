// The data folders and the physics world of one benchmark run: the generated game data with a
// throw-away user folder; on tear-down the world, every content cache and the folder go again.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "content/datafile.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/texture.h"
#include "physics/statue_buckets.h"
#include "physics/world.h"
#include "race/race_setup.h"
#include "race/riders.h"

struct BenchWorld {
    std::string root;

    BenchWorld()
    {
        char tmpl[] = "/tmp/lmbench.XXXXXX";
        root = mkdtemp(tmpl) ? tmpl : "/tmp";
        std::filesystem::create_directories(root + "/xdg/Loamster");
        setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
        unsetenv("LM_HOME");
        data_use_build_game_folder();
        data_shutdown();
        physics_library_init();
        physics_world_create();
    }

    ~BenchWorld()
    {
        physics_world_destroy();
        physics_library_close();
        shape_cache_free();
        model_sweep(MODEL_SWEEP_ALL);
        texture_sweep(TEXTURE_SWEEP_ALL);
        data_shutdown();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// The generated game data and a throw-away user folder (its path in *folder) for races that stay set
// up from one benchmark run to the next: the physics world, the statue buckets and the race tables are
// made here and left for the process. False when the folder cannot be made.
inline bool bench_race_world(std::string* folder)
{
    unsetenv("LM_HOME");
    data_use_build_game_folder();
    char tmpl[] = "/tmp/lmbench-race-XXXXXX";
    if (!mkdtemp(tmpl)) return false;
    *folder = tmpl;
    setenv("XDG_DATA_HOME", tmpl, 1);
    data_shutdown();
    physics_library_init();
    if (!physics.world) physics_world_create();
    statue_buckets_create();
    race_tables_reset();
    return true;
}

// A race on the outdoor track ("valley"): the player and riders - 1 more local riders at the gate,
// which drops at drop_step; false when the set-up fails.
inline bool bench_valley_field(int riders, int drop_step)
{
    static int codes[MAX_RIDERS];
    codes[0] = SLOT_HUMAN;
    RaceStart start;
    start.track = "valley";
    start.lineup = codes;
    start.laps = 1000;
    start.drop_step = drop_step;
    if (!race_setup(&start)) return false;
    for (int i = 1; i < riders; i++)
        if (!race_add_local_rider(i)) return false;
    return true;
}
