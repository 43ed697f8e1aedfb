#include "race/race_setup.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "content/model.h"
#include "content/terrain.h"
#include "content/texture.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "physics/erosion.h"
#include "physics/bike_collide.h"
#include "physics/controls.h"
#include "physics/statue_buckets.h"
#include "physics/world.h"
#include "race/demo.h"
#include "race/gates.h"
#include "race/online.h"
#include "race/race_clock.h"
#include "race/race_hooks.h"
#include "race/results.h"
#include "race/riders.h"
#include "race/series.h"
#include "race/starting_gate.h"
#include "race/state_history.h"
#include "race/world_tick.h"
#include "robots/line_library.h"
#include "robots/robot.h"
#include "robots/roster.h"

int lineup[MAX_RIDERS];
RaceDefaults race_defaults;

namespace {

constexpr const char* PLAYER_NAME = "Player";
constexpr const char* PLAYER_NUMBER = "1";
constexpr float ROW_SPACING = 10;           // ft between rows behind the gate
constexpr float FIRST_ROW = 0.0625f;        // the first row stands 0.625 ft behind its gate slot
constexpr float NO_GATE_SPACING = 5;        // ft between riders on a track without a starting gate
constexpr double GATE_DROP_EARLIEST = 13;   // s
constexpr double GATE_DROP_SPREAD = 2;      // s

struct Alias {
    const char* from;
    const char* to;
};
const Alias BIKE_NAME_ALIASES[] = {
    {"crf250", "crf250(2008)"},
    {"kx250f", "kx250f(2008)"},
    {"rmz250", "rmz250(2008)"},
    {"yz250f", "yz250f(2008)"},
};

// What one race set-up hands out while it builds the riders.
struct BuildState {
    int roster_position;
    int network_count;
};

void copy_text(char* out, const char* text)
{
    snprintf(out, RIDER_TEXT_SIZE, "%s", text ? text : "");
}

void robot_identity(int slot, int code, BuildState* b, RiderIdentity* id)
{
    int position = b->roster_position++ % ROSTER_SIZE;
    if (code == SLOT_ROBOT_2STROKE) roster_pick_model(position, "125");
    if (code == SLOT_ROBOT_4STROKE) roster_pick_model(position, "250");
    if (code >= SLOT_ROSTER_NUMBER) roster_pick_number(position, code - SLOT_ROSTER_NUMBER);
    const RosterEntry& e = roster_at(position);
    *id = RiderIdentity{};
    copy_text(id->bike, e.bike);
    copy_text(id->rider_texture, e.rider_texture);
    copy_text(id->head_texture, e.head_texture);
    copy_text(id->bike_texture, e.bike_texture);
    copy_text(id->wheel_texture, e.wheel_texture);
    snprintf(id->number, sizeof id->number, "%d", e.number);
    copy_text(id->name, ROBOT_NAME);
    rider_table[slot].roster_number = e.number;
    rider_table[slot].personality = race_defaults.practice ? "tester" : e.personality;
}

const char* or_null(const char* text) { return *text ? text : nullptr; }

// The rider number whose start position slot takes (network races number the field their own way).
int start_number(int slot, int code, BuildState* b)
{
    if (!net.connected) return slot;
    int gates = track_objects.timing.slot_count;
    if (slot == net.local_slot) return net.race_slot == MAX_RIDERS ? 0 : net.race_slot;
    if (code != SLOT_NETWORK) return slot;
    int n = gates + b->network_count++;
    if (n == net.race_slot) n = gates + b->network_count++;
    return n;
}

// Identity, bike, engine sound, place on the ground and simulation switches of one slot. Leaves the
// slot without a bike (kind replayed) when there is nobody to build or the bike cannot be built.
void build_rider(int slot, int code, BuildState* b)
{
    Rider& r = rider_table[slot];
    r = Rider{};
    r.kind = RIDER_REPLAYED;
    robot_clear(slot);
    RiderIdentity id{};
    int kind = RIDER_REPLAYED;
    if (code == SLOT_HUMAN) {
        player_identity(&id);
        if (net.connected) net_slot_identity(slot, &id);
        kind = RIDER_HUMAN;
    } else if (code == SLOT_ROBOT || code == SLOT_ROBOT_2STROKE || code == SLOT_ROBOT_4STROKE || code >= SLOT_ROSTER_NUMBER) {
        robot_identity(slot, code, b, &id);
        kind = RIDER_ROBOT;
    } else if (code == SLOT_NETWORK) {
        if (!net_slot_identity(slot, &id)) return;
    } else if (code == SLOT_EMPTY) {
        if (!demo_take_rider(slot, &id)) return;
    } else {
        return;
    }
    r.identity = id;
    snprintf(r.label, sizeof r.label, "%s", kind == RIDER_ROBOT ? ROBOT_NAME : id.number);

    float x, z, heading;
    start_position(start_number(slot, code, b), &x, &z, &heading);

    Bike* bike = bike_create(bike_name_alias(id.bike), slot, id.number, or_null(id.rider_texture), or_null(id.head_texture),
                             or_null(id.bike_texture), or_null(id.wheel_texture));
    if (!bike) {
        log_printf("Can't build bike '%s' for rider %d\n", id.bike, slot);
        return;
    }
    r.bike = bike;
    r.kind = kind;
    if (race_hooks.bike_built) race_hooks.bike_built(slot, bike);
    bike_drop(bike, track.terrain, x, z, heading);

    if (kind == RIDER_REPLAYED) {
        bike_deactivate(bike);
        bike->setup.roll_damping = 100;
        bike->setup.full_lock_speed = 5;
        bike->setup.restricted_lock_speed = 50;
        bike->setup.restricted_lock = 0.04363323f;
    } else {
        bike_activate(bike);
    }
    if (kind == RIDER_ROBOT) robot_set_personality(bike, r.personality);
}

// The player's bike becomes the reference of the false-start rule.
void mark_start_position(const Bike* bike)
{
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    for (int k = 0; k < 3; k++) race.false_start.start_position[k] = float(p[k]);
    race.false_start.hold = 0;
}

bool occupied(int code) { return code != SLOT_EMPTY; }

// Watched rider and the one-player rule over the copied lineup.
void choose_watched(int* codes, bool playback)
{
    int first = -1;
    for (int i = 0; i < MAX_RIDERS && first < 0; i++)
        if (occupied(codes[i])) first = i;
    if (first >= 0) {
        watched_rider = first;
    } else if (!playback || demo_rider_count() == 0) {
        codes[0] = SLOT_ROBOT;
    } else {
        watched_rider = 0;
    }
    bool human = false;
    for (int i = 0; i < MAX_RIDERS; i++) {
        if (codes[i] != SLOT_HUMAN) continue;
        if (human) {
            codes[i] = SLOT_EMPTY;
            continue;
        }
        human = true;
        watched_rider = i;
    }
}

// Chooses and (re)loads the track; false when it cannot be loaded.
bool choose_track(const RaceStart* s)
{
    const char* name = s->track;
    if (net.connected && net.track) name = net.track;
    if (!name) name = race_defaults.track;
    if (!name || !*name) {
        log_printf("No track chosen\n");
        return false;
    }
    if (name[0] == '@') name++;
    bool reload = s->reload || race_defaults.reload_track;
    race_defaults.reload_track = false;
    if (track.folder && strcmp(track.folder, name) == 0 && !reload) return true;
    track_unload();
    erosion_queue_clear();   // marks of the old ground never reach the new one
    int ok = track_load(name);
    // The collision pass finds statues through the buckets: they follow the loaded track (empty
    // when the load failed).
    statue_buckets_rebuild();
    return ok != 0;
}

void log_working_set()
{
    long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGE_SIZE);
    uint64_t memory = pages > 0 && page > 0 ? uint64_t(pages) * uint64_t(page) : 0;
    const uint64_t MIB = 1024 * 1024;
    if (memory < 64 * MIB) {
        log_printf("Working set left alone - less than 64 MB physical memory\n");
        return;
    }
    uint64_t high = std::min<uint64_t>(memory, 2048 * MIB) - 32 * MIB;
    uint64_t low = std::min<uint64_t>(1024 * MIB, high);
    log_printf("Setting working set range to %u - %u\n", unsigned(low), unsigned(high));
    // Linux has no working-set request: the system keeps what the process uses.
    log_printf("Working set left to the system\n");
}

}  // namespace

