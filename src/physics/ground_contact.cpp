#include "physics/ground_contact.h"

#include <algorithm>
#include <cmath>

#include "content/terrain.h"

namespace {

struct V {
    double x, y, z;
};

inline V load(const double p[3]) { return {p[0], p[1], p[2]}; }
inline void store(double out[3], V v)
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
inline V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V operator*(V a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline double length(V a) { return std::sqrt(dot(a, a)); }
inline V unit(V a)
{
    double l = length(a);
    return l > 0 ? a * (1 / l) : V{0, 1, 0};
}

const V UP{0, 1, 0};
constexpr double BOUNDARY_EPSILON = 1e-12;


void set_result(ContactResult* out, V point, V normal, double depth)
{
    store(out->point, point);
    store(out->normal, normal);
    out->depth = depth;
}

// Inside all three edges, with edge normals (P_{i+1} - P_i) x n.
bool inside_edges(const V p[3], V n, V q)
{
    for (int i = 0; i < 3; i++) {
        V e = cross(p[(i + 1) % 3] - p[i], n);
        if (dot(q - p[i], e) > 0) return false;
    }
    return true;
}

// A unit vector perpendicular to a: the wheel plane's stand-in when the axle is parallel to the normal.
V any_perpendicular(V a)
{
    V axis = std::fabs(a.x) < 0.6 ? V{1, 0, 0} : V{0, 0, 1};
    return unit(cross(a, axis));
}

// The ring point of the wheel nearest to q (q projected onto the wheel plane, pushed out to the ring).
V ring_point_near(const Torus& w, V o, V a, V q)
{
    V d = q - o;
    V radial = d - a * dot(d, a);
    double l = length(radial);
    if (l < w.ring * 1e-6) radial = any_perpendicular(a), l = 1;
    return o + radial * (w.ring / l);
}

// Distance from a point to the ring circle, and the ring point it is nearest to.
double ring_distance(const Torus& w, V o, V a, V x, V* ring_point)
{
    *ring_point = ring_point_near(w, o, a, x);
    return length(x - *ring_point);
}

// Nearest edge parameter to the ring by Newton steps on the derivative of the squared distance.
double newton_on_edge(const Torus& w, V o, V a, V p, V d, double t)
{
    const double h1 = dot(a, d);
    const V vp = d - a * h1;   // derivative of the radial vector

    for (int iter = 0; iter < 32; iter++) {
        V wv = p + d * t - o;
        double h = dot(a, wv);
        V v = wv - a * h;
        double rho = length(v);
        if (rho < 1e-12) break;
        double rho1 = dot(v, vp) / rho;
        double rho2 = (dot(vp, vp) - rho1 * rho1) / rho;
        double g = 2 * h * h1 + 2 * (rho - w.ring) * rho1;
        if (std::fabs(g) < 1.0 / (1 << 30)) break;
        double g1 = 2 * h1 * h1 + 2 * rho1 * rho1 + 2 * (rho - w.ring) * rho2;
        if (g1 == 0) break;
        double next = std::clamp(t - g / g1, 0.0, 1.0);
        if (std::fabs(next - t) < 1e-12) break;
        t = next;

    }
    return t;
}

template <typename Visit>
void visit_window(const Terrain* t, const double q[3], double radius, Visit visit)
{
    const double s = t->spacing;
    int i0 = static_cast<int>(std::floor((q[0] - radius) / s)), i1 = static_cast<int>(std::ceil((q[0] + radius) / s));
    int k0 = static_cast<int>(std::floor((q[2] - radius) / s)), k1 = static_cast<int>(std::ceil((q[2] + radius) / s));
    GroundTriangle tri[2];
    for (int k = k0; k < k1; k++)
        for (int i = i0; i < i1; i++) {
            ground_cell_triangles(t, i, k, tri);
            visit(tri[0]);
            visit(tri[1]);
        }
}

}  // namespace

void ground_cell_triangles(const Terrain* t, int i, int k, GroundTriangle out[2])
{
    const int g = t->points_per_side;
    const double s = t->spacing;
    auto corner = [&](int ci, int ck, double p[3]) {
        int c = std::clamp(ci, 0, g - 1), r = std::clamp(ck, 0, g - 1);
        p[0] = ci * s;
        p[1] = t->heights[static_cast<size_t>(r) * g + c];
        p[2] = ck * s;
    };
    double A[3], B[3], C[3], D[3];   // (i, k), (i+1, k), (i, k+1), (i+1, k+1)
    corner(i, k, A);
    corner(i + 1, k, B);
    corner(i, k + 1, C);
    corner(i + 1, k + 1, D);
    auto set = [](GroundTriangle* tri, const double* p0, const double* p1, const double* p2) {
        for (int c = 0; c < 3; c++) {
            tri->p[0][c] = p0[c];
            tri->p[1][c] = p1[c];
            tri->p[2][c] = p2[c];
        }
    };
    if (((i ^ k) & 1) == 0) {   // split along (i, k)-(i+1, k+1)
        set(&out[0], A, D, B);
        set(&out[1], A, C, D);
    } else {                    // split along (i+1, k)-(i, k+1)
        set(&out[0], A, C, B);
        set(&out[1], B, C, D);
    }
}

void ground_normal_cleanup(double n[3])
{
    if (n[1] < 0) {
        if (n[0] * n[0] + n[2] * n[2] >= 1.0 / 1024)
            n[1] = 0;
        else
            n[0] = 0, n[1] = 1, n[2] = 0;
    }
    store(n, unit(load(n)));
}

bool sphere_triangle_contact(const double centre[3], double radius, const GroundTriangle& tri, ContactResult* out)
{
    const V p[3] = {load(tri.p[0]), load(tri.p[1]), load(tri.p[2])};
    const V q = load(centre);
    const V n = cross(p[1] - p[0], p[2] - p[0]);
    const V nu = unit(n);
    if (!inside_edges(p, n, q)) {
        // Nearest point on the first edge q projects onto, else the nearest vertex.
        V closest;
        bool found = false;
        for (int i = 0; i < 3 && !found; i++) {
            V e = p[(i + 1) % 3] - p[i];
            double ee = dot(e, e);
            if (ee <= 0) continue;
            double t = dot(q - p[i], e) / ee;
            if (t >= 0 && t <= 1) closest = p[i] + e * t, found = true;
        }
        if (!found) {
            closest = p[0];
            for (int i = 1; i < 3; i++)
                if (length(q - p[i]) < length(q - closest)) closest = p[i];
        }
        double dist = length(q - closest);
        double depth = radius - dist;
        if (depth <= 0) return false;
        V normal = dist > 0 ? (q - closest) * (1 / dist) : nu;
        set_result(out, q - normal * radius, normal, depth);
        return true;
    }
    double depth = radius - dot(nu, q - p[0]);
    if (depth <= 0) return false;
    // Far below the plane only counts inside the triangle's outline seen from above.
    if (depth > 2 * radius && !inside_edges(p, UP, q)) return false;
    set_result(out, q - nu * radius, nu, depth);
    return true;
}

namespace {

// What the plane cases of a torus against one triangle decided. OPEN: neither a touch nor clear of
// it; only the search of the triangle's boundary can tell, from what the plane cases left here.
enum PlaneOutcome { PLANE_TOUCH, PLANE_NONE, PLANE_OPEN };
struct PlaneCase {
    V p[3];
    V nu;
    double dn;   // the ring's nearest point above the triangle's plane
};

PlaneOutcome torus_triangle_plane(const Torus& w, const GroundTriangle& tri, ContactResult* out, PlaneCase* open)
{
    const V p[3] = {load(tri.p[0]), load(tri.p[1]), load(tri.p[2])};
    const V o = load(w.centre), a = load(w.axle);
    // The whole wheel lies within R + r of its centre: a triangle whose box is farther cannot touch it.
    const double reach = w.ring + w.tube;
    double gap2 = 0;
    for (int c = 0; c < 3; c++) {
        double lo = std::min({tri.p[0][c], tri.p[1][c], tri.p[2][c]}), hi = std::max({tri.p[0][c], tri.p[1][c], tri.p[2][c]});
        double d = w.centre[c] < lo ? lo - w.centre[c] : (w.centre[c] > hi ? w.centre[c] - hi : 0);
        gap2 += d * d;
    }
    if (gap2 >= reach * reach && w.centre[1] >= std::min({tri.p[0][1], tri.p[1][1], tri.p[2][1]})) return PLANE_NONE;
    const V n = cross(p[1] - p[0], p[2] - p[0]);
    const V nu = unit(n);
    V towards = cross(a, cross(nu, a));
    V u = length(towards) > 1e-9 ? unit(towards) : any_perpendicular(a);
    if (dot(u, nu) > 0) u = u * -1;   // u points most against the normal
    const V near = o + u * w.ring, far = o - u * w.ring;
    const double dn = dot(nu, near - p[0]), df = dot(nu, far - p[0]);

    if (dn <= 0 && df > 0) {   // the ring crosses the plane
        V x = near + (far - near) * (dn / (dn - df));
        if (inside_edges(p, n, x)) {
            double depth = w.tube - dn;
            set_result(out, ring_point_near(w, o, a, x) - nu * w.tube, nu, depth);
            return depth > 0 ? PLANE_TOUCH : PLANE_NONE;
        }
        // Outside the triangle: where an edge pierces the wheel's disc.
        for (int i = 0; i < 3; i++) {
            V e0 = p[i], e1 = p[(i + 1) % 3];
            double s0 = dot(a, e0 - o), s1 = dot(a, e1 - o);
            if ((s0 < 0) == (s1 < 0) || s0 == s1) continue;
            V y = e0 + (e1 - e0) * (s0 / (s0 - s1));
            if (length(y - o) > w.ring) continue;
            V normal = unit(cross(e1 - e0, y - o));
            if (dot(normal, nu) < 0) normal = normal * -1;
            set_result(out, y, normal, w.tube - 1.0 / (1 << 20));
            return PLANE_TOUCH;
        }
    } else if (dn <= 0 && df <= 0) {   // fallen through the ground
        if (inside_edges(p, UP, o)) {
            set_result(out, near, UP, 2 * w.ring);
            return PLANE_TOUCH;
        }
    } else if (dn > 0) {
        V projected = near - nu * dn;
        if (inside_edges(p, n, projected)) {
            double depth = w.tube - dn;
            if (depth <= 0) return PLANE_NONE;
            set_result(out, ring_point_near(w, o, a, projected) - nu * w.tube, nu, depth);
            return PLANE_TOUCH;
        }
    }
    for (int i = 0; i < 3; i++) open->p[i] = p[i];
    open->nu = nu;
    open->dn = dn;
    return PLANE_OPEN;
}

// The ring against the boundary of a triangle its plane cases left open; nothing when no touch there
// can be deeper than beat.
bool torus_triangle_boundary(const Torus& w, const PlaneCase& pc, double beat, ContactResult* out)
{
    const V* p = pc.p;
    const V o = load(w.centre), a = load(w.axle), nu = pc.nu;
    const double dn = pc.dn;
    // The boundary lies in the plane, which the ring stays dn away from: no boundary touch is deeper
    // than r - dn, so a deeper contact already found cannot be beaten here.
    if (dn > 0 && w.tube - dn <= beat) return false;
    // Only a point nearer the ring than `need` touches deeper than beat: the edges tested below must
    // come that near.
    const double need = w.tube - std::max(beat, 0.0);
    if (need <= 0) return false;
    const double reach = w.ring + need;

    // The ring against the triangle's boundary: nearest pair of points.
    double best = INFINITY;
    V best_boundary{}, best_ring{};
    auto consider = [&](V x) {
        V ring;
        double d = ring_distance(w, o, a, x, &ring);
        if (d < best) best = d, best_boundary = x, best_ring = ring;
    };
    for (int i = 0; i < 3; i++) {
        V e0 = p[i], d = p[(i + 1) % 3] - p[i];
        consider(e0);
        // Only an edge that reaches into the slab and shell `need` about the ring can come that near.
        double s0 = dot(a, e0 - o), s1 = dot(a, e0 + d - o);
        if ((s0 > need && s1 > need) || (s0 < -need && s1 < -need)) continue;
        double dd = dot(d, d);
        double t_mid = dd > 0 ? std::clamp(dot(o - e0, d) / dd, 0.0, 1.0) : 0.0;
        if (length(e0 + d * t_mid - o) > reach) continue;
        if (std::max(length(e0 - o), length(e0 + d - o)) < w.ring - need) continue;
        consider(e0 + d * newton_on_edge(w, o, a, e0, d, 0.0));
        consider(e0 + d * newton_on_edge(w, o, a, e0, d, 1.0));
    }
    // Rounding may leave a ring that just touches an edge a hair deep: that is no contact.
    double depth = w.tube - best;
    if (depth <= BOUNDARY_EPSILON) return false;
    V normal = best > 0 ? unit(best_ring - best_boundary) : nu;
    if (dot(normal, nu) < 0) normal = normal * -1;
    V towards_boundary = best > 0 ? unit(best_boundary - best_ring) : nu * -1;
    set_result(out, best_ring + towards_boundary * w.tube, normal, depth);
    return true;
}

}  // namespace

bool torus_triangle_contact(const Torus& w, const GroundTriangle& tri, bool with_boundary, ContactResult* out)
{
    return torus_triangle_contact_beating(w, tri, with_boundary, 0, out);
}

bool torus_triangle_contact_beating(const Torus& w, const GroundTriangle& tri, bool with_boundary, double beat,
                                    ContactResult* out)
{
    PlaneCase open;
    PlaneOutcome o = torus_triangle_plane(w, tri, out, &open);
    if (o != PLANE_OPEN) return o == PLANE_TOUCH;
    return with_boundary && torus_triangle_boundary(w, open, beat, out);
}

bool sphere_ground_contact(const Terrain* t, const double centre[3], double radius, ContactResult* out)
{
    out->depth = 0;
    ContactResult r;
    visit_window(t, centre, radius, [&](const GroundTriangle& tri) {
        if (sphere_triangle_contact(centre, radius, tri, &r) && r.depth > out->depth) *out = r;
    });
    if (out->depth <= 0) return false;
    ground_normal_cleanup(out->normal);
    return true;
}

bool torus_ground_contact(const Terrain* t, const Torus& w, ContactResult* out)
{
    out->depth = 0;
    ContactResult r;
    // The plane cases first; the costly boundary search then runs, in the window's order, only for the
    // triangles they left open and only where it could find a deeper touch.
    constexpr int MOST_OPEN = 32;
    PlaneCase open[MOST_OPEN];
    int open_count = 0;
    visit_window(t, w.centre, w.ring + w.tube, [&](const GroundTriangle& tri) {
        PlaneCase pc;
        PlaneOutcome o = torus_triangle_plane(w, tri, &r, &pc);
        if (o == PLANE_TOUCH && r.depth > out->depth) *out = r;
        if (o == PLANE_OPEN && open_count < MOST_OPEN) open[open_count] = pc;
        if (o == PLANE_OPEN) open_count++;
    });
    if (open_count <= MOST_OPEN) {
        for (int i = 0; i < open_count; i++)
            if (torus_triangle_boundary(w, open[i], out->depth, &r) && r.depth > out->depth) *out = r;
    } else {   // a window wider than a wheel on these grids: every triangle's cases again
        visit_window(t, w.centre, w.ring + w.tube, [&](const GroundTriangle& tri) {
            if (torus_triangle_contact_beating(w, tri, true, out->depth, &r) && r.depth > out->depth) *out = r;
        });
    }
    if (out->depth <= 0) return false;
    ground_normal_cleanup(out->normal);
    return true;
}

bool torus_ground_probe(const Terrain* t, const Torus& w, ContactResult* out)
{
    const double s = t->spacing, rho = w.ring + w.tube;
    int i0 = static_cast<int>(std::floor((w.centre[0] - rho) / s)), ni = static_cast<int>(std::ceil((w.centre[0] + rho) / s)) - i0;
    int k0 = static_cast<int>(std::floor((w.centre[2] - rho) / s)), nk = static_cast<int>(std::ceil((w.centre[2] + rho) / s)) - k0;
    // The j-th cell from the middle: m + (j+1)/2 for odd j, m - j/2 for even j.
    auto middle_out = [](int j, int n) {
        int m = (n - 1) / 2;
        return (j & 1) ? m + (j + 1) / 2 : m - j / 2;
    };
    GroundTriangle tri[2];
    for (int jk = 0; jk < nk; jk++)
        for (int ji = 0; ji < ni; ji++) {
            ground_cell_triangles(t, i0 + middle_out(ji, ni), k0 + middle_out(jk, nk), tri);
            for (const GroundTriangle& g : tri)
                if (torus_triangle_contact(w, g, false, out) && out->depth > 0) {
                    ground_normal_cleanup(out->normal);
                    return true;
                }
        }
    return false;
}
