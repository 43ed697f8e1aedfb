// The world tick on the outdoor track ("valley" of the generated game data), each case once on one
// thread (the baseline) and then on the threads of "--threads N" (default: one per core), in the same
// run:
//   - Launch: 1, 10, 40 and 160 riders stand at consecutive gates (and rows behind them), wait for the
//     gate with the clutch pulled, then ride off together on full throttle, shifting up twice. They
//     bunch up and touch, which joins their bodies into large islands of the world step.
//   - Racing: 40 and 160 riders spread evenly round the course (the timing checkpoints in lap order),
//     each set going at racing speed and steered through the normal controls towards the checkpoint
//     ahead: the field in the middle of a race. (The riders come to a stop after three to four
//     seconds and stand for the rest of the ride, whatever their controls: speed_mph shows it; the
//     robot driver will make this a real race.)
//   - LaunchEroding: the launch with the ground eroding (amount 1).
//   - Robots: 40 and 160 robots racing on the valley's expert lines (below), the field 8 s after the
//     gate drop, still bunched in the first turns.
//   - RobotsSpread: the same robots started spread round the course, one by one at the starts of the
//     loop's segments: the field in the middle of a race.
// Each iteration sets up a fresh race (not timed) and runs 10 s of race time (timed); a robot case's
// iterations are all the same race. Counters: sim_s_per_s, simulated seconds per wall second of the
// ticks; vs_1_thread, that against the same case on one thread measured just before;
// best_sim_s_per_s and best_vs_1_thread, the same for the fastest iteration of each case (the virtual
// processors of a shared host change speed from minute to minute, by up to half, and the fastest 10 s
// come nearest a quiet machine); ode_share and collide_share, the shares of the tick spent in the
// world step and in the collision pass; speed_mph and crashed, the field's mean speed and the share of
// riders down at the end of the ride (what kind of riding was timed); erosion_share and gates_share
// for LaunchEroding.
//
// Game data: the build's game folder beside this benchmark's folder.
#include <benchmark/benchmark.h>

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "bench_main.h"
#include "common/maths.h"
#include "content/datafile.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "physics/crash.h"
#include "physics/physics_threads.h"
#include "physics/statue_buckets.h"
#include "physics/world.h"
#include "race/race_clock.h"
#include "race/race_setup.h"
#include "race/riders.h"
#include "race/world_tick.h"
#include "robots/line_library.h"
#include "robots/robot.h"

