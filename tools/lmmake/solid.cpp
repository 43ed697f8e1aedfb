/*
 * Builds triangle meshes for solid shapes by appending vertices and triangles to a Chunk. Every
 * shape adds vertices through solid_vertex and triangles through solid_triangle, which drops
 * slivers and orients each face by its vertex normals, so shape code need not care about winding.
 * Lofts, revolutions and ellipsoids lay points out as rows with the seam repeated; tubes build
 * rings and hand them to solid_loft. The mirror, shift, turn and chrome helpers edit vertices
 * already in the chunk, so they run after the shapes they move.
 */
#include "solid.h"

#include <cmath>

#include "fmath.h"

double length(P3 a) { return std::sqrt(dot(a, a)); }

P3 unit(P3 a)
{
    double l = length(a);
    // Returns an up vector rather than dividing by a near-zero length, so degenerate input still
    // gives a finite normal.
    return l > 1e-300 ? a * (1 / l) : P3{0, 1, 0};
}

namespace {

P3 pos(const Vertex& v) { return {v.p[0], v.p[1], v.p[2]}; }
P3 nrm(const Vertex& v) { return {v.n[0], v.n[1], v.n[2]}; }

// The position as the file will hold it (five decimals), so the area test sees what the reader sees.
P3 stored(const Vertex& v)
{
    // Rounds half up to five decimals: 0.123456 becomes 0.12346.
    auto r = [](double x) { return std::floor(x * 1e5 + 0.5) / 1e5; };
    return {r(v.p[0]), r(v.p[1]), r(v.p[2])};
}

double lerp_uv(double a, double b, double t) { return a + (b - a) * t; }

// A surface of rows x cols points (cols + 1 per row with the seam repeated), quads between them.
void grid(Chunk* c, int rows, int cols, const std::vector<P3>& p, const std::vector<P3>& n, const UvRect& uv)
{
    // Indices start after the chunk's existing vertices. The caller supplies cols + 1 points per
    // row so the seam column can carry u1; v goes from v0 on the first row to v1 on the last, or
    // stays v0 for a single row.
    int base = int(c->v.size());
    for (int i = 0; i < rows; i++)
        for (int j = 0; j <= cols; j++) {
            size_t k = size_t(i) * size_t(cols + 1) + size_t(j);
            solid_vertex(c, p[k], n[k], lerp_uv(uv.u0, uv.u1, double(j) / cols), lerp_uv(uv.v0, uv.v1, rows > 1 ? double(i) / (rows - 1) : 0));
        }
    for (int i = 0; i + 1 < rows; i++)
        for (int j = 0; j < cols; j++) {
            // a and b lie on row i, d and e on row i + 1; the order here is not binding, since
            // solid_triangle turns each triangle by its normals.
            int a = base + i * (cols + 1) + j, b = a + 1, d = a + cols + 1, e = d + 1;
            solid_triangle(c, a, b, e);
            solid_triangle(c, a, e, d);
        }
}

// Fan from the ring's centre; the rim points are not repeated, so the last triangle wraps to the
// first. Texture coordinates trace an ellipse inscribed in the uv rectangle, and all vertices
// share one flat normal, apart from the loft's own rim vertices.
void cap(Chunk* c, const Ring& r, P3 outward, int segments, const UvRect& uv)
{
    P3 n = unit(outward);
    double mu = (uv.u0 + uv.u1) / 2, mv = (uv.v0 + uv.v1) / 2, hu = (uv.u1 - uv.u0) / 2, hv = (uv.v1 - uv.v0) / 2;
    int centre = solid_vertex(c, r.c, n, mu, mv);
    int first = int(c->v.size());
    for (int j = 0; j < segments; j++) {
        double t = fm::TWO_PI * j / segments, ct = fm::cos(t), st = fm::sin(t);
        solid_vertex(c, r.c + r.a * ct + r.b * st, n, mu + hu * ct, mv + hv * st);
    }
    for (int j = 0; j < segments; j++) solid_triangle(c, centre, first + j, first + (j + 1) % segments);
}

}  // namespace

int solid_vertex(Chunk* c, P3 p, P3 n, double u, double v)
{
    Vertex x{{p.x, p.y, p.z}, {n.x, n.y, n.z}, {u, v}};
    c->v.push_back(x);
    return int(c->v.size()) - 1;
}

void solid_triangle(Chunk* c, int i0, int i1, int i2)
{
    const Vertex &a = c->v[size_t(i0)], &b = c->v[size_t(i1)], &d = c->v[size_t(i2)];
    // Area is tested on positions as stored: legs of 0.0005 and 0.001 give a squared cross product
    // of 2.5e-13, below 1e-12, so that triangle is dropped. The winding is then swapped when the
    // face normal points away from the sum of the three vertex normals.
    P3 g = cross(stored(b) - stored(a), stored(d) - stored(a));
    if (dot(g, g) < 1e-12) return;
    P3 m = nrm(a) + nrm(b) + nrm(d);
    if (dot(g, m) < 0) std::swap(i1, i2);
    c->tri.insert(c->tri.end(), {i0, i1, i2});
}

