#include "race/world_tick.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "common/clock.h"
#include "common/log.h"
#include "common/maths.h"
#include "content/shape.h"
#include "content/terrain.h"
#include "content/track.h"
#include "physics/bike.h"
#include "physics/bike_collide.h"
#include "physics/bike_step.h"
#include "physics/collide_pass.h"
#include "physics/erosion.h"
#include "physics/physics_step.h"
#include "physics/physics_threads.h"
#include "physics/world.h"
#include "race/demo.h"
#include "race/gates.h"
#include "race/online.h"
#include "race/race_clock.h"
#include "race/race_hooks.h"
#include "race/race_query.h"
#include "race/results.h"
#include "race/riders.h"
#include "race/starting_gate.h"
#include "race/state_history.h"
#include "robots/line_library.h"
#include "robots/robot.h"

SuspensionTelemetry suspension_telemetry;
TickProfile tick_profile;

namespace {

constexpr int UPDATE_TIMEOUT_STEPS = 128;   // a remote rider whose newest state is 1 s old is left out
constexpr int WARM_UP_DELAY_STEPS = 127;    // warm-up shows remote riders (and the gate) 1 s late
// Below this many simulated riders the tick runs on one thread: the hand-overs between threads cost
// more than the second thread gives (one rider runs at half speed on two, ten at the same speed).
constexpr int THREADED_FIELD = 16;

// Per-tick scratch: the collision list with each bike's speed and bounding sphere. Fixed size, so
// the tick allocates nothing.
struct Collider {
    Bike* bike;
    CollideStanding at;   // its speed; offline also its box (bike_bound)
};

// A pair of the collision list whose boxes meet: list positions a < b, and whether they may touch
// (true until a probe says not).
struct PairCandidate {
    unsigned char a, b;
    bool touch;
};

struct TickScratch {
    Collider list[MAX_RIDERS];
    int count;
    PairCandidate pairs[MAX_RIDERS * (MAX_RIDERS - 1) / 2];
    int pair_count;
    Bike* bikes[MAX_RIDERS];   // every bike in rider order, for the physics step
    int bike_count;
    Bike* simulated[MAX_RIDERS];   // offline: the bikes that are not replayed, in rider order
    int simulated_count;
};
TickScratch scratch;

float body_speed(dBodyID body)
{
    return float(length3(dBodyGetLinearVel(body)));
}

bool may_touch(const Collider& a, const Collider& b)
{
    for (int k = 0; k < 3; k++)
        if (a.at.hi[k] < b.at.lo[k] || b.at.hi[k] < a.at.lo[k]) return false;
    return true;
}

void add_collider(Bike* bike)
{
    Collider& c = scratch.list[scratch.count++];
    c.bike = bike;
    c.at.speed = body_speed(bike->bodies[BODY_FRAME]);
}

void sort_by_speed()
{
    std::sort(scratch.list, scratch.list + scratch.count, [](const Collider& a, const Collider& b) { return a.at.speed > b.at.speed; });
}

void track_collide(Bike* bike)
{
    if (track.terrain) bike_track_collide(bike, track.terrain);
}

void collide_offline()
{
    bool gate_active = starting_gate_active(race.gate_drop_step);
    // The track collisions of every simulated rider, found on the physics threads; their contact
    // joints are made below in rider order, between the replayed riders' gate stamps, as a serial
    // pass would make them.
    for (int i = 0; i < MAX_RIDERS; i++) {
        Rider& r = rider_table[i];
        if (r.bike && r.kind != RIDER_REPLAYED) scratch.simulated[scratch.simulated_count++] = r.bike;
    }
    collide_pass_run(scratch.simulated, scratch.simulated_count, track.terrain);
    for (int i = 0; i < MAX_RIDERS; i++) {
        Rider& r = rider_table[i];
        if (!r.bike) continue;
        if (r.kind == RIDER_REPLAYED) {
            if (gate_active) starting_gate_stamp(r.bike);
            continue;
        }
        // Its speed and box come with its collisions, found where its bodies are stepped.
        int index = scratch.count++;
        collide_pass_flush(index);
        scratch.list[index] = {r.bike, collide_pass_standing(index)};
    }
    sort_by_speed();
    // The pairs whose boxes meet, in list order. They are probed first, side by side on several
    // threads (most of them do not touch; the probe reads the shapes the track pass placed, so not
    // without terrain), and only the touching ones collide: the same contacts, forces and blame as
    // colliding every pair.
    scratch.pair_count = 0;
    for (int a = 0; a < scratch.count; a++)
        for (int b = a + 1; b < scratch.count; b++)
            if (may_touch(scratch.list[a], scratch.list[b]))
                scratch.pairs[scratch.pair_count++] = {static_cast<unsigned char>(a), static_cast<unsigned char>(b), true};
    if (track.terrain) {
        physics_parallel_for(scratch.pair_count, [](void*, int, int i) {
            PairCandidate& p = scratch.pairs[i];
            p.touch = bike_bike_touch(scratch.list[p.a].bike, scratch.list[p.b].bike);
        }, nullptr);
    }
    for (int i = 0; i < scratch.pair_count; i++) {
        const PairCandidate& p = scratch.pairs[i];
        if (p.touch) bike_bike_collide(scratch.list[p.a].bike, scratch.list[p.b].bike, false);
    }
}

void collide_online()
{
    bool warm_up = net.race_slot == MAX_RIDERS;
    bool gate_active = starting_gate_active(race.gate_drop_step + (warm_up ? WARM_UP_DELAY_STEPS : 0));
    Bike* local = net.local_slot >= 0 && net.local_slot < MAX_RIDERS ? rider_table[net.local_slot].bike : nullptr;
    bool local_normal = local && racing_normally(local);
    bool rules_apply = race_order_count() > 1 && (race.race_step - race.gate_drop_step) * SIM_STEP >= net.off_course_bias;
    for (int i = 0; i < MAX_RIDERS; i++) {
        Rider& r = rider_table[i];
        if (!r.bike || r.kind != RIDER_REPLAYED) continue;
        if (local) {
            if (i != net.local_slot && race.race_step - r.last_update_step >= UPDATE_TIMEOUT_STEPS) continue;
            if (rules_apply && local_normal && !racing_normally(r.bike)) continue;
        }
        add_collider(r.bike);
        if (warm_up && gate_active) starting_gate_stamp(r.bike);
    }
    if (!local) return;
    track_collide(local);
    if (warm_up) return;
    sort_by_speed();
    for (int i = 0; i < scratch.count; i++) {
        Bike* remote = scratch.list[i].bike;
        if (bike_bike_collide(local, remote, true)) bike_wake(remote);
        if (remote->activity > 0.25f) track_collide(remote);   // woken by a touch: it meets the ground too
    }
}

// The local human's bike: the online local slot, offline the first human with a bike.
Bike* local_human_bike()
{
    if (net.connected) {
        if (net.local_slot < 0 || net.local_slot >= MAX_RIDERS) return nullptr;
        const Rider& r = rider_table[net.local_slot];
        return r.kind == RIDER_HUMAN ? r.bike : nullptr;
    }
    for (const Rider& r : rider_table)
        if (r.bike && r.kind == RIDER_HUMAN) return r.bike;
    return nullptr;
}

void erode()
{
    if (race.erosion_amount <= 0) return;
    double t0 = tick_profile.enabled ? steady_seconds() : 0;
    if (!net.connected || net.race_slot != MAX_RIDERS) {
        for (Rider& r : rider_table) {
            if (!r.bike || r.kind == RIDER_REPLAYED) continue;
            for (int w = 0; w < 2; w++) wheel_erosion_step(track.terrain, race.race_step, &r.bike->erosion[w], &r.bike->wheels[w]);
        }
    }
    float protect[3];
    const float* where = nullptr;
    if (Bike* local = local_human_bike()) {
        const dReal* p = dBodyGetPosition(local->bodies[BODY_FRAME]);
        for (int k = 0; k < 3; k++) protect[k] = float(p[k]);
        where = protect;
    }
    int flags = track.terrain ? track.terrain->change_flags : 0;
    if (track.terrain) track.terrain->change_flags = 0;
    erosion_apply(track.terrain, race.race_step, where, float(race.erosion_amount) * (1.0f / 1024.0f));
    if (track.terrain) track.terrain->change_flags = flags;
    if (tick_profile.enabled) tick_profile.erosion_seconds += steady_seconds() - t0;
}

// Robots whose driving began ahead of their turn (before_bike_ahead) and waits to be finished there.
bool robot_begun[MAX_RIDERS];

void add_robot_time(double t0)
{
    // The robots may be driven on several threads at once.
    if (tick_profile.enabled) std::atomic_ref<double>(tick_profile.robots_seconds).fetch_add(steady_seconds() - t0);
}

// Before a bike's own step: the robot drives; online, a remote rider is corrected and the local
// one held by the false-start rule.
void before_bike(void*, Bike* bike)
{
    int i = bike->rider;
    const Rider& r = rider_table[i];
    if (r.kind == RIDER_ROBOT) {
        double t0 = tick_profile.enabled ? steady_seconds() : 0;
        if (robot_begun[i]) robot_control_turn(bike);
        else robot_control(bike);
        robot_begun[i] = false;
        add_robot_time(t0);
    }
    if (net.connected) {
        if (r.kind == RIDER_REPLAYED) {
            bike_fade(bike);
            if (race_hooks.net_remote_adjust) race_hooks.net_remote_adjust(bike);
        } else if (r.kind == RIDER_HUMAN && i == net.local_slot) {
            false_start_rule(bike);
        }
    }
}

// Offline, a rider's before_bike may run ahead of its turn: nothing for a human or a replayed rider,
// and a robot's driving as far as it reads only its own bike.
bool before_bike_ahead(void*, Bike* bike)
{
    if (net.connected) return false;
    int i = bike->rider;
    if (rider_table[i].kind != RIDER_ROBOT) return true;
    double t0 = tick_profile.enabled ? steady_seconds() : 0;
    bool done = robot_control_ahead(bike);
    robot_begun[i] = !done;
    add_robot_time(t0);
    return done;
}

// After it: the gate progress (online, only the local human's counts here).
void after_bike(void*, Bike* bike)
{
    if (net.connected && rider_table[bike->rider].kind != RIDER_HUMAN) return;
    double t0 = tick_profile.enabled ? steady_seconds() : 0;
    int progress = bike->gate_progress;
    gate_progress_step(bike);
    int kind = rider_table[bike->rider].kind;
    if (kind != RIDER_REPLAYED) line_library_rider_step(bike, progress, kind == RIDER_HUMAN, race.race_step, race.gate_drop_step);
    if (tick_profile.enabled) tick_profile.gates_seconds += steady_seconds() - t0;
}

// The collision pass with the starting gate's contacts, then the roost of the step.
void collide(void*)
{
    double t0 = tick_profile.enabled ? steady_seconds() : 0;
    scratch.count = 0;
    scratch.simulated_count = 0;
    if (net.connected) collide_online();
    else collide_offline();
    if (tick_profile.enabled) tick_profile.collide_seconds += steady_seconds() - t0;
    if (race_hooks.roost_emit) race_hooks.roost_emit();
    if (tick_profile.enabled) tick_profile.physics_started = steady_seconds();
}

void integrated(void*)
{
    if (tick_profile.enabled) tick_profile.physics_seconds += steady_seconds() - tick_profile.physics_started;
    erode();
    // Robots driven side by side read the traffic; a serial tick gathers it at its first robot.
    if (physics_threads_active() > 1 && !net.connected) robot_traffic_gather(race.race_step);
}

void record_telemetry()
{
    SuspensionTelemetry& t = suspension_telemetry;
    if (!t.on || watched_rider < 0 || watched_rider >= MAX_RIDERS) return;
    const Bike* bike = rider_table[watched_rider].bike;
    if (!bike) return;
    SuspensionState fork = fork_state(bike), shock = shock_state(bike);
    t.fork_travel[t.write] = fork.travel;
    t.fork_velocity[t.write] = fork.velocity;
    t.fork_damping[t.write] = fork.damping;
    t.shock_travel[t.write] = shock.travel;
    t.shock_velocity[t.write] = shock.velocity;
    t.shock_damping[t.write] = shock.damping;
    if (++t.write >= TELEMETRY_SIZE) {
        bool on = t.on;
        t = SuspensionTelemetry{};
        t.on = on;
    }
}

}  // namespace

