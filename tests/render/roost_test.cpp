// Roost particles on the generated test pad: a launch at full throttle throws dirt behind the rear
// wheel and a rolling bike throws none; wheels off the ground and surfaces whose first entry is off
// throw nothing; the count's fraction, the budget, the splash's two alternating jets, the spread
// round the tyre, the fade and the landing, the full pool; and the same race or demo replayed throws
// the same dirt without touching the race's own generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "common/digest.h"
#include "common/maths.h"
#include "content/surface.h"
#include "content/terrain.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "race/demo.h"
#include "race/race_clock.h"
#include "race/race_fixture.h"
#include "race/world_tick.h"
#include "render/billboard_draw.h"
#include "render/render_settings.h"
#include "render/roost.h"
#include "support/temp_dir.h"

namespace {

constexpr float EAST = -PI / 2;          // heading along +x, down the test pad's acceleration strip
constexpr float STRIP_X = 200, STRIP_Z = 600;

struct Roost : GameRaceTest {
    Bike* bike = nullptr;
    int saved_frequency = 0;

    void SetUp() override
    {
        GameRaceTest::SetUp();
        saved_frequency = render_settings.roost_frequency;
        render_settings.roost_frequency = 250;
        codes[0] = SLOT_HUMAN;
        ASSERT_EQ(start("testpad", 0), 1);
        bike = rider_table[0].bike;
        place();
    }
    void TearDown() override
    {
        demo_close_playback();
        demo_finish_recording();
        render_settings.roost_frequency = saved_frequency;
        GameRaceTest::TearDown();
    }

    // On the strip facing east, settled on its wheels, the pool empty.
    void place()
    {
        bike_drop(bike, track.terrain, STRIP_X, STRIP_Z, EAST);
        for (int i = 0; i < 64; i++) world_tick();
        roost_reset();
    }
    static Surface& surface_at(float x, float z)
    {
        return track.terrain->surfaces.items[size_t(terrain_tile_at(track.terrain, x, z))];
    }
    static int surface_index(const BikeWheel& w)
    {
        const dReal* c = dBodyGetPosition(w.body);
        return terrain_tile_at(track.terrain, float(c[0]), float(c[2]));
    }
    // The surface under the bike with one roost entry (and the rest off).
    RoostEntry& only_entry(const RoostEntry& e)
    {
        Surface& s = track.terrain->surfaces.items[size_t(surface_index(bike->wheels[1]))];
        for (RoostEntry& r : s.roost) r.kind = ROOST_OFF;
        s.roost[0] = e;
        return s.roost[0];
    }
    static RoostEntry entry(int kind, float count)
    {
        RoostEntry e = surface_at(STRIP_X, STRIP_Z).roost[0];   // the track's, for its texture
        e.kind = kind;
        e.count = count;
        return e;
    }

    // The wheel as the physics would leave it: moving forward at speed along the ground and turning
    // so that its tyre slides backwards over the ground at slip (negative: forwards, a locked or
    // braked wheel); the contact right below the centre, a tenth of a foot deep.
    static void drive_wheel(BikeWheel* w, float speed, float slip)
    {
        dVector3 axle, forward;
        dBodyVectorToWorld(w->body, 1, 0, 0, axle);
        dBodyVectorToWorld(w->body, 0, 0, -1, forward);
        const float radius = w->ring_radius + w->tube_radius - 0.1f;
        const float spin = -(speed + slip) / radius;
        dBodySetLinearVel(w->body, forward[0] * speed, forward[1] * speed, forward[2] * speed);
        dBodySetAngularVel(w->body, axle[0] * spin, axle[1] * spin, axle[2] * spin);
        const dReal* c = dBodyGetPosition(w->body);
        const float point[3] = {float(c[0]), float(c[1]) - radius, float(c[2])};
        dVector3 v;
        dBodyGetPointVel(w->body, point[0], point[1], point[2], v);
        for (int i = 0; i < 3; i++) {
            w->contact_point[i] = point[i];
            w->contact_normal[i] = i == 1 ? 1.0f : 0.0f;
            w->contact_velocity[i] = float(v[i]);
        }
        w->contact_depth = 0.1f;
    }

