// Robot control: personalities, the step of a robot (path upkeep, line choice, start, driving,
// recovery) and the driving laws (pursuit, lean, speed).
#include "robots/robot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "common/log.h"
#include "common/maths.h"
#include "content/surface.h"
#include "content/terrain.h"
#include "content/track.h"
#include "physics/bike.h"
#include "physics/bike_step.h"
#include "physics/crash.h"
#include "physics/engine.h"
#include "physics/primitives.h"
#include "physics/world.h"
#include "robots/line_library.h"

const RobotPersonality robot_personalities[PERSONALITIES] = {
    {"empty", 0, 0, 1.0f, 0.2f, 0.4f},
    {"ash", 0, 0, 1.0f, 0.2f, 0.4f},
    {"birch", 2, 1, 10.0f, 0.2f, 0.4f},
    {"cedar", 1, 0, 10.0f, 0.0f, 0.1f},
    {"tester", 3, 3, 1.0f, 0.2f, 0.4f},
};

RobotState robot_states[MAX_RIDERS];
RobotRaceHooks robot_race_hooks;

namespace {

constexpr float ADVANCE_RADIUS = 60;          // ft
constexpr float RECOVERY_ADVANCE_RADIUS = 30;
constexpr int STUCK_TICKS = 3 * 128;
constexpr int RETARGET_TICKS = 40 * 128;
constexpr int PUSH_TICKS = 19 * 128;
constexpr float LEAN_GAIN = 4;
constexpr float NO_JUMP = 1e6f;
constexpr float G = 32;
constexpr double START_SECONDS = 5;   // after the drop: the start procedure (and its random numbers) ends

std::mt19937 own_random;

double unit_random()
{
    if (robot_race_hooks.random_unit) return robot_race_hooks.random_unit();
    return double(own_random() >> 1) * (1.0 / 2147483648.0);
}

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

struct Vec {
    float x, y, z;
};
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator*(Vec a, float k) { return {a.x * k, a.y * k, a.z * k}; }
float dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float length(Vec a) { return std::sqrt(dot(a, a)); }
float flat_length(Vec a) { return std::hypot(a.x, a.z); }
Vec at(const LinePoint& p) { return {p.x, p.y, p.z}; }

Vec body_position(dBodyID b)
{
    const dReal* p = dBodyGetPosition(b);
    return {float(p[0]), float(p[1]), float(p[2])};
}
Vec body_velocity(dBodyID b)
{
    const dReal* v = dBodyGetLinearVel(b);
    return {float(v[0]), float(v[1]), float(v[2])};
}
Vec body_axis(dBodyID b, float x, float y, float z)
{
    dVector3 w;
    dBodyVectorToWorld(b, x, y, z, w);
    return {float(w[0]), float(w[1]), float(w[2])};
}

Vec heading_of(dBodyID frame)
{
    Vec f = body_axis(frame, 0, 0, -1);
    f.y = 0;
    float l = length(f);
    return l > 1e-4f ? f * (1 / l) : Vec{0, 0, -1};
}

// ---- Traffic: every rider's frame as the tick began, gathered once per tick ----

// The travel frame of a rider: backward unit vector. Below a walking pace the velocity's direction is
// noise (a bike held at the gate, a bike rocking at a standstill), so the way the bike points is taken:
// a fixed direction would make riders standing side by side at the gate block each other.
constexpr float HEADING_SPEED = 2;   // ft/s
Vec backward_of(Vec v, Vec heading)
{
    float s = flat_length(v);
    if (s < HEADING_SPEED) return heading * -1;
    return {-v.x / s, 0, -v.z / s};
}

struct TrafficEntry {
    bool present;
    Vec position, velocity;
    Vec heading;                 // the frame's horizontal forward direction (unit)
    Vec backward;                // backward_of(velocity, heading), once per tick for every robot's look
};
struct Traffic {
    int tick = -1;
    TrafficEntry riders[MAX_RIDERS];
};
Traffic traffic;

void gather_traffic(int now)
{
    if (traffic.tick == now) return;
    traffic.tick = now;
    for (int i = 0; i < MAX_RIDERS; i++) {
        Bike* b = robot_race_hooks.rider_bike ? robot_race_hooks.rider_bike(i) : nullptr;
        TrafficEntry& e = traffic.riders[i];
        e.present = b != nullptr;
        if (!b) continue;
        e.position = body_position(b->bodies[BODY_FRAME]);
        e.velocity = body_velocity(b->bodies[BODY_FRAME]);
        e.heading = heading_of(b->bodies[BODY_FRAME]);
        e.backward = backward_of(e.velocity, e.heading);
    }
}

// The footprint rectangles (4 ft wide, from 4 ft behind to 4 + v ahead) intersect: a separating-axis
// test over the four edge directions.
bool footprints_meet(Vec pa, Vec va, Vec ha, Vec pb, Vec vb, Vec hb)
{
    struct Rect {
        Vec c, f, r;   // centre, forward and right unit vectors
        float hf, hr;
    };
    auto make = [](Vec p, Vec v, Vec h) {
        Vec b = backward_of(v, h);
        Vec f = {-b.x, 0, -b.z};
        float speed = flat_length(v);
        float ahead = 4 + speed, behind = 4;
        Rect r;
        r.c = p + f * ((ahead - behind) / 2);
        r.f = f;
        r.r = {b.z, 0, -b.x};
        r.hf = (ahead + behind) / 2;
        r.hr = 2;
        return r;
    };
    Rect a = make(pa, va, ha), b = make(pb, vb, hb);
    Vec d = b.c - a.c;
    d.y = 0;
    for (Vec axis : {a.f, a.r, b.f, b.r}) {
        float ra = a.hf * std::fabs(dot(a.f, axis)) + a.hr * std::fabs(dot(a.r, axis));
        float rb = b.hf * std::fabs(dot(b.f, axis)) + b.hr * std::fabs(dot(b.r, axis));
        if (std::fabs(dot(d, axis)) > ra + rb) return false;
    }
    return true;
}

// The nearest other rider ahead whose footprint meets this one's, or -1. Ahead means by more than a foot
// along this rider's own direction as well: riders side by side (at the gate, in a turn) do not block
// each other.
constexpr float AHEAD_MARGIN = 1;   // ft
int find_blocker(int self, Vec pos, Vec vel, Vec heading)
{
    Vec b_self = backward_of(vel, heading);
    float v = length(vel);
    int blocker = -1;
    float nearest = 1e30f;
    for (int i = 0; i < MAX_RIDERS; i++) {
        const TrafficEntry& e = traffic.riders[i];
        if (!e.present || i == self) continue;
        Vec d = e.position - pos;
        // The cheap distance test first: most riders are far away.
        if (std::fabs(d.x) > 60 + v && std::fabs(d.z) > 60 + v) continue;
        if (dot(d, b_self + e.backward) >= 0 || -dot(d, b_self) < AHEAD_MARGIN) continue;
        if (!footprints_meet(pos, vel, heading, e.position, e.velocity, e.heading)) continue;
        float h = flat_length(d);
        if (h < nearest) {
            nearest = h;
            blocker = i;
        }
    }
    return blocker;
}

// ---- Passing ----

// A rider ahead that is much slower than this robot wants to ride (fallen, recovering, crawling) is
// passed rather than followed to a standstill: the robot aims beside it on the side away from its own
// line, and keeps that side for a second so that it does not dither.
constexpr float PASS_CLEARANCE = 6;    // ft from the rider passed
constexpr float PASS_SPEED = 10;       // ft/s: fast enough to steer by leaning
constexpr float PASS_APPROACH = 30;    // ft/s: the most a robot closes in at on a rider it passes
constexpr int PASS_KEEP_TICKS = 128;

bool worth_passing(float blocker_speed, float want)
{
    return blocker_speed < 8 || blocker_speed < 0.5f * want;
}

// How far (ft, to the right) to move the target so that it lies the clearance beside the blocker.
float pass_shift(RobotState& r, int now, Vec pos, Vec right, Vec fwd, Vec blocker, Vec target)
{
    float lat_b = dot(blocker - pos, right), ahead_b = std::max(dot(blocker - pos, fwd), 0.0f);
    float lat_t = dot(target - pos, right), ahead_t = std::max(dot(target - pos, fwd), 1.0f);
    float line_at_blocker = lat_t * std::min(ahead_b / ahead_t, 1.0f);
    if (r.pass_side == 0 || now - r.pass_tick > PASS_KEEP_TICKS) r.pass_side = lat_b > line_at_blocker ? -1 : 1;
    r.pass_tick = now;
    float want = lat_b + float(r.pass_side) * PASS_CLEARANCE;
    return r.pass_side > 0 ? std::max(0.0f, want - lat_t) : std::min(0.0f, want - lat_t);
}

// Two bikes that went down together can stay hooked into each other's shapes and ride on as one at
// walking pace, their clutches slipping at full throttle, for minutes. A slow robot whose frame is that
// close to another's is eased off it sideways and half lifted, as riders pull their bikes apart.
constexpr float HOOKED_DISTANCE = 3;   // ft between frames, horizontally
constexpr float HOOKED_SPEED = 8;      // ft/s
void unhook(Bike* bike, int now)
{
    dBodyID frame = bike->bodies[BODY_FRAME];
    Vec pos = body_position(frame);
    if (length(body_velocity(frame)) > HOOKED_SPEED) return;
    gather_traffic(now);
    for (int i = 0; i < MAX_RIDERS; i++) {
        const TrafficEntry& e = traffic.riders[i];
        if (!e.present || i == bike->rider) continue;
        Vec d = pos - e.position;
        d.y = 0;
        float h = length(d);
        if (h >= HOOKED_DISTANCE) continue;
        Vec away = h > 1e-3f ? d * (1 / h) : Vec{1, 0, 0};
        float want[3] = {away.x * 4, 0, away.z * 4};
        push_toward_velocity(frame, 1500, want);
        dBodyAddForce(frame, 0, 16 * bike->total_mass, 0);
        return;
    }
}

// ---- Path ----

float point_speed(const GrowList<LinePoint>& path, float u)
{
    if (path.count == 0) return 0;
    int i = std::clamp(int(u), 0, path.count - 1);
    int j = std::min(i + 1, path.count - 1);
    float f = std::clamp(u - float(i), 0.0f, 1.0f);
    return std::fabs(path[i].speed) * (1 - f) + std::fabs(path[j].speed) * f;
}

Vec point_at(const GrowList<LinePoint>& path, float u)
{
    int i = std::clamp(int(std::floor(u)), 0, path.count - 1);
    int j = std::min(i + 1, path.count - 1);
    float f = std::clamp(u - float(i), 0.0f, 1.0f);
    return at(path[i]) * (1 - f) + at(path[j]) * f;
}

void hold_inputs(Bike* bike, float throttle)
{
    BikeInputs& in = bike->in;
    in.dab = bike_crashed(bike) ? 0 : 1;
    bike->setup.auto_shift = false;
    in.clutch = 0;
    in.front_brake = in.rear_brake = 1;
    in.steering = 0;
    in.gear = bike->info.gear_ratio[1] > 0 ? 1 : 0;
    in.throttle = throttle;
}

void no_path_inputs(Bike* bike)
{
    BikeInputs& in = bike->in;
    in.throttle = 0;
    in.clutch = 0;
    in.front_brake = in.rear_brake = 1;
    in.steering = 0;
    in.dab = 1;
}

void normal_drive(Bike* bike, RobotState& r, int now, double race_seconds);

// The start procedure; false once it is over (normal driving takes over).
bool start_procedure(Bike* bike, RobotState& r, double now, double ready, double drop)
{
    const RobotPersonality& p = robot_personalities[r.personality];
    if (now >= drop + START_SECONDS) return false;
    if (r.start_timer == 0) r.start_timer = float(2 * unit_random());
    if (now < ready) {
        float throttle = 0;
        if (r.start_timer < 0) {
            throttle = 1;
            if (now >= -r.start_timer) r.start_timer = float(std::min(now + 2 + 0.5 * unit_random(), ready));
        } else if (now > r.start_timer) {
            r.start_timer = float(-(now + 0.25 + 0.5 * unit_random()));
        }
        hold_inputs(bike, throttle);
        return true;
    }
    if (r.start_timer <= ready) r.start_timer = float(ready + 0.125 + 0.375 * unit_random());
    if (r.start_timer < drop) {
        if (now < r.start_timer) {
            hold_inputs(bike, 0);
            return true;
        }
        r.start_timer = float(drop + p.reaction_min + unit_random() * (p.reaction_max - p.reaction_min));
    }
    if (now < r.start_timer) {
        hold_inputs(bike, 1);
        return true;
    }
    if (now < r.start_timer + 2) {
        // The launch: the clutch comes out over a quarter second while the dab lifts. The bike is
        // steered and its speed held by the normal driving law meanwhile (a launch with the bars held
        // straight overshoots the first turn of a short start straight).
        float a = clamp01(float(4 * (now - r.start_timer)));
        normal_drive(bike, r, int(now / SIM_STEP + 0.5), now - drop);
        BikeInputs& in = bike->in;
        in.clutch = std::min(in.clutch, a);
        in.dab = 1 - a;
        if (a < 1) {
            in.throttle = bike_crashed(bike) ? 0 : 1;
            in.front_brake = in.rear_brake = 0;
        }
        if (a >= 0.75f) bike->setup.auto_shift = true;
        else in.gear = bike->info.gear_ratio[1] > 0 ? 1 : 0;
        return true;
    }
    return false;
}

// Ground bank angle (in the lean's sense) and friction under (x, z), for a bike whose right is r.
void ground_limits(const Terrain* t, float x, float z, Vec right, float* bank, float* mu)
{
    *bank = 0;
    *mu = 1;
    if (!t) return;
    const float e = 1;
    float hx = terrain_height_at(t, x + e, z) - terrain_height_at(t, x - e, z);
    float hz = terrain_height_at(t, x, z + e) - terrain_height_at(t, x, z - e);
    Vec n = {-hx, 2 * e, -hz};
    float nl = length(n);
    n = n * (1 / nl);
    *bank = -std::atan2(dot(n, right), n.y);
    int tile = terrain_tile_at(t, x, z);
    if (tile >= 0 && tile < t->surfaces.count()) *mu = std::max(t->surfaces.items[size_t(tile)].friction[0].value, 0.05f);
}

// Short shifting: the automatic shift goes up only at the upshift rpm, which a bike held at part
// throttle never reaches, so robots rode whole races in first gear at high revs. Cruising (throttle
// short of full), a rider changes up near the top of the power band once the next gear still pulls
// clear of the downshift rpm, so that the automatic rule does not change straight back down.
constexpr float SHORT_SHIFT_SHARE = 0.85f;   // of the upshift rpm
constexpr float SHORT_SHIFT_ROOM = 500;      // rpm the next gear keeps above the downshift rpm
void short_shift(Bike* bike, float throttle)
{
    BikeInputs& in = bike->in;
    const BikeInfo& b = bike->info;
    // Between the automatic rule's checks, from the rpm the rear wheel's speed makes (the engine's own
    // speed lags a change by a few steps, which would change up through every gear at once).
    if (physics.step.race_step % 32 != 16) return;
    if (throttle >= 0.9f || !(bike->wheels[1].contact_depth > 0) || !bike->setup.auto_shift) return;
    int next = gear_after_shift(b, in.gear, 1);
    if (next == in.gear || !(b.gear_ratio[in.gear] > 0)) return;
    float rpm = wheel_rpm(bike);
    float next_rpm = rpm * b.gear_ratio[next] / b.gear_ratio[in.gear];
    if (rpm > SHORT_SHIFT_SHARE * b.upshift_rpm && next_rpm > b.downshift_rpm + SHORT_SHIFT_ROOM) in.gear = next;
}

// Throttle, brakes and clutch for a target speed T.
void speed_control(Bike* bike, float T, float v, float* throttle)
{
    BikeInputs& in = bike->in;
    dBodyID frame = bike->bodies[BODY_FRAME];
    bool rear_down = bike->wheels[1].contact_depth > 0;
    if (rear_down) {
        float th, brake = 0;
        if (v < T - 1) th = 1;
        else if (v < T) th = T - v;
        else {
            th = 0;
            brake = clamp01(v - T);
        }
        *throttle = th;
        in.front_brake = in.rear_brake = brake;
        float rpm = engine_rpm(bike);
        if (in.gear == 0) in.clutch = clamp01((rpm - (bike->setup.auto_clutch_rpm - 1000)) / 1000);
        else in.clutch = 1;
        short_shift(bike, th);
        return;
    }
    in.front_brake = 0;
    in.rear_brake = 0;
    const dReal* w = dBodyGetAngularVel(frame);
    dVector3 local;
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], local);
    float pitch_down = float(-local[0]);   // about the bike's x (right) axis: negative lifts the nose
    if (pitch_down > PI / 4) {
        *throttle = 1;
        in.clutch = 0.125f;
        return;
    }
    *throttle = 0;
    float front_y = body_position(bike->wheels[0].body).y, rear_y = body_position(bike->wheels[1].body).y;
    if (front_y > rear_y + 1 && pitch_down < PI / 8) {
        in.clutch = 0;
        in.rear_brake = 1;
    } else {
        in.clutch = 0.125f;
    }
}

