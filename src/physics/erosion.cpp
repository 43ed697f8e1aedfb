/*
 * Turns the ground force under each wheel into erosion strokes and digs them into the terrain.
 * wheel_erosion_step averages samples into stroke points about every half foot. A stroke is sent
 * as a packet when it fills, when a step range grows too wide, or when the wheel has stopped
 * pushing for more than STROKE_TIMEOUT steps. erosion_publish hands the packet to
 * erosion_hooks.publish when that is set and otherwise to erosion_enqueue, which decodes it into
 * the shared ring erosion_queue. erosion_apply then drains a budget of entries per call through
 * apply_entry, which lowers the ground and lays the soil behind the push.
 */
#include "physics/erosion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/log.h"
#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/tyre.h"

// Ring of decoded dig points that erosion_enqueue fills and erosion_apply drains; it starts empty,
// with no protection deadline pending.
ErosionQueue erosion_queue = {{}, 0, 0, EROSION_NEVER, 0};
ErosionHooks erosion_hooks;

namespace {

constexpr int MAX_PENDING = 16;           // samples averaged into one stroke point at most
constexpr float POINT_DISTANCE = 0.5f;    // ft travelled per stroke point
constexpr int STROKE_TIMEOUT = 64;        // steps off the ground before a stroke is sent
constexpr float MAX_STEP_SPAN = 64;       // ft: wider step ranges split the stroke
constexpr float STEP_PAD = 1.0f / 16;     // ft added around the step range before coding
constexpr float PROTECT_RADIUS2 = 100;    // (10 ft)^2
constexpr int PROTECT_STEPS = 256;

float clamp01(float v) { return v > 0 ? (v < 1 ? v : 1) : 0; }

// (v - lo) / (hi - lo) clamped to 0..1; a range of zero width is a step at lo.
float ramp(float v, float lo, float hi)
{
    // Example: lo = hi = 3 gives 0 for v = 2.9 and 1 for v = 3.
    if (!(hi != lo)) return v >= lo ? 1.0f : 0.0f;
    return clamp01((v - lo) / (hi - lo));
}

// ---- packet coding ----

uint16_t code_u16(float v) { return uint16_t(std::floor((std::clamp(v, -1024.0f, 1024.0f) + 1024) / 2048 * 65535 + 0.5f)); }
// Maps a code back onto -1024..1024 in steps of 2048/65535, about 0.031 ft. code_u16(0) is 32768,
// which decodes to about +0.016, so a decoded bound can be off by up to half a step.
float decode_u16(unsigned u) { return float(u) * 2048 / 65535 - 1024; }

// Codes a coordinate within 0..extent as a 24-bit fraction of the terrain's extent; with no
// positive extent every position codes as 0.
uint32_t code_u24(float v, float extent)
{
    if (!(extent > 0)) return 0;
    return uint32_t(std::floor(std::clamp(v, 0.0f, extent) / extent * 16777215 + 0.5f));
}
float decode_u24(uint32_t u, float extent) { return float(u) * extent / 16777215; }

// Upper six bits: the push component; lower two: two bits of the sample count.
uint8_t code_push(float push, int count_bits)
{
    float p = (std::clamp(push, -1.0f, 1.0f) + 1) / 2;
    // Push 0.5 gives p = 0.75 and top 48, which decodes to exactly 0.5; push 1 would give 64 and
    // is held to 63, which decodes to 0.96875.
    int top = std::min(63, int(std::floor(64 * p)));
    return uint8_t((top << 2) | (count_bits & 3));
}
float decode_push(uint8_t b) { return 2 * (float(b >> 2) / 64) - 1; }

// Codes a step within lo..hi as 0..255. The STEP_PAD padding keeps hi above lo. At the widest
// allowed span of 64 ft plus padding, one code is about 0.25 ft.
uint8_t code_step(float step, float lo, float hi)
{
    return uint8_t(std::floor((std::clamp(step, lo, hi) - lo) / (hi - lo) * 255 + 0.5f));
}
float decode_step(uint8_t b, float lo, float hi) { return float(b) / 255 * (hi - lo) + lo; }

void put_u16(uint8_t* p, unsigned v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void put_u24(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
}
unsigned get_u16(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
uint32_t get_u24(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16; }

// The four bits carry counts 0..15; a point closed with 16 samples is sent with 15.
int count_bits(int samples) { return std::clamp(samples, 0, 15); }

// ---- strokes ----

void stroke_restart(WheelErosion* r)
{
    // The bounds start inverted, so the first step that emit_pending folds into them becomes both
    // the minimum and the maximum.
    r->point_count = 0;
    r->min_step_x = r->min_step_z = 1e30f;
    r->max_step_x = r->max_step_z = -1e30f;
}

void stroke_publish(const Terrain* t, WheelErosion* r)
{
    uint8_t packet[EROSION_PACKET_MAX];
    // Only a stroke with at least one point is sent, but the stroke restarts either way, so the
    // caller's next point begins a new stroke.
    int length = erosion_packet_write(t, r, packet);
    if (length > 0) erosion_publish(t, packet, length);
    stroke_restart(r);
}

// Closes the pending samples into one stroke point (their average).
void emit_pending(const Terrain* t, int race_step, WheelErosion* r)
{
    if (r->pending_samples <= 0) return;
    // A full stroke is sent first, so the new point starts the next one.
    if (r->point_count >= EROSION_STROKE_POINTS) stroke_publish(t, r);
    float n = float(r->pending_samples);
    ErosionStrokePoint p = {r->pending_x / n, r->pending_z / n, r->pending_push_x / n, r->pending_push_z / n, r->pending_samples};
    if (r->point_count == 0) {
        stroke_restart(r);
    } else {
        const ErosionStrokePoint& prev = r->stroke[r->point_count - 1];
        float dx = p.x - prev.x, dz = p.z - prev.z;
        float lo_x = std::min(r->min_step_x, dx), hi_x = std::max(r->max_step_x, dx);
        float lo_z = std::min(r->min_step_z, dz), hi_z = std::max(r->max_step_z, dz);
        // A step that alone is longer than the span is a jump of the bike (a reset): split there too,
        // so that no step ever needs a range the packet cannot code.
        if (hi_x - lo_x > MAX_STEP_SPAN || hi_z - lo_z > MAX_STEP_SPAN || std::fabs(dx) > MAX_STEP_SPAN ||
            std::fabs(dz) > MAX_STEP_SPAN) {
            // The new point then becomes the first of a fresh stroke, and its long step is counted
            // in no bounds.
            stroke_publish(t, r);
        } else {
            r->min_step_x = lo_x;
            r->max_step_x = hi_x;
            r->min_step_z = lo_z;
            r->max_step_z = hi_z;
        }
    }
    r->stroke[r->point_count++] = p;
    // The off-ground timeout in wheel_erosion_step counts from this step.
    r->last_step = race_step;
}

void queue_push(const ErosionEntry& e)
{
    ErosionQueue& q = erosion_queue;
    if (q.count >= EROSION_QUEUE_SIZE) {
        // When the ring is full the entry is lost; dropped counts the losses and only the first
        // one is logged.
        if (q.dropped++ == 0) log_printf("Erode queue full!\n");
        return;
    }
    q.entries[(q.head + q.count) % EROSION_QUEUE_SIZE] = e;
    q.count++;
}

// The dig scales (outer, inner) at dug depth e from the surface's limit rows.
void limit_scales(const ErosionParams& p, float e, float* outer, float* inner)
{
    int n = std::clamp(p.limit_count, 0, SURFACE_ERODE_LIMITS);
    if (n == 0) {
        *outer = *inner = 0;
        return;
    }
    float f = 0;
    // f is a fractional row index by depth. With row depths 0, 1 and 3 and e = 2, the loop stops
    // at i = 2 and f = 1.5, so rows 1 and 2 are blended equally. Depths above the first row use
    // row 0, and depths past the last row use the last row.
    if (n >= 2 && e >= p.limits[0].depth) {
        if (e >= p.limits[n - 1].depth) {
            f = float(n - 1);
        } else {
            int i = 1;
            while (i < n - 1 && !(p.limits[i].depth > e)) i++;
            float span = p.limits[i].depth - p.limits[i - 1].depth;
            f = float(i - 1) + (span > 0 ? (e - p.limits[i - 1].depth) / span : 0);
        }
    }
    int a = std::min(int(f), n - 1), b = std::min(a + 1, n - 1);
    float k = f - float(a);
    *outer = p.limits[a].a + (p.limits[b].a - p.limits[a].a) * k;
    *inner = p.limits[a].b + (p.limits[b].b - p.limits[a].b) * k;
}

// Digs one queued point: lowers the ground under it and lays the soil down behind the push.
void apply_entry(Terrain* t, const ErosionEntry& q, float strength)
{
    int tile = terrain_tile_at(t, q.x, q.z);
    if (tile < 0 || tile >= t->surfaces.count()) return;
    const ErosionParams& p = t->surfaces.items[size_t(tile)].erosion;
    float d = std::sqrt(q.push_x * q.push_x + q.push_z * q.push_z);
    // 1.1428572 is 1/0.875, which undoes the 1/8..1 scaling given to the push: strength 1/8 gives
    // g = 0, 1 gives g = 1, and 0.6 gives about 0.54.
    float g = clamp01((d - 0.125f) * 1.1428572f);
    float reach = g * p.displacement;
    float land_x = q.x, land_z = q.z;
    // The soil lands reach feet against the push direction; with no push it lands on the dug point
    // itself.
    if (d > 0) {
        land_x -= q.push_x / d * reach;
        land_z -= q.push_z / d * reach;
    }
    float h = terrain_height_at(t, q.x, q.z);
    float l = terrain_height_at(t, land_x, land_z);
    float diff = l - h;
    // Digs only when the height change to the landing point lies within the surface's slope limits
    // over that reach; a NaN height also fails this test.
    if (!(reach * p.min_slope <= diff && diff <= reach * p.max_slope)) return;
    float u = strength / 2048;
    // Going downhill digs harder: a drop of one whole reach with downhill_scale 1 doubles u.
    if (diff < 0 && reach > 0) u *= (h - l) / reach * p.downhill_scale + 1;
    float outer, inner;
    // The depth already dug is measured from the untouched base height, and it selects the limit
    // rows.
    limit_scales(p, terrain_base_height_at(t, q.x, q.z) - h, &outer, &inner);
    float removed1 = terrain_raise(t, q.x, q.z, p.radius, -outer * u * p.depth * q.weight);
    float removed2 = terrain_raise(t, q.x, q.z, p.inner_radius, -inner * u * p.inner_depth);
    // The deposit uses the negated sum of what the two raises returned.
    terrain_deposit(t, land_x, land_z, p.radius, -(removed1 + removed2));
}

}  // namespace

void wheel_erosion_step(const Terrain* t, int race_step, WheelErosion* r, const BikeWheel* wheel)
{
    if (!t || t->points_per_side <= 0) return;
    float push_x = 0, push_z = 0, push = 0;
    const ErosionParams* p = nullptr;
    if (wheel->contact_depth > 0) {
        const float* c = wheel->contact_point;
        p = &wheel_surface_at(t, c[0], c[2]).erosion;
        const dReal* v = dBodyGetLinearVel(wheel->body);
        float speed = float(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        // a fades the push in with wheel speed, and m scales it by how fast the contact slides.
        // The push is the horizontal part of the contact force f1.
        float a = ramp(speed, p->off_speed, p->on_speed);
        const float* cv = wheel->contact_velocity;
        float slide = std::sqrt(cv[0] * cv[0] + cv[1] * cv[1] + cv[2] * cv[2]);
        float m = p->slip_base_scale + (p->slip_scale - p->slip_base_scale) * ramp(slide, p->slip_lower, p->slip_upper);
        push_x = float(wheel->contact_feedback.f1[0]) * a * m;
        push_z = float(wheel->contact_feedback.f1[2]) * a * m;
        push = std::sqrt(push_x * push_x + push_z * push_z);
    }
    // A sample counts only when its push passes the surface's lower limit, exceeds 1/32 and is
    // finite.
    if (p && push > p->lower && push * push > 1.0f / 1024 && std::isfinite(push)) {
        // A direction with a strength of 1/8 .. 1.
        float scale = (0.875f * ramp(push, p->lower, p->upper) + 0.125f) / push;
        // Worked: a push halfway between lower and upper is rescaled to length 0.125 + 0.875 * 0.5
        // = 0.5625.
        push_x *= scale;
        push_z *= scale;
        float x = wheel->contact_point[0], z = wheel->contact_point[2];
        bool first = r->point_count == 0 && r->pending_samples == 0;
        float d = first ? 0 : std::hypot(x - r->last_x, z - r->last_z);
        r->last_x = x;
        r->last_z = z;
        // Samples pool until 16 are pending or the travelled distance would reach POINT_DISTANCE.
        if (r->pending_samples < MAX_PENDING && r->pending_distance + d < POINT_DISTANCE) {
            r->pending_x += x;
            r->pending_z += z;
            r->pending_push_x += push_x;
            r->pending_push_z += push_z;
            r->pending_distance += d;
            r->pending_samples++;
            return;
        }
        int old_count = r->pending_samples;
        // rest carries the overshoot into the new point: 0.4 ft pending plus a 0.3 ft move leaves
        // 0.2 ft. It is dropped after a point closed on 16 samples, after a move of a whole point
        // or more, and when the point closed short of the distance.
        float rest = r->pending_distance + d - POINT_DISTANCE;
        emit_pending(t, race_step, r);
        r->pending_x = x;
        r->pending_z = z;
        r->pending_push_x = push_x;
        r->pending_push_z = push_z;
        r->pending_samples = 1;
        r->pending_distance = old_count == MAX_PENDING || rest >= POINT_DISTANCE || rest < 0 ? 0 : rest;
        return;
    }
    // Once the wheel stops pushing and more than STROKE_TIMEOUT steps have passed since the last
    // point, the stroke is closed and sent, and the whole record is zeroed.
    if (r->point_count > 0 && race_step - r->last_step > STROKE_TIMEOUT) {
        emit_pending(t, race_step, r);
        if (r->point_count > 0) stroke_publish(t, r);
        memset(r, 0, sizeof *r);
    }
}

int erosion_packet_write(const Terrain* t, const WheelErosion* r, uint8_t* out)
{
    int n = std::min(r->point_count, EROSION_STROKE_POINTS);
    if (n <= 0 || !t) return 0;
    // A single point has no steps, so its bounds code as zero, padded by STEP_PAD.
    float lo_x = n > 1 ? r->min_step_x : 0, hi_x = n > 1 ? r->max_step_x : 0;
    float lo_z = n > 1 ? r->min_step_z : 0, hi_z = n > 1 ? r->max_step_z : 0;
    // The pad keeps the coded bounds outside the true step range despite the rounding of about
    // 0.016 ft.
    unsigned c_lo_x = code_u16(lo_x - STEP_PAD), c_lo_z = code_u16(lo_z - STEP_PAD);
    unsigned c_hi_x = code_u16(hi_x + STEP_PAD), c_hi_z = code_u16(hi_z + STEP_PAD);
    // Byte 0 is 1, the only value erosion_enqueue accepts; bytes 1..8 hold the step bounds and
    // bytes 9..14 the first point.
    out[0] = 1;
    put_u16(out + 1, c_lo_x);
    put_u16(out + 3, c_lo_z);
    put_u16(out + 5, c_hi_x);
    put_u16(out + 7, c_hi_z);
    // Steps are coded against the bounds and the previous point as the reader decodes them, so that
    // rounding does not add up along the stroke.
    float d_lo_x = decode_u16(c_lo_x), d_lo_z = decode_u16(c_lo_z), d_hi_x = decode_u16(c_hi_x), d_hi_z = decode_u16(c_hi_z);
    const ErosionStrokePoint& first = r->stroke[0];
    uint32_t ux = code_u24(first.x, t->extent), uz = code_u24(first.z, t->extent);
    put_u24(out + 9, ux);
    put_u24(out + 12, uz);
    int bits = count_bits(first.samples);
    out[15] = code_push(first.push_x, bits);
    // The count is split: its low two bits go with the x push and the next two with the z push.
    // Six samples give 2 and 1, and the reader rebuilds 2 | 1 << 2 = 6.
    out[16] = code_push(first.push_z, bits >> 2);
    float x = decode_u24(ux, t->extent), z = decode_u24(uz, t->extent);
    uint8_t* o = out + EROSION_PACKET_HEADER;
    for (int i = 1; i < n; i++, o += 4) {
        const ErosionStrokePoint& p = r->stroke[i];
        o[0] = code_step(p.x - x, d_lo_x, d_hi_x);
        o[1] = code_step(p.z - z, d_lo_z, d_hi_z);
        bits = count_bits(p.samples);
        o[2] = code_push(p.push_x, bits);
        o[3] = code_push(p.push_z, bits >> 2);
        // x and z track the decoded positions, which is what the reader will see.
        x += decode_step(o[0], d_lo_x, d_hi_x);
        z += decode_step(o[1], d_lo_z, d_hi_z);
    }
    return EROSION_PACKET_HEADER + 4 * (n - 1);
}

void erosion_publish(const Terrain* t, const uint8_t* packet, int length)
{
    // A publish hook takes the packet in place of the local queue.
    if (erosion_hooks.publish) erosion_hooks.publish(packet, length);
    else erosion_enqueue(t, packet, length);
}

void erosion_enqueue(const Terrain* t, const uint8_t* packet, int length)
{
    if (!t || !packet || length < EROSION_PACKET_HEADER || packet[0] != 1) return;
    // The header holds the first point and each further point takes four bytes; trailing bytes
    // short of four are ignored.
    int n = (length - EROSION_PACKET_HEADER) / 4 + 1;
    float lo_x = decode_u16(get_u16(packet + 1)), lo_z = decode_u16(get_u16(packet + 3));
    float hi_x = decode_u16(get_u16(packet + 5)), hi_z = decode_u16(get_u16(packet + 7));
    float x = decode_u24(get_u24(packet + 9), t->extent), z = decode_u24(get_u24(packet + 12), t->extent);
    // a points at the current point's push bytes: bytes 15 and 16 for the first point, then the
    // last two of each four-byte step.
    const uint8_t* a = packet + 15;
    for (int i = 0; i < n; i++) {
        if (i > 0) {
            const uint8_t* s = packet + EROSION_PACKET_HEADER + 4 * (i - 1);
            x += decode_step(s[0], lo_x, hi_x);
            z += decode_step(s[1], lo_z, hi_z);
            a = s + 2;
        }
        float weight = float((a[0] & 3) | (a[1] & 3) << 2);
        queue_push({x, z, decode_push(a[0]), decode_push(a[1]), weight});
    }
}

void erosion_apply(Terrain* t, int race_step, const float* protect, float strength)
{
    ErosionQueue& q = erosion_queue;
    if (!t || t->points_per_side <= 0 || q.count == 0) return;
    // Protection lasts only until the deadline. After that, entries near the protected point are
    // applied too, so the queue cannot stall for good.
    if (race_step > q.deadline) {
        protect = nullptr;
        q.deadline = EROSION_NEVER;
    }
    // The budget grows with the backlog: 640 queued entries give 42 this call, and up to 63 give
    // 32.
    int budget = q.count / 64 + 32;
    for (int k = 0; k < budget && q.count > 0; k++) {
        const ErosionEntry& e = q.entries[q.head];
        if (protect) {
            float dx = e.x - protect[0], dz = e.z - protect[2];
            // An entry within 10 ft of protect halts the queue in order and sets a deadline at
            // most PROTECT_STEPS ahead; the earliest deadline stands.
            if (dx * dx + dz * dz < PROTECT_RADIUS2) {
                q.deadline = std::min(q.deadline, race_step + PROTECT_STEPS);
                break;
            }
        }
        ErosionEntry entry = e;
        q.head = (q.head + 1) % EROSION_QUEUE_SIZE;
        q.count--;
        apply_entry(t, entry, strength);
        // An applied entry clears the deadline, so the next block near the protected point starts
        // a fresh wait.
        q.deadline = EROSION_NEVER;
    }
}

void erosion_queue_clear()
{
    erosion_queue.head = 0;
    erosion_queue.count = 0;
    erosion_queue.deadline = EROSION_NEVER;
}