void solid_loft(Chunk* c, const std::vector<Ring>& rings, int segments, const UvRect& uv, bool cap_start, bool cap_end)
{
    int rows = int(rings.size());
    if (rows < 2) return;
    std::vector<P3> p, n;
    for (const Ring& r : rings) {
        // Normals follow the ellipse's gradient, a cos t / |a|^2 + b sin t / |b|^2, which for a
        // circle is the radial direction. Each ring gives segments + 1 points, the last at t = 2
        // pi, which grid expects.
        double la = dot(r.a, r.a), lb = dot(r.b, r.b);
        for (int j = 0; j <= segments; j++) {
            double t = fm::TWO_PI * j / segments, ct = fm::cos(t), st = fm::sin(t);
            p.push_back(r.c + r.a * ct + r.b * st);
            n.push_back(unit(r.a * (ct / la) + r.b * (st / lb)));
        }
    }
    grid(c, rows, segments, p, n, uv);
    // Each cap faces away from its neighbouring ring, for example along the first centre minus the
    // second.
    if (cap_start) cap(c, rings.front(), rings[0].c - rings[1].c, segments, uv);
    if (cap_end) cap(c, rings.back(), rings[size_t(rows) - 1].c - rings[size_t(rows) - 2].c, segments, uv);
}

void solid_tube(Chunk* c, const std::vector<P3>& path, const std::vector<double>& ra, const std::vector<double>& rb,
                P3 side, int segments, const UvRect& uv, bool caps)
{
    size_t n = path.size();
    if (n < 2) return;
    std::vector<Ring> rings;
    P3 a;
    for (size_t k = 0; k < n; k++) {
        // Tangent by central difference, one-sided at both ends. The first ring's across axis is
        // `side` with its tangent part removed; later rings start from the previous axis, so the
        // frame follows bends without sudden twists.
        P3 t = unit(path[std::min(k + 1, n - 1)] - path[k > 0 ? k - 1 : 0]);
        P3 ref = k == 0 ? side : a;
        P3 across = ref - t * dot(ref, t);
        // When the reference is parallel to the tangent, world x is used instead, or y when the
        // tangent lies close to x.
        if (length(across) < 1e-9) across = std::fabs(t.x) < 0.9 ? P3{1, 0, 0} - t * t.x : P3{0, 1, 0} - t * t.y;
        a = unit(across);
        P3 b = unit(cross(t, a));
        // A radius list shorter than the path repeats its last entry, so a one-element list gives
        // a constant radius, as solid_pipe relies on.
        rings.push_back({path[k], a * ra[std::min(k, ra.size() - 1)], b * rb[std::min(k, rb.size() - 1)]});
    }
    solid_loft(c, rings, segments, uv, caps, caps);
}

void solid_pipe(Chunk* c, const std::vector<P3>& path, double radius, P3 side, int segments, const UvRect& uv, bool caps)
{
    solid_tube(c, path, {radius}, {radius}, side, segments, uv, caps);
}

