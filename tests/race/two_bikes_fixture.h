// Two bikes of the player's model on the test pad: a live one at gate 1 and a replayed one beside it
// (frozen in the physics), for posing one from the other's snapshots.
#pragma once

#include "physics/bike.h"
#include "race/race_fixture.h"
#include "race/riders.h"

struct TwoBikes : GameRaceTest {
    Bike* live = nullptr;
    Bike* copy = nullptr;

    void SetUp() override
    {
        GameRaceTest::SetUp();
        codes[0] = SLOT_HUMAN;
        ASSERT_EQ(start("testpad"), 1);
        ASSERT_EQ(race_add_local_rider(1), 1);
        live = rider_table[0].bike;
        copy = rider_table[1].bike;
        rider_table[1].kind = RIDER_REPLAYED;
        bike_deactivate(copy);
    }
};
