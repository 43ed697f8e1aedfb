// Timing gates and race rules on the test pad's oval (first lap: positions 0..22, then 23 gates a
// lap). The scenarios place the front wheels of standing bikes at gates and run the gate progress
// update, without riding: what the rules make of gate passes is what is tested.
#include <gtest/gtest.h>

#include <vector>

#include "content/track_objects.h"
#include "physics/bike.h"
#include "race/gate_sequence.h"
#include "race/gates.h"
#include "race/gates_fixture.h"
#include "race/race_query.h"

namespace {

TEST_F(GatesTest, GatePassesAndSkips)
{
    Bike* b = bikes[0];
    // Through the circle backwards: not passed. Forwards: passed.
    pass(b, 0, 100, -1);
    EXPECT_EQ(b->gate_progress, 0);
    pass(b, 0, 101);
    EXPECT_EQ(b->gate_progress, 1);
    EXPECT_EQ(gate_time(b, 0), 101);
    // Standing on a gate already passed changes nothing.
    pass(b, 0, 102);
    EXPECT_EQ(b->gate_progress, 1);
    EXPECT_EQ(gate_time(b, 0), 101);

    // Cut across to the gate two positions ahead: credited, the two skipped keep -1 ...
    pass(b, 3, 200);
    EXPECT_EQ(b->gate_progress, 4);
    EXPECT_EQ(gate_time(b, 1), -1);
    EXPECT_EQ(gate_time(b, 2), -1);
    // ... three ahead is too far.
    pass(b, 7, 210);
    EXPECT_EQ(b->gate_progress, 4);
    // Riding back through a skipped gate fills in its time and leaves the progress.
    pass(b, 2, 220);
    EXPECT_EQ(gate_time(b, 2), 220);
    EXPECT_EQ(b->gate_progress, 4);
    pass(b, 2, 230);
    EXPECT_EQ(gate_time(b, 2), 220);

    // The first gate of lap 2 is not credited before the finish gate of lap 1 (position 22).
    Bike* c = bikes[1];
    ride(c, 0, 20, 0, SECOND);
    pass(c, 22, 3000);   // jumps over 21: credited
    ASSERT_EQ(c->gate_progress, 23);
    EXPECT_EQ(completed_laps(c), 1);
    Bike* d = bikes[2];
    ride(d, 0, 21, 0, SECOND);
    pass(d, 23, 3000);   // beyond the finish line that he has not passed
    EXPECT_EQ(d->gate_progress, 22);
    EXPECT_EQ(completed_laps(d), 0);
    EXPECT_EQ(gate_time(d, 22), -1);
}

TEST_F(GatesTest, FiveLapsFinishWithALappedRider)
{
    set_laps(5);
    Bike* lead = bikes[0];
    Bike* lapped = bikes[1];
    int lap5 = lap_finish_position(5);
    ASSERT_EQ(lap5, 22 + 4 * 23);
    // The leader rides 5 laps at 1 s a gate, the other one lap less in the same time.
    ride(lapped, 0, lap_finish_position(3), 0, SECOND + 40);
    ride(lead, 0, lap5 - 1, 0, SECOND);
    EXPECT_FALSE(rider_is_finished(lead));
    EXPECT_FALSE(rider_is_finished(lapped));
    EXPECT_EQ(race_leader_finish_step(), -1);
    pass(lead, lap5, lap5 * SECOND);
    EXPECT_TRUE(lead->finished);
    EXPECT_EQ(race_leader_finish_step(), lap5 * SECOND);
    EXPECT_EQ(completed_laps(lead), 5);
    // A finished rider passes no more gates.
    pass(lead, lap5 + 1, (lap5 + 2) * SECOND);
    EXPECT_EQ(lead->gate_progress, lap5 + 1);
    // The lapped rider takes the flag at his next lap end, with 4 laps.
    int lap4 = lap_finish_position(4);
    ride(lapped, lap_finish_position(3) + 1, lap4 - 1, (lap5 + 2) * SECOND, SECOND);
    EXPECT_FALSE(rider_is_finished(lapped));
    pass(lapped, lap4, (lap5 + 30) * SECOND);
    EXPECT_TRUE(lapped->finished);
    EXPECT_EQ(completed_laps(lapped), 4);
    // Lap times and the best lap (the first lap never counts).
    EXPECT_EQ(lap_time_steps(lead, 1), 22 * SECOND);   // from the drop at step 0
    EXPECT_EQ(lap_time_steps(lead, 2), 23 * SECOND);
    EXPECT_EQ(lap_time_steps(lead, -1), 23 * SECOND);
    EXPECT_EQ(best_lap(lead), 2);
    EXPECT_EQ(race_order_leader(), 0);
}

TEST_F(GatesTest, TimedRaceRunsToTheLapAfterTheTimeAndThenTheExtraLaps)
{
    // 10 minutes + 2 laps, 90 s a lap: the time runs out on lap 7 (at 600 s).
    race.race_minutes_steps = 10 * 60 * SECOND;
    race.race_laps = 2;
    race.laps_to_finish = race.halfway_lap = TIMED_RACE_LAPS;
    Bike* b = bikes[0];
    int per_gate = 90 * SECOND / 23;
    int step = 0;
    for (int g = 0; g <= lap_finish_position(6); g++, step += per_gate) pass(b, g, step);
    EXPECT_EQ(race.laps_to_finish, TIMED_RACE_LAPS);
    EXPECT_EQ(race.halfway_lap, 4);   // set at the first update after 5 minutes, on lap 4
    for (int g = lap_finish_position(6) + 1; g < lap_finish_position(7); g++, step += per_gate) pass(b, g, step);
    ASSERT_GT(race.race_step, 10 * 60 * SECOND);
    EXPECT_EQ(race.laps_to_finish, TIMED_RACE_LAPS);
    pass(b, lap_finish_position(7), step);
    EXPECT_EQ(race.laps_to_finish, 9);
}

TEST_F(GatesTest, CuttingPenaltyIsTheFieldsSectionTimeAndASecondLessOwnTime)
{
    // Riders 1 and 2 ride positions 3 -> 6 in 18 s and 22 s; rider 0 jumps over 4 and 5 and reaches 6
    // 8 s after 3: 20 s + 1 s - 8 s = 13 s.
    ride(bikes[1], 0, 3, 0, SECOND);
    ride(bikes[1], 4, 6, 3 * SECOND + 6 * SECOND, 6 * SECOND);
    ride(bikes[2], 0, 3, 0, SECOND);
    ride(bikes[2], 4, 5, 10 * SECOND, SECOND);
    pass(bikes[2], 6, 3 * SECOND + 22 * SECOND);
    Bike* cutter = bikes[0];
    ride(cutter, 0, 3, 0, SECOND);
    pass(cutter, 6, 3 * SECOND + 8 * SECOND);
    ASSERT_EQ(cutter->gate_progress, 7);
    EXPECT_DOUBLE_EQ(expected_section_time(3, 6), 20 * SECOND);
    EXPECT_DOUBLE_EQ(cutting_penalty(cutter), 13 * SECOND);
    EXPECT_DOUBLE_EQ(cutting_penalty(bikes[1]), 0);
    // Without anybody's time the section counts 60 s.
    EXPECT_DOUBLE_EQ(expected_section_time(10, 12), 60 * SECOND);
}

TEST_F(GatesTest, APenaltyLongerThanTheBestLapCostsLaps)
{
    // The field takes 120 s from 3 to 6; the cutter needs 1 s, then rides two more laps of 23 s.
    ride(bikes[1], 0, 3, 0, SECOND);
    ride(bikes[1], 4, 6, 43 * SECOND, 40 * SECOND);
    Bike* cutter = bikes[0];
    ride(cutter, 0, 3, 0, SECOND);
    ride(cutter, 6, lap_finish_position(3), 4 * SECOND, SECOND);
    ASSERT_EQ(completed_laps(cutter), 3);
    ASSERT_EQ(best_lap(cutter), 2);
    EXPECT_DOUBLE_EQ(cutting_penalty(cutter), 120 * SECOND);
    // 120 s is more than a 23 s lap: two laps go (not the first), 74 s remain.
    EXPECT_DOUBLE_EQ(cutting_penalty_apply(cutter), (120 - 2 * 23) * SECOND);
    EXPECT_EQ(completed_laps(cutter), 1);
}

TEST_F(GatesTest, OffCourseAgainstTheLeadersSectionTime)
{
    // The leader rides 4 -> 5 in 10 s; off course means taking at least 1.5 x 10 s + 10 s = 25 s.
    ride(bikes[1], 0, 4, 0, SECOND);
    ride(bikes[1], 5, 8, 14 * SECOND, SECOND);
    for (int took : {20, 24, 25, 40}) {
        Bike* b = bikes[0];
        growlist_clear(&b->gate_times);
        b->gate_progress = 0;
        ride(b, 0, 4, 0, SECOND);
        pass(b, 5, (4 + took) * SECOND);
        race_order_update();
        EXPECT_EQ(rider_off_course(b, 5), took >= 25) << took;
    }
    // Nobody ahead has ridden the section: never off course.
    EXPECT_FALSE(rider_off_course(bikes[1], 8));
}

TEST_F(GatesTest, RaceOrder)
{
    struct Pass {
        int rider, g, step;
    };
    struct Case {
        const char* what;
        std::vector<Pass> passes;
        std::vector<int> order;
    };
    const Case cases[] = {
        {"more gates lead", {{3, 0, 10}, {3, 1, 20}, {1, 0, 5}}, {3, 1, 0, 2}},
        {"equal gates: earlier leads", {{2, 0, 10}, {1, 0, 12}}, {2, 1, 0, 3}},
        {"equal gates and time: lower number leads", {{3, 0, 10}, {1, 0, 10}}, {1, 3, 0, 2}},
    };
    for (const Case& c : cases) {
        for (Bike* b : bikes) {
            growlist_clear(&b->gate_times);
            b->gate_progress = 0;
        }
        for (const Pass& p : c.passes) pass(bikes[p.rider], p.g, p.step);
        race_order_update();
        ASSERT_EQ(race_order_count(), 4) << c.what;
        for (int i = 0; i < 4; i++) EXPECT_EQ(race_order_at(i).rider, c.order[size_t(i)]) << c.what << " place " << i;
    }
}

TEST_F(GatesTest, TrackWithoutTimingHasNoOrderAndPassesNoGate)
{
    put_wheel(bikes[0], 0);   // past the first gate, placed while the gates are known
    track_objects.timing.valid = false;
    race_order_update();
    EXPECT_EQ(race_order_count(), 0);
    EXPECT_EQ(race_order_leader(), MAX_RIDERS);
    race.race_step = 10;
    gate_progress_step(bikes[0]);
    EXPECT_EQ(bikes[0]->gate_progress, 0);
    EXPECT_FALSE(rider_is_finished(bikes[0]));
    track_objects.timing.valid = true;
}

}  // namespace
