#include "riders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "bikes.h"
#include "fmath.h"
#include "noise.h"
#include "physics/bike.h"
#include "picture.h"
#include "solid.h"

namespace {

// Bones of the skeleton (the order of rider_bone_rest): forearms, upper arms, shins, thighs, torso;
// left (negative x) before right.
enum Bone : int { L_FOREARM, R_FOREARM, L_UPPER_ARM, R_UPPER_ARM, L_SHIN, R_SHIN, L_THIGH, R_THIGH, TORSO };

constexpr int BODY_SIZE = 512, HEAD_SIZE = 256;

// Picture regions of the body gear.
UvRect JERSEY() { return uv_px(0, 0, 256, 256, BODY_SIZE); }
UvRect SLEEVE() { return uv_px(256, 0, 512, 128, BODY_SIZE); }
UvRect GLOVE() { return uv_px(256, 128, 384, 256, BODY_SIZE); }
UvRect GUARD() { return uv_px(384, 128, 512, 256, BODY_SIZE); }
UvRect PANTS() { return uv_px(0, 256, 256, 512, BODY_SIZE); }
UvRect BOOT() { return uv_px(256, 256, 512, 448, BODY_SIZE); }
UvRect SOLE() { return uv_px(256, 448, 512, 512, BODY_SIZE); }
// Regions of the helmet picture.
UvRect SHELL() { return uv_px(0, 0, 256, 160, HEAD_SIZE); }
UvRect PEAK() { return uv_px(0, 160, 128, 224, HEAD_SIZE); }
UvRect CHIN() { return uv_px(128, 160, 256, 224, HEAD_SIZE); }
UvRect STRAP() { return uv_px(0, 224, 128, 256, HEAD_SIZE); }
UvRect LENS() { return uv_px(128, 224, 256, 256, HEAD_SIZE); }

double rest(int bone, int axis) { return rider_bone_rest[bone][axis]; }

// A chunk with nine weights per vertex.
struct Skinned {
    Chunk c;
    std::vector<double> w;
};

enum Kind { K_TORSO, K_ARM, K_HAND, K_LEG, K_FOOT };

// Weights of the vertices added since `from`: each part follows its bone and blends into the next
// one across the joint, so elbows, knees, shoulders and hips bend smoothly.
void weigh(Skinned* s, size_t from, Kind kind)
{
    const double shoulder = rest(R_UPPER_ARM, 0), elbow = rest(R_FOREARM, 0);
    const double hip = rest(TORSO, 1), knee = rest(R_SHIN, 1);
    for (size_t i = from; i < s->c.v.size(); i++) {
        const double x = s->c.v[i].p[0], y = s->c.v[i].p[1], ax = std::fabs(x);
        const bool left = x < 0;
        double w[RIDER_BONES] = {};
        switch (kind) {
        case K_TORSO: {
            double arm = 0.5 * fm::smoothstep((ax - (shoulder - 0.14)) / 0.2) * fm::smoothstep((y - 0.55) / 0.2);
            double leg = 0.6 * fm::smoothstep((hip + 0.08 - y) / 0.3) * fm::smoothstep((ax - 0.05) / 0.15);
            w[TORSO] = 1 - arm - leg;
            w[left ? L_UPPER_ARM : R_UPPER_ARM] = arm;
            w[left ? L_THIGH : R_THIGH] = leg;
            break;
        }
        case K_ARM: {
            double t = 1 - fm::smoothstep((ax - (shoulder - 0.14)) / 0.22), f = fm::smoothstep((ax - (elbow - 0.1)) / 0.2);
            w[TORSO] = t;
            w[left ? L_FOREARM : R_FOREARM] = f;
            w[left ? L_UPPER_ARM : R_UPPER_ARM] = std::max(0.0, 1 - t - f);
            break;
        }
        case K_HAND: w[left ? L_FOREARM : R_FOREARM] = 1; break;
        case K_LEG: {
            double t = fm::smoothstep((y - (hip - 0.07)) / 0.25), sh = fm::smoothstep((knee + 0.1 - y) / 0.2);
            w[TORSO] = t;
            w[left ? L_SHIN : R_SHIN] = sh;
            w[left ? L_THIGH : R_THIGH] = std::max(0.0, 1 - t - sh);
            break;
        }
        case K_FOOT: w[left ? L_SHIN : R_SHIN] = 1; break;
        }
        // Drop the faint influences, normalise the rest.
        double sum = 0;
        for (double& v : w) {
            if (v < 0.02) v = 0;
            sum += v;
        }
        for (double v : w) s->w.push_back(v / sum);
    }
}

Ring ring_y(double y, double rx, double rz, double x = 0, double z = 0) { return {{x, y, z}, {rx, 0, 0}, {0, 0, rz}}; }

// Riding gear is loose and padded: the jersey over a chest protector, baggy pants, tall boots. The
// rings below are the body's; these factors add the gear's bulk around them.
void bulk(std::vector<Ring>* rings, double across, double deep, size_t first = 0, size_t last = SIZE_MAX)
{
    for (size_t i = first; i < rings->size() && i < last; i++) {
        Ring& r = (*rings)[i];
        r.a = r.a * across;
        r.b = r.b * deep;
    }
}
Ring ring_x(double x, double ry, double rz, double y, double z) { return {{x, y, z}, {0, ry, 0}, {0, 0, rz}}; }

// The rider in the rest pose. First person leaves out the neck and chest top and the arms up to the
// elbows.
Skinned rider_body(int segments, bool first_person)
{
    Skinned s;
    s.c.shininess = 8;
    s.c.colour[0] = s.c.colour[1] = s.c.colour[2] = 0.15;
    const double shoulder_y = rest(R_UPPER_ARM, 1), arm_z = rest(R_UPPER_ARM, 2);
    const double hip_x = rest(R_THIGH, 0), hand = rest(R_FOREARM, 0) + bike_table[0].pose[POSE_FOREARM];
    const double ankle = rest(R_SHIN, 1) - bike_table[0].pose[POSE_SHIN];

    size_t from = s.c.v.size();
    std::vector<Ring> torso = {ring_y(-1.12, 0.3, 0.24, 0, 0.02), ring_y(-0.95, 0.38, 0.28, 0, 0.02), ring_y(-0.6, 0.37, 0.27), ring_y(-0.2, 0.36, 0.26),
                               ring_y(0.25, 0.42, 0.3),           ring_y(0.6, 0.47, 0.31),           ring_y(0.85, 0.46, 0.27, 0, 0.02),
                               ring_y(1.0, 0.3, 0.22, 0, 0.03),   ring_y(1.08, 0.17, 0.16, 0, 0.04), ring_y(1.25, 0.14, 0.14, 0, 0.04)};
    bulk(&torso, 1.2, 1.4, 0, 7);
    bulk(&torso, 1.6, 1.6, 7, 10);  // the neck brace under the helmet
    if (first_person) torso.resize(6);
    solid_loft(&s.c, torso, segments, JERSEY(), true, true);
    weigh(&s, from, K_TORSO);

    for (int side = -1; side <= 1; side += 2) {
        // Sleeve from inside the shoulder to the cuff, then the glove round the grip.
        std::vector<Ring> arm = {ring_x(0.36, 0.19, 0.19, shoulder_y, arm_z), ring_x(0.556, 0.2, 0.19, shoulder_y, arm_z), ring_x(0.9, 0.17, 0.16, shoulder_y, arm_z),
                                 ring_x(1.3, 0.145, 0.14, shoulder_y, arm_z),  ring_x(1.456, 0.14, 0.14, shoulder_y, arm_z), ring_x(1.7, 0.14, 0.13, shoulder_y, arm_z),
                                 ring_x(2.1, 0.12, 0.11, shoulder_y, arm_z),   ring_x(hand - 0.23, 0.115, 0.1, shoulder_y, arm_z)};
        bulk(&arm, 1.2, 1.2, 0, 6);   // the sleeve, tapering to a snug cuff
        if (first_person) arm.erase(arm.begin(), arm.begin() + 3);
        for (Ring& r : arm) r.c.x *= side;
        from = s.c.v.size();
        solid_loft(&s.c, arm, segments, SLEEVE(), first_person, false);
        weigh(&s, from, K_ARM);
        std::vector<Ring> glove = {ring_x(hand - 0.25, 0.12, 0.11, shoulder_y, arm_z), ring_x(hand - 0.16, 0.125, 0.11, shoulder_y, arm_z),
                                   ring_x(hand, 0.1, 0.12, shoulder_y, arm_z), ring_x(hand + 0.11, 0.08, 0.1, shoulder_y, arm_z),
                                   ring_x(hand + 0.17, 0.05, 0.07, shoulder_y, arm_z)};
        for (Ring& r : glove) r.c.x *= side;
        from = s.c.v.size();
        solid_loft(&s.c, glove, std::max(5, segments / 2), GLOVE(), false, true);
        weigh(&s, from, K_HAND);

        // Leg: pants down into the boot, the knee guard, the boot and its toe.
        double x = side * hip_x;
        from = s.c.v.size();
        std::vector<Ring> leg = {ring_y(-0.72, 0.22, 0.26, x, 0.02), ring_y(-0.88, 0.25, 0.27, x, 0.02), ring_y(-1.3, 0.23, 0.25, x), ring_y(-1.8, 0.19, 0.2, x, -0.01),
                                 ring_y(-2.1, 0.17, 0.19, x, -0.02), ring_y(-2.208, 0.18, 0.2, x, -0.04), ring_y(-2.35, 0.17, 0.18, x, -0.02), ring_y(-2.55, 0.16, 0.17, x)};
        bulk(&leg, 1.15, 1.2);
        solid_loft(&s.c, leg, segments, PANTS(), false, false);
        weigh(&s, from, K_LEG);
        from = s.c.v.size();
        solid_box(&s.c, {x, -2.16, -0.27}, {0.16, 0, 0}, {0, 0.3, -0.03}, {0, 0.01, 0.06}, GUARD());
        weigh(&s, from, K_LEG);
        from = s.c.v.size();
        std::vector<Ring> boot = {ring_y(-2.5, 0.19, 0.2, x), ring_y(-2.9, 0.17, 0.18, x), ring_y(-3.4, 0.15, 0.16, x), ring_y(-3.75, 0.14, 0.16, x), ring_y(ankle, 0.13, 0.15, x, -0.02)};
        bulk(&boot, 1.12, 1.12);
        solid_loft(&s.c, boot, segments, BOOT(), false, true);
        solid_abox(&s.c, {x, ankle - 0.05, -0.14}, 0.13, 0.08, 0.27, SOLE());
        weigh(&s, from, K_FOOT);
    }
    return s;
}

// The number plate on the rider's back, following the torso.
Skinned rider_plate()
{
    Skinned s;
    s.c.shininess = 8;
    s.c.colour[0] = s.c.colour[1] = s.c.colour[2] = 0.1;
    P3 n{0, 0, 1};
    double w = 0.55, h = 0.48, y = 0.26, z = 0.45, v_half = h / w / 2;
    int a = solid_vertex(&s.c, {-w / 2, y - h / 2, z}, n, 0, 0.5 + v_half), b = solid_vertex(&s.c, {w / 2, y - h / 2, z}, n, 1, 0.5 + v_half);
    int c = solid_vertex(&s.c, {w / 2, y + h / 2, z}, n, 1, 0.5 - v_half), d = solid_vertex(&s.c, {-w / 2, y + h / 2, z}, n, 0, 0.5 - v_half);
    solid_triangle(&s.c, a, b, c);
    solid_triangle(&s.c, a, c, d);
    for (int i = 0; i < 4; i++)
        for (int k = 0; k < RIDER_BONES; k++) s.w.push_back(k == TORSO ? 1 : 0);
    return s;
}

// The helmet, its origin at the head point: shell, peak, chin guard, goggle strap and lens.
Mesh rider_head(int segments, bool chrome)
{
    Chunk c, lens;
    c.shininess = 60;
    c.colour[0] = c.colour[1] = c.colour[2] = 0.6;
    lens.shininess = 80;
    lens.colour[0] = lens.colour[1] = lens.colour[2] = 0.9;
    const P3 centre{0, 0.36, 0.02};
    solid_ellipsoid(&c, centre, {0.4, 0, 0}, {0, 0, 0.46}, {0, 0.44, 0}, segments, std::max(4, segments / 2), SHELL());
    P3 V = unit(P3{0, 0.15, -1});
    solid_slab(&c, {{-0.3, 0}, {0.3, 0}, {0.26, 0.32}, {-0.26, 0.32}}, {0, 0.6, -0.34}, {1, 0, 0}, V, unit(cross(P3{1, 0, 0}, V)) * 0.015, PEAK());
    solid_ellipsoid(&c, {0, 0.12, -0.36}, {0.22, 0, 0}, {0, 0, 0.18}, {0, 0.13, 0}, segments, std::max(4, segments / 2), CHIN());
    solid_loft(&c, {ring_y(0.34, 0.412, 0.472, 0, 0.02), ring_y(0.46, 0.408, 0.468, 0, 0.02)}, segments, STRAP(), false, false);
    solid_abox(&lens, {0, 0.41, -0.46}, 0.21, 0.075, 0.035, LENS());
    Mesh m;
    m.chunks.push_back(c);
    m.chunks.push_back(lens);
    if (chrome) {
        const double tint[3] = {0.8, 0.85, 1.0};
        m.chunks.push_back(solid_chrome(lens, 0.003, 0.5, tint));
    }
    return m;
}

std::string skinned_text(const Skinned& s)
{
    Mesh m;
    m.chunks.push_back(s.c);
    return jm2_text(m, RIDER_BONES, "rider", {s.w});
}

// ---- gear pictures ----

struct Gear {
    uint32_t main, second, pants, gloves, boots, helmet, helmet_stripe;
};
const Gear GEAR[4] = {
    {0xC8201E, 0xF2F2F2, 0x303034, 0x1C1C1C, 0xEEEEEE, 0xF2F2F2, 0xC8201E},
    {0x1E48C8, 0xF0C818, 0x1E3A90, 0xF0C818, 0x1C1C1C, 0x1C1C1C, 0x1E48C8},
    {0x28A028, 0x141414, 0x141414, 0x28A028, 0xEEEEEE, 0xF0D020, 0x28A028},
    {0xF07818, 0x1A2448, 0x1A2448, 0xF07818, 0x8C8C90, 0xF2F2F2, 0xF07818},
};

void put(Pic& p, int x, int y, const Rgb& c)
{
    uint8_t* o = pic_at(p, x, y);
    o[0] = to_byte(c.r);
    o[1] = to_byte(c.g);
    o[2] = to_byte(c.b);
}

// Paints a region pixel by pixel: colour(u, v) with u, v in 0..1 over the region.
template <class F>
void region(Pic& p, int x0, int y0, int x1, int y1, uint32_t seed, F colour)
{
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
            Rgb c = colour(double(x - x0) / (x1 - x0), double(y - y0) / (y1 - y0));
            put(p, x, y, rgb_scale(c, 1 + 0.03 * gradient_noise(x / 20.0, y / 20.0, seed)));
        }
}

