// Races whose gate passes are placed by hand on the test pad's oval (first lap: positions 0..22, then
// 23 gates a lap): the front wheels of standing bikes are put at gates and the gate progress update
// runs, without riding.
#pragma once

#include <ode/ode.h>

#include "content/track_objects.h"
#include "physics/bike.h"
#include "race/gate_sequence.h"
#include "race/gates.h"
#include "race/race_fixture.h"

constexpr int SECOND = 128;   // steps

struct GatesTest : GameRaceTest {
    Bike* bikes[4] = {};

    void SetUp() override
    {
        GameRaceTest::SetUp();
        codes[0] = SLOT_HUMAN;
        ASSERT_EQ(start("testpad", 0), 1);
        ASSERT_TRUE(track_objects.timing.valid);
        for (int i = 1; i < 4; i++) ASSERT_EQ(race_add_local_rider(i), 1);
        for (int i = 0; i < 4; i++) bikes[i] = rider_table[i].bike;
        race_order_update();
    }

    // Front wheel 2 ft on the forward (side 1) or rear (side -1) side of the gate at position g.
    static void put_wheel(Bike* b, int g, float side = 1)
    {
        const Checkpoint& c = track_objects.timing.checkpoints[gate_checkpoint(g)];
        dBodySetPosition(b->wheels[0].body, c.position[0] + side * 2 * c.direction[0], c.position[1],
                         c.position[2] + side * 2 * c.direction[2]);
    }
    static void pass(Bike* b, int g, int step, float side = 1)
    {
        race.race_step = step;
        put_wheel(b, g, side);
        gate_progress_step(b);
    }
    // Through positions from..to, one every dt steps from step.
    static void ride(Bike* b, int from, int to, int step, int dt)
    {
        for (int g = from; g <= to; g++) pass(b, g, step + (g - from) * dt);
    }
    static void set_laps(int laps)
    {
        race.race_laps = race.laps_to_finish = laps;
        race.halfway_lap = (laps + 1) / 2;
        race.race_minutes_steps = 0;
    }
};
