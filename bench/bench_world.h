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
#include "physics/world.h"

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