// The arcade bars' drift tracking used as a steering command: the bars follow the front wheel's drift.
float drift_command(const Bike* bike)
{
    SteeringSense sense = steering_sense(bike);
    float rate = float(dJointGetHingeAngleRate(bike->joints[JOINT_STEERING]));
    return arcade_bars_pd(sense.drift, sense.steer, rate);
}

float front_contact_speed(const Bike* bike)
{
    const float* c = bike->wheels[0].contact_velocity;
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

float roll_rate(const Bike* bike)
{
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal* w = dBodyGetAngularVel(frame);
    dVector3 local;
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], local);
    return float(local[2]);
}

// A bike lying on its side at a standstill: the riding laws cannot stand it up again (steering needs
// speed), so it is lifted, rolled upright and pushed at once. The righting goes on until the bike is
// nearly upright: stopped at the threshold, the bike sinks back and crawls along on its side.
constexpr float FALLEN_LEAN = 1.0f;   // rad
constexpr float FALLEN_SPEED = 5;     // ft/s
constexpr float UPRIGHT_LEAN = 0.25f;
// In recovery a bike crawling along well leaned over is stood up too: at walking pace the steering
// cannot bring it up, and it was dragged along on the foot for half a minute.
constexpr float CRAWL_LEAN = 0.5f;
constexpr float CRAWL_SPEED = 8;
bool lying_over(Bike* bike, RobotState& r, bool recovering)
{
    dBodyID frame = bike->bodies[BODY_FRAME];
    float lean = std::fabs(lean_angle(frame)), v = length(body_velocity(frame));
    if (bike_crashed(bike) || lean < UPRIGHT_LEAN) r.righting = false;
    else if ((lean > FALLEN_LEAN && v < FALLEN_SPEED) || (recovering && lean > CRAWL_LEAN && v < CRAWL_SPEED)) r.righting = true;
    return r.righting;
}