namespace {

constexpr int DROP_STEP = 128;
constexpr int RIDE_STEPS = 1280;
constexpr double CASE_SECONDS = 5;       // wall time per case: several iterations, so the fastest means something
constexpr float RACING_SPEED = 45;        // ft/s (about 30 mph) when placed
constexpr float TARGET_REACHED = 30;      // ft: steer for the next checkpoint from this close

enum Scenario { LAUNCH, RACING, LAUNCH_ERODING };

bool world_ready()
{
    static int state = 0;   // 0 not tried, 1 ready, -1 failed
    if (state) return state > 0;
    // The build's game folder, whatever folders the benchmarks before this one pointed at.
    unsetenv("LM_HOME");
    data_use_build_game_folder();
    char tmpl[] = "/tmp/lmbench-tick-XXXXXX";
    if (!mkdtemp(tmpl)) return (state = -1) > 0;
    setenv("XDG_DATA_HOME", tmpl, 1);
    data_shutdown();
    physics_library_init();
    physics_world_create();
    statue_buckets_create();
    race_tables_reset();
    state = 1;
    return true;
}

// reload: the track loaded afresh, so that a case that erodes the ground starts every ride on the
// ground as built rather than on the ruts of the rides before it.
bool field(int riders, int drop_step = DROP_STEP, bool reload = false)
{
    static int codes[MAX_RIDERS];
    codes[0] = 1;   // the player
    RaceStart start;
    start.track = "valley";
    start.lineup = codes;
    start.laps = 1000;
    start.drop_step = drop_step;
    start.reload = reload;
    if (!race_setup(&start)) return false;
    for (int i = 1; i < riders; i++)
        if (!race_add_local_rider(i)) return false;
    return true;
}

Controls launch_controls(int step)
{
    Controls c{};
    if (step <= DROP_STEP) {
        c.clutch_lever = 1;
        return c;
    }
    c.throttle = 1;
    c.shift = (step > 320 && step < 330) || (step > 512 && step < 522) ? 1.0f : 0.0f;
    return c;
}

// The course: the timing checkpoints in lap order, and each rider's next one.
struct Course {
    float points[MAX_LAP_ENTRIES][2];   // x, z
    int count;
    int next[MAX_RIDERS];
};
Course course;

bool course_read()
{
    const TimingData& t = track_objects.timing;
    course.count = 0;
    for (int i = 0; i < t.normal_lap_count; i++) {
        int c = t.normal_lap[i] % LAP_MARKER;
        if (c < 0 || c >= t.checkpoint_count) continue;
        course.points[course.count][0] = t.checkpoints[c].position[0];
        course.points[course.count][1] = t.checkpoints[c].position[2];
        course.count++;
    }
    return course.count >= 3;
}

// Sets the whole bike moving at speed along its heading, wheels rolling, in third gear.
void set_going(Bike* bike, float heading, float speed)
{
    float vx = -std::sin(heading) * speed, vz = -std::cos(heading) * speed;
    for (dBodyID body : bike->bodies) dBodySetLinearVel(body, vx, 0, vz);
    for (const BikeWheel& w : bike->wheels) {
        dVector3 axle;
        dBodyVectorToWorld(w.body, 1, 0, 0, axle);
        float spin = -speed / w.ring_radius;   // rolling towards -z about the axle (+x)
        dBodySetAngularVel(w.body, axle[0] * spin, axle[1] * spin, axle[2] * spin);
    }
    bike->in.gear = 2;
}

// The field spread evenly round the course (by length), each rider a little off the line by its
// number so that neighbours in a big field stand apart, all going at racing speed.
bool racing_field(int riders)
{
    if (!field(riders, 1) || !course_read()) return false;   // the gate is down at once: the race is on
    double total = 0, length[MAX_LAP_ENTRIES];
    for (int i = 0; i < course.count; i++) {
        const float* a = course.points[i];
        const float* b = course.points[(i + 1) % course.count];
        length[i] = std::hypot(b[0] - a[0], b[1] - a[1]);
        total += length[i];
    }
    for (int k = 0; k < riders; k++) {
        Bike* bike = rider_table[k].bike;
        if (!bike) return false;
        double s = total * k / riders;
        int seg = 0;
        while (s > length[seg] && seg + 1 < course.count) s -= length[seg++];
        const float* a = course.points[seg];
        const float* b = course.points[(seg + 1) % course.count];
        float f = float(s / std::max(length[seg], 1e-6));
        float dx = b[0] - a[0], dz = b[1] - a[1];
        float heading = std::atan2(-dx, -dz);
        float side = float(k % 3 - 1) * 4;   // ft to the right of the line
        float rx = std::cos(heading), rz = -std::sin(heading);
        bike_drop(bike, track.terrain, a[0] + dx * f + rx * side, a[1] + dz * f + rz * side, heading);
        set_going(bike, heading, RACING_SPEED);
        course.next[k] = (seg + 1) % course.count;
    }
    return true;
}

// Throttle to hold racing speed, steering towards the next checkpoint.
Controls racing_controls(int k, Bike* bike)
{
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    const float* target = course.points[course.next[k]];
    float tx = target[0] - float(p[0]), tz = target[1] - float(p[2]);
    float d = std::hypot(tx, tz);
    if (d < TARGET_REACHED) course.next[k] = (course.next[k] + 1) % course.count;
    dVector3 right;
    dBodyVectorToWorld(bike->bodies[BODY_FRAME], 1, 0, 0, right);
    float across = d > 0 ? (float(right[0]) * tx + float(right[2]) * tz) / d : 0;   // sine of the turn, + to the right
    const dReal* v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
    Controls c{};
    c.steering = std::clamp(2 * across, -1.0f, 1.0f);
    c.throttle = std::hypot(v[0], v[2]) < RACING_SPEED ? 0.9f : 0.3f;
    return c;
}

// What kind of riding was timed: the field's speed and the riders down at the end of each ride.
struct FieldState {
    double speed = 0, down = 0;   // sums over rides and riders: mph, riders down
    long riders = 0;
    void add(int count)
    {
        for (int i = 0; i < count; i++) {
            if (Bike* bike = rider_table[i].bike) {
                const dReal* v = dBodyGetLinearVel(bike->bodies[BODY_FRAME]);
                speed += std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) / MPH_TO_FTS;
                down += bike_crashed(bike) ? 1 : 0;
            }
        }
        riders += count;
    }
    void report(benchmark::State& state) const
    {
        if (riders <= 0) return;
        state.counters["speed_mph"] = speed / double(riders);
        state.counters["crashed"] = down / double(riders);
    }
};
FieldState field_state;

// The single-threaded rates of this run, by case, for the threaded cases' vs_1_thread: over all
// iterations, and of the fastest one.
std::map<std::string, double> baseline, baseline_best;

// The rate of the fastest timed iteration of a case.
struct BestRate {
    double best = 0;
    long ticks = 0;
    double seconds = 0;
    void begin()
    {
        ticks = tick_profile.ticks;
        seconds = tick_profile.tick_seconds;
    }
    void end()
    {
        double s = tick_profile.tick_seconds - seconds;
        if (s > 0) best = std::max(best, double(tick_profile.ticks - ticks) * SIM_STEP / s);
    }
};
BestRate best_rate;