Pic body_picture(const Gear& g)
{
    Pic p = pic_new(BODY_SIZE, BODY_SIZE, 3);
    Rgb main = rgb_hex(g.main), second = rgb_hex(g.second), pants = rgb_hex(g.pants), dark = rgb_hex(0x141414);
    // Torso: rows follow the rings from the crotch (top) to the neck (bottom); u = 0.25 is the back,
    // 0.75 the chest, 0 and 0.5 the sides.
    region(p, 0, 0, 256, 256, 11, [&](double u, double v) {
        double ring = v * 9;
        if (ring < 2.3) return std::fabs(u - 0.5) < 0.06 || u < 0.06 || u > 0.94 ? main : pants;
        if (ring < 2.6) return dark;
        if (ring > 7.2) return dark;
        double side = std::min({std::fabs(u), std::fabs(u - 0.5), std::fabs(u - 1)});
        if (side < 0.07) return second;
        if (std::fabs(u - 0.75) < 0.12 && std::fabs(ring - 5) < 0.4) return second;
        return main;
    });
    // Sleeves: u = 0 on top of the arm; a stripe along the top, a cuff at the wrist end.
    region(p, 256, 0, 512, 128, 12, [&](double u, double v) {
        if (v > 0.9) return dark;
        return u < 0.07 || u > 0.93 ? second : main;
    });
    region(p, 256, 128, 384, 256, 13, [&](double u, double v) {
        (void)v;
        return std::fabs(u - 0.0) < 0.2 || u > 0.8 ? rgb_scale(rgb_hex(g.gloves), 0.7) : rgb_hex(g.gloves);
    });
    region(p, 384, 128, 512, 256, 14, [&](double, double v) { return v < 0.2 ? main : rgb_hex(0x2A2A2A); });
    // Pants: rows from the hip (top) to the boot top; the knee patch darker.
    region(p, 0, 256, 256, 512, 15, [&](double u, double v) {
        double ring = v * 7;
        if (std::fabs(ring - 5) < 0.6) return rgb_scale(pants, 0.6);
        double side = std::min(std::fabs(u), std::fabs(u - 1));
        return side < 0.06 || std::fabs(u - 0.5) < 0.06 ? main : pants;
    });
    // Boots with buckle straps; the sole and toe darker.
    region(p, 256, 256, 512, 448, 16, [&](double u, double v) {
        (void)u;
        for (double b : {0.25, 0.45, 0.65})
            if (std::fabs(v - b) < 0.04) return dark;
        return rgb_hex(g.boots);
    });
    region(p, 256, 448, 512, 512, 17, [&](double, double v) { return v > 0.6 ? dark : rgb_scale(rgb_hex(g.boots), 0.85); });
    return p;
}

