// The same race run twice gives the same state, bit for bit: demos, ghosts, the network and shared
// ruts all rest on it. Forty riders on the outdoor track, each with its own throttle, steering and
// shifting, launched from the gate into each other; the digest of every body's state after four
// seconds must match between the runs (and must change when the inputs do), on one physics thread
// and on two, and the two must agree with each other.
#include <gtest/gtest.h>

#include <string>

#include "content/terrain.h"
#include "content/track.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "physics/island_jobs.h"
#include "physics/physics_step.h"
#include "physics/physics_threads.h"
#include "physics/world.h"
#include "race/race_fixture.h"
#include "race/world_tick.h"
#include "robots/line_library.h"
#include "robots/robot.h"

namespace {

constexpr int RIDERS = 40;

struct DeterminismTest : GameRaceTest {
    // A three-lap race on the valley with the lineup in `codes`, the gate dropping after a second.
    void start_race(int skill, bool reload)
    {
        race_free_all();
        race_tables_reset();
        race_state_reset();
        RaceStart s;
        s.track = "valley";
        s.lineup = codes;
        s.laps = 3;
        s.drop_step = 128;
        s.skill = skill;
        s.reload = reload;
        EXPECT_EQ(race_setup(&s), 1);
    }

    // Sets up the race afresh and runs it; returns the digest of the final state.
    Digest run(float steer_bias, bool reload = false, int riders = RIDERS)
    {
        controls_reset();
        for (int& c : codes) c = SLOT_EMPTY;
        codes[0] = SLOT_HUMAN;
        start_race(SKILL_NOVICE, reload);
        for (int i = 1; i < riders; i++) EXPECT_EQ(race_add_local_rider(i), 1) << i;
        for (int step = 0; step < 4 * 128; step++) {
            for (int i = 0; i < riders; i++) {
                Controls c{};
                if (race.race_step <= 128 + (i % 5) * 16) {
                    c.clutch_lever = 1;
                } else {
                    c.throttle = 0.5f + 0.5f * float(i % 3) / 2;
                    c.steering = steer_bias + 0.3f * float((i * 7 + race.race_step / 64) % 5 - 2) / 2;
                    c.shift = (race.race_step / 96 + i) % 4 == 0 ? 1.0f : 0.0f;
                }
                apply_controls(rider_table[i].bike, c);
            }
            world_tick();
        }
        return world_state_digest();
    }