void recovery_drive(Bike* bike, RobotState& r, int now)
{
    GrowList<LinePoint>& path = bike->robot_path;
    BikeInputs& in = bike->in;
    dBodyID frame = bike->bodies[BODY_FRAME];
    if (now - r.progress_tick > RETARGET_TICKS) {
        r.recovery = 3;
        r.target_index = path.count > 0 ? now % path.count : 0;
        r.progress_tick = now;
    }
    Vec target = at(path[std::clamp(r.target_index, 0, path.count - 1)]);
    Vec pos = body_position(frame);
    Vec right = body_axis(frame, 1, 0, 0), fwd = body_axis(frame, 0, 0, -1);
    // Robots recovering side by side head for the same points and wrestle each other for ever: one
    // with a moving rider close ahead waits for it to get away; a rider standing in the way is passed.
    gather_traffic(now);
    bool wait = false;
    int blocker = find_blocker(bike->rider, pos, body_velocity(frame), heading_of(frame));
    r.blocker = blocker;
    if (blocker >= 0) {
        const TrafficEntry& e = traffic.riders[blocker];
        if (length(e.velocity) >= PASS_SPEED / 2) wait = length(e.position - pos) < 8;
        else if (length(e.position - pos) < 20) target = target + right * pass_shift(r, now, pos, right, fwd, e.position, target);
    }
    Vec d = target - pos;
    float x = dot(d, right), z = dot(d, fwd);
    float v = length(body_velocity(frame));
    // No push while the rider is off: the crash countdown runs only with the bike at rest.
    bool lying = lying_over(bike, r, true);
    if ((now - r.progress_tick > PUSH_TICKS && !bike_crashed(bike)) || lying) {
        // Pushed: the front wheel towards the target at walking pace, the frame half lifted.
        dBodyID wheel = bike->wheels[0].body;
        Vec to = d * (1 / std::max(length(d), 1e-3f));
        float want[3] = {to.x * 5, to.y * 5, to.z * 5};
        push_toward_velocity(wheel, 2000, want);
        dBodyAddForce(frame, 0, 16 * bike->total_mass, 0);
        if (lying) {
            // Stood up by a roll servo about the frame's forward axis, as a rider lifts his bike.
            float lean_now = lean_angle(frame);
            float torque = std::clamp((lean_now * 40 + roll_rate(bike) * 8) * bike->total_mass, -60 * bike->total_mass, 60 * bike->total_mass);
            Vec f = body_axis(frame, 0, 0, -1);
            dBodyAddTorque(frame, f.x * torque, f.y * torque, f.z * torque);
        }
        float steer = float(dJointGetHingeAngle(bike->joints[JOINT_STEERING]));
        float rate = float(dJointGetHingeAngleRate(bike->joints[JOINT_STEERING]));
        in.steering = std::clamp(-(steer + rate) / 4, -1.0f, 1.0f);
        in.dab = 1;
        in.throttle = in.clutch = in.front_brake = in.rear_brake = 0;
        return;
    }
    float L = v > 10 ? 0.5f * std::clamp((20 - v) / 10, 0.3f, 1.0f) : 1.0f / 6;
    float lean_want = std::fabs(x) > std::max(z, 0.0f) ? (x > 0 ? -L : L) : std::clamp(-0.5f * x / std::max(z, 1e-3f), -L, L);
    float lean = lean_angle(frame);
    float T = 15;
    if (v < 10 && std::fabs(lean) > 1.0f / 6) T = 5;
    if (wait) T = 0;
    // A target beside the bike is circled for ever at 15 ft/s: slow down to turn onto it.
    if (std::fabs(x) > std::max(z, 0.0f)) T = 5;
    in.dab = v < 10 ? 1 : 0;
    in.steering = std::clamp(2 * (roll_rate(bike) - std::clamp(4 * (lean_want - lean), -4.0f, 4.0f)), -1.0f, 1.0f);
    float throttle = 0;
    speed_control(bike, T, v, &throttle);
    in.throttle = bike_crashed(bike) ? 0 : throttle;
    float u = robot_nearest_path_position(bike);
    bool airborne_ahead = false;
    for (int i = std::max(int(u), 0); i < std::min(path.count, int(u) + 8); i++)
        if (path[i].speed < 0) airborne_ahead = true;
    if (z < 4 * std::fabs(x) || airborne_ahead) r.recovery = 3;
}