    static std::vector<int> live()
    {
        std::vector<int> out;
        const RoostPool& p = roost_pool();
        for (int i = p.live_head; i >= 0; i = p.next[i]) out.push_back(i);
        return out;
    }
    static Digest pool_digest()
    {
        DigestState s;
        digest_init(&s);
        const RoostPool& p = roost_pool();
        for (int i = p.live_head; i >= 0; i = p.next[i]) {
            const RoostParticle& q = p.particles[i];
            const Billboard& b = track_objects.billboards[size_t(i)];
            digest_update(&s, &i, sizeof i);
            digest_update(&s, q.position, sizeof q.position);
            digest_update(&s, q.velocity, sizeof q.velocity);
            digest_update(&s, &b.size, sizeof b.size);
            digest_update(&s, b.colour, sizeof b.colour);
        }
        return digest_final(&s);
    }
};

Controls launch_controls(int steps_since_start, int release_step)
{
    Controls c{};
    c.throttle = 1;
    c.lean = -1;   // forward over the bars: the front stays down
    c.clutch_lever = steps_since_start < release_step ? 1.0f : 0.0f;
    return c;
}

// Full throttle with the clutch dumped: the rear tyre spins up and throws a tail of clods and dust
// behind the bike, up off the ground; the front throws nothing. Rolling on in gear afterwards (the
// tyre has hooked up) throws none.
TEST_F(Roost, FullThrottleOnDirtThrowsBehindTheRearWheelAndRollingThrowsNone)
{
    const RoostEntry* dirt = surface_at(STRIP_X, STRIP_Z).roost;
    ASSERT_EQ(dirt[0].kind, ROOST_DIRT) << "the strip is dirt";
    ASSERT_NE(dirt[0].texture, 0u);
    bike->setup.wheelie_aid = true;   // full throttle stays on the ground
    for (int s = 0; s < 128 + 96; s++) {
        apply_controls(bike, launch_controls(s, 128));
        world_tick();
    }
    const RoostPool& pool = roost_pool();
    EXPECT_GT(pool.spawned, 100);
    const dReal* axle = dBodyGetPosition(bike->wheels[1].body);
    float highest = 0;
    for (int i : live()) {
        const RoostParticle& p = pool.particles[i];
        const Billboard& b = track_objects.billboards[size_t(i)];
        EXPECT_LT(p.position[0], axle[0]) << "particle " << i << " ahead of the rear axle";
        EXPECT_NEAR(p.position[2], axle[2], 6) << i;
        EXPECT_TRUE(b.texture == dirt[0].texture || b.texture == dirt[1].texture) << i;
        EXPECT_EQ(b.x, p.position[0]);
        highest = std::max(highest, p.position[1] - terrain_height_at(track.terrain, p.position[0], p.position[2]));
    }
    EXPECT_GT(highest, 2.0f) << "a tail, not a smear on the ground";

    // Full throttle on until the tyre hooks up, then part throttle in gear: rolling.
    for (int s = 128 + 96; s < 128 + 256; s++) {
        apply_controls(bike, launch_controls(s, 128));
        world_tick();
    }
    Controls roll{};
    roll.throttle = 0.4f;
    roll.lean = -1;
    for (int s = 0; s < 3 * 128; s++) {
        apply_controls(bike, roll);
        world_tick();
    }
    long before = pool.spawned;
    for (int s = 0; s < 2 * 128; s++) {
        apply_controls(bike, roll);
        world_tick();
    }
    const dReal* v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    EXPECT_GT(std::hypot(v[0], v[2]), 15) << "still rolling";
    EXPECT_EQ(pool.spawned, before);
    EXPECT_EQ(pool.live_count, 0) << "everything thrown has landed";
}

// The budget drawn from the roost frequency: frequency / 100 per entry and wheel, the remainder by
// chance; nothing at all at 0.
TEST_F(Roost, TheFrequencySetsEachWheelsBudget)
{
    only_entry(entry(ROOST_DIRT, 20));
    struct Case {
        int frequency;
        int least, most;        // particles of one step
        double mean_low, mean_high;
    };
    for (const Case& c : {Case{0, 0, 0, 0, 0}, Case{100, 1, 1, 1, 1}, Case{250, 2, 3, 2.4, 2.6}, Case{1000, 10, 10, 10, 10}}) {
        render_settings.roost_frequency = c.frequency;
        roost_reset();
        long total = 0;
        const int steps = 150;
        for (int s = 0; s < steps; s++) {
            drive_wheel(&bike->wheels[1], 0, 20);
            bike->wheels[0].contact_depth = 0;
            long before = roost_pool().spawned;
            roost_emit_riders();
            long n = roost_pool().spawned - before;
            ASSERT_GE(n, c.least) << c.frequency;
            ASSERT_LE(n, c.most) << c.frequency;
            total += n;
        }
        EXPECT_GE(double(total) / steps, c.mean_low) << c.frequency;
        EXPECT_LE(double(total) / steps, c.mean_high) << c.frequency;
    }
}

// A wheel off the ground throws nothing, whether its contact comes from the physics or, for a
// replayed rider, from the ground probe; on the ground both throw.
TEST_F(Roost, OnlyAWheelOnTheGroundThrows)
{
    only_entry(entry(ROOST_DIRT, 4));
    BikeWheel& rear = bike->wheels[1];
    struct Case {
        bool simulated;
        float lift;    // ft
        bool throws;
    };
    for (const Case& c : {Case{true, 0, true}, Case{false, 0, true}, Case{true, 3, false}, Case{false, 3, false}}) {
        place();
        bike_translate(bike, 0, c.lift, 0);
        drive_wheel(&rear, 10, 20);
        if (c.lift > 0) rear.contact_depth = 0;   // what the physics finds up there
        roost_emit(&rear, c.simulated, 4, ROOST_REAR_ANGLE);
        EXPECT_EQ(roost_pool().spawned, c.throws ? 4 : 0) << "simulated " << c.simulated << " lift " << c.lift;
    }
}

// Entries are read in order up to the first that is off: a later entry that is on never throws.
TEST_F(Roost, ASurfaceWhoseFirstEntryIsOffThrowsNothing)
{
    RoostEntry& first = only_entry(entry(ROOST_DIRT, 4));
    Surface& s = track.terrain->surfaces.items[size_t(surface_index(bike->wheels[1]))];
    s.roost[1] = entry(ROOST_DIRT, 4);
    s.roost[2] = entry(ROOST_SPLASH, 4);
    first.kind = ROOST_OFF;
    drive_wheel(&bike->wheels[1], 10, 20);
    roost_emit(&bike->wheels[1], true, 4, ROOST_REAR_ANGLE);
    EXPECT_EQ(roost_pool().spawned, 0);
    first.kind = ROOST_DIRT;
    roost_emit(&bike->wheels[1], true, 4, ROOST_REAR_ANGLE);
    EXPECT_EQ(roost_pool().spawned, 12) << "all three entries throw once the first is on";
}

// k = floor(count) plus one with probability of the fraction, then capped by the budget.
TEST_F(Roost, TheCountsFractionIsRealisedByChanceBeforeTheBudget)
{
    struct Case {
        float count;
        int budget;
        int least, most;
        double share_of_most_low, share_of_most_high;   // how often the larger number comes
    };
    const Case cases[] = {
        {2.5f, 10, 2, 3, 0.42, 0.58},
        {2.5f, 3, 2, 3, 0.42, 0.58},
        {2.5f, 2, 2, 2, 1, 1},
        {0.25f, 10, 0, 1, 0.18, 0.32},
        {4, 10, 4, 4, 1, 1},
    };
    for (const Case& c : cases) {
        only_entry(entry(ROOST_DIRT, c.count));
        roost_reset();
        const int calls = 400;
        int at_most = 0;
        for (int i = 0; i < calls; i++) {
            drive_wheel(&bike->wheels[1], 10, 20);
            long before = roost_pool().spawned;
            roost_emit(&bike->wheels[1], true, c.budget, ROOST_REAR_ANGLE);
            long k = roost_pool().spawned - before;
            ASSERT_TRUE(k == c.least || k == c.most) << "count " << c.count << " budget " << c.budget << ": " << k;
            at_most += k == c.most;
        }
        EXPECT_GE(double(at_most) / calls, c.share_of_most_low) << "count " << c.count << " budget " << c.budget;
        EXPECT_LE(double(at_most) / calls, c.share_of_most_high) << "count " << c.count << " budget " << c.budget;
    }
}

// On water a wheel throws two jets at 45 degrees to either side of the normal, as fast as it moves
// along the ground, alternating particle by particle; the jet that starts changes every step. A
// rolling wheel still splashes but throws no dirt; a spinning one throws both.
TEST_F(Roost, WaterSplashesInTwoAlternatingJets)
{
    RoostEntry splash = entry(ROOST_SPLASH, 4);
    splash.randomize = 0;
    splash.vscale = 1;
    only_entry(splash);
    Surface& s = track.terrain->surfaces.items[size_t(surface_index(bike->wheels[1]))];
    s.roost[1] = entry(ROOST_DIRT, 4);
    BikeWheel& rear = bike->wheels[1];
    const float speed = 20;
    for (int step : {10, 11}) {
        race.race_step = step;
        roost_reset();
        drive_wheel(&rear, speed, 0);
        roost_emit(&rear, true, 4, ROOST_REAR_ANGLE);
        ASSERT_EQ(roost_pool().spawned, 4) << "rolling: the splash alone";
        dVector3 forward;
        dBodyVectorToWorld(rear.body, 0, 0, -1, forward);
        const float n[3] = {0, 1, 0};
        // s = N x t: the side the first jet leans to.
        const float side[3] = {n[1] * float(forward[2]) - n[2] * float(forward[1]), n[2] * float(forward[0]) - n[0] * float(forward[2]),
                               n[0] * float(forward[1]) - n[1] * float(forward[0])};
        for (int j = 0; j < 4; j++) {
            const RoostParticle& p = roost_pool().particles[j];   // spawned in pool order after a reset
            const float* v = p.velocity;
            float up = v[1], across = v[0] * side[0] + v[1] * side[1] + v[2] * side[2];
            float expected_side = ((j ^ step) & 1) == 0 ? 1.0f : -1.0f;
            EXPECT_GT(across * expected_side, 0) << "step " << step << " particle " << j;
            EXPECT_NEAR(std::fabs(across), up, 1e-3f * speed) << "45 degrees off the normal";
            EXPECT_LE(std::hypot(up, across), speed * 1.0001f);
            // Spread along the jet over one step: particle j starts j/4 of a step's flight out.
            float lead = float(SIM_STEP) * float(j) / 4;
            float jet_up = speed / std::sqrt(2.0f);
            EXPECT_NEAR(p.position[1], rear.contact_point[1] + jet_up * lead, 1e-4f) << j;
        }
        drive_wheel(&rear, speed, 20);
        roost_emit(&rear, true, 4, ROOST_REAR_ANGLE);
        EXPECT_EQ(roost_pool().spawned, 4 + 8) << "spinning: splash and dirt";
    }
}

// The spread round the back of the tyre: from slow_angle at a slowly turning wheel towards
// fast_angle at fast_speed, never more than the wheel's maximum (pi/8 for the front); a tyre that
// grips or skids throws a thin sheet of pi/64.
TEST_F(Roost, TheSpreadRoundTheTyre)
{
    struct Case {
        const char* name;
        float speed, slip;          // ft/s
        float fast_angle;
        float max_angle;
        float reach_low, reach_high;   // the largest angle seen lies in between
    };
    const float slow = PI / 2;
    const Case cases[] = {
        {"front, spinning slowly", 2, 10, PI / 16, ROOST_FRONT_ANGLE, 0.37f, ROOST_FRONT_ANGLE},
        {"rear, spinning slowly", 2, 10, PI / 16, ROOST_REAR_ANGLE, 1.45f, slow},
        {"rear, spinning fast, wide fast angle", 10, 120, 3.0f, ROOST_REAR_ANGLE, 2.8f, 3.0f},
        {"front, spinning fast, wide fast angle", 10, 120, 3.0f, ROOST_FRONT_ANGLE, 0.37f, ROOST_FRONT_ANGLE},
        {"rear, skidding", 20, -20, PI / 16, ROOST_REAR_ANGLE, 0.045f, PI / 64},
    };
    BikeWheel& rear = bike->wheels[1];
    for (const Case& c : cases) {
        RoostEntry e = entry(ROOST_DIRT, 1);
        e.randomize = 0;
        e.slow_angle = slow;
        e.fast_angle = c.fast_angle;
        e.slow_speed = 0;
        e.fast_speed = 64;
        e.slip_threshold = 1;
        only_entry(e);
        roost_reset();
        drive_wheel(&rear, c.speed, c.slip);
        dVector3 axle;
        dBodyVectorToWorld(rear.body, 1, 0, 0, axle);
        const dReal* centre = dBodyGetPosition(rear.body);
        float reach = 0;
        for (int i = 0; i < 300; i++) {
            roost_emit(&rear, true, 1, c.max_angle);
            // With one particle a step it starts at its emission point: the contact turned about the axle.
            const float* p = roost_pool().particles[i].position;
            double a[3], b[3];
            for (int k = 0; k < 3; k++) {
                a[k] = rear.contact_point[k] - centre[k];
                b[k] = p[k] - centre[k];
            }
            double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
            double sin_part = cross[0] * axle[0] + cross[1] * axle[1] + cross[2] * axle[2];
            double angle = -std::atan2(sin_part, a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);   // turned by -angle
            ASSERT_GE(angle, -1e-4) << c.name;
            reach = std::max(reach, float(angle));
        }
        EXPECT_GE(reach, c.reach_low) << c.name;
        EXPECT_LE(reach, c.reach_high + 1e-4f) << c.name;
    }
}

// With the default fade a particle of alpha 255 is invisible after 128 steps and no longer drawn,
// but it flies on and only goes back to the pool when it falls below the ground.
TEST_F(Roost, AFadedParticleLivesUntilItLands)
{
    RoostEntry e = entry(ROOST_DIRT, 1);
    const RoostEntry defaults = surface_defaults().roost[0];
    memcpy(e.colour, defaults.colour, sizeof e.colour);
    memcpy(e.fade, defaults.fade, sizeof e.fade);
    e.drag = 0.5f;
    e.grow = 4;
    e.size = 0.25f;
    only_entry(e);
    const float ground = terrain_height_at(track.terrain, STRIP_X, STRIP_Z);
    const float from[3] = {STRIP_X, ground + 1, STRIP_Z}, up[3] = {0, 40, 0};
    ASSERT_TRUE(roost_spawn(from, up, surface_index(bike->wheels[1]), 0));
    const Billboard& b = track_objects.billboards[0];
    EXPECT_EQ(b.colour[3], 255);
    EXPECT_EQ(b.size, 0.25f);
    const float eye[3] = {STRIP_X - 30, ground + 10, STRIP_Z}, back[3] = {-1, 0, 0};
    auto drawn = [&] {
        const int* order;
        int n = billboard_order(track_objects.billboards.data(), int(track_objects.billboards.size()), eye, back, 1, &order);
        return std::find(order, order + n, 0) != order + n;
    };
    EXPECT_TRUE(drawn());
    for (int s = 0; s < 127; s++) roost_step();
    EXPECT_EQ(b.colour[3], 1);
    EXPECT_EQ(b.colour[0], 255) << "only alpha fades by default";
    EXPECT_TRUE(drawn());
    roost_step();
    EXPECT_EQ(b.colour[3], 0);
    EXPECT_NEAR(b.size, 0.25f + 128 * float(SIM_STEP) * 4, 1e-4f);
    EXPECT_FALSE(drawn()) << "alpha 0 is not drawn";
    EXPECT_EQ(roost_pool().live_count, 1) << "but it still flies";
    EXPECT_GT(roost_pool().particles[0].position[1], ground + 10);
    int steps = 128;
    while (roost_pool().live_count > 0 && steps < 1024) {
        roost_step();
        steps++;
    }
    EXPECT_EQ(roost_pool().live_count, 0);
    const RoostParticle& p = roost_pool().particles[0];
    EXPECT_LT(p.velocity[1], 0);
    EXPECT_LT(p.position[1], ground);
    EXPECT_GT(p.position[1], ground - 1) << "retired as it crossed the ground, step " << steps;
    EXPECT_EQ(b.texture, 0u);
    EXPECT_EQ(roost_pool().free_head, 0) << "back on the free list";
}

// 2000 particles at most: further spawns are dropped until one lands. A reset hides every billboard
// and hands the particles out in pool order again.
TEST_F(Roost, AFullPoolDropsSpawnsAndResetEmptiesIt)
{
    const int surface = surface_index(bike->wheels[1]);
    only_entry(entry(ROOST_DIRT, 1));
    const float ground = terrain_height_at(track.terrain, STRIP_X, STRIP_Z);
    const float high[3] = {STRIP_X, ground + 50, STRIP_Z}, still[3] = {0, 0, 0};
    const Billboard beyond = track_objects.billboards[size_t(ROOST_PARTICLES)];
    // The last particle starts just above the ground, falling.
    const float low[3] = {STRIP_X, ground + 0.01f, STRIP_Z}, falling[3] = {0, -10, 0};
    for (int i = 0; i < ROOST_PARTICLES; i++)
        ASSERT_TRUE(i + 1 < ROOST_PARTICLES ? roost_spawn(high, still, surface, 0) : roost_spawn(low, falling, surface, 0)) << i;
    EXPECT_FALSE(roost_spawn(high, still, surface, 0));
    EXPECT_EQ(roost_pool().dropped, 1);
    EXPECT_EQ(roost_pool().live_count, ROOST_PARTICLES);
    for (int i = 0; i < ROOST_PARTICLES; i++) EXPECT_NE(track_objects.billboards[size_t(i)].texture, 0u) << i;
    const Billboard& after = track_objects.billboards[size_t(ROOST_PARTICLES)];
    EXPECT_TRUE(after.texture == beyond.texture && after.x == beyond.x && after.size == beyond.size)
        << "the flaggers' and the track's billboards are not the pool's";

    // The falling one lands and goes back to the pool; the next spawn takes it.
    const int last = ROOST_PARTICLES - 1;
    roost_step();
    EXPECT_EQ(roost_pool().live_count, ROOST_PARTICLES - 1);
    EXPECT_EQ(track_objects.billboards[size_t(last)].texture, 0u);
    EXPECT_TRUE(roost_spawn(high, still, surface, 0));
    EXPECT_NE(track_objects.billboards[size_t(last)].texture, 0u);

    roost_reset();
    EXPECT_EQ(roost_pool().live_count, 0);
    EXPECT_EQ(roost_pool().live_head, -1);
    for (int i = 0; i < ROOST_PARTICLES; i++) ASSERT_EQ(track_objects.billboards[size_t(i)].texture, 0u) << i;
    EXPECT_TRUE(roost_spawn(high, still, surface, 0));
    EXPECT_EQ(live(), std::vector<int>{0});
    EXPECT_NE(track_objects.billboards[0].texture, 0u);
}

// Race set-up seeds the pool's own generator: the same launch ridden twice throws the same particles,
// and throwing them never draws from the race's generator (the robots' and the roster's).
TEST_F(Roost, TheSameRaceThrowsTheSameDirtAndLeavesTheRacesGeneratorAlone)
{
    auto ride = [&] {
        race_free_all();
        race_tables_reset();
        race_state_reset();
        for (int& c : codes) c = SLOT_EMPTY;
        codes[0] = SLOT_HUMAN;
        EXPECT_EQ(start("testpad", 0), 1);
        EXPECT_EQ(race_add_local_rider(1), 1);
        bike = rider_table[0].bike;
        bike_drop(bike, track.terrain, STRIP_X, STRIP_Z, EAST);
        bike_drop(rider_table[1].bike, track.terrain, STRIP_X, STRIP_Z + 12, EAST);
        std::vector<Digest> seen;
        for (int s = 0; s < 320; s++) {
            for (int i = 0; i < 2; i++) apply_controls(rider_table[i].bike, launch_controls(s, 96 + 16 * i));
            const Mt19937 race_generator = game_random;
            world_tick();
            EXPECT_TRUE(game_random == race_generator) << "step " << s;
            if (s % 16 == 0) seen.push_back(pool_digest());
        }
        EXPECT_GT(roost_pool().spawned, 100);
        return seen;
    };
    std::vector<Digest> first = ride(), second = ride();
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(memcmp(first[i].bytes, second[i].bytes, DIGEST_SIZE), 0) << i;
}

// A demo played twice throws the same dirt: the replayed rider's wheels find the ground with the
// probe, and every particle comes from the pool's generator seeded at the demo's race set-up.
TEST_F(Roost, ADemoReplayedTwiceThrowsTheSameDirt)
{
    TempDir dir;
    const std::string file = dir / "launch.lmdemo";
    race_free_all();
    race_tables_reset();
    race_state_reset();
    ASSERT_EQ(start("testpad", 0), 1);
    bike = rider_table[0].bike;
    bike_drop(bike, track.terrain, STRIP_X, STRIP_Z, EAST);
    ASSERT_EQ(demo_record_to(file.c_str()), 1);
    record_history(true);
    for (int s = 0; s < 320; s++) {
        apply_controls(bike, launch_controls(s, 96));
        world_tick();
    }
    demo_finish_recording();
    const long live_spawned = roost_pool().spawned;

    auto play = [&] {
        std::vector<Digest> seen;
        EXPECT_EQ(demo_play(file.c_str()), 1);
        while (!demo_playback_over()) {
            world_tick();
            if (race.race_step % 16 == 0) seen.push_back(pool_digest());
        }
        EXPECT_GT(roost_pool().spawned, live_spawned / 2) << "the replayed rider throws dirt too";
        demo_close_playback();
        return seen;
    };
    std::vector<Digest> first = play(), second = play();
    ASSERT_EQ(first.size(), second.size());
    ASSERT_GT(first.size(), 10u);
    for (size_t i = 0; i < first.size(); i++) EXPECT_EQ(memcmp(first[i].bytes, second[i].bytes, DIGEST_SIZE), 0) << i;
}

}  // namespace