void solid_revolve(Chunk* c, P3 centre, const std::vector<P2>& profile, int segments, const UvRect& uv, bool smooth)
{
    size_t n = profile.size();
    if (n < 2) return;
    std::vector<P2> seg_normal(n - 1);
    std::vector<double> along(n, 0);
    for (size_t i = 0; i + 1 < n; i++) {
        double du = profile[i + 1].u - profile[i].u, dv = profile[i + 1].v - profile[i].v;
        double l = std::sqrt(du * du + dv * dv);
        // The segment direction turned clockwise in the (x, radius) plane: a segment from (2, 1)
        // to (0, 1) gets (0, 1), pointing outward, and a zero-length segment also gets (0, 1).
        // along holds arc length from the first point; total falls back to 1 when the profile has
        // no length.
        seg_normal[i] = l > 0 ? P2{dv / l, -du / l} : P2{0, 1};
        along[i + 1] = along[i] + l;
    }
    double total = along[n - 1] > 0 ? along[n - 1] : 1;
    // At t = 0 the radius lies along +y and at t = pi/2 along +z; normals turn the same way.
    auto point = [&](const P2& q, double t) { return centre + P3{q.u, q.v * fm::cos(t), q.v * fm::sin(t)}; };
    auto normal = [&](const P2& m, double t) { return unit(P3{m.u, m.v * fm::cos(t), m.v * fm::sin(t)}); };
    if (smooth) {
        std::vector<P3> p, nn;
        for (size_t i = 0; i < n; i++) {
            // End points take their one segment's normal; inner points add both unit segment
            // normals, which the normal lambda normalises into the bisector.
            P2 m = i == 0 ? seg_normal[0] : i == n - 1 ? seg_normal[n - 2]
                                                       : P2{seg_normal[i - 1].u + seg_normal[i].u, seg_normal[i - 1].v + seg_normal[i].v};
            for (int j = 0; j <= segments; j++) {
                double t = fm::TWO_PI * j / segments;
                p.push_back(point(profile[i], t));
                nn.push_back(normal(m, t));
            }
        }
        UvRect r = uv;
        int base = int(c->v.size());
        grid(c, int(n), segments, p, nn, r);
        // Spread v by length along the profile rather than by point count.
        for (size_t i = 0; i < n; i++)
            for (int j = 0; j <= segments; j++)
                c->v[size_t(base) + i * size_t(segments + 1) + size_t(j)].uv[1] = lerp_uv(uv.v0, uv.v1, along[i] / total);
        return;
    }
    // Each segment gets its own two-row grid with that segment's normal, so points shared by
    // neighbouring segments are duplicated and the edge between them stays sharp.
    for (size_t i = 0; i + 1 < n; i++) {
        std::vector<P3> p, nn;
        for (size_t e = i; e <= i + 1; e++)
            for (int j = 0; j <= segments; j++) {
                double t = fm::TWO_PI * j / segments;
                p.push_back(point(profile[e], t));
                nn.push_back(normal(seg_normal[i], t));
            }
        UvRect r{uv.u0, lerp_uv(uv.v0, uv.v1, along[i] / total), uv.u1, lerp_uv(uv.v0, uv.v1, along[i + 1] / total)};
        grid(c, 2, segments, p, nn, r);
    }
}

void solid_box(Chunk* c, P3 centre, P3 hx, P3 hy, P3 hz, const UvRect& uv)
{
    const P3 axes[3] = {hx, hy, hz};
    for (int f = 0; f < 3; f++)
        for (int s = -1; s <= 1; s += 2) {
            // With hx = (1, 0, 0) the +x face is centred at centre + hx and spans hy and hz. Four
            // fresh vertices per face keep its normals flat.
            P3 n = axes[f] * s, u = axes[(f + 1) % 3], v = axes[(f + 2) % 3];
            P3 fc = centre + n;
            P3 nn = unit(n);
            int a = solid_vertex(c, fc - u - v, nn, uv.u0, uv.v1);
            int b = solid_vertex(c, fc + u - v, nn, uv.u1, uv.v1);
            int d = solid_vertex(c, fc + u + v, nn, uv.u1, uv.v0);
            int e = solid_vertex(c, fc - u + v, nn, uv.u0, uv.v0);
            solid_triangle(c, a, b, d);
            solid_triangle(c, a, d, e);
        }
}

void solid_abox(Chunk* c, P3 centre, double hx, double hy, double hz, const UvRect& uv)
{
    solid_box(c, centre, {hx, 0, 0}, {0, hy, 0}, {0, 0, hz}, uv);
}

void solid_slab(Chunk* c, const std::vector<P2>& outline, P3 origin, P3 U, P3 V, P3 n, const UvRect& uv)
{
    size_t k = outline.size();
    if (k < 3) return;
    double u0 = outline[0].u, u1 = u0, v0 = outline[0].v, v1 = v0;
    P2 mid{0, 0};
    for (const P2& q : outline) {
        u0 = std::min(u0, q.u), u1 = std::max(u1, q.u), v0 = std::min(v0, q.v), v1 = std::max(v1, q.v);
        mid.u += q.u / double(k), mid.v += q.v / double(k);
    }
    auto at = [&](const P2& q) { return origin + U * q.u + V * q.v; };
    P3 nn = unit(n);
    // The +n face comes first, then the -n face, each a fan from its first vertex, which covers
    // the outline only when it is convex. Both faces use the bounding-box mapping with v
    // increasing towards uv.v0. The slab is 2|n| thick because n is not normalised for the
    // offsets.
    for (int s = 1; s >= -1; s -= 2) {
        int first = int(c->v.size());
        for (const P2& q : outline) {
            double tu = u1 > u0 ? (q.u - u0) / (u1 - u0) : 0, tv = v1 > v0 ? (q.v - v0) / (v1 - v0) : 0;
            solid_vertex(c, at(q) + n * s, nn * s, lerp_uv(uv.u0, uv.u1, tu), lerp_uv(uv.v1, uv.v0, tv));
        }
        for (size_t i = 1; i + 1 < k; i++) solid_triangle(c, first, first + int(i), first + int(i) + 1);
    }
    P3 centre = at(mid);
    // One quad per edge; its normal is flipped when it points towards the mean of the outline
    // points. Every rim vertex uses uv.v1, so the rim samples a single row of the picture.
    for (size_t i = 0; i < k; i++) {
        P3 a = at(outline[i]), b = at(outline[(i + 1) % k]);
        P3 out = unit(cross(b - a, n));
        if (dot(out, (a + b) * 0.5 - centre) < 0) out = out * -1;
        int p0 = solid_vertex(c, a - n, out, uv.u0, uv.v1), p1 = solid_vertex(c, b - n, out, uv.u1, uv.v1);
        int p2 = solid_vertex(c, b + n, out, uv.u1, uv.v1), p3 = solid_vertex(c, a + n, out, uv.u0, uv.v1);
        solid_triangle(c, p0, p1, p2);
        solid_triangle(c, p0, p2, p3);
    }
}