// The rate of the timed ticks, against the single-threaded one of the same case (key), and the
// shares of the world step and the collision pass; false when nothing was timed.
bool report_rates(benchmark::State& state, const std::string& key, int threads)
{
    if (tick_profile.tick_seconds <= 0) return false;
    double rate = double(tick_profile.ticks) * SIM_STEP / tick_profile.tick_seconds;
    state.counters["sim_s_per_s"] = rate;
    state.counters["best_sim_s_per_s"] = best_rate.best;
    if (threads == 1) {
        baseline[key] = rate;
        baseline_best[key] = best_rate.best;
    } else if (baseline.count(key)) {
        state.counters["vs_1_thread"] = rate / baseline[key];
        state.counters["best_vs_1_thread"] = best_rate.best / baseline_best[key];
    }
    state.counters["ode_share"] = tick_profile.physics_seconds / tick_profile.tick_seconds;
    state.counters["collide_share"] = tick_profile.collide_seconds / tick_profile.tick_seconds;
    return true;
}

void ride(benchmark::State& state, Scenario scenario, int riders, int threads)
{
    if (!world_ready()) {
        state.SkipWithError("no game data");
        return;
    }
    physics_threads_set(threads);
    int erode = race_defaults.erode;
    if (scenario == LAUNCH_ERODING) race_defaults.erode = 1024;
    tick_profile = TickProfile{};
    field_state = FieldState{};
    best_rate = BestRate{};
    for (auto _ : state) {
        state.PauseTiming();
        bool ok = scenario == RACING ? racing_field(riders) : field(riders, DROP_STEP, scenario == LAUNCH_ERODING);
        tick_profile.enabled = true;
        best_rate.begin();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("race set-up failed");
            break;
        }
        for (int s = 0; s < RIDE_STEPS; s++) {
            Controls launch = launch_controls(race.race_step);
            for (int i = 0; i < riders; i++)
                if (Bike* bike = rider_table[i].bike) apply_controls(bike, scenario == RACING ? racing_controls(i, bike) : launch);
            world_tick();
        }
        state.PauseTiming();
        tick_profile.enabled = false;
        best_rate.end();
        field_state.add(riders);
        state.ResumeTiming();
    }
    race_defaults.erode = erode;
    field_state.report(state);
    if (!report_rates(state, std::to_string(scenario) + "/" + std::to_string(riders), threads)) return;
    if (scenario == LAUNCH_ERODING) {
        state.counters["erosion_share"] = tick_profile.erosion_seconds / tick_profile.tick_seconds;
        state.counters["gates_share"] = tick_profile.gates_seconds / tick_profile.tick_seconds;
    }
}

// Robots spread round the course: robot k stands at the start of one of the lines of loop segment
// k * loop / robots (a different line for each robot of a segment, and each one 15 ft behind the one
// before when they share a segment), its first line choice made there. A spot within SPREAD_CLEARANCE
// of a robot already placed moves back by another 15 ft until it is clear: where the course passes
// a place twice, a crowded segment's last robots would otherwise stand in another segment's robots
// and stay locked together. They hold until the start procedure lets them go, as at the gate.
constexpr float SPREAD_CLEARANCE = 10;   // ft, more than a bike's length

bool spread_field()
{
    const int prefix = line_library.prefix, loop = line_library.loop;
    if (!line_library.segments || loop <= 0) return false;
    int robots = 0;
    while (robots < MAX_RIDERS && rider_table[robots].bike) robots++;
    int previous = -1, rank = 0;
    static float placed[MAX_RIDERS][2];
    int placed_count = 0;
    auto clear = [&](float x, float z) {
        for (int i = 0; i < placed_count; i++) {
            float dx = x - placed[i][0], dz = z - placed[i][1];
            if (dx * dx + dz * dz < SPREAD_CLEARANCE * SPREAD_CLEARANCE) return false;
        }
        return true;
    };
    for (int k = 0; k < robots; k++) {
        int s = prefix + k * loop / robots;
        rank = s == previous ? rank + 1 : 0;
        previous = s;
        const LineSegment* seg = line_segment(s);
        int usable[LINES_PER_SEGMENT], count = 0;
        for (int i = 0; i < LINES_PER_SEGMENT; i++)
            if (seg->lines[i].point_count >= 2) usable[count++] = i;
        if (count == 0) continue;   // stays at the gate
        const RobotLine& line = seg->lines[usable[rank % count]];
        const LinePoint& a = line.points[0];
        const LinePoint& b = line.points[std::min(3, line.point_count - 1)];
        float heading = std::atan2(-(b.x - a.x), -(b.z - a.z));
        float back = 15.0f * rank, x = 0, z = 0;
        for (int tries = 0; tries < 64; tries++, back += 15.0f) {
            x = a.x + std::sin(heading) * back;
            z = a.z + std::cos(heading) * back;
            if (clear(x, z)) break;
        }
        placed[placed_count][0] = x;
        placed[placed_count][1] = z;
        placed_count++;
        Bike* bike = rider_table[k].bike;
        bike_drop(bike, track.terrain, x, z, heading);
        robot_states[k].plan_segment = s;
    }
    return true;
}