// The lean is held a little short of what the surface's friction allows: leaned right to the limit,
// the front tyre lets go at the first bump or touch of another bike (robots joining their line from
// the gate, on a path tighter than the recorded line, fell in the first turn that way).
constexpr float GRIP_MARGIN = 0.8f;

// A slow bike leaning well past the lean the robot wants is falling.
constexpr float FALLING_SPEED = 15;    // ft/s: faster, steering picks the bike up
constexpr float FALLING_LEAN = 0.5f;   // rad
constexpr float FALLING_EXCESS = 0.2f; // rad beyond the lean wanted
bool falling(float v, float lean, float lean_want)
{
    return v < FALLING_SPEED && std::fabs(lean) > FALLING_LEAN && std::fabs(lean) > std::fabs(lean_want) + FALLING_EXCESS;
}

void normal_drive(Bike* bike, RobotState& r, int now, double race_seconds)
{
    GrowList<LinePoint>& path = bike->robot_path;
    BikeInputs& in = bike->in;
    dBodyID frame = bike->bodies[BODY_FRAME];
    if (now - r.progress_tick > STUCK_TICKS || lying_over(bike, r, false)) {
        r.recovery = 3;
        return;
    }
    Vec pos = body_position(frame), vel = body_velocity(frame);
    float v = length(vel);
    float u = std::max(robot_nearest_path_position(bike), 0.0f);
    float T = point_speed(path, u);
    r.line_speed = T;
    r.slowed_by = 0;

    // A jump ahead: the first pair of consecutive airborne points within 20.
    float jump_time = NO_JUMP;
    int jump_index = -1;
    {
        int i0 = int(u);
        for (int i = i0; i + 1 < path.count && i < i0 + 20; i++) {
            if (path[i].speed < 0 && path[i + 1].speed < 0) {
                jump_index = i;
                jump_time = length(point_at(path, u) - pos) / std::max(v, 1.0f) + 0.25f * float(i - i0);
                break;
            }
        }
    }

    // Effective gravity factor and the current turn radius.
    float load = 0;
    for (const BikeWheel& w : bike->wheels)
        if (w.contact_depth > 0) load += float(length3(w.contact_feedback.f1));
    float f = std::max(1.0f, load / (bike->total_mass * G) - 1);
    float lean = lean_angle(frame);
    float tl = std::tan(lean);
    float r_cur = std::fabs(tl) > 1e-4f ? -v * v / (G * f * tl) : (tl >= 0 ? -1e6f : 1e6f);

    Vec b_self = backward_of(vel, heading_of(frame));
    Vec right_travel = {b_self.z, 0, -b_self.x};
    Vec fwd_travel = {-b_self.x, 0, -b_self.z};

    // Traffic.
    gather_traffic(now);
    int passing;
    {
        float w, gap;
        robot_avoidance_gap(race_seconds, &w, &gap);
        int blocker = find_blocker(bike->rider, pos, vel, heading_of(frame));
        r.blocker = blocker;
        passing = -1;
        if (blocker >= 0) {
            const TrafficEntry& e = traffic.riders[blocker];
            float dist = length(e.position - pos);
            Vec O = pos + right_travel * std::clamp(r_cur, -1e6f, 1e6f);
            Vec radial = e.position - O;
            radial.y = 0;
            float rl = length(radial);
            Vec around = e.velocity;
            if (rl > 1e-3f) around = around - radial * (dot(around, radial) / (rl * rl));
            // A turning circle smaller than the distance cannot reach the blocker (a slow robot's
            // circle shrinks to nothing): its speed around the centre would read 0 however fast it
            // rides away, so its own speed is taken.
            if (std::fabs(r_cur) < dist) around = e.velocity;
            float s = dot(around, b_self) < 0 ? length(around) : 0;
            if (worth_passing(s, T)) {
                // Closing in on it at a pace that leaves room to swerve, and at walking pace when it is
                // right in front (recovery then steers round it).
                passing = blocker;
                float beside = std::fabs(dot(e.position - pos, right_travel));
                float pace = dist < 8 && beside < 3 ? (1 - w / 4) * s : std::max(PASS_SPEED, std::min(PASS_APPROACH, dist));
                T = std::min(T, pace);
            } else if (dist < gap) {
                T = std::min(T, (1 - w / 4) * s);
            } else if (s < T) {
                float a = (v - s) / 5;
                float X = (v * a - 2.5f * a * a) - (s * a + dist);
                if (X > -gap) {
                    float k = clamp01((X + gap) / 3);
                    T = T + (s - T) * k;
                    std::fill(r.line_ring, r.line_ring + 4, 0);
                }
            }
        }
    }

    // Target point.
    float gain = LEAN_GAIN, rate_scale = 1;
    Vec target;
    int walked = 0;
    bool before_first_gate = bike->gate_progress < 1;
    if (before_first_gate) {
        target = point_at(path, u + 4);
    } else {
        Vec fwd = {-b_self.x, 0, -b_self.z};
        for (int k = int(u) + 1; k < path.count && walked < 7; k++) {
            Vec d = at(path[k]) - pos;
            float ahead = dot(d, fwd), side = std::fabs(dot(d, right_travel));
            if (ahead <= 0 || side > ahead / 8) break;
            walked++;
        }
        float scale = std::min(1.0f, (20.0f - float(walked)) / 17);
        gain *= scale;
        rate_scale = scale;
        if (jump_time < 2) {
            float wj = clamp01((2 - jump_time) * 2);
            target = point_at(path, u + 3) * (1 - wj) + point_at(path, float(jump_index + 3)) * wj;
        } else if (walked < 5 || std::fabs(lean) > PI / 8) {
            target = point_at(path, u + 2);
        } else {
            target = point_at(path, u + 3);
        }
    }

    if (passing >= 0) target = target + right_travel * pass_shift(r, now, pos, right_travel, fwd_travel, traffic.riders[passing].position, target);

    // Pursuit.
    Vec off = target - pos;
    float R = robot_pursuit_radius(dot(off, right_travel), -dot(off, b_self), r_cur);
    float lean_want = std::atan2(-v * v / R, G * f);

    // Grip and slope.
    {
        Vec right = body_axis(frame, 1, 0, 0);
        bool clamped = false;
        auto limit = [&](float x, float z) {
            float bank, mu;
            ground_limits(track.terrain, x, z, right, &bank, &mu);
            float allow = std::min(GRIP_MARGIN * std::atan(mu), 3 * PI / 8);
            float c = std::clamp(lean_want, bank - allow, bank + allow);
            if (c != lean_want) clamped = true;
            lean_want = c;
        };
        for (int k = 4; k >= 0; k--) {
            Vec p = point_at(path, u + float(k));
            limit(p.x, p.z);
        }
        Vec front = body_position(bike->wheels[0].body) + vel * 0.25f;
        limit(front.x, front.z);
        if (clamped) {
            T = std::min(T, std::sqrt(G * f * std::fabs(R) * std::fabs(std::tan(lean_want))));
            r.grip_limited_tick = now;
            r.slowed_by |= 2;
        }
    }

    // Low speed.
    float throttle_factor = 1;
    if (v < 7.5f) lean_want = 0;
    else if (v < 10) lean_want *= (v - 7.5f) * 0.4f;
    if (bike->wheels[0].contact_depth > 0) throttle_factor = std::min(throttle_factor, clamp01((16 - front_contact_speed(bike)) / 16));

    // Approaching a jump.
    float rate_limit = PI / f * rate_scale;
    if (jump_time < 3) {
        float w = clamp01((3 - jump_time) * 0.5f);
        throttle_factor += (1 - throttle_factor) * w;
        T += (std::max(point_speed(path, u) + 2, v) - T) * w;
        float lim = PI / 2 - 1.3744469f * w;
        lean_want = std::clamp(lean_want, -lim, lim);
        rate_limit += (PI / 8 - rate_limit) * clamp01((3 - jump_time) / 3);
    }

    // Lean rate.
    r.lean_want = lean_want;
    float e = (lean_want - lean) * gain;
    float lim = rate_limit * (e * lean < 0 ? 2 : 1);
    float q = std::clamp(e, -lim, lim);
    bike->setup.full_lock_speed = 1;
    bike->setup.restricted_lock_speed = 50;
    bike->setup.restricted_lock = std::clamp(degrees_to_radians(1 + 4 * std::min(1.0f, std::fabs(q) / PI)), 0.0f, PI / 4);

    // Steering.
    float omega = roll_rate(bike);
    float m = 4 * (omega - q + std::clamp(q - omega, -0.125f, 0.125f));
    float a = drift_command(bike);
    float steering = a;
    if (bike->wheels[0].contact_depth > 0) steering = a + (m - a) * clamp01((4 - front_contact_speed(bike)) / 4);
    in.steering = std::clamp(steering, -1.0f, 1.0f);
    // The foot goes down at a standstill (held behind a blocker), else the bike topples over.
    // The foot goes down too when a slow bike leans well past what the robot asks for: it is falling
    // (pushed over by a rider alongside, or too slow for its lean), and a foot holds it.
    in.dab = v < FALLEN_SPEED || falling(v, lean, lean_want) ? 1 : 0;

    // Speed. Hard braking while leaned over takes the speed the lean needs and the bike falls into the
    // turn: the brakes ease off with the lean, so a robot slows for a rider ahead mostly before the turn
    // or after it.
    float throttle = 0;
    speed_control(bike, T, v, &throttle);
    float brake_room = std::clamp(1.25f - 1.5f * std::fabs(lean), 0.15f, 1.0f);
    in.front_brake *= brake_room;
    in.rear_brake *= brake_room;
    throttle = clamp01(throttle * throttle_factor);
    if (now - r.grip_limited_tick < 16) throttle = std::min(throttle, r.throttle_state + 1.0f / 32);
    else throttle = std::max(throttle, r.throttle_state - 1.0f / 32);
    // The front wheel kicked off the ground with the rear still on it (whoops, braking bumps): the
    // throttle closes so that the front comes down. Held open, it lifted the front further, and the
    // bike, unable to steer, rolled over on its rear wheel (most of a lone robot's crashes on the
    // arena's whoops). Not on the face of a jump, where the throttle carries the bike.
    if (!(bike->wheels[0].contact_depth > 0) && bike->wheels[1].contact_depth > 0 && jump_time >= 2) throttle = 0;
    r.throttle_state = throttle;
    r.target_speed = T;
    in.throttle = bike_crashed(bike) ? 0 : throttle;
}

