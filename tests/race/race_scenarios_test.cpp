// Whole races on the generated tracks: forty riders launched together from the outdoor track's gate
// meet each other without anyone sinking into the ground or flying off; full fields of 160 stand on
// every track; erosion off leaves the ground alone; a new player's bike leaves every gate slot over
// the fallen gate at any throttle and shifts up at full throttle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/settings.h"
#include "common/maths.h"
#include "content/terrain.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "race/starting_gate.h"
#include "race/race_fixture.h"
#include "race/world_tick.h"

namespace {

using RaceScenario = GameRaceTest;

struct Bounds {
    float lowest = 1e9f;      // frame height above the ground
    float highest = -1e9f;
    float fastest = 0;        // ft/s
    bool finite = true;
};

void measure(Bounds* b)
{
    for (const Rider& r : rider_table) {
        if (!r.bike) continue;
        const dReal* p = dBodyGetPosition(r.bike->bodies[BODY_FRAME]);
        const dReal* v = dBodyGetLinearVel(r.bike->bodies[BODY_FRAME]);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
            b->finite = false;
            continue;
        }
        float above = float(p[1]) - terrain_height_at(track.terrain, float(p[0]), float(p[2]));
        b->lowest = std::min(b->lowest, above);
        b->highest = std::max(b->highest, above);
        b->fastest = std::max(b->fastest, float(length3(v)));
    }
}

TEST_F(RaceScenario, FortyRidersLaunchedTogetherCollideAndStayOnTheGround)
{
    codes[0] = SLOT_HUMAN;
    ASSERT_EQ(start("valley", 128), 1);
    for (int i = 1; i < 40; i++) ASSERT_EQ(race_add_local_rider(i), 1) << i;
    std::vector<float> heights = track.terrain->heights;
    Bounds b;
    int contacts = 0;
    // The second row (riders 32 to 39 on the 32 gates) goes at the drop, the first row half a second
    // later, so the second row runs into the first.
    for (int step = 0; step < 6 * 128; step++) {
        for (int i = 0; i < 40; i++) {
            Controls c{};
            if (race.race_step <= (i < 32 ? 192 : 128)) c.clutch_lever = 1;
            else c.throttle = 1;
            c.shift = (race.race_step > 320 && race.race_step < 330) ? 1.0f : 0.0f;
            apply_controls(rider_table[i].bike, c);
        }
        world_tick();
        measure(&b);
        for (int i = 0; i < 40; i++) contacts += rider_table[i].bike->last_bike_contact_step == race.race_step - 1;
    }
    EXPECT_TRUE(b.finite);
    EXPECT_GT(contacts, 0);
    EXPECT_GT(b.lowest, 0.5f);          // no frame reaches down into the ground
    EXPECT_LT(b.highest, 12.0f);        // nobody is thrown into the air
    EXPECT_LT(b.fastest, 90 * MPH_TO_FTS);
    EXPECT_GT(b.fastest, 25 * MPH_TO_FTS);
    EXPECT_EQ(track.terrain->heights, heights);   // erosion off: the ground never changes
}