const char* bike_name_alias(const char* name)
{
    for (const Alias& a : BIKE_NAME_ALIASES)
        if (strcmp(name, a.from) == 0) return a.to;
    return name;
}

void player_identity(RiderIdentity* out)
{
    *out = RiderIdentity{};
    copy_text(out->bike, race_defaults.bike ? race_defaults.bike : "");
    if (race_hooks.player_identity) {
        race_hooks.player_identity(out);
        return;
    }
    snprintf(out->number, sizeof out->number, "%s", PLAYER_NUMBER);
    copy_text(out->name, PLAYER_NAME);
}

void start_position(int n, float* x, float* z, float* heading)
{
    const TimingData& t = track_objects.timing;
    if (t.slot_count <= 0) {
        float half = track.terrain ? track.terrain->extent / 2 : 0;
        *x = float(n) * NO_GATE_SPACING + half;
        *z = half;
        *heading = 0;
        return;
    }
    const StartSlot& gate = t.slots[n % t.slot_count];
    float back = (float(n / t.slot_count) + FIRST_ROW) * ROW_SPACING;
    *heading = gate.angle;
    *x = gate.x + std::sin(gate.angle) * back;
    *z = gate.z + std::cos(gate.angle) * back;
}

int race_setup(const RaceStart* s)
{
    // 1. The roster's order for this race, from the step the last race ended with.
    show_status_log_reset("Resetting");
    max_loading_delay_reset();
    game_random.seed(uint32_t(race.race_step));
    roster_shuffle(game_random);

    // 2. Lines, demos.
    show_status_log("Remembering lines");
    if (track.folder && line_library_in_use()) line_library_write();
    line_library_clear();
    if (!s->playback) demo_close_playback();   // a demo to replay was opened by the caller
    demo_finish_recording();

    // 3. The previous field leaves; a series event left early counts with the order it had.
    series_record_result();
    results_clear();
    time_trial_reset();
    show_status_log("Cleaning up");
    riders_remove_all();
    race_order_clear();
    starting_gate.count = 0;
    controls_reset();

    // 4. Clock and rules, afresh.
    race_state_reset();
    race.race_minutes_steps = int(s->minutes * 60 / SIM_STEP);
    race.race_laps = s->laps;
    if (net.connected) race.gate_drop_step = net.gate_drop_step;
    else if (s->drop_step >= 0) race.gate_drop_step = s->drop_step;
    else race.gate_drop_step = int((GATE_DROP_EARLIEST + GATE_DROP_SPREAD * game_random_unit()) / SIM_STEP);
    race.erosion_amount = net.connected ? net.erode : race_defaults.erode;
    race.time_trial_mode = s->time_trial;
    if (s->playback) demo_apply_race_parameters();   // the demo's own time limit, laps and drop

    // 5. Offline races forget what a server said.
    if (!net.connected && race_hooks.net_race_reset) race_hooks.net_race_reset();

    // 6. Track.
    if (!choose_track(s)) return 0;   // the loader said why

    // 7, 8. Lineup and watched rider.
    int codes[MAX_RIDERS];
    if (race.time_trial_mode) {
        memset(codes, 0, sizeof codes);
        codes[0] = SLOT_HUMAN;
        race.race_step = TIME_TRIAL_START_STEP;
    } else {
        memcpy(codes, s->lineup ? s->lineup : lineup, sizeof codes);
    }
    choose_watched(codes, s->playback);

    // 9. The robots' lines.
    show_status_log("Analyzing lines");
    line_library_load(s->skill);

    // 10. Riders.
    show_status_log_reset("Loading bikes");
    BuildState build{};
    bool player_marked = false;
    for (int i = 0; i < MAX_RIDERS; i++) {
        if (codes[i] == SLOT_EMPTY && !s->playback) continue;
        show_progress("Loading bikes");
        build_rider(i, codes[i], &build);
        Rider& r = rider_table[i];
        if (r.bike && r.kind == RIDER_HUMAN && !player_marked) {
            mark_start_position(r.bike);
            player_marked = true;
        }
    }

    // 11, 12. Histories, recording, particles, the line library's race bookkeeping.
    history_clear();
    if (s->record) demo_start_recording();
    if (race_hooks.roost_reset) race_hooks.roost_reset();
    line_library_race_reset();

    // 13. Textures and models the new race does not use go.
    show_messagef("%d MB texture memory used\n", int(texture_memory_used() >> 20));
    texture_sweep(TEXTURE_SWEEP_STALE);
    model_sweep(MODEL_SWEEP_STALE);

    // 14. Laps.
    if (race.time_trial_mode) {
        // A time trial has no finish: the player laps until he leaves.
        race.laps_to_finish = TIMED_RACE_LAPS;
        race.halfway_lap = TIMED_RACE_LAPS;
    } else if (race.race_minutes_steps == 0) {
        race.laps_to_finish = race.race_laps;
        race.halfway_lap = (race.race_laps + 1) / 2;
    } else {
        race.laps_to_finish = TIMED_RACE_LAPS;
        race.halfway_lap = TIMED_RACE_LAPS;
    }

    // 15, 16. The gate stands; a time trial puts the player on the course.
    starting_gate_setup();
    if (race.time_trial_mode) time_trial_restart();

    // 17, 18.
    log_printf("Max loading delay was %f (%s)\n", max_loading_delay, max_loading_delay_text());
    record_history(true);
    read_demo_ahead();
    race.results_frozen = false;
    race_order_update();

    // 19. Whom to watch; the player's setup.
    if (!rider_table[watched_rider].bike) {
        int leader = race_order_leader();
        if (leader >= 0 && leader < MAX_RIDERS) watched_rider = leader;
    }
    dJointGroupEmpty(physics.contacts);
    Rider& watched = rider_table[watched_rider];
    if (s->setup && watched.bike && watched.kind == RIDER_HUMAN) apply_setup(watched.bike, *s->setup);

    // 20. The trackside camera comes with the scene renderer.
    // 21.
    log_working_set();
    return 1;
}