// Target advance: the next point once within the radius.
void advance(Bike* bike, RobotState& r, int now)
{
    GrowList<LinePoint>& path = bike->robot_path;
    if (r.target_index >= path.count) return;
    dBodyID frame = bike->bodies[BODY_FRAME];
    Vec pos = body_position(frame), fwd = body_axis(frame, 0, 0, -1);
    float radius = r.recovery == 3 ? RECOVERY_ADVANCE_RADIUS : ADVANCE_RADIUS;
    Vec t = at(path[r.target_index]);
    if (flat_length(t - pos) >= radius) return;
    if (r.target_index > 0 && length(t - pos) > 4) {
        Vec piece = t - at(path[r.target_index - 1]);
        if (flat_length(piece) > 1 && dot(piece, fwd) < 0) return;
    }
    r.target_index++;
    // Never earlier than it was: the first line choice sets it to the end of the start, and a robot at
    // the gate reaches its first points at once, which would otherwise start the stuck timer before
    // the drop and send every robot into recovery at its launch.
    r.progress_tick = std::max(r.progress_tick, now);
    if (r.recovery > 0) r.recovery--;
    if (r.target_index >= path.count) {
        growlist_clear(&path);
        r.target_index = 0;
    }
}

// After the finish the rest of the path slows down from full speed to a quarter, so the robot rolls
// to a stop.
void slow_after_finish(Bike* bike, RobotState& r)
{
    if (r.finish_slowed || !bike->finished) return;
    r.finish_slowed = true;
    GrowList<LinePoint>& path = bike->robot_path;
    int n = path.count - r.target_index;
    for (int i = r.target_index; i < path.count; i++) {
        float k = 1 - 0.75f * float(i - r.target_index + 1) / float(std::max(n, 1));
        path[i].speed *= k;
    }
}

}  // namespace