Pic head_picture(const Gear& g)
{
    Pic p = pic_new(HEAD_SIZE, HEAD_SIZE, 3);
    Rgb shell = rgb_hex(g.helmet), stripe = rgb_hex(g.helmet_stripe), dark = rgb_hex(0x141414);
    // Shell rows run from the bottom pole (top of the region) to the crown; u = 0.75 is the front.
    region(p, 0, 0, 256, 160, 21, [&](double u, double v) {
        if (v > 0.55 && (std::fabs(u - 0.25) < 0.05 || std::fabs(u - 0.75) < 0.05)) return stripe;
        if (std::fabs(v - 0.42) < 0.04) return stripe;
        return shell;
    });
    region(p, 0, 160, 128, 224, 22, [&](double u, double) { return std::fabs(u - 0.5) < 0.15 ? shell : stripe; });
    region(p, 128, 160, 256, 224, 23, [&](double u, double v) { return v > 0.5 && std::fabs(u - 0.75) < 0.1 ? dark : stripe; });
    region(p, 0, 224, 128, 256, 24, [&](double u, double) { return std::fmod(u * 12, 1.0) < 0.5 ? stripe : dark; });
    region(p, 128, 224, 256, 256, 25, [&](double, double) { return rgb_hex(0x303848); });
    return p;
}

}  // namespace