// The ticks at which robots last picked each line outlast a race by design; forgetting them makes
// every iteration the race a fresh program would ride.
void forget_line_picks()
{
    LineLibrary& L = line_library;
    if (!L.segments) return;
    for (int s = 0; s < L.prefix + L.loop; s++)
        for (RobotLine& line : L.segments[s].lines) line.last_picked = 0;
}

// Robots racing on the valley's expert lines: each iteration sets up a field of robots (at the gate,
// or spread round the course) and lets it get going (8 s after the drop, not timed), then times 10 s
// of racing, on one thread (the baseline) and on the run's threads. robots_share is the share of the
// tick spent in the robot driver; the other counters are those of ride().
void ride_robots(benchmark::State& state, int robots, int threads, bool spread)
{
    if (!world_ready()) {
        state.SkipWithError("no game data");
        return;
    }
    physics_threads_set(threads);
    // Every iteration, on any number of threads, is the same race: the roster shuffled from step 0 and
    // the robots' random numbers drawn from the race's generator, as in the game.
    robot_race_hooks.rider_bike = [](int rider) { return rider_table[rider].bike; };
    robot_race_hooks.random_unit = game_random_unit;
    static int codes[MAX_RIDERS];
    for (int i = 0; i < MAX_RIDERS; i++) codes[i] = i < robots ? SLOT_ROBOT : SLOT_EMPTY;
    tick_profile = TickProfile{};
    field_state = FieldState{};
    best_rate = BestRate{};
    for (auto _ : state) {
        state.PauseTiming();
        RaceStart start;
        start.track = "valley";
        start.lineup = codes;
        start.laps = 1000;
        start.drop_step = DROP_STEP;
        start.skill = SKILL_EXPERT;
        race.race_step = 0;
        forget_line_picks();
        bool ok = race_setup(&start) != 0 && (!spread || spread_field());
        while (ok && race.race_step < DROP_STEP + 8 * 128) world_tick();
        tick_profile.enabled = true;
        best_rate.begin();
        state.ResumeTiming();
        if (!ok) {
            state.SkipWithError("race set-up failed");
            break;
        }
        for (int s = 0; s < RIDE_STEPS; s++) world_tick();
        state.PauseTiming();
        tick_profile.enabled = false;
        best_rate.end();
        field_state.add(robots);
        state.ResumeTiming();
    }
    field_state.report(state);
    std::string key = std::string(spread ? "spread/" : "robots/") + std::to_string(robots);
    if (!report_rates(state, key, threads)) return;
    state.counters["robots_share"] = tick_profile.robots_seconds / tick_profile.tick_seconds;
}

}  // namespace

void world_tick_bench_register(int threads)
{
    struct Case {
        const char* name;
        Scenario scenario;
        int riders;
    };
    static const Case CASES[] = {{"BM_WorldTickLaunch", LAUNCH, 1},         {"BM_WorldTickLaunch", LAUNCH, 10},
                                 {"BM_WorldTickLaunch", LAUNCH, 40},        {"BM_WorldTickLaunch", LAUNCH, 160},
                                 {"BM_WorldTickRacing", RACING, 40},        {"BM_WorldTickRacing", RACING, 160},
                                 {"BM_WorldTickLaunchEroding", LAUNCH_ERODING, 40}, {"BM_WorldTickLaunchEroding", LAUNCH_ERODING, 160}};
    for (bool spread : {false, true})
    for (int robots : {40, 160}) {
        int counts[2] = {1, threads};
        for (int n = 0; n < (threads > 1 ? 2 : 1); n++) {
            std::string name = std::string(spread ? "BM_WorldTickRobotsSpread" : "BM_WorldTickRobots") + "/robots:" + std::to_string(robots) +
                               "/threads:" + std::to_string(counts[n]);
            int count = counts[n];
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { ride_robots(s, robots, count, spread); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(CASE_SECONDS);
        }
    }
    for (const Case& c : CASES) {
        int counts[2] = {1, threads};
        for (int n = 0; n < (threads > 1 ? 2 : 1); n++) {
            std::string name = std::string(c.name) + "/riders:" + std::to_string(c.riders) + "/threads:" + std::to_string(counts[n]);
            Scenario scenario = c.scenario;
            int riders = c.riders, count = counts[n];
            benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { ride(s, scenario, riders, count); })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(CASE_SECONDS);
        }
    }
}