int robot_personality_index(const char* name)
{
    for (int i = 1; i < PERSONALITIES; i++)
        if (name && strcmp(name, robot_personalities[i].name) == 0) return i;
    return 0;
}

void robot_clear(int rider)
{
    if (rider >= 0 && rider < MAX_RIDERS) robot_states[rider] = RobotState{};
}

void robot_set_personality(Bike* bike, const char* name)
{
    int i = robot_personality_index(name);
    if (i == 0) {
        log_debug(0, "auto pilot personality '%s' not found\n", name ? name : "");
        i = 1;
    }
    robot_clear(bike->rider);
    RobotState& r = robot_states[bike->rider];
    r.personality = i;
    r.bike = bike;
    growlist_clear(&bike->robot_path);
    r.progress_tick = physics.step.race_step;
}

float robot_pursuit_radius(float x, float z, float r_cur)
{
    if (z <= 0) return x >= 0 ? 10.0f : -10.0f;
    // The point Q nearest to the target on the current turning circle (centre (r_cur, 0)).
    float qx = x, qz = z;
    if (std::fabs(r_cur) < 1e5f) {
        float dx = x - r_cur, dz = z, d = std::hypot(dx, dz);
        if (d > 1e-6f) {
            qx = r_cur + dx / d * std::fabs(r_cur);
            qz = dz / d * std::fabs(r_cur);
        }
    } else {
        qx = 0;   // a straight line: the nearest point is straight ahead
    }
    float px = qx + 3 * (x - qx), pz = qz + 3 * (z - qz);
    if (std::fabs(px) < 1e-6f) px = px < 0 ? -1e-6f : 1e-6f;
    return (px * px + pz * pz) / (2 * px);
}

