// The pilot: course reading, the speed plan, and the pursuit of an offset centreline through the
// arcade lean control and the throttle and brakes.
#include "robots/pilot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/maths.h"
#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/controls.h"
#include "physics/crash.h"
#include "robots/line_library.h"

namespace {

constexpr float G = 32;
constexpr float TOP_SPEED = 88;          // ft/s (60 mph)
constexpr float LEAN_MOST = 0.5f;        // rad: the sharpest lean the plan asks for
constexpr float BRAKING = 14;            // ft/s^2 the plan slows down at
constexpr float CREST_SHARE = 0.9f;      // of the speed that would leave the ground over a crest
constexpr int CURVE_SPAN = 6;            // samples either side for the curvature
constexpr int SEARCH_AHEAD = 60;         // samples searched for the nearest one
constexpr float EDGE = 3;
constexpr float LOST = 40;               // ft from the sample believed nearest: search everywhere
constexpr float START_PACE = 0.7f;       // the most of the planned speed on the way to the lap
constexpr float SLOWEST = 16;            // ft/s: slower than this the lean steers badly
constexpr float SLIP_EASE = 4;           // ft/s of rear wheel slide where the throttle starts to ease
constexpr float SLIP_MOST = 10;          // ft/s where it is shut
constexpr float LOOK_LEAST = 16;         // ft to the point pursued, at least
constexpr float LOOK_TIME = 0.6f;        // s of travel to the point pursued                // ft kept from the track's edge

// Pace ranges per skill (share of the planned speed).
constexpr float PACE_LOW[3] = {0.52f, 0.7f, 0.86f};
constexpr float PACE_HIGH[3] = {0.64f, 0.82f, 0.98f};

float clamp01(float x) { return std::clamp(x, 0.0f, 1.0f); }

// A small deterministic generator for the lap variations (the same laps on every run).
float next_unit(unsigned* state)
{
    *state = *state * 1664525u + 1013904223u;
    return float(*state >> 8) * (1.0f / 16777216.0f);
}

// Planned speeds: the turn limit from the curvature, the crest limit from the ground's profile, then
// braking distances backwards (twice round a loop).
void plan_speeds(GrowList<LinePoint>& s, bool loop)
{
    int n = s.count;
    if (n < 3) return;
    auto idx = [&](int i) { return loop ? (i % n + n) % n : std::clamp(i, 0, n - 1); };
    for (int i = 0; i < n; i++) {
        const LinePoint &a = s[idx(i - CURVE_SPAN)], &b = s[i], &c = s[idx(i + CURVE_SPAN)];
        float h1 = std::atan2(b.x - a.x, b.z - a.z), h2 = std::atan2(c.x - b.x, c.z - b.z);
        float turn = std::fabs(wrap_angle(h2 - h1));
        float arc = std::hypot(b.x - a.x, b.z - a.z) + std::hypot(c.x - b.x, c.z - b.z);
        float k = arc > 0 ? turn / (arc / 2) : 0;
        float v = k > 1e-5f ? std::sqrt(G * std::tan(LEAN_MOST) / k) : TOP_SPEED;
        // Crest: the ground falls away faster than a thrown bike would.
        float d1 = std::hypot(b.x - a.x, b.z - a.z), d2 = std::hypot(c.x - b.x, c.z - b.z);
        if (d1 > 0 && d2 > 0) {
            float bend = ((c.y - b.y) / d2 - (b.y - a.y) / d1) / ((d1 + d2) / 2);
            if (bend < -1e-4f) v = std::min(v, CREST_SHARE * std::sqrt(G / -bend));
        }
        s[i].speed = std::min(v, TOP_SPEED);
    }
    for (int round = 0; round < (loop ? 2 : 1); round++) {
        for (int i = n - 1; i >= 0; i--) {
            int j = idx(i + 1);
            if (!loop && i == n - 1) continue;
            float d = std::hypot(s[j].x - s[i].x, s[j].z - s[i].z);
            s[i].speed = std::min(s[i].speed, std::sqrt(s[j].speed * s[j].speed + 2 * BRAKING * d));
        }
    }
}

const GrowList<LinePoint>& part(const Pilot& p) { return p.on_lap ? p.course->lap : p.course->start; }

void new_lap(Pilot* p)
{
    unsigned st = p->seed * 2654435761u + unsigned(p->laps) * 40503u + unsigned(p->skill) * 977u;
    for (int k = 0; k < 3; k++) next_unit(&st);
    int s = std::clamp(p->skill, 0, 2);
    p->pace = PACE_LOW[s] + (PACE_HIGH[s] - PACE_LOW[s]) * next_unit(&st);
    p->offset = (next_unit(&st) * 2 - 1) * 0.6f;
    p->wave = 150 + 350 * next_unit(&st);
    p->phase = 2 * PI * next_unit(&st);
}

// The point of the part ridden at sample i, moved sideways by the lap's offset.
void offset_point(const Pilot& p, int i, float* x, float* z)
{
    const GrowList<LinePoint>& s = part(p);
    int n = s.count;
    bool loop = p.on_lap;
    int i0 = loop ? (i % n + n) % n : std::clamp(i, 0, n - 1);
    int a = loop ? (i0 + n - 2) % n : std::max(i0 - 2, 0), b = loop ? (i0 + 2) % n : std::min(i0 + 2, n - 1);
    float tx = s[b].x - s[a].x, tz = s[b].z - s[a].z, tl = std::hypot(tx, tz);
    float nx = tl > 0 ? tz / tl : 0, nz = tl > 0 ? -tx / tl : 0;   // to the right of the direction
    float half = std::max(s[i0].lean - EDGE, 0.0f);
    // The start is ridden on the centreline: the offsets begin with the lap.
    float fade = loop ? 1.0f : 0.0f;
    float off = p.offset * half * std::sin(2 * PI * float(i) / p.wave + p.phase) * fade;
    *x = s[i0].x + nx * off;
    *z = s[i0].z + nz * off;
}

}  // namespace