TEST_F(RaceScenario, FullFieldsStandOnEveryTrack)
{
    for (int i = 0; i < MAX_RIDERS; i++) codes[i] = SLOT_ROBOT;
    for (const char* name : {"testpad", "arena", "valley"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(start(name), 1);
        EXPECT_EQ(riders_count(), MAX_RIDERS);
        Bounds b;
        for (int step = 0; step < 64; step++) world_tick();
        measure(&b);
        EXPECT_TRUE(b.finite);
        EXPECT_GT(b.lowest, 0.5f);
        EXPECT_LT(b.highest, 6.0f);
        EXPECT_LT(b.fastest, 15.0f);   // settling onto the ground, some rolling on slopes: no explosion
    }
}

// The setup a new player gets: arcade physics (or not), automatic shifting, the wheelie stopper,
// dab when stopped, realign after a fall and front antilock.
SetupValues new_player_setup(bool arcade)
{
    SetupValues v = setup_values_as_built();
    v.arcade = arcade;
    v.auto_shift = true;
    v.stop_wheelies = STOP_WHEELIES_YES;
    v.auto_dab = true;
    v.auto_align = true;
    v.front_brake = BRAKE_ANTILOCK;
    return v;
}

float above_ground(const Bike* b)
{
    const dReal* p = dBodyGetPosition(b->bodies[BODY_FRAME]);
    return float(p[1]) - terrain_height_at(track.terrain, float(p[0]), float(p[2]));
}

// Riders of the new player's 450 on gate slots 0, stride, 2 stride, ... of a generated track; the gate
// drops at 1 s and the throttle opens at 1.5 s. Each must cross the fallen gate without being lifted
// off its riding height by more than 0.5 ft, be at least `past` feet beyond the gate line (the gate's
// hinge) 5 s after the drop, and at full throttle have shifted up to third gear by then. Riders on
// neighbouring slots ride straight and never touch.
TEST_F(RaceScenario, NewPlayersLeaveEveryGateSlotOverTheFallenGate)
{
    struct Case {
        const char* track;
        float throttle;
        bool arcade;
        int stride;
        float past;
    };
    // At a third of the throttle the engine pulls the 450 through its slipping automatic clutch at
    // about 0.2 g only, far enough to roll over the gate at walking pace but not 30 ft in 5 s.
    const Case cases[] = {
        {"valley", 0.3f, true, 1, 12}, {"arena", 0.3f, true, 1, 12},  {"testpad", 0.3f, true, 1, 12},
        {"valley", 0.5f, true, 5, 30}, {"arena", 0.5f, true, 3, 30},  {"testpad", 0.5f, true, 3, 30},
        {"valley", 1.0f, true, 5, 30}, {"arena", 1.0f, true, 3, 30},  {"testpad", 1.0f, true, 3, 30},
        {"valley", 0.3f, false, 7, 12}, {"arena", 0.5f, false, 5, 30}, {"testpad", 1.0f, false, 3, 30},
    };
    char saved_bike[sizeof settings.bike];
    memcpy(saved_bike, settings.bike, sizeof saved_bike);
    snprintf(settings.bike, sizeof settings.bike, "%s", "450sxf(2018)");
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.track << " throttle " << c.throttle << (c.arcade ? " arcade" : " no arcade"));
        const SetupValues setup = new_player_setup(c.arcade);
        for (int& code : codes) code = SLOT_EMPTY;
        codes[0] = SLOT_HUMAN;
        RaceStart s;
        s.track = c.track;
        s.lineup = codes;
        s.laps = 3;
        s.drop_step = 128;
        s.setup = &setup;
        ASSERT_EQ(race_setup(&s), 1);
        const TimingData& t = track_objects.timing;
        ASSERT_GT(t.slot_count, 1);
        std::vector<int> slots;
        for (int slot = 0; slot < t.slot_count; slot += c.stride) slots.push_back(slot);
        if (slots.back() != t.slot_count - 1) slots.push_back(t.slot_count - 1);
        for (int slot : slots)
            if (slot > 0) {
                ASSERT_EQ(race_add_local_rider(slot), 1);
                ASSERT_EQ(apply_setup(rider_table[slot].bike, setup), 1);
            }
        // Per rider: riding height at rest, the highest lift while crossing, distance past the gate line.
        struct Watch {
            float rest = 0, lift = -1e9f, past = -1e9f;
            int gear = 0;
        };
        std::vector<Watch> w(slots.size());
        auto past_gate = [&](int slot) {
            const Statue& gate = track_objects.statues[size_t(t.slots[slot].statue)];
            float fx = -std::sin(t.slots[slot].angle), fz = -std::cos(t.slots[slot].angle);
            const dReal* p = dBodyGetPosition(rider_table[slot].bike->bodies[BODY_FRAME]);
            return (float(p[0]) - gate.x) * fx + (float(p[2]) - gate.z) * fz;
        };
        bool touched = false;
        while (race.race_step < 128 + 5 * 128) {
            Controls in{};
            if (race.race_step >= 192) in.throttle = c.throttle;
            for (int slot : slots) apply_controls(rider_table[slot].bike, in);
            world_tick();
            for (size_t k = 0; k < slots.size(); k++) {
                const Bike* b = rider_table[slots[k]].bike;
                touched |= b->last_bike_contact_step == race.race_step - 1;
                if (race.race_step > 64 && race.race_step <= 128) w[k].rest += above_ground(b) / 64;
                w[k].past = past_gate(slots[k]);
                if (race.race_step > 128 && w[k].past < 10) w[k].lift = std::max(w[k].lift, above_ground(b) - w[k].rest);
                w[k].gear = b->in.gear;
            }
        }
        EXPECT_FALSE(touched);
        for (size_t k = 0; k < slots.size(); k++) {
            SCOPED_TRACE(::testing::Message() << "slot " << slots[k]);
            EXPECT_EQ(rider_table[slots[k]].bike->crash_count, 0);
            EXPECT_LT(w[k].lift, 0.5f);
            EXPECT_GE(w[k].past, c.past);
            if (c.throttle == 1.0f) {
                EXPECT_GE(w[k].gear, 2);
            }
            if (k == 0 || k + 1 == slots.size())
                printf("[ figures  ] %-7s throttle %.1f%s slot %2d: %.0f ft past the gate line, lifted %.2f ft, gear %d\n",
                       c.track, c.throttle, c.arcade ? "" : " (no arcade)", slots[k] + 1, w[k].past, w[k].lift, w[k].gear + 1);
        }
        race_free_all();
    }
    memcpy(settings.bike, saved_bike, sizeof saved_bike);
}

}  // namespace
