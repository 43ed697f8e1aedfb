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
#include "support/game_world.h"

struct GameRaceTest : GameWorldTest {
    int codes[MAX_RIDERS] = {};

    void SetUp() override
    {
        GameWorldTest::SetUp();
        net = NetRaceState{};
        race_state_reset();
        race_tables_reset();
    }
    void TearDown() override
    {
        race_free_all();
        GameWorldTest::TearDown();
        net = NetRaceState{};
        race_state_reset();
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
