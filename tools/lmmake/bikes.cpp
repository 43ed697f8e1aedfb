/*
 * Builds the bike meshes (frame, upper and lower fork, swingarm, number plates, wheels) at three
 * levels of detail from the geometry of the first bike table entry, and writes them as jm text
 * with the paints, riders, shapes, display pictures and fonts. Each part collects painted
 * triangles and metal triangles in a Parts, then finish moves them by the point its mesh turns
 * about (frame centre, steering head, lower fork, swingarm centre) and adds a chrome shell where
 * the detail asks for it. Frame meshes vary only with the engine class look and the other parts
 * not at all, so class_meshes runs once per class and its texts are stored under every base of
 * that class. bike_content_write is the entry point.
 */
#include "bikes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "bike_paint.h"
#include "font.h"
#include "hud.h"
#include "riders.h"
#include "shapes.h"
#include "fmath.h"
#include "physics/bike.h"
#include "solid.h"

namespace {

// ---- geometry of the bodies (shared by every model of the table) ----

struct Geometry {
    // Points read from bike_table[0], plus the steering axis and the direction across it, derived
    // in geometry().
    P3 front_axle, rear_axle, head, fork_lower, pivot, swingarm, frame, axis, ahead;
    double fork_half_width, front_outer, rear_outer;
};

// Widens the table's float triples to a P3.
P3 p3(const float v[3]) { return {v[0], v[1], v[2]}; }

// Every model uses the first table entry, so all bodies share one geometry; each mesh builder
// calls this again rather than holding a copy.
Geometry geometry()
{
    const BikeInfo& b = bike_table[0];
    Geometry g;
    g.front_axle = p3(b.front_wheel);
    g.rear_axle = p3(b.rear_wheel);
    g.head = p3(b.steering_head);
    g.fork_lower = p3(b.fork_lower);
    g.pivot = p3(b.swingarm_pivot);
    g.swingarm = p3(b.swingarm_centre);
    g.frame = p3(b.frame_centre);
    // Steering axis, from the lower fork point up to the steering head.
    g.axis = unit(g.head - g.fork_lower);          // steering axis, up the fork
    // The axis turned a quarter turn about x; its dot product with the axis is axis.y*axis.z -
    // axis.z*axis.y = 0.
    g.ahead = P3{0, g.axis.z, -g.axis.y};          // across the fork, pointing forwards
    g.fork_half_width = b.fork_width / 2;
    // Outer tyre radius is the ring radius plus the tube radius.
    g.front_outer = double(b.front_ring_radius) + b.front_tube_radius;
    g.rear_outer = double(b.rear_ring_radius) + b.rear_tube_radius;
    return g;
}

// How an engine class looks.
struct ClassLook {
    // four_stroke picks the cylinder and exhaust shapes, engine scales the engine parts, radiators
    // adds the grille boxes.
    bool four_stroke;
    double engine;      // size of the engine
    bool radiators;
};

// Any class not listed, including "50", gets the small two-stroke look without radiators.
ClassLook class_look(const std::string& cls)
{
    if (cls == "450f") return {true, 1.0, true};
    if (cls == "250f") return {true, 0.9, true};
    if (cls == "250") return {false, 1.0, true};
    if (cls == "125") return {false, 0.85, true};
    return {false, 0.62, false};   // "50"
}

// Level of detail: segments of round parts and whether small parts are made.
struct Detail {
    // round is the segment count of round parts; small enables knobs, the coiled spring, six fins
    // instead of three and the levers; chrome adds the shell in finish.
    int round;
    bool small;
    bool chrome;
};
// Index 0 is written under the plain name, 1 as LOD_NEAR and 2 as LOD_FAR in bikes_write. Spokes
// are built only at the first two levels, where round is at least 8.
const Detail DETAILS[3] = {{14, true, true}, {8, false, true}, {5, false, false}};

// A part's triangles by material: painted surfaces, shiny metal (also given a chrome shell).
struct Parts {
    // Painted triangles go in body and metal triangles in metal; only metal gets the chrome shell.
    Chunk body, metal;
};

// Chunks go out as body, metal, then chrome, skipping empty ones. The shell is made from metal
// after the shift, so it lies over the moved metal.
Mesh finish(Parts& p, P3 origin, const Detail& d)
{
    p.body.shininess = 12;
    p.body.colour[0] = p.body.colour[1] = p.body.colour[2] = 0.25;
    p.metal.shininess = 40;
    p.metal.colour[0] = p.metal.colour[1] = p.metal.colour[2] = 0.6;
    solid_shift(&p.body, origin);
    solid_shift(&p.metal, origin);
    Mesh m;
    if (!p.body.tri.empty()) m.chunks.push_back(p.body);
    if (!p.metal.tri.empty()) m.chunks.push_back(p.metal);
    if (d.chrome && !p.metal.tri.empty()) {
        const double tint[3] = {0.9, 0.92, 1.0};
        m.chunks.push_back(solid_chrome(p.metal, 0.003, 0.3, tint));
    }
    return m;
}

// A dome facing +x (s = 1) or -x (s = -1): an engine cover.
void dome(Chunk* c, P3 centre, double radius, double depth, int s, int segments, const UvRect& uv)
{
    // Runs from the axis point at depth out to the rim at x = 0 before revolving; for s = -1 the
    // points are reversed as well as negated in x.
    std::vector<P2> prof = {{s * depth, 0}, {s * depth, radius * 0.65}, {s * depth * 0.7, radius * 0.93}, {0, radius}};
    if (s < 0) std::reverse(prof.begin(), prof.end());
    solid_revolve(c, centre, prof, segments, uv, false);
}

// Both sides of a symmetric piece: build(x sign) is called for +1; the result is mirrored.
template <class F>
void both_sides(Chunk* c, F build)
{
    // Sizes are taken before build runs, so solid_mirror_x copies only what build added. The
    // pieces are written on the +x side and their mirror makes the -x side.
    size_t v = c->v.size(), t = c->tri.size();
    build();
    solid_mirror_x(c, v, t);
}

// ---- frame ----

Mesh frame_mesh(const ClassLook& k, const Detail& d)
{
    const Geometry g = geometry();
    Parts p;
    const int n = d.round;
    const double e = k.engine;
    const P3 X{1, 0, 0};

    // Head tube round the steering axis.
    solid_pipe(&p.body, {g.head - g.axis * 0.32, g.head + g.axis * 0.18}, 0.085, X, n, paint_uv(PAINT_FRAME), true);
    // Everything in this lambda is built at positive x and mirrored.
    both_sides(&p.body, [&] {
        // Main spars from the head tube to the swingarm pivot and below it.
        solid_tube(&p.body, {{0.08, 2.88, 2.25}, {0.26, 2.80, 2.75}, {0.34, 2.55, 3.45}, {0.36, 2.1, 3.95}, {0.37, 1.6, 4.08}, {0.36, 1.3, 4.02}},
                   {0.06}, {0.13}, X, n, paint_uv(PAINT_FRAME), true);
        // Cradle under the engine.
        solid_pipe(&p.body, {{0.05, 2.7, 2.3}, {0.1, 2.0, 2.5}, {0.13, 1.15, 2.78}, {0.14, 0.95, 3.1}, {0.15, 0.95, 3.75}, {0.3, 1.2, 4.05}}, 0.05, X,
                   std::max(5, n / 2), paint_uv(PAINT_FRAME), true);
        // Subframe under the seat.
        solid_pipe(&p.body, {{0.32, 2.45, 3.95}, {0.27, 3.22, 5.5}}, 0.035, X, std::max(5, n / 2), paint_uv(PAINT_FRAME), true);
        solid_pipe(&p.body, {{0.33, 2.9, 3.55}, {0.27, 3.25, 5.5}}, 0.035, X, std::max(5, n / 2), paint_uv(PAINT_FRAME), true);
        // Pivot plate round the swingarm pivot, the foot peg and its bracket.
        solid_abox(&p.body, g.pivot + P3{0.38, 0, 0}, 0.03, 0.24, 0.2, paint_uv(PAINT_FRAME));
        solid_abox(&p.body, {0.47, 1.42, 4.18}, 0.09, 0.05, 0.05, paint_uv(PAINT_FRAME));
        // Shroud over the radiator, side panel under the seat.
        solid_slab(&p.body, {{-3.45, 3.35}, {-2.55, 3.40}, {-2.25, 3.0}, {-2.4, 2.25}, {-3.0, 2.2}, {-3.5, 2.9}}, {0.42, 0, 0}, {0, 0, -1}, {0, 1, 0},
                   {0.02, 0, 0}, paint_uv(PAINT_GRAPHICS));
        // The slab's first axis is -z, so the negative outline numbers lie at positive z along the
        // bike. The side plate quads later sit at x = 0.384, just outside this panel (0.36 plus
        // 0.02).
        solid_slab(&p.body, {{-4.15, 3.34}, {-5.55, 3.42}, {-5.45, 2.62}, {-4.4, 2.42}, {-4.15, 2.65}}, {0.36, 0, 0}, {0, 0, -1}, {0, 1, 0},
                   {0.02, 0, 0}, paint_uv(PAINT_PANEL));
        // Grille height 0.34 * max(0.8, e): for "125" (e = 0.85) it is about 0.29.
        if (k.radiators) solid_abox(&p.body, {0.28, 2.5, 2.65}, 0.05, 0.34 * std::max(0.8, e), 0.26, paint_uv(PAINT_GRILLE));
    });
    // Foot pegs are metal, so they take the chrome shell.
    both_sides(&p.metal, [&] { solid_abox(&p.metal, {0.6, 1.423, 4.184}, 0.14, 0.03, 0.07, paint_uv(PAINT_METAL)); });

    // Engine: crankcase, covers, cylinder and head.
    double case_top = 1.05 + 0.84 * e;
    // case_top is this box's centre y plus its 0.42e y-size; the cylinder is placed from it.
    solid_abox(&p.body, {0, 1.05 + 0.42 * e, 3.45}, 0.2 + 0.05 * e, 0.42 * e, 0.5 * e, paint_uv(PAINT_ENGINE));
    dome(&p.body, {0.2 + 0.05 * e, 1.05 + 0.45 * e, 3.5}, 0.3 * e, 0.07, 1, n, paint_uv(PAINT_COVER));
    dome(&p.body, {-0.2 - 0.05 * e, 1.05 + 0.52 * e, 3.2}, 0.22 * e, 0.06, -1, n, paint_uv(PAINT_COVER));
    // up leans 12 degrees towards -z, the head tube end; fwd is perpendicular to it in the y-z
    // plane and points towards +z, where the intake leaves.
    double lean = 12 * fm::DEG;
    P3 up{0, fm::cos(lean), -fm::sin(lean)}, fwd{0, fm::sin(lean), fm::cos(lean)};
    P3 cyl{0, case_top + 0.28 * e, 3.1};
    if (k.four_stroke) {
        solid_box(&p.body, cyl, {0.17 * e, 0, 0}, up * (0.3 * e), fwd * (0.2 * e), paint_uv(PAINT_ENGINE));
        solid_box(&p.body, cyl + up * (0.42 * e), {0.2 * e, 0, 0}, up * (0.12 * e), fwd * (0.24 * e), paint_uv(PAINT_COVER));
    } else {
        solid_box(&p.body, cyl, {0.13 * e, 0, 0}, up * (0.28 * e), fwd * (0.15 * e), paint_uv(PAINT_ENGINE));
        // Fins are spread from -0.8 to 0.9 of 0.28e along up; with 3 fins the offsets are -0.8,
        // 0.05 and 0.9. The divide by fins - 1 needs at least two fins, which both counts give.
        int fins = d.small ? 6 : 3;
        for (int i = 0; i < fins; i++)
            solid_box(&p.body, cyl + up * (0.28 * e * (-0.8 + 1.7 * i / (fins - 1))), {0.2 * e, 0, 0}, up * 0.014, fwd * (0.2 * e),
                      paint_uv(PAINT_ENGINE));
        solid_box(&p.body, cyl + up * (0.34 * e), {0.15 * e, 0, 0}, up * (0.06 * e), fwd * (0.17 * e), paint_uv(PAINT_COVER));
    }
    // Intake from behind the cylinder into the airbox, the airbox under the seat.
    solid_pipe(&p.body, {cyl + fwd * (0.15 * e), {0, 2.55, 3.85}}, 0.07, X, std::max(5, n / 2), paint_uv(PAINT_BLACK), true);
    solid_abox(&p.body, {0, 2.95, 4.65}, 0.26, 0.3, 0.45, paint_uv(PAINT_BLACK));

    // Fuel tank (a loft along the bike), seat and rear fender.
    auto ring = [](double z, double yc, double w, double h) { return Ring{{0, yc, z}, {w, 0, 0}, {0, h, 0}}; };
    solid_loft(&p.body, {ring(2.42, 3.02, 0.16, 0.16), ring(2.65, 3.08, 0.3, 0.26), ring(3.2, 3.1, 0.33, 0.3), ring(3.6, 3.15, 0.27, 0.24), ring(3.78, 3.22, 0.14, 0.12)},
               n, paint_uv(PAINT_PLASTIC), true, true);
    solid_loft(&p.body, {ring(3.55, 3.4, 0.16, 0.07), ring(3.85, 3.45, 0.28, 0.1), ring(4.8, 3.44, 0.3, 0.11), ring(5.5, 3.47, 0.25, 0.09), ring(5.75, 3.5, 0.14, 0.05)},
               n, paint_uv(PAINT_SEAT), true, true);
    solid_tube(&p.body, {{0, 3.36, 5.3}, {0, 3.41, 5.9}, {0, 3.45, 6.5}, {0, 3.38, 7.0}}, {0.24, 0.25, 0.22, 0.16}, {0.035}, X, n,
               paint_uv(PAINT_PLASTIC), true);

    // Exhaust on the right: a header pipe and silencer, or a two-stroke expansion chamber.
    if (k.four_stroke) {
        P3 port = cyl + up * (0.3 * e) - fwd * (0.22 * e) + P3{0.05, 0, 0};
        solid_pipe(&p.metal, {port, {0.2, 2.05, 2.45}, {0.34, 1.75, 2.55}, {0.40, 1.7, 3.15}, {0.45, 2.05, 3.85}, {0.52, 2.32, 4.4}}, 0.055, X, n,
                   paint_uv(PAINT_HEADER), false);
    } else {
        P3 port = cyl - fwd * (0.15 * e) + P3{0.03, 0, 0};
        // f shrinks the chamber radii on smaller engines (e = 0.85 gives 0.955); the last two
        // radii are fixed so the pipe end meets the silencer the same way on every class.
        double f = 0.7 + 0.3 * e;
        solid_tube(&p.metal, {port, {0.12, 1.9, 2.5}, {0.28, 1.6, 2.35}, {0.38, 1.25, 2.7}, {0.42, 1.35, 3.3}, {0.44, 1.75, 3.85}, {0.48, 2.15, 4.25},
                              {0.52, 2.32, 4.42}},
                   {0.06 * f, 0.08 * f, 0.12 * f, 0.17 * f, 0.17 * f, 0.12 * f, 0.07, 0.06}, {0.06 * f, 0.08 * f, 0.12 * f, 0.17 * f, 0.17 * f, 0.12 * f, 0.07, 0.06},
                   X, n, paint_uv(PAINT_HEADER), true);
    }
    // The silencer is a painted part, so it gets no chrome shell; it starts at z = 4.35, inside
    // the end of either exhaust.
    solid_tube(&p.body, {{0.52, 2.32, 4.35}, {0.53, 2.43, 5.0}, {0.53, 2.53, 5.6}, {0.53, 2.6, 5.95}}, {0.14}, {0.13}, X, n,
               paint_uv(PAINT_SILENCER), true);

    // Rear shock between the frame and the linkage, brake pedal on the right.
    P3 top{0, 2.95, 4.0}, bottom{0, 1.85, 4.35};
    P3 along = unit(bottom - top);
    solid_pipe(&p.body, {top, bottom}, 0.05, X, std::max(5, n / 2), paint_uv(PAINT_SHOCK), true);
    if (d.small) {
        // X is perpendicular to along because along has no x part, so e1 and e2 span the plane
        // round the shock.
        P3 e1 = X, e2 = unit(cross(along, X));
        std::vector<P3> coil;
        double len = length(bottom - top);
        // 7 * 12 steps at 12 per turn give seven turns, spread from 0.15 below the top to 0.15
        // above the bottom.
        for (int i = 0; i <= 7 * 12; i++) {
            double t = fm::TWO_PI * i / 12;
            coil.push_back(top + along * (0.15 + (len - 0.3) * i / (7 * 12)) + e1 * (0.11 * fm::cos(t)) + e2 * (0.11 * fm::sin(t)));
        }
        solid_pipe(&p.body, coil, 0.022, along, 5, paint_uv(PAINT_SPRING), false);
    } else {
        // At lower detail a plain tube stands for the spring.
        solid_pipe(&p.body, {top + along * 0.15, bottom - along * 0.15}, 0.12, X, n, paint_uv(PAINT_SPRING), true);
    }
    solid_abox(&p.metal, {0.36, 1.36, 3.9}, 0.025, 0.03, 0.28, paint_uv(PAINT_METAL));
    // Moved by the frame centre, like the side plates, so both line up.
    return finish(p, g.frame, d);
}

// ---- forks ----

Mesh fork_upper_mesh(const Detail& d)
{
    const Geometry g = geometry();
    Parts p;
    const int n = d.round;
    const P3 X{1, 0, 0}, a = g.axis, f = g.ahead, S = g.head;
    both_sides(&p.body, [&] {
        P3 leg{g.fork_half_width, 0, 0};
        // Outer fork legs run from 0.92 below to 0.24 above the steering head along the axis.
        solid_pipe(&p.body, {S + leg - a * 0.92, S + leg + a * 0.24}, 0.11, X, n, paint_uv(PAINT_FORK_OUTER), true);
        // Grip and bar-end, lever on the clutch / brake side.
        solid_pipe(&p.body, {S + P3{0.95, 1.138, 0.748}, S + P3{1.26, 1.15, 0.756}}, 0.055, X, std::max(5, n / 2), paint_uv(PAINT_BLACK), true);
        solid_pipe(&p.body, {S + P3{0.15, 0.17, 0.09}, S + P3{0.15, 0.44, 0.24}}, 0.045, X, std::max(5, n / 2), paint_uv(PAINT_COVER), true);
    });
    // Triple clamps.
    for (double at : {0.16, -0.36}) solid_box(&p.body, S + a * at, {0.54, 0, 0}, a * 0.045, f * 0.17, paint_uv(PAINT_COVER));
    // Bar pad and the front number plate's backing.
    P3 bar0 = S + P3{0, 0.44, 0.24};
    solid_pipe(&p.body, {bar0 - P3{0.3, 0, 0}, bar0 + P3{0.3, 0, 0}}, 0.075, X, std::max(5, n / 2), paint_uv(PAINT_BLACK), true);
    // Backing 0.30 ahead of the steering head; the front plate quad at 0.319 sits just in front of
    // it.
    solid_slab(&p.body, {{-0.36, -0.38}, {0.36, -0.38}, {0.40, 0.22}, {0.2, 0.40}, {-0.2, 0.40}, {-0.40, 0.22}}, S + a * 0.05 + f * 0.30, X, a,
               f * 0.015, paint_uv(PAINT_PANEL));
    // Handlebar, both halves meeting in the middle, and the levers.
    both_sides(&p.metal, [&] {
        // The bar starts at x = 0, the bar pad's centre, so the two mirrored halves meet there.
        std::vector<P3> bar = {{0, 0.44, 0.24}, {0.35, 0.46, 0.28}, {0.6, 0.7, 0.5}, {0.82, 1.05, 0.7}, {1.0, 1.137, 0.748}, {1.25, 1.148, 0.755}};
        for (P3& q : bar) q = q + S;
        solid_pipe(&p.metal, bar, 0.04, X, std::max(5, n / 2), paint_uv(PAINT_METAL), true);
        if (d.small) solid_abox(&p.metal, S + P3{0.95, 1.12, 0.63}, 0.2, 0.015, 0.025, paint_uv(PAINT_METAL));
    });
    // Moved by the steering head, the same origin front_plate_mesh uses, so bar, clamps and plate
    // turn together.
    return finish(p, S, d);
}

Mesh fork_lower_mesh(const Detail& d)
{
    const Geometry g = geometry();
    Parts p;
    const int n = d.round;
    const P3 X{1, 0, 0}, a = g.axis, f = g.ahead, L = g.fork_lower, F = g.front_axle;
    // The axle's offset is split into parts along the axis and ahead, so the lugs follow the
    // table's geometry.
    double axle_along = dot(F - L, a), axle_ahead = dot(F - L, f);
    both_sides(&p.metal, [&] {
        P3 leg{g.fork_half_width, 0, 0};
        // Inner tubes run from just above the axle up to 1.0 along the axis.
        solid_pipe(&p.metal, {L + leg + a * (axle_along + 0.12), L + leg + a * 1.0}, 0.085, X, n, paint_uv(PAINT_FORK_INNER), true);
    });
    both_sides(&p.body, [&] {
        P3 leg{g.fork_half_width, 0, 0};
        // Axle lug round the axle, fork guard in front of the slider tube.
        solid_box(&p.body, L + leg + a * (axle_along + 0.06) + f * (axle_ahead * 0.5), {0.075, 0, 0}, a * 0.17, f * 0.11, paint_uv(PAINT_COVER));
        solid_slab(&p.body, {{-0.1, -0.42}, {0.1, -0.42}, {0.12, 0.38}, {0.02, 0.45}, {-0.1, 0.38}}, L + leg + f * 0.12 - a * 0.25, X, a, f * 0.012,
                   paint_uv(PAINT_PLASTIC));
    });
    // Axle, brake caliper on the left, the front fender riding with the wheel.
    solid_pipe(&p.metal, {F - P3{0.5, 0, 0}, F + P3{0.5, 0, 0}}, 0.03, X, 6, paint_uv(PAINT_METAL), true);
    solid_abox(&p.body, F + P3{-0.27, 0.3, 0.3}, 0.08, 0.1, 0.1, paint_uv(PAINT_COVER));
    std::vector<P3> arc;
    double rho = g.front_outer + 0.14;
    for (int i = 0; i <= 8; i++) {
        // Nine points from 40 degrees behind the top of the wheel to 65 degrees ahead (towards
        // -z), 0.14 outside the tyre; the width list also has nine entries.
        double t = (-40 + 105.0 * i / 8) * fm::DEG;
        arc.push_back(F + P3{0, rho * fm::cos(t), -rho * fm::sin(t)});
    }
    solid_tube(&p.body, arc, {0.2, 0.22, 0.22, 0.22, 0.22, 0.22, 0.22, 0.2, 0.17}, {0.025}, X, n, paint_uv(PAINT_PLASTIC), true);
    // Moved by the lower fork point, so the fender moves with the wheel.
    return finish(p, L, d);
}

// ---- swingarm ----

Mesh swingarm_mesh(const Detail& d)
{
    const Geometry g = geometry();
    Parts p;
    const int n = d.round;
    const P3 X{1, 0, 0}, P = g.pivot, A = g.rear_axle;
    both_sides(&p.body, [&] {
        // Each arm runs from beside the pivot to 0.15 behind the rear axle, narrowing towards the
        // axle.
        solid_tube(&p.body, {{0.30, P.y, P.z + 0.04}, {0.36, 1.5, 4.6}, {0.42, 1.2, 5.6}, {0.42, A.y, A.z + 0.15}}, {0.05}, {0.12, 0.11, 0.09, 0.07}, X, n,
                   paint_uv(PAINT_SWINGARM), true);
    });
    both_sides(&p.metal, [&] { solid_abox(&p.metal, A + P3{0.43, 0, 0}, 0.04, 0.06, 0.09, paint_uv(PAINT_METAL)); });
    solid_pipe(&p.body, {P - P3{0.34, 0, 0}, P + P3{0.34, 0, 0}}, 0.07, X, n, paint_uv(PAINT_SWINGARM), true);
    solid_pipe(&p.metal, {A - P3{0.5, 0, 0}, A + P3{0.5, 0, 0}}, 0.03, X, 6, paint_uv(PAINT_METAL), true);
    // Chain on the left between the countershaft sprocket and the rear sprocket; linkage below the pivot.
    P3 front{-0.25, 1.58, 3.88};
    // rr matches the 0.36 outer radius of the sprocket drawn in wheel_mesh, so the chain's lower
    // and upper runs meet its edge.
    double rf = 0.12, rr = 0.36;
    solid_tube(&p.body, {front + P3{0, rf, 0}, A + P3{-0.25, rr, 0}}, {0.012}, {0.03}, X, 4, paint_uv(PAINT_BLACK), true);
    solid_tube(&p.body, {front - P3{0, rf, 0}, A + P3{-0.25, -rr, 0}}, {0.012}, {0.03}, X, 4, paint_uv(PAINT_BLACK), true);
    solid_abox(&p.metal, {0, 1.15, 4.5}, 0.08, 0.12, 0.2, paint_uv(PAINT_METAL));
    return finish(p, g.swingarm, d);
}

// ---- number plates (drawn with the plate picture made from the rider's number) ----

// The plate picture spans the quad's width; its rows v0..v1 keep the pixels square.
void plate_quad(Chunk* c, P3 centre, P3 right, P3 up, double w, double h, P3 normal)
{
    // The u span is 1 and the v span h / w, so a square picture keeps square pixels; for the 0.8 x
    // 0.64 side plates v runs 0.1 to 0.9. h must not exceed w or v leaves 0..1.
    double v_half = h / w / 2;
    int a = solid_vertex(c, centre - right * (w / 2) - up * (h / 2), normal, 0, 0.5 + v_half);
    int b = solid_vertex(c, centre + right * (w / 2) - up * (h / 2), normal, 1, 0.5 + v_half);
    int e = solid_vertex(c, centre + right * (w / 2) + up * (h / 2), normal, 1, 0.5 - v_half);
    int f = solid_vertex(c, centre - right * (w / 2) + up * (h / 2), normal, 0, 0.5 - v_half);
    // In every call here the normal equals right cross up, so these two triangles wind the same
    // way as the normal.
    solid_triangle(c, a, b, e);
    solid_triangle(c, a, e, f);
}

// A single painted chunk: plates have no metal and no chrome.
Mesh plate_mesh(Chunk c)
{
    c.shininess = 12;
    c.colour[0] = c.colour[1] = c.colour[2] = 0.2;
    Mesh m;
    m.chunks.push_back(c);
    return m;
}

Mesh side_plates_mesh()
{
    const Geometry g = geometry();
    Chunk c;
    // Read from outside: on the right side the picture runs towards the front, on the left towards the rear.
    plate_quad(&c, P3{0.384, 2.98, 4.85}, {0, 0, -1}, {0, 1, 0}, 0.8, 0.64, {1, 0, 0});
    plate_quad(&c, P3{-0.384, 2.98, 4.85}, {0, 0, 1}, {0, 1, 0}, 0.8, 0.64, {-1, 0, 0});
    // Moved by the frame centre, the same origin as the frame mesh, so the plates line up with the
    // side panels.
    solid_shift(&c, g.frame);
    return plate_mesh(c);
}

Mesh front_plate_mesh()
{
    const Geometry g = geometry();
    Chunk c;
    // Built from absolute points and moved by the steering head, like fork_upper_mesh.
    plate_quad(&c, g.head + g.axis * 0.04 + g.ahead * 0.319, {-1, 0, 0}, g.axis, 0.62, 0.56, g.ahead);
    solid_shift(&c, g.head);
    return plate_mesh(c);
}

// ---- wheels ----

Mesh wheel_mesh(bool front, const Detail& d)
{
    const BikeInfo& b = bike_table[0];
    // Ring and tube radii from the first table entry, as for the body geometry.
    double R = front ? b.front_ring_radius : b.rear_ring_radius, r = front ? b.front_tube_radius : b.rear_tube_radius;
    // With knobs the tyre crown drops by 0.035 and the knobs, about 0.018 below the outer radius,
    // make up the full size.
    double outer = R + r, rim = outer - 0.3, w = front ? 0.15 : 0.2, top = d.small ? outer - 0.035 : outer;
    // 40 segments with knobs; otherwise round * 3, that is 24 or 15.
    const int around = d.small ? 40 : d.round * 3;
    Parts p;
    const P3 O{0, 0, 0}, X{1, 0, 0};
    solid_revolve(&p.body, O,
                  {{0.09, rim + 0.01}, {w * 0.95, rim + 0.08}, {w, rim + 0.16}, {w * 0.9, top - 0.06}, {w * 0.6, top - 0.01}, {0, top},
                   {-w * 0.6, top - 0.01}, {-w * 0.9, top - 0.06}, {-w, rim + 0.16}, {-w * 0.95, rim + 0.08}, {-0.09, rim + 0.01}},
                  around, wheel_uv(WHEEL_TYRE), true);
    if (d.small) {
        // Knobs: a centre row and staggered shoulder rows.
        int count = front ? 36 : 32;
        for (int i = 0; i < count; i++) {
            double t = fm::TWO_PI * (i + 0.5) / count, ct = fm::cos(t), st = fm::sin(t);
            P3 radial{0, ct, st}, tangent{0, -st, ct};
            for (int side = -1; side <= 1; side++) {
                // Even steps get a centre knob and odd steps a knob on each shoulder, so the rows
                // alternate.
                if ((side == 0) != (i % 2 == 0)) continue;
                double x = side * w * 0.62, rad = side == 0 ? outer - 0.018 : outer - 0.06;
                solid_box(&p.body, radial * rad + P3{x, 0, 0}, {0.04, 0, 0}, radial * 0.02, tangent * 0.05, wheel_uv(WHEEL_KNOB));
            }
        }
    }
    // Rim, hub, brake disc (front left, rear right) and the rear sprocket on the left.
    solid_revolve(&p.metal, O, {{0.11, rim - 0.05}, {0.12, rim + 0.02}, {-0.12, rim + 0.02}, {-0.11, rim - 0.05}, {0.11, rim - 0.05}}, around,
                  wheel_uv(WHEEL_RIM), false);
    solid_revolve(&p.body, O,
                  {{0.22, 0.03}, {0.22, 0.09}, {0.17, 0.1}, {0.17, 0.17}, {0.13, 0.17}, {0.13, 0.1}, {-0.13, 0.1}, {-0.13, 0.17}, {-0.17, 0.17},
                   {-0.17, 0.1}, {-0.22, 0.09}, {-0.22, 0.03}},
                  d.round * 2, wheel_uv(WHEEL_HUB), false);
    // The disc sits at -x on the front wheel and +x on the rear, with radii 0.44 and 0.38.
    double disc_x = front ? -0.21 : 0.21, disc_r = front ? 0.44 : 0.38;
    auto annulus = [&](Chunk* c, double x, double r0, double r1, double half, const UvRect& uv) {
        solid_revolve(c, O, {{x + half, r0}, {x + half, r1}, {x - half, r1}, {x - half, r0}, {x + half, r0}}, d.round * 2, uv, false);
    };
    annulus(&p.metal, disc_x, 0.12, disc_r, 0.01, wheel_uv(WHEEL_DISC));
    // The sprocket is a painted part, so it gets no chrome.
    if (!front) annulus(&p.body, -0.2, 0.14, 0.36, 0.012, wheel_uv(WHEEL_SPROCKET));
    if (d.round >= 8) {
        int spokes = 32;
        for (int i = 0; i < spokes; i++) {
            // Spokes alternate sides and each turns 0.35 radians between hub and rim, in the
            // direction of its side, giving the crossed lacing.
            double s = i % 2 ? 1 : -1, t = fm::TWO_PI * i / spokes, t2 = t + s * 0.35;
            P3 hub{0.15 * s, 0.15 * fm::cos(t), 0.15 * fm::sin(t)}, end{0.03 * s, (rim - 0.05) * fm::cos(t2), (rim - 0.05) * fm::sin(t2)};
            solid_pipe(&p.metal, {hub, end}, 0.01, X, 3, wheel_uv(WHEEL_SPOKE), false);
        }
    }
    return finish(p, O, d);
}

// ---- writing ----

std::string lod_name(const std::string& name, int level)
{
    // Puts "_lod" and the level before the last dot: level 1 turns "rear_wheel.jm" into
    // "rear_wheel_lod1.jm". Every name passed here has a dot.
    size_t dot = name.rfind('.');
    return name.substr(0, dot) + "_lod" + std::to_string(level) + name.substr(dot);
}

struct ClassMeshes {
    std::string text[3][6];   // detail x (frame, fork upper, fork lower, swingarm, side plates, front plate)
};

// Same order as the columns of ClassMeshes::text.
const char* const PART_SUFFIX[6] = {"_frame.jm", "_fork_upper.jm", "_fork_lower.jm", "_swingarm.jm", "_side_plates.jm", "_front_plate.jm"};

// The plates are built only at level 0; their entries at levels 1 and 2 stay empty and bikes_write
// never reads them.
ClassMeshes class_meshes(const std::string& cls)
{
    ClassLook k = class_look(cls);
    ClassMeshes m;
    for (int level = 0; level < 3; level++) {
        const Detail& d = DETAILS[level];
        m.text[level][0] = jm_text(frame_mesh(k, d));
        m.text[level][1] = jm_text(fork_upper_mesh(d));
        m.text[level][2] = jm_text(fork_lower_mesh(d));
        m.text[level][3] = jm_text(swingarm_mesh(d));
    }
    // The plates are two quads: one level is enough.
    m.text[0][4] = jm_text(side_plates_mesh());
    m.text[0][5] = jm_text(front_plate_mesh());
    return m;
}

}  // namespace

