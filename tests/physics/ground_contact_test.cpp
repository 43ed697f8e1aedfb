#include "physics/ground_contact.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "content/terrain.h"

namespace {

// A 9 x 9 grid at 2 ft spacing, flat at height h unless changed.
struct FlatGround {
    Terrain t;
    explicit FlatGround(float h = 0)
    {
        t.tile_bits = 2;
        t.tiles_per_side = 4;
        t.points_per_side = 9;
        t.spacing = 2;
        t.extent = 16;
        t.heights.assign(81, h);
    }
};

Torus wheel(double x, double y, double z, double axle_x = 1, double axle_z = 0)
{
    return Torus{{x, y, z}, {axle_x, 0, axle_z}, 1.0, 0.25};
}

TEST(GroundContact, CellTrianglesFaceUpAndFollowTheSplit)
{
    FlatGround g;
    for (int i = 0; i < 81; i++) g.t.heights[i] = static_cast<float>((i * 37) % 11) * 0.3f;
    GroundTriangle tri[2];
    for (int k = -1; k < 9; k++)
        for (int i = -1; i < 9; i++) {
            ground_cell_triangles(&g.t, i, k, tri);
            for (const GroundTriangle& t : tri) {
                double u[3], v[3];
                for (int c = 0; c < 3; c++) u[c] = t.p[1][c] - t.p[0][c], v[c] = t.p[2][c] - t.p[0][c];
                EXPECT_GT(u[2] * v[0] - u[0] * v[2], 0) << i << "," << k;
            }
        }
    // Even cells share the diagonal (i, k)-(i+1, k+1), odd ones the other.
    ground_cell_triangles(&g.t, 2, 2, tri);
    EXPECT_DOUBLE_EQ(tri[0].p[1][0], 6);
    EXPECT_DOUBLE_EQ(tri[0].p[1][2], 6);
    ground_cell_triangles(&g.t, 3, 2, tri);
    EXPECT_DOUBLE_EQ(tri[1].p[1][0], 6);   // (i, k+1)
    EXPECT_DOUBLE_EQ(tri[1].p[1][2], 6);
    // Beyond the grid the edge heights continue.
    ground_cell_triangles(&g.t, -3, 0, tri);
    EXPECT_DOUBLE_EQ(tri[0].p[0][0], -6);
    EXPECT_FLOAT_EQ(static_cast<float>(tri[0].p[0][1]), g.t.heights[0]);
}

TEST(GroundContact, WheelOnFlatGround)
{
    FlatGround g;
    ContactResult c;
    EXPECT_FALSE(torus_ground_contact(&g.t, wheel(8, 1.25, 8), &c));   // touching exactly is no contact
    ASSERT_TRUE(torus_ground_contact(&g.t, wheel(8, 1.125, 8), &c));
    EXPECT_NEAR(c.depth, 0.125, 1e-9);
    EXPECT_NEAR(c.normal[1], 1, 1e-12);
    EXPECT_NEAR(c.point[1], -0.125, 1e-9);
    EXPECT_NEAR(c.point[0], 8, 1e-9);

    // A wheel that fell through the ground is pushed straight back out.
    ASSERT_TRUE(torus_ground_contact(&g.t, wheel(8, -5, 7), &c));
    EXPECT_DOUBLE_EQ(c.depth, 2.0);
    EXPECT_DOUBLE_EQ(c.normal[1], 1);

    // A wheel lying flat (axle parallel to the normal) still gets a finite answer.
    Torus flat{{8, 0.125, 8}, {0, 1, 0}, 1.0, 0.25};
    ASSERT_TRUE(torus_ground_contact(&g.t, flat, &c));
    EXPECT_TRUE(std::isfinite(c.depth) && std::isfinite(c.normal[0]) && std::isfinite(c.point[1]));
    EXPECT_NEAR(c.depth, 0.125, 1e-9);
}

TEST(GroundContact, RingAgainstTriangleBoundary)
{
    // A flat triangle with its edge along x = 0; the wheel's ring passes just beside that edge.
    GroundTriangle tri{{{0, 0, 0}, {0, 0, 2}, {2, 0, 0}}};
    Torus w{{-0.5, 0.9, 1}, {0, 0, 1}, 1.0, 0.2};
    ContactResult c;
    ASSERT_TRUE(torus_triangle_contact(w, tri, true, &c));
    double gap = std::sqrt(0.5 * 0.5 + 0.9 * 0.9) - 1;   // from the edge point (0, 0, 1) to the ring
    EXPECT_NEAR(c.depth, 0.2 - gap, 1e-6);
    EXPECT_GT(c.normal[1], 0);
    EXPECT_NEAR(std::hypot(c.normal[0], c.normal[1]), 1, 1e-9);
    // The probe leaves this case out.
    EXPECT_FALSE(torus_triangle_contact(w, tri, false, &c));
}

TEST(GroundContact, EdgePiercingTheWheelDisc)
{
    // The ring crosses the plane outside the triangle, and the edge x = 0 pierces the disc.
    GroundTriangle tri{{{0, 0, 0}, {0, 0, 2}, {2, 0, 0}}};
    Torus w{{-0.3, 0.5, 1}, {0, 0, 1}, 1.0, 0.2};
    ContactResult c;
    ASSERT_TRUE(torus_triangle_contact(w, tri, true, &c));
    EXPECT_DOUBLE_EQ(c.depth, 0.2 - 1.0 / (1 << 20));
    EXPECT_DOUBLE_EQ(c.point[0], 0);
    EXPECT_DOUBLE_EQ(c.point[2], 1);
    EXPECT_GE(c.normal[1], 0);
}

TEST(GroundContact, SpheresAndNormalCleanUp)
{
    FlatGround g(1);
    ContactResult c;
    double centre[3] = {5, 1.5, 5};
    ASSERT_TRUE(sphere_ground_contact(&g.t, centre, 1, &c));
    EXPECT_NEAR(c.depth, 0.5, 1e-9);
    EXPECT_NEAR(c.point[1], 0.5, 1e-9);
    centre[1] = 2.0;
    EXPECT_FALSE(sphere_ground_contact(&g.t, centre, 1, &c));

    struct Case { double in[3]; double out[3]; } cases[] = {
        {{0.5, -0.1, 0}, {1, 0, 0}},          // a wall keeps its horizontal direction
        {{0.01, -1, 0}, {0, 1, 0}},           // nearly straight down becomes straight up
        {{0, 2, 0}, {0, 1, 0}},
    };
    for (const Case& k : cases) {
        double n[3] = {k.in[0], k.in[1], k.in[2]};
        ground_normal_cleanup(n);
        for (int i = 0; i < 3; i++) EXPECT_NEAR(n[i], k.out[i], 1e-12);
    }
}

TEST(GroundContact, SphereFarBelowASteepTriangleOutsideItsOutline)
{
    // A steep triangle (normal mostly along -x) seen from above is a thin sliver near x = 0.
    GroundTriangle tri{{{0, 0, 0}, {0.1, 10, 0.5}, {0.1, 10, -0.5}}};
    double n[3] = {0, 0, 0};
    {
        double u[3], v[3];
        for (int c = 0; c < 3; c++) u[c] = tri.p[1][c] - tri.p[0][c], v[c] = tri.p[2][c] - tri.p[0][c];
        n[1] = u[2] * v[0] - u[0] * v[2];
    }
    ASSERT_GT(n[1], 0);
    ContactResult c;
    double inside_deep[3] = {3, 5, 0};    // behind the face, deeper than a diameter, outside the outline
    EXPECT_FALSE(sphere_triangle_contact(inside_deep, 1, tri, &c));
    double near_face[3] = {-0.2, 5, 0};   // just in front of the face
    ASSERT_TRUE(sphere_triangle_contact(near_face, 1, tri, &c));
    EXPECT_LT(c.normal[0], -0.9);
    EXPECT_NEAR(c.depth, 1 - (0.2 * 10 + 5 * 0.1) / std::hypot(10, 0.1), 1e-9);
}

TEST(GroundContact, ProbeFindsTheGroundFromTheMiddle)
{
    FlatGround g;
    ContactResult a, b;
    ASSERT_TRUE(torus_ground_probe(&g.t, wheel(7, 1.1, 9), &a));
    ASSERT_TRUE(torus_ground_contact(&g.t, wheel(7, 1.1, 9), &b));
    EXPECT_NEAR(a.depth, b.depth, 1e-12);
    EXPECT_NEAR(a.point[0], 7, 1e-9);
    EXPECT_FALSE(torus_ground_probe(&g.t, wheel(7, 1.3, 9), &a));
}

}  // namespace