void time_trial_restart()
{
    demo_close_playback();
    demo_finish_recording();
    for (int i = 1; i < MAX_RIDERS; i++) rider_remove(i);
    Bike* bike = rider_table[0].bike;
    const TimingData& t = track_objects.timing;
    if (!bike || !t.valid || !track.terrain) return;
    int p = std::max(t.first_lap_count - 3, 0);
    const Checkpoint& c = t.checkpoints[t.first_lap[p] % LAP_MARKER];
    float heading = std::atan2(-c.direction[0], -c.direction[2]);
    bike_drop(bike, track.terrain, c.position[0], c.position[2], heading);
    bike_track_collide(bike, track.terrain);
    set_gate_progress(bike, p);
    time_trial_clear_last_lap();
    race_order_update();
}

int race_add_local_rider(int slot)
{
    if (slot < 0 || slot >= MAX_RIDERS || !track.terrain) return 0;
    rider_remove(slot);
    BuildState build{};
    build_rider(slot, SLOT_HUMAN, &build);
    return rider_table[slot].bike != nullptr;
}

int race_add_demo_riders(int first_slot)
{
    BuildState build{};
    int built = 0;
    int last = std::min(MAX_RIDERS, first_slot + demo_rider_count());
    for (int slot = std::max(first_slot, 0); slot < last; slot++) {
        rider_remove(slot);
        build_rider(slot, SLOT_EMPTY, &build);
        built += rider_table[slot].bike != nullptr;
    }
    return built;
}

void race_tables_reset()
{
    memset(lineup, 0, sizeof lineup);
    riders_clear();
    race_order_clear();
    starting_gate.count = 0;
}

void race_free_all()
{
    series_update_at_exit();
    if (line_library_in_use()) line_library_write();
    line_library_clear();
    riders_remove_all();
    line_library_free();
    race_order_clear();
    starting_gate.count = 0;
    demo_close_playback();
    demo_finish_recording();
}