void robot_avoidance_gap(double t, float* w, float* gap)
{
    float tc = float(std::min(t, 100.0));
    *w = clamp01((tc - 3) / 2) * clamp01((120 - tc) / 100);
    *gap = 12 + 8 * *w;
}

float robot_nearest_path_position(const Bike* bike)
{
    const GrowList<LinePoint>& path = bike->robot_path;
    if (path.count == 0) return -1;
    const RobotState& r = robot_states[bike->rider];
    dBodyID frame = bike->bodies[BODY_FRAME];
    Vec pos = body_position(frame), fwd = body_axis(frame, 0, 0, -1);
    auto ahead = [&](int i) { return dot(at(path[i]) - pos, fwd); };
    int i = std::min(r.target_index, path.count) - 1;
    while (i >= 0 && ahead(i) > 0) i--;
    if (i < 0) {
        // Every point up to the target lies ahead of the frame's plane: a bike turned across its path
        // (knocked round in a crowd) would read the path's first point, a standing start's speed of
        // nothing, and stop for good. The nearest point up to the target stands in.
        int nearest = 0;
        float least = 1e30f;
        for (int k = 0; k < std::min(std::max(r.target_index, 1), path.count); k++) {
            float d = flat_length(at(path[k]) - pos);
            if (d < least) {
                least = d;
                nearest = k;
            }
        }
        return float(nearest);
    }
    if (i + 1 >= path.count) return float(i);
    float a = ahead(i), b = ahead(i + 1);
    float frac = b > a ? std::clamp(-a / (b - a), 0.0f, 1.0f) : 0.0f;
    return float(i) + frac;
}