void riders_write(Output* out, const std::string& archive)
{
    const int segments[3] = {14, 8, 5};
    out_add_text(out, archive, "rider_body.jm", skinned_text(rider_body(segments[0], false)));
    out_add_text(out, archive, "rider_body_lod" + std::to_string(LOD_NEAR) + ".jm", skinned_text(rider_body(segments[1], false)));
    out_add_text(out, archive, "rider_body_lod" + std::to_string(LOD_FAR) + ".jm", skinned_text(rider_body(segments[2], false)));
    out_add_text(out, archive, "rider_body_fp.jm", skinned_text(rider_body(segments[0], true)));
    out_add_text(out, archive, "rider_plate.jm", skinned_text(rider_plate()));
    out_add_text(out, archive, "rider_head.jm", jm_text(rider_head(16, true)));
    out_add_text(out, archive, "rider_head_lod" + std::to_string(LOD_NEAR) + ".jm", jm_text(rider_head(8, true)));
    out_add_text(out, archive, "rider_head_lod" + std::to_string(LOD_FAR) + ".jm", jm_text(rider_head(5, false)));
    const char* const SUFFIX[4] = {".png", "-alt1.png", "-alt2.png", "-alt3.png"};
    for (int k = 0; k < 4; k++) {
        out_add(out, archive, std::string("rider_body") + SUFFIX[k], png_encode(body_picture(GEAR[k])));
        out_add(out, archive, std::string("rider_head") + SUFFIX[k], png_encode(head_picture(GEAR[k])));
    }
}