// The base is the name up to '(' (the whole name if there is none); repeated bases keep their
// first entry and its class, in table order.
std::vector<BikeBase> bike_bases()
{
    std::vector<BikeBase> out;
    for (const BikeInfo& b : bike_table) {
        std::string name = b.name, base = name.substr(0, name.find('('));
        bool seen = false;
        for (const BikeBase& e : out) seen = seen || e.base == base;
        if (seen) continue;
        // The 350s share the 450 look whatever their table class.
        out.push_back({base, base.rfind("350", 0) == 0 ? std::string("450f") : std::string(b.engine_class)});
    }
    return out;
}

// Each class is built once and cached; every base gets all six parts at full detail and the four
// body parts at both lower levels.
void bikes_write(Output* out, const std::string& archive)
{
    std::map<std::string, ClassMeshes> classes;
    for (const BikeBase& b : bike_bases()) {
        if (!classes.count(b.engine_class)) classes[b.engine_class] = class_meshes(b.engine_class);
        const ClassMeshes& m = classes[b.engine_class];
        for (int part = 0; part < 6; part++) {
            std::string name = b.base + PART_SUFFIX[part];
            out_add_text(out, archive, name, m.text[0][part]);
            if (part < 4) {
                out_add_text(out, archive, lod_name(name, LOD_NEAR), m.text[1][part]);
                out_add_text(out, archive, lod_name(name, LOD_FAR), m.text[2][part]);
            }
        }
    }
    // bike_bases is called again and gives the same list, so the paints cover the same bases as
    // the meshes.
    paints_write(out, archive, bike_bases());
    // Front then rear; the wheels are shared by every bike and written once.
    for (int front = 1; front >= 0; front--) {
        std::string name = front ? "front_wheel.jm" : "rear_wheel.jm";
        out_add_text(out, archive, name, jm_text(wheel_mesh(front, DETAILS[0])));
        out_add_text(out, archive, lod_name(name, LOD_NEAR), jm_text(wheel_mesh(front, DETAILS[1])));
        out_add_text(out, archive, lod_name(name, LOD_FAR), jm_text(wheel_mesh(front, DETAILS[2])));
    }
}

// Bikes, riders and shapes go into "bikes", the display and fonts into "hud". Only hud_write and
// fonts_write report failure, and fonts_write is skipped if hud_write fails.
bool bike_content_write(Output* out)
{
    bikes_write(out, "bikes");
    riders_write(out, "bikes");
    shapes_write(out, "bikes");
    return hud_write(out, "hud") && fonts_write(out, "hud");
}