bool racing_normally(Bike* bike)
{
    if (rider_is_finished(bike) || bike->gate_progress < 1) return false;
    int n = bike->gate_progress;
    for (int s = std::max(1, n - 3); s <= n; s++)
        if (rider_off_course(bike, s)) return false;
    return true;
}

void false_start_rule(Bike* bike)
{
    BikeInputs& in = bike->in;
    if (race.false_start.hold > 0) {
        race.false_start.hold--;
        in.front_brake = 1;
        in.rear_brake = 1;
        in.back_up = 0;
        in.clutch = 0;
        in.throttle = 0;
        in.dab = 1;
        return;
    }
    if (race.race_step > race.gate_drop_step) return;
    in.dab = 1;
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    double dx = p[0] - race.false_start.start_position[0], dy = p[1] - race.false_start.start_position[1],
           dz = p[2] - race.false_start.start_position[2];
    if (dx * dx + dy * dy + dz * dz >= FALSE_START_DISTANCE2) {
        race.false_start.hold = FALSE_START_HOLD_STEPS + (race.gate_drop_step - race.race_step);
        show_message("15 second false start penalty");
    }
}

void world_tick()
{
    double t0 = tick_profile.enabled ? steady_seconds() : 0;
    bool warm_up = net.connected && net.race_slot == MAX_RIDERS;

    // 1. Replayed riders take their recorded state.
    int replay_step = warm_up ? race.race_step - WARM_UP_DELAY_STEPS : race.race_step;
    for (int i = 0; i < MAX_RIDERS; i++)
        if (rider_table[i].bike && rider_table[i].kind == RIDER_REPLAYED) set_from_history(i, replay_step);

    // 2. Laps of the player and the ghost before the step, for the time trial.
    int laps_before = 0, ghost_laps_before = 0;
    if (race.time_trial_mode) {
        if (rider_table[0].bike) laps_before = completed_laps(rider_table[0].bike);
        if (rider_table[1].bike) ghost_laps_before = completed_laps(rider_table[1].bike);
    }

    // 3-9. Collisions, the starting gate's contacts and the roost; the world step; erosion; every
    // rider's own step.
    scratch.bike_count = 0;
    int simulated = 0;
    for (int i = 0; i < MAX_RIDERS; i++) {
        if (!rider_table[i].bike) continue;
        scratch.bikes[scratch.bike_count++] = rider_table[i].bike;
        simulated += rider_table[i].kind != RIDER_REPLAYED;
    }
    physics_threads_engage(simulated >= THREADED_FIELD);
    static const PhysicsStepCalls calls = {nullptr, collide, integrated, before_bike, after_bike, before_bike_ahead};
    physics_step(race_step_context(), scratch.bikes, scratch.bike_count, track.terrain, &calls);

    // 10, 11. Particles and the starting gate.
    if (race_hooks.roost_step) race_hooks.roost_step();
    starting_gate_step(race.gate_drop_step + (warm_up ? WARM_UP_DELAY_STEPS : 0));

    // 12. Clock.
    race.race_step++;
    if (net.connected && (race.race_step & 511) == 511) results_update();

    // 13. Demo.
    record_history(false);
    read_demo_ahead();

    // 14. Time trial: the ghost's lap may set the best; the player's lap turns the attempt over.
    if (race.time_trial_mode) {
        if (rider_table[1].bike && completed_laps(rider_table[1].bike) > ghost_laps_before) time_trial_ghost_lap();
        if (rider_table[0].bike && completed_laps(rider_table[0].bike) > laps_before) time_trial_lap_turnover();
    }

    // 15. Suspension telemetry.
    record_telemetry();

    if (tick_profile.enabled) {
        tick_profile.ticks++;
        tick_profile.tick_seconds += steady_seconds() - t0;
    }
}

Digest world_state_digest()
{
    DigestState d;
    digest_init(&d);
    for (int i = 0; i < MAX_RIDERS; i++) {
        const Bike* bike = rider_table[i].bike;
        if (!bike) continue;
        digest_update(&d, &i, sizeof i);
        for (dBodyID body : bike->bodies) {
            if (!body) continue;
            digest_update(&d, dBodyGetPosition(body), 3 * sizeof(dReal));
            digest_update(&d, dBodyGetQuaternion(body), 4 * sizeof(dReal));
            digest_update(&d, dBodyGetLinearVel(body), 3 * sizeof(dReal));
            digest_update(&d, dBodyGetAngularVel(body), 3 * sizeof(dReal));
        }
    }
    return digest_final(&d);
}