namespace {

// ---- The torus test against a brute-force reference ----

// A small fixed-seed generator: the same configurations on every run.
struct XorShift {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    double uniform(double lo, double hi)
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return lo + (hi - lo) * static_cast<double>(state >> 11) / static_cast<double>(1ull << 53);
    }
};

struct P3 {
    double x, y, z;
};
P3 sub(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
P3 add(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
P3 mul(P3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dotp(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
P3 crossp(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
P3 unitp(P3 a) { return mul(a, 1 / std::sqrt(dotp(a, a))); }

// Closest point to q on segment ab.
P3 closest_on_segment(P3 q, P3 a, P3 b)
{
    P3 d = sub(b, a);
    double t = std::clamp(dotp(sub(q, a), d) / dotp(d, d), 0.0, 1.0);
    return add(a, mul(d, t));
}

// Densely sampled ring: the deepest tube sphere, with its normal. Signed distance to the triangle is the
// plane distance where the point lies over the triangle, else the distance to its nearest boundary point.
bool reference(const Torus& w, const P3 tri[3], double* depth, P3* normal)
{
    P3 o{w.centre[0], w.centre[1], w.centre[2]}, a{w.axle[0], w.axle[1], w.axle[2]};
    P3 n = crossp(sub(tri[1], tri[0]), sub(tri[2], tri[0]));
    P3 nu = unitp(n);
    P3 e1 = unitp(crossp(a, std::fabs(a.x) < 0.6 ? P3{1, 0, 0} : P3{0, 0, 1}));
    P3 e2 = crossp(a, e1);
    *depth = 0;
    for (int k = 0; k < 7200; k++) {
        double th = 2 * M_PI * k / 7200;
        P3 c = add(o, add(mul(e1, w.ring * std::cos(th)), mul(e2, w.ring * std::sin(th))));
        bool inside = true;
        for (int i = 0; i < 3; i++)
            if (dotp(sub(c, tri[i]), crossp(sub(tri[(i + 1) % 3], tri[i]), n)) > 0) inside = false;
        double d;
        P3 dir;
        if (inside) {
            d = dotp(nu, sub(c, tri[0]));
            dir = nu;
        } else {
            P3 best{};
            double bd = INFINITY;
            for (int i = 0; i < 3; i++) {
                P3 p = closest_on_segment(c, tri[i], tri[(i + 1) % 3]);
                double l = std::sqrt(dotp(sub(c, p), sub(c, p)));
                if (l < bd) bd = l, best = p;
            }
            d = bd;
            dir = unitp(sub(c, best));
            if (dotp(dir, nu) < 0) dir = mul(dir, -1);
        }
        if (w.tube - d > *depth) *depth = w.tube - d, *normal = dir;
    }
    return *depth > 0;
}

TEST(GroundContact, TorusAgreesWithBruteForceReference)
{
    XorShift rng;
    int compared = 0;
    for (int trial = 0; trial < 1200; trial++) {
        P3 tri[3];
        // An up-facing triangle of moderate slope around the origin.
        for (int i = 0; i < 3; i++) {
            double ang = 2 * M_PI * i / 3 + rng.uniform(-0.5, 0.5);
            double rad = rng.uniform(1.0, 2.5);
            tri[i] = {rad * std::cos(ang), rng.uniform(-0.6, 0.6), -rad * std::sin(ang)};
        }
        GroundTriangle g;
        for (int i = 0; i < 3; i++) g.p[i][0] = tri[i].x, g.p[i][1] = tri[i].y, g.p[i][2] = tri[i].z;
        P3 a = unitp({rng.uniform(-1, 1), rng.uniform(-0.3, 0.3), rng.uniform(-1, 1)});
        Torus w{{rng.uniform(-2.5, 2.5), rng.uniform(0.9, 1.5), rng.uniform(-2.5, 2.5)}, {a.x, a.y, a.z}, 1.0, 0.25};

        // Leave out the cases the algorithm settles by rule rather than by distance: a ring crossing the
        // plane outside the triangle, and a ring wholly under the plane.
        P3 n = unitp(crossp(sub(tri[1], tri[0]), sub(tri[2], tri[0])));
        P3 u = crossp(a, crossp(n, a));
        u = unitp(u);
        if (dotp(u, n) > 0) u = mul(u, -1);
        P3 o{w.centre[0], w.centre[1], w.centre[2]};
        P3 pn = add(o, u), pf = sub(o, u);
        double dn = dotp(n, sub(pn, tri[0])), df = dotp(n, sub(pf, tri[0]));
        if (dn <= 0) {
            // A ring crossing the plane counts only where it crosses over the triangle.
            if (df <= 0) continue;
            P3 x = add(pn, mul(sub(pf, pn), dn / (dn - df)));
            P3 nn = crossp(sub(tri[1], tri[0]), sub(tri[2], tri[0]));
            bool inside = true;
            for (int i = 0; i < 3; i++)
                if (dotp(sub(x, tri[i]), crossp(sub(tri[(i + 1) % 3], tri[i]), nn)) > 0) inside = false;
            if (!inside) continue;
        }

        ContactResult c;
        bool got = torus_triangle_contact(w, g, true, &c);
        double ref_depth;
        P3 ref_normal{};
        bool ref = reference(w, tri, &ref_depth, &ref_normal);
        if (!ref && !got) continue;
        if (ref_depth < 1e-3 && (!got || c.depth < 1e-3)) continue;   // grazing: either answer is fine
        compared++;
        ASSERT_TRUE(got) << trial;
        EXPECT_NEAR(c.depth, ref_depth, 2e-3) << trial;
        EXPECT_GT(c.normal[0] * ref_normal.x + c.normal[1] * ref_normal.y + c.normal[2] * ref_normal.z, 0.99) << trial;
    }
    EXPECT_GT(compared, 80);
}

}  // namespace

namespace {

// The deepest wheel contact as two plain passes over every triangle of the window find it: the plane
// cases, then each triangle again with the boundary search against the deepest so far.
bool torus_contact_by_two_passes(const Terrain* t, const Torus& w, ContactResult* out)
{
    const double s = t->spacing, reach = w.ring + w.tube;
    int i0 = int(std::floor((w.centre[0] - reach) / s)), i1 = int(std::ceil((w.centre[0] + reach) / s));
    int k0 = int(std::floor((w.centre[2] - reach) / s)), k1 = int(std::ceil((w.centre[2] + reach) / s));
    out->depth = 0;
    ContactResult r;
    GroundTriangle tri[2];
    for (int pass = 0; pass < 2; pass++)
        for (int k = k0; k < k1; k++)
            for (int i = i0; i < i1; i++) {
                ground_cell_triangles(t, i, k, tri);
                for (const GroundTriangle& g : tri)
                    if (torus_triangle_contact_beating(w, g, pass == 1, out->depth, &r) && r.depth > out->depth) *out = r;
            }
    if (out->depth <= 0) return false;
    ground_normal_cleanup(out->normal);
    return true;
}

}  // namespace

// The window's search gives exactly the two plain passes' contact, wheels resting, sunk, leaning and
// turned on rough ground, at the usual spacing and on a grid so fine that the window holds more
// triangles than the search keeps aside.
TEST(GroundContact, WindowSearchMatchesTwoPlainPasses)
{
    for (float spacing : {2.0f, 0.125f}) {
        SCOPED_TRACE(spacing);
        FlatGround g;
        g.t.spacing = spacing;
        g.t.extent = 8 * spacing;
        for (int i = 0; i < 81; i++) g.t.heights[i] = static_cast<float>((i * 37) % 11) * 0.15f * spacing;
        int touches = 0;
        for (int n = 0; n < 400; n++) {
            double x = (1.5 + 5 * ((n * 7919) % 400) / 400.0) * spacing, z = (1.5 + 5 * ((n * 104729) % 397) / 397.0) * spacing;
            double y = 0.9 + 1.5 * spacing * ((n * 31) % 50) / 50.0;
            double angle = 0.3 * ((n * 13) % 21 - 10), tilt = 0.05 * ((n * 17) % 13 - 6);
            Torus w{{x, y, z}, {std::cos(angle) * std::cos(tilt), std::sin(tilt), std::sin(angle) * std::cos(tilt)}, 1.0, 0.25};
            ContactResult fast{}, plain{};
            bool a = torus_ground_contact(&g.t, w, &fast), b = torus_contact_by_two_passes(&g.t, w, &plain);
            ASSERT_EQ(a, b) << n;
            if (!a) continue;
            touches++;
            EXPECT_EQ(fast.depth, plain.depth) << n;
            for (int c = 0; c < 3; c++) {
                EXPECT_EQ(fast.point[c], plain.point[c]) << n;
                EXPECT_EQ(fast.normal[c], plain.normal[c]) << n;
            }
        }
        EXPECT_GT(touches, 100);
    }
}