bool pilot_course_read(const char* text, const Terrain* t, PilotCourse* out)
{
    *out = PilotCourse{};
    growlist_create(&out->start);
    growlist_create(&out->lap);
    double join = 0;
    const char* line = text;
    double best_join = 1e30;
    while (line && *line) {
        char name[32];
        double s, x, z, w;
        if (sscanf(line, "join %lf", &join) == 1) {
        } else if (sscanf(line, "%31s %lf %lf %lf %lf", name, &s, &x, &z, &w) == 5) {
            LinePoint p{float(x), t ? terrain_height_at(t, float(x), float(z)) : 0.0f, float(z), 0, float(w / 2)};
            if (strcmp(name, "lap") == 0) {
                if (std::fabs(s - join) < best_join) {
                    best_join = std::fabs(s - join);
                    out->join = out->lap.count;
                }
                growlist_push(&out->lap, p);
            } else if (strcmp(name, "start") == 0) {
                growlist_push(&out->start, p);
            }
        }
        line = strchr(line, '\n');
        if (line) line++;
    }
    if (out->lap.count < 10) {
        pilot_course_free(out);
        return false;
    }
    plan_speeds(out->lap, true);
    // The start ends where the lap's plan begins.
    if (out->start.count > 0) {
        GrowList<LinePoint>& st = out->start;
        plan_speeds(st, false);
        float next = out->lap[out->join].speed;
        for (int i = st.count - 1; i >= 0; i--) {
            float d = i + 1 < st.count ? std::hypot(st[i + 1].x - st[i].x, st[i + 1].z - st[i].z) : 0;
            next = std::sqrt(next * next + 2 * BRAKING * d);
            st[i].speed = std::min(st[i].speed, next);
        }
    }
    return true;
}

void pilot_course_free(PilotCourse* course)
{
    growlist_free(&course->start);
    growlist_free(&course->lap);
}

void pilot_start(Pilot* p, const PilotCourse* course, int skill, unsigned seed)
{
    *p = Pilot{};
    p->course = course;
    p->skill = skill;
    p->seed = seed;
    p->on_lap = course->start.count == 0;
    p->index = p->on_lap ? course->join : 0;
    new_lap(p);
}

