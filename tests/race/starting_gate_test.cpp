// The starting gate's fall: standing until the drop, falling in a quarter second, held while a bike
// touches it, still after the first 10 s.
#include <gtest/gtest.h>

#include <cmath>

#include "content/track_objects.h"
#include "race/race_clock.h"
#include "race/starting_gate.h"

namespace {

struct StartingGateTest : ::testing::Test {
    static constexpr int DROP = 100;

    void SetUp() override
    {
        track_objects_reset();
        Statue s{};
        s.angle = 0;   // aligned with the (flat, absent) ground: the identity at rest
        s.last_touched_step = -1;
        track_objects.statues.push_back(s);
        track_objects.timing.slots[0] = StartSlot{0, 0, 0, 0, 0};
        track_objects.timing.slots[1] = StartSlot{4, 0, 0, 0, 7};   // no such statue: left out
        track_objects.timing.slot_count = 2;
        starting_gate_setup();
        race_state_reset();
    }
    void TearDown() override
    {
        track_objects_reset();
        starting_gate.count = 0;
        race_state_reset();
    }
    StartGate& gate() { return starting_gate.gates[0]; }
    Statue& plate() { return track_objects.statues[0]; }
    void step()
    {
        starting_gate_step(DROP);
        race.race_step++;
    }
};

TEST_F(StartingGateTest, StandsTurnedBackByTheFullTiltUntilTheDrop)
{
    ASSERT_EQ(starting_gate.count, 1);
    float c = std::cos(GATE_FULL_TILT), s = std::sin(GATE_FULL_TILT);
    const float standing[9] = {1, 0, 0, 0, c, -s, 0, s, c};
    for (int i = 0; i < 9; i++) EXPECT_NEAR(plate().orientation[i], standing[i], 1e-6f) << i;
    gate().tilt = 0.5f;   // whatever happened before the drop is undone
    gate().fall_speed = 3;
    race.race_step = DROP - 10;
    while (race.race_step <= DROP) step();
    EXPECT_EQ(gate().tilt, 1);
    EXPECT_EQ(gate().fall_speed, 0);
}

TEST_F(StartingGateTest, FallsFlatInAQuarterSecond)
{
    race.race_step = DROP + 1;
    int steps = 0;
    while (gate().tilt > 0 && steps < 200) {
        step();
        steps++;
    }
    // Speed grows by 32 * step per step: tilt 1 - n(n+1)/1024 reaches 0 at n = 32 (0.25 s),
    // when the speed reaches its cap of 8.
    EXPECT_EQ(steps, 32);
    EXPECT_FLOAT_EQ(gate().fall_speed, GATE_MAX_FALL_SPEED);
    for (int i = 0; i < 9; i++) EXPECT_NEAR(plate().orientation[i], gate().rest[i], 1e-6f) << i;
    step();
    EXPECT_EQ(gate().tilt, 0);
}

TEST_F(StartingGateTest, ABikeAgainstTheGateHoldsItAndItFallsAgainFromRest)
{
    race.race_step = DROP + 1;
    for (int i = 0; i < 10; i++) step();
    float held = gate().tilt;
    float orientation[9];
    for (int i = 0; i < 9; i++) orientation[i] = plate().orientation[i];
    ASSERT_GT(held, 0.5f);
    for (int i = 0; i < 50; i++) {
        plate().last_touched_step = race.race_step;
        step();
        EXPECT_EQ(gate().tilt, held);
        EXPECT_EQ(gate().fall_speed, 0);
    }
    for (int i = 0; i < 9; i++) EXPECT_EQ(plate().orientation[i], orientation[i]);
    // A touch of an earlier step does not hold it.
    step();
    EXPECT_FLOAT_EQ(gate().fall_speed, 32 * float(SIM_STEP));
    EXPECT_LT(gate().tilt, held);
}

TEST_F(StartingGateTest, StillAfterTenSecondsAndSafeWithoutItsStatue)
{
    race.race_step = DROP + GATE_ACTIVE_STEPS + 1;
    EXPECT_FALSE(starting_gate_active(DROP));
    step();
    EXPECT_EQ(gate().tilt, 1);
    race.race_step = DROP + 5;
    track_objects.statues.clear();   // the track went away under the gate list: the gate is ignored
    step();
    EXPECT_EQ(gate().tilt, 1);
}

}  // namespace