    // Forty robots racing on their expert lines (they keep their lines as they are), six seconds
    // after the drop; the digest of the final state.
    Digest run_robots()
    {
        for (int i = 0; i < MAX_RIDERS; i++) codes[i] = i < RIDERS ? SLOT_ROBOT : SLOT_EMPTY;
        // The library afresh: its lines keep when robots last chose them from race to race, which
        // would steer the second run's choices differently.
        line_library_free();
        start_race(SKILL_EXPERT, false);
        // 12 s after the drop: from 5 s on, robots past their start are driven side by side too.
        while (race.race_step < 128 + 12 * 128) world_tick();
        return world_state_digest();
    }
};

std::string hex(const Digest& d)
{
    char text[2 * DIGEST_SIZE + 1];
    digest_hex(d, text);
    return text;
}

struct DeterminismThreadsTest : DeterminismTest, testing::WithParamInterface<int> {
    void SetUp() override
    {
        DeterminismTest::SetUp();
        ASSERT_EQ(physics_threads_set(GetParam()), GetParam());
    }
};

TEST_P(DeterminismThreadsTest, FortyRidersTwiceGiveTheSameState)
{
    std::string first = hex(run(0));
    EXPECT_EQ(first, hex(run(0)));
    // The digest sees the state: other inputs give another one.
    EXPECT_NE(first, hex(run(0.1f)));
}

// With the ground eroding, the ruts feed back into the ride: the same race on a freshly loaded track
// gives the same bodies and the same heights, bit for bit.
TEST_P(DeterminismThreadsTest, ErodingGroundGivesTheSameRutsTwice)
{
    int erode = race_defaults.erode;
    race_defaults.erode = 4 * 1024;
    std::string bodies[2], heights[2];
    for (int k = 0; k < 2; k++) {
        bodies[k] = hex(run(0, true));
        heights[k] = hex(terrain_current_height_hash(track.terrain));
        EXPECT_NE(track.terrain->heights, track.terrain->base_heights);
    }
    race_defaults.erode = erode;
    EXPECT_EQ(bodies[0], bodies[1]);
    EXPECT_EQ(heights[0], heights[1]);
}

INSTANTIATE_TEST_SUITE_P(Threads, DeterminismThreadsTest, testing::Values(1, 2));

// The threads change nothing: the race on two threads ends in the single-threaded state, bit for bit.
TEST_F(DeterminismTest, TwoThreadsGiveTheSingleThreadedState)
{
    ASSERT_EQ(physics_threads_set(1), 1);
    std::string one = hex(run(0));
    ASSERT_EQ(physics_threads_set(2), 2);
    long stages = island_jobs_threaded_stage_calls();
    EXPECT_EQ(one, hex(run(0)));
    // Each island went whole to one thread, not through the library's threaded stepper.
    EXPECT_EQ(island_jobs_threaded_stage_calls(), stages);
    ASSERT_EQ(physics_threads_set(1), 1);
    EXPECT_EQ(one, hex(run(0)));
}

// A world that stepped on two threads steps alone again, on the library's own single-threaded
// stepping, once one thread is set while it lives.
TEST(PhysicsThreadsWorld, OneThreadGivesALiveWorldBackToThePlainStep)
{
    physics_library_init();
    physics_world_create();
    for (int i = 0; i < 2; i++) dBodySetPosition(dBodyCreate(physics.world), 10.0 * i, 0, 0);
    ASSERT_EQ(physics_threads_set(2), 2);
    long posted = island_jobs_posted_calls();
    physics_integrate();
    EXPECT_GT(island_jobs_posted_calls(), posted);
    ASSERT_EQ(physics_threads_set(1), 1);
    posted = island_jobs_posted_calls();
    physics_integrate();
    EXPECT_EQ(island_jobs_posted_calls(), posted);
    physics_world_destroy();
    physics_library_close();
}

// A small field steps on the calling thread alone whatever the threads set (the hand-overs would cost
// more than they give): nothing goes to the island jobs, the state is the single-threaded one, and a
// full field takes the threads again.
TEST_F(DeterminismTest, SmallFieldStepsOnOneThread)
{
    ASSERT_EQ(physics_threads_set(1), 1);
    std::string one = hex(run(0, false, 4));
    ASSERT_EQ(physics_threads_set(2), 2);
    long posted = island_jobs_posted_calls();
    std::string two = hex(run(0, false, 4));
    EXPECT_EQ(island_jobs_posted_calls(), posted);
    EXPECT_EQ(physics_threads_active(), 1);
    EXPECT_EQ(one, two);
    run(0);
    EXPECT_EQ(physics_threads_active(), 2);
    EXPECT_GT(island_jobs_posted_calls(), posted);
    ASSERT_EQ(physics_threads_set(1), 1);
}

// The racing field: robots driving, passing and bumping each other; on two threads their drivers
// and bike steps run side by side, each bike's island is stepped on the thread of its own step, and
// touching pairs collide after a threaded probe.
TEST_F(DeterminismTest, RobotsRaceTheSameOnTwoThreads)
{
    bool learning = line_learning;
    line_learning = false;
    Bike* (*rider_bike)(int) = robot_race_hooks.rider_bike;
    robot_race_hooks.rider_bike = [](int rider) { return rider_table[rider].bike; };
    ASSERT_EQ(physics_threads_set(1), 1);
    std::string one = hex(run_robots());
    ASSERT_EQ(physics_threads_set(2), 2);
    long placed = island_jobs_placed(0) + island_jobs_placed(1);
    std::string two = hex(run_robots());
    // The islands went to the lanes of their bikes (which lane a bike gets depends on how busy the
    // machine keeps the threads).
    EXPECT_GT(island_jobs_placed(0) + island_jobs_placed(1), placed);
    ASSERT_EQ(physics_threads_set(1), 1);
    robot_race_hooks.rider_bike = rider_bike;
    line_learning = learning;
    EXPECT_EQ(one, two);
}

}  // namespace