void pilot_control(Pilot* p, Bike* bike, int now, int drop, Controls* out)
{
    *out = Controls{};
    dBodyID frame = bike->bodies[BODY_FRAME];
    const dReal* pos = dBodyGetPosition(frame);
    const dReal* vel = dBodyGetLinearVel(frame);
    float v = float(std::sqrt(vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2]));
    if (now < drop) {
        out->front_brake = out->rear_brake = 1;
        out->dab = 1;
        return;
    }

    // Nearest sample ahead of the last one.
    const GrowList<LinePoint>* s = &part(*p);
    auto dist2 = [&](int i) {
        const LinePoint& q = (*s)[p->on_lap ? (i % s->count) : std::min(i, s->count - 1)];
        double dx = q.x - pos[0], dz = q.z - pos[2];
        return dx * dx + dz * dz;
    };
    int best = p->index;
    double best_d = dist2(best);
    for (int i = p->index + 1; i <= p->index + SEARCH_AHEAD; i++) {
        double d = dist2(i);
        if (d < best_d) {
            best_d = d;
            best = i;
        }
    }
    p->index = best;
    if (best_d > LOST * LOST) {
        // Far from where it thought it was (pushed off, or a wide slide): the nearest sample anywhere.
        for (int i = 0; i < s->count; i++) {
            double d = dist2(i);
            if (d < best_d) {
                best_d = d;
                p->index = i;
            }
        }
    }
    if (!p->on_lap && p->index >= s->count - 1) {
        p->on_lap = true;
        p->index = p->course->join;
        s = &part(*p);
    }
    if (p->on_lap && p->index >= s->count) {
        p->index %= s->count;
        p->laps++;
        new_lap(p);
    }

    // Pursuit of a point ahead, through the lean the arcade steering holds.
    float look = std::max(LOOK_LEAST, LOOK_TIME * v);
    float tx, tz;
    offset_point(*p, p->index + int(look), &tx, &tz);
    dVector3 right, fwd;
    dBodyVectorToWorld(frame, 1, 0, 0, right);
    dBodyVectorToWorld(frame, 0, 0, -1, fwd);
    float dx = tx - float(pos[0]), dz = tz - float(pos[2]);
    float x = float(dx * right[0] + dz * right[2]), z = float(dx * fwd[0] + dz * fwd[2]);
    float lean_want;
    if (z <= 0.5f) {
        lean_want = x >= 0 ? -LEAN_MOST : LEAN_MOST;
    } else {
        float r = (x * x + z * z) / (2 * (std::fabs(x) < 1e-4f ? 1e-4f : x));
        lean_want = std::atan2(-std::max(v, 8.0f) * std::max(v, 8.0f) / r, G);
    }
    lean_want = std::clamp(lean_want, -0.75f, 0.75f);
    out->steering = std::clamp(-lean_want / (PI / 4), -1.0f, 1.0f);

    // Speed: the slowest planned speed over the next half second, at the lap's pace.
    float target = 1e9f;
    int ahead = std::max(4, int(v * 0.5f));
    for (int i = p->index; i <= p->index + ahead; i++) {
        int j = p->on_lap ? i % s->count : std::min(i, s->count - 1);
        target = std::min(target, (*s)[j].speed);
    }
    // The start is ridden with care: a crowd of gates and a first corner taken from low speed.
    float pace = p->on_lap ? p->pace : std::min(p->pace, START_PACE);
    target = std::max(target * pace, SLOWEST);
    if (v < target - 1) out->throttle = 1;
    else if (v < target) out->throttle = target - v;
    else out->front_brake = out->rear_brake = clamp01((v - target) / 6);
    // Traction: a spinning rear wheel holds no line, so the throttle eases off while it slides.
    const float* slip = bike->wheels[1].contact_velocity;
    float spin = std::sqrt(slip[0] * slip[0] + slip[1] * slip[1] + slip[2] * slip[2]);
    if (bike->wheels[1].contact_depth > 0) out->throttle *= clamp01((SLIP_MOST - spin) / (SLIP_MOST - SLIP_EASE));
    if (bike_crashed(bike)) out->throttle = 0;

    // Stuck: below walking pace for two seconds, back up a little and try again.
    p->slow_ticks = v < 3 ? p->slow_ticks + 1 : 0;
    // A segment where it got stuck is no line to learn: its recording is dropped as a crashed one is.
    if (p->slow_ticks > 128) bike->crash_segment_mask |= 1 << (line_segment_of_progress(bike->gate_progress) & 1);
    if (p->slow_ticks > 256 && p->slow_ticks < 384) {
        out->throttle = 0;
        out->back_up = 1;
    } else if (p->slow_ticks >= 384) {
        p->slow_ticks = 0;
    }
}