bool robot_on_line(const Bike* bike)
{
    const GrowList<LinePoint>& path = bike->robot_path;
    if (path.count < 2) return false;
    float u = robot_nearest_path_position(bike);
    int i = std::clamp(int(u), 0, path.count - 2);
    Vec a = at(path[i]), b = at(path[i + 1]);
    dBodyID frame = bike->bodies[BODY_FRAME];
    Vec p = body_position(frame);
    Vec ab = b - a;
    float l2 = dot(ab, ab);
    float t = l2 > 0 ? std::clamp(dot(p - a, ab) / l2, 0.0f, 1.0f) : 0.0f;
    if (length(p - (a + ab * t)) > 4) return false;
    float v = length(body_velocity(frame));
    return std::fabs(path[i].speed) >= 0.9375f * v || std::fabs(path[i + 1].speed) >= 0.9375f * v;
}

namespace {

// robot_control in two parts. The first reads only the robot's own bike and state; false when the
// rider is no robot of this bike.
bool control_begin(Bike* bike)
{
    int rider = bike->rider;
    if (rider < 0 || rider >= MAX_RIDERS) return false;
    RobotState& r = robot_states[rider];
    if (r.personality == 0 || r.bike != bike) return false;
    BikeSetup& s = bike->setup;
    s.wheelie_aid = s.stoppie_aid = true;
    s.front_antilock = s.rear_antilock = true;
    s.auto_shift = true;
    advance(bike, r, physics.step.race_step);
    return true;
}

// The path is within ten points of its end: the next line is chosen this step.
bool wants_line(const Bike* bike, const RobotState& r)
{
    return r.target_index >= bike->robot_path.count - 10 && line_library.segments && !bike->finished;
}

// Whether the rest of this step reads what other riders' steps change: the line library and the
// race order (a line choice), the shared random numbers (the start) or the log.
bool rest_needs_turn(const Bike* bike)
{
    int now = physics.step.race_step, drop = physics.step.gate_drop_step;
    if (wants_line(bike, robot_states[bike->rider])) return true;
    if (now * SIM_STEP < drop * SIM_STEP + START_SECONDS) return true;
    return log_debug_level >= 2 && now % 64 == 0;
}

void control_rest(Bike* bike)
{
    int rider = bike->rider;
    RobotState& r = robot_states[rider];
    int now = physics.step.race_step;
    int drop = physics.step.gate_drop_step;
    double race_seconds = (now - drop) * SIM_STEP;
    GrowList<LinePoint>& path = bike->robot_path;
    if (wants_line(bike, r)) robot_choose_line(bike, now, race_seconds);
    slow_after_finish(bike, r);

    if (now % 64 == 0) {
        dBodyID frame = bike->bodies[BODY_FRAME];
        Vec p = body_position(frame);
        log_debug(2,
                  "robot %d: t %.1f at %.1f,%.1f speed %.1f lean %.2f want %.2f crashed %d target %d of %d, segment %d, recovery %d, "
                  "progress %d, blocker %d, target speed %.1f line %.1f slowed %u, throttle %.2f clutch %.2f brakes %.2f gear %d rpm %.0f\n",
                  rider, race_seconds, p.x, p.z, length(body_velocity(frame)), lean_angle(frame), r.lean_want, bike_crashed(bike) ? 1 : 0,
                  r.target_index, path.count, r.plan_segment, r.recovery, r.progress_tick, r.blocker, r.target_speed, r.line_speed, r.slowed_by, bike->in.throttle,
                  bike->in.clutch, bike->in.rear_brake, bike->in.gear, engine_rpm(bike));
    }
    if (path.count == 0) {
        no_path_inputs(bike);
        return;
    }
    double t = now * SIM_STEP;
    if (start_procedure(bike, r, t, ROBOT_READY_STEP * SIM_STEP, drop * SIM_STEP)) return;
    unhook(bike, now);
    if (r.recovery > 0) recovery_drive(bike, r, now);
    else normal_drive(bike, r, now, race_seconds);
}

}  // namespace

void robot_control(Bike* bike)
{
    if (control_begin(bike)) control_rest(bike);
}

bool robot_control_ahead(Bike* bike)
{
    if (!control_begin(bike)) return true;
    if (rest_needs_turn(bike)) return false;
    control_rest(bike);
    return true;
}

void robot_control_turn(Bike* bike) { control_rest(bike); }

void robot_traffic_gather(int now) { gather_traffic(now); }
