// The same race run twice gives the same state, bit for bit: demos, ghosts, the network and shared
// ruts all rest on it. Forty riders on the outdoor track, each with its own throttle, steering and
// shifting, launched from the gate into each other; the digest of every body's state after four
// seconds must match between the runs (and must change when the inputs do).
#include <gtest/gtest.h>

#include "content/terrain.h"
#include "content/track.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "race/race_fixture.h"
#include "race/world_tick.h"

namespace {

constexpr int RIDERS = 40;

struct DeterminismTest : GameRaceTest {
    // Sets up the race afresh and runs it; returns the digest of the final state.
    Digest run(float steer_bias, bool reload = false)
    {
        race_free_all();
        race_tables_reset();
        race_state_reset();
        controls_reset();
        for (int& c : codes) c = SLOT_EMPTY;
        codes[0] = SLOT_HUMAN;
        RaceStart s;
        s.track = "valley";
        s.lineup = codes;
        s.laps = 3;
        s.drop_step = 128;
        s.reload = reload;
        EXPECT_EQ(race_setup(&s), 1);
        for (int i = 1; i < RIDERS; i++) EXPECT_EQ(race_add_local_rider(i), 1) << i;
        for (int step = 0; step < 4 * 128; step++) {
            for (int i = 0; i < RIDERS; i++) {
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
};

TEST_F(DeterminismTest, FortyRidersTwiceGiveTheSameState)
{
    Digest first = run(0);
    Digest second = run(0);
    char a[2 * DIGEST_SIZE + 1], b[2 * DIGEST_SIZE + 1];
    digest_hex(first, a);
    digest_hex(second, b);
    EXPECT_STREQ(a, b);
    // The digest sees the state: other inputs give another one.
    Digest other = run(0.1f);
    char c[2 * DIGEST_SIZE + 1];
    digest_hex(other, c);
    EXPECT_STRNE(a, c);
}

// With the ground eroding, the ruts feed back into the ride: the same race on a freshly loaded track
// gives the same bodies and the same heights, bit for bit.
TEST_F(DeterminismTest, ErodingGroundGivesTheSameRutsTwice)
{
    int erode = race_defaults.erode;
    race_defaults.erode = 4 * 1024;
    char bodies[2][2 * DIGEST_SIZE + 1], heights[2][2 * DIGEST_SIZE + 1];
    for (int k = 0; k < 2; k++) {
        digest_hex(run(0, true), bodies[k]);
        digest_hex(terrain_current_height_hash(track.terrain), heights[k]);
        EXPECT_NE(track.terrain->heights, track.terrain->base_heights);
    }
    race_defaults.erode = erode;
    EXPECT_STREQ(bodies[0], bodies[1]);
    EXPECT_STREQ(heights[0], heights[1]);
}

}  // namespace