void solid_ellipsoid(Chunk* c, P3 centre, P3 a, P3 b, P3 w, int segments, int rings, const UvRect& uv)
{
    double la = dot(a, a), lb = dot(b, b), lw = dot(w, w);
    std::vector<P3> p, n;
    for (int i = 0; i <= rings; i++) {
        // cp is forced to exactly 0 at the poles, so each pole row collapses to one point and half
        // of every pole quad has no area, which solid_triangle drops.
        double phi = -fm::HALF_PI + fm::PI * i / rings, cp = i == 0 || i == rings ? 0 : fm::cos(phi), sp = fm::sin(phi);
        for (int j = 0; j <= segments; j++) {
            double t = fm::TWO_PI * j / segments, ct = fm::cos(t), st = fm::sin(t);
            p.push_back(centre + a * (cp * ct) + b * (cp * st) + w * sp);
            n.push_back(unit(a * (cp * ct / la) + b * (cp * st / lb) + w * (sp / lw)));
        }
    }
    grid(c, rings + 1, segments, p, n, uv);
}

void solid_mirror_x(Chunk* c, size_t first_vertex, size_t first_index)
{
    size_t vcount = c->v.size(), icount = c->tri.size();
    // The copy of vertex i lands at i + offset, so the triangles from first_index must use only
    // vertices from first_vertex on. Swapping the last two indices restores the winding the mirror
    // reversed; these triangles bypass solid_triangle. icount is read first, so the appended
    // triangles are not mirrored again.
    int offset = int(vcount - first_vertex);
    for (size_t i = first_vertex; i < vcount; i++) {
        Vertex v = c->v[i];
        v.p[0] = -v.p[0];
        v.n[0] = -v.n[0];
        c->v.push_back(v);
    }
    for (size_t t = first_index; t + 2 < icount; t += 3)
        c->tri.insert(c->tri.end(), {c->tri[t] + offset, c->tri[t + 2] + offset, c->tri[t + 1] + offset});
}

void solid_shift(Chunk* c, P3 origin)
{
    for (Vertex& v : c->v) {
        v.p[0] -= origin.x;
        v.p[1] -= origin.y;
        v.p[2] -= origin.z;
    }
}

void solid_turn_x(Chunk* c, size_t first_vertex, P3 pivot, double angle)
{
    // Positions turn about the pivot, normals about the origin; angle pi/2 takes an offset (y, z)
    // = (1, 0) to (0, 1).
    double ca = fm::cos(angle), sa = fm::sin(angle);
    for (size_t i = first_vertex; i < c->v.size(); i++) {
        Vertex& v = c->v[i];
        double y = v.p[1] - pivot.y, z = v.p[2] - pivot.z;
        v.p[1] = pivot.y + y * ca - z * sa;
        v.p[2] = pivot.z + y * sa + z * ca;
        double ny = v.n[1], nz = v.n[2];
        v.n[1] = ny * ca - nz * sa;
        v.n[2] = ny * sa + nz * ca;
    }
}

Chunk solid_chrome(const Chunk& lit, double offset, double reflectivity, const double tint[3])
{
    Chunk c = lit;
    c.shininess = -1;
    c.reflectivity = reflectivity;
    for (int k = 0; k < 3; k++) c.colour[k] = tint[k];
    for (Vertex& v : c.v) {
        // Each vertex moves by offset times its stored normal, which the shapes here write as unit
        // vectors; triangles are copied unchanged.
        P3 p = pos(v) + nrm(v) * offset;
        v.p[0] = p.x;
        v.p[1] = p.y;
        v.p[2] = p.z;
    }
    return c;
}

UvRect uv_px(double x0, double y0, double x1, double y1, double size, double inset)
{
    // For x0 = 0, x1 = 64, size 256 and inset 2 the result is u0 = 2/256 and u1 = 62/256.
    return {(x0 + inset) / size, (y0 + inset) / size, (x1 - inset) / size, (y1 - inset) / size};
}
