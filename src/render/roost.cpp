#include "render/roost.h"

#include <algorithm>
#include <cmath>

#include "content/surface.h"
#include "content/terrain.h"
#include "content/track.h"
#include "physics/bike.h"
#include "physics/ground_contact.h"
#include "race/race_clock.h"
#include "race/riders.h"
#include "render/render_settings.h"

namespace {

RoostPool pool;

constexpr float DT = float(SIM_STEP);
constexpr float NARROW_SPREAD = 0.049087387f;   // pi/64: a tyre that grips throws a thin sheet
constexpr int PREFETCH_LINKS = 8;                // how far ahead roost_step fetches particles

// The wheel's touch on the ground this step.
struct WheelContact {
    float point[3];
    float normal[3];
    float velocity[3];    // of the wheel's material at the point (the tyre's slip)
    float depth;          // 0 or less: off the ground
};

// Uniform in [0, 1) from the low 24 bits of one output, and from the low 31 bits.
float unit24() { return float(pool.random() & 0xFFFFFFu) * (1.0f / 16777216.0f); }
float unit31() { return float(pool.random() & 0x7FFFFFFFu) * (1.0f / 2147483648.0f); }

// The particles' billboards, or null while no track holds the hidden pool.
Billboard* pool_billboards()
{
    auto& all = track_objects.billboards;
    return all.size() >= size_t(ROOST_PARTICLES) ? all.data() : nullptr;
}

const RoostEntry* entry_of(const Terrain* t, int surface, int entry)
{
    if (!t || surface < 0 || surface >= t->surfaces.count() || entry < 0 || entry >= SURFACE_ROOSTS) return nullptr;
    return &t->surfaces.items[size_t(surface)].roost[entry];
}

bool wheel_contact(const Terrain* t, const BikeWheel* wheel, bool simulated, WheelContact* c)
{
    if (simulated) {
        for (int i = 0; i < 3; i++) {
            c->point[i] = wheel->contact_point[i];
            c->normal[i] = wheel->contact_normal[i];
            c->velocity[i] = wheel->contact_velocity[i];
        }
        c->depth = wheel->contact_depth;
        return c->depth > 0;
    }
    // A replayed wheel is posed, not simulated: look its contact up as the tyre model would.
    dVector3 axle;
    dBodyVectorToWorld(wheel->body, 1, 0, 0, axle);
    const dReal* o = dBodyGetPosition(wheel->body);
    Torus torus{{o[0], o[1], o[2]}, {axle[0], axle[1], axle[2]}, wheel->ring_radius, wheel->tube_radius};
    ContactResult r;
    if (!torus_ground_probe(t, torus, &r) || !(r.depth > 0)) return false;
    dVector3 v;
    dBodyGetPointVel(wheel->body, r.point[0], r.point[1], r.point[2], v);
    for (int i = 0; i < 3; i++) {
        c->point[i] = float(r.point[i]);
        c->normal[i] = float(r.normal[i]);
        c->velocity[i] = float(v[i]);
    }
    c->depth = float(r.depth);
    return true;
}

// A full pool drops the rest of a burst before any work is spent on it.
bool pool_full(int rest)
{
    if (pool.free_head >= 0) return false;
    pool.dropped += rest;
    return true;
}

// randomize * (u - 0.5) in each axis.
void jitter(float randomize, float out[3])
{
    for (int i = 0; i < 3; i++) out[i] = randomize * (unit24() - 0.5f);
}

// Two jets at 45 degrees to either side of the normal, as fast as the wheel moves along the ground;
// successive particles alternate between them and the jet that starts changes with every step.
void emit_splash(const RoostEntry& e, int surface, int entry, const BikeWheel* wheel, const WheelContact& c, int k)
{
    const dReal* v = dBodyGetLinearVel(wheel->body);
    const float* n = c.normal;
    float vn = float(v[0]) * n[0] + float(v[1]) * n[1] + float(v[2]) * n[2];
    float t[3] = {float(v[0]) - n[0] * vn, float(v[1]) - n[1] * vn, float(v[2]) - n[2] * vn};
    float tau = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
    float s[3] = {0, 0, 0};   // a wheel standing still has no direction to splash along: both jets are 0
    if (tau > 0) {
        s[0] = (n[1] * t[2] - n[2] * t[1]) / tau;
        s[1] = (n[2] * t[0] - n[0] * t[2]) / tau;
        s[2] = (n[0] * t[1] - n[1] * t[0]) / tau;
    }
    const float scale = tau * 0.70710678f;
    float jets[2][3];
    for (int i = 0; i < 3; i++) {
        jets[0][i] = (n[i] + s[i]) * scale;
        jets[1][i] = (n[i] - s[i]) * scale;
    }
    for (int j = 0; j < k; j++) {
        if (pool_full(k - j)) return;
        const float* jet = jets[(j ^ race.race_step) & 1];
        float lead = DT * float(j) / float(k);
        float position[3], velocity[3], r[3];
        for (int i = 0; i < 3; i++) position[i] = c.point[i] + jet[i] * lead;
        jitter(e.randomize, r);
        float speed = e.vscale * unit31();
        for (int i = 0; i < 3; i++) velocity[i] = (jet[i] + r[i]) * speed;
        roost_spawn(position, velocity, surface, entry);
    }
}

// p turned by angle about the line through centre along the unit axis (right-handed).
void rotate_about(const float p[3], const dReal centre[3], const float axis[3], float angle, float out[3])
{
    float d[3] = {p[0] - float(centre[0]), p[1] - float(centre[1]), p[2] - float(centre[2])};
    float cs = std::cos(angle), sn = std::sin(angle);
    float along = (axis[0] * d[0] + axis[1] * d[1] + axis[2] * d[2]) * (1 - cs);
    float x[3] = {axis[1] * d[2] - axis[2] * d[1], axis[2] * d[0] - axis[0] * d[2], axis[0] * d[1] - axis[1] * d[0]};
    for (int i = 0; i < 3; i++) out[i] = float(centre[i]) + d[i] * cs + x[i] * sn + axis[i] * along;
}

// Dirt flung off the tyre: emitted round the back of the tyre from the contact point, each particle
// with the tyre's own velocity there. A tyre spinning faster than the bike moves throws over a
// spread that narrows as the wheel speeds up; one that grips throws a thin sheet.
void emit_roost(const RoostEntry& e, int surface, int entry, const BikeWheel* wheel, const WheelContact& c, int k,
                float max_angle)
{
    const float* cv = c.velocity;
    if (cv[0] * cv[0] + cv[1] * cv[1] + cv[2] * cv[2] < e.slip_threshold * e.slip_threshold) return;
    const dReal* v = dBodyGetLinearVel(wheel->body);
    float spread = NARROW_SPREAD;
    if (cv[0] * float(v[0]) + cv[1] * float(v[1]) + cv[2] * float(v[2]) < 0) {
        const dReal* w = dBodyGetAngularVel(wheel->body);
        float w2 = float(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
        float slow2 = e.slow_speed * e.slow_speed, fast2 = e.fast_speed * e.fast_speed;
        float f = std::clamp((w2 - slow2) / (fast2 - slow2), 0.0f, 1.0f);
        spread = std::min(max_angle, e.slow_angle + f * (e.fast_angle - e.slow_angle));
    }
    dVector3 axle;
    dBodyVectorToWorld(wheel->body, 1, 0, 0, axle);
    const float axis[3] = {float(axle[0]), float(axle[1]), float(axle[2])};
    const dReal* centre = dBodyGetPosition(wheel->body);
    for (int j = 0; j < k; j++) {
        if (pool_full(k - j)) return;
        float from[3];
        rotate_about(c.point, centre, axis, -spread * unit24(), from);
        dVector3 pv;
        dBodyGetPointVel(wheel->body, from[0], from[1], from[2], pv);
        float lead = DT * float(j) / float(k);
        float position[3], velocity[3], r[3];
        for (int i = 0; i < 3; i++) position[i] = from[i] + float(pv[i]) * lead;
        jitter(e.randomize, r);
        for (int i = 0; i < 3; i++) velocity[i] = (float(pv[i]) + r[i]) * e.vscale;
        roost_spawn(position, velocity, surface, entry);
    }
}

uint8_t faded(uint8_t value, uint8_t fade) { return uint8_t(std::clamp(int(value) + int(int8_t(fade)), 0, 255)); }

}  // namespace

const RoostPool& roost_pool() { return pool; }

void roost_reset()
{
    for (int i = 0; i < ROOST_PARTICLES; i++) pool.next[i] = i + 1 < ROOST_PARTICLES ? i + 1 : -1;
    pool.free_head = 0;
    pool.live_head = -1;
    pool.live_count = 0;
    pool.random.seed(ROOST_SEED);
    pool.spawned = pool.dropped = pool.moved = 0;
    if (Billboard* boards = pool_billboards())
        for (int i = 0; i < ROOST_PARTICLES; i++) boards[i].texture = 0;
}

bool roost_spawn(const float position[3], const float velocity[3], int surface, int entry)
{
    Billboard* boards = pool_billboards();
    const RoostEntry* e = entry_of(track.terrain, surface, entry);
    if (!boards || !e) return false;
    if (pool.free_head < 0) {
        pool.dropped++;
        return false;
    }
    int i = pool.free_head;
    RoostParticle& p = pool.particles[i];
    pool.free_head = pool.next[i];
    for (int k = 0; k < 3; k++) {
        p.position[k] = position[k];
        p.velocity[k] = velocity[k];
    }
    p.surface = int16_t(surface);
    p.entry = int16_t(entry);
    Billboard& b = boards[i];
    b.x = position[0];
    b.y = position[1];
    b.z = position[2];
    b.size = e->size;
    b.texture = e->texture;
    for (int k = 0; k < 4; k++) b.colour[k] = e->colour[k];
    pool.next[i] = pool.live_head;
    pool.live_head = i;
    pool.live_count++;
    pool.spawned++;
    return true;
}

void roost_emit(const BikeWheel* wheel, bool simulated, int budget, float max_angle)
{
    const Terrain* t = track.terrain;
    if (!t || !wheel || !wheel->body || budget <= 0 || t->surfaces.items.empty()) return;
    WheelContact c;
    if (!wheel_contact(t, wheel, simulated, &c)) return;
    int surface = terrain_tile_at(t, c.point[0], c.point[2]);
    if (surface >= t->surfaces.count()) return;
    const RoostEntry* entries = t->surfaces.items[size_t(surface)].roost;
    for (int n = 0; n < SURFACE_ROOSTS && entries[n].kind != ROOST_OFF; n++) {
        const RoostEntry& e = entries[n];
        float whole = std::floor(e.count);
        int k = int(whole) + (unit31() < e.count - whole ? 1 : 0);
        k = std::min(k, budget);
        if (e.kind == ROOST_SPLASH)
            emit_splash(e, surface, n, wheel, c, k);
        else
            emit_roost(e, surface, n, wheel, c, k, max_angle);
    }
}

// Riders take turns by the step, so that a pool running full is not always filled by the same riders.
void roost_emit_riders()
{
    int count = 0;
    for (int i = 0; i < MAX_RIDERS; i++)
        if (rider_table[i].bike) pool.riders[count++] = i;
    const int frequency = render_settings.roost_frequency;
    for (int k = 0; k < count; k++) {
        const Rider& r = rider_table[pool.riders[(race.race_step + k) % count]];
        int n = frequency / 100;
        if (int(pool.random() % 100) < frequency % 100) n++;
        if (n <= 0) continue;
        bool simulated = r.kind != RIDER_REPLAYED;
        roost_emit(&r.bike->wheels[0], simulated, n, ROOST_FRONT_ANGLE);
        roost_emit(&r.bike->wheels[1], simulated, n, ROOST_REAR_ANGLE);
    }
}

void roost_step()
{
    Billboard* boards = pool_billboards();
    const Terrain* t = track.terrain;
    if (!boards || !t) return;
    const Surface* surfaces = t->surfaces.items.data();
    const int surface_count = t->surfaces.count();
    long moved = 0;
    // The list is in no memory order and the world step has pushed the pool out of cache: the
    // particles a few links ahead are fetched while this one moves. Only the particle being moved
    // ever leaves the list, so the link ahead stays valid.
    int ahead = pool.live_head;
    for (int n = 0; n < PREFETCH_LINKS && ahead >= 0; n++) ahead = pool.next[ahead];
    int* link = &pool.live_head;
    while (*link >= 0) {
        int i = *link;
        if (ahead >= 0) {
            __builtin_prefetch(&pool.particles[ahead], 1);
            __builtin_prefetch(&boards[ahead], 1);
            ahead = pool.next[ahead];
        }
        RoostParticle& p = pool.particles[i];
        bool below = true;   // a particle whose surface went with its track retires
        if (p.surface < surface_count) {
            const RoostEntry& e = surfaces[p.surface].roost[p.entry];
            for (int k = 0; k < 3; k++) {
                p.position[k] += p.velocity[k] * DT;
                p.velocity[k] -= p.velocity[k] * (DT * e.drag);
            }
            p.velocity[1] -= ROOST_GRAVITY * DT;
            Billboard& b = boards[i];
            b.x = p.position[0];
            b.y = p.position[1];
            b.z = p.position[2];
            b.size += DT * e.grow;
            for (int k = 0; k < 4; k++) b.colour[k] = faded(b.colour[k], e.fade[k]);
            below = p.velocity[1] < 0 && terrain_height_at(t, p.position[0], p.position[2]) > p.position[1];
            moved++;
        }
        if (below) {
            boards[i].texture = 0;
            *link = pool.next[i];
            pool.next[i] = pool.free_head;
            pool.free_head = i;
            pool.live_count--;
        } else {
            link = &pool.next[i];
        }
    }
    pool.moved += moved;
}
