/*
 * Builds triangle meshes into chunks and writes meshes and collision spheres as text. mesh_box
 * makes six quads through mesh_quad, and mesh_cylinder adds its own vertices, both through
 * add_vertex. Every quad or segment gets fresh vertices, so triangle indices only refer to their
 * own chunk's vertex list. mesh_transform turns positions and normals after building. jm_text and
 * jm2_text then write each chunk as a header line, its vertices and its triangles, with numbers
 * formatted by f.
 */
#include "mesh.h"

#include <cmath>
#include <cstdio>

#include "fmath.h"

namespace {

// A zero-length vector is left as it is, not divided.
void normalise(double v[3])
{
    double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0)
        for (int k = 0; k < 3; k++) v[k] /= l;
}

// Returns the new vertex's index within this chunk, ready for the triangle list.
int add_vertex(Chunk* c, const double p[3], const double n[3], double u, double v)
{
    Vertex x{{p[0], p[1], p[2]}, {n[0], n[1], n[2]}, {u, v}};
    c->v.push_back(x);
    return int(c->v.size()) - 1;
}

std::string f(double v)
{
    char buf[48];
    // Values smaller than 5e-6 are written as 0, so a tiny negative never prints as "-0.00000".
    snprintf(buf, sizeof buf, "%.5f", std::fabs(v) < 5e-6 ? 0.0 : v);
    return buf;
}

}  // namespace

void mesh_quad(Chunk* c, const double a[3], const double b[3], const double cc[3], const double d[3], const UvRect& uv)
{
    // The normal is (b - a) × (d - a), using three corners only. For a = origin, b = (1,0,0) and d
    // = (0,1,0) it is (0,0,1), towards a viewer who sees the corners counter-clockwise.
    double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
    double n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    normalise(n);
    // a bottom-left, b bottom-right, cc top-right, d top-left of the picture region.
    int ia = add_vertex(c, a, n, uv.u0, uv.v1), ib = add_vertex(c, b, n, uv.u1, uv.v1);
    int ic = add_vertex(c, cc, n, uv.u1, uv.v0), id = add_vertex(c, d, n, uv.u0, uv.v0);
    // Both triangles keep the a, b, cc, d winding, so they face the same way as the normal.
    c->tri.insert(c->tri.end(), {ia, ib, ic, ia, ic, id});
}

void mesh_box(Chunk* c, const double lo[3], const double hi[3], const UvRect& side, const UvRect& top)
{
    // Each box adds 24 vertices and 12 triangles. The side rectangle maps the four walls, and the
    // top rectangle maps both the up and down faces.
    const double x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
    // Each face counter-clockwise from outside: bottom-left, bottom-right, top-right, top-left.
    const double front[4][3] = {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}};   // +z
    const double back[4][3] = {{x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}};    // -z
    const double right[4][3] = {{x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}};   // +x
    const double left[4][3] = {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}};    // -x
    const double up[4][3] = {{x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}};      // +y
    const double down[4][3] = {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}};    // -y
    mesh_quad(c, front[0], front[1], front[2], front[3], side);
    mesh_quad(c, back[0], back[1], back[2], back[3], side);
    mesh_quad(c, right[0], right[1], right[2], right[3], side);
    mesh_quad(c, left[0], left[1], left[2], left[3], side);
    mesh_quad(c, up[0], up[1], up[2], up[3], top);
    mesh_quad(c, down[0], down[1], down[2], down[3], top);
}

void mesh_cylinder(Chunk* c, double x, double z, double y0, double y1, double r0, double r1, int segments, const UvRect& uv,
                   bool caps)
{
    // slope is the normal's upward part before normalising. For example, r0 = 2, r1 = 0 over a
    // height of 4 gives 0.5, tilting the normals of a narrowing cone upwards.
    double slope = (r0 - r1) / (y1 - y0);
    for (int k = 0; k < segments; k++) {
        double a0 = fm::TWO_PI * k / segments, a1 = fm::TWO_PI * (k + 1) / segments;
        double s0 = fm::sin(a0), c0 = fm::cos(a0), s1 = fm::sin(a1), c1 = fm::cos(a1);
        // Increasing angle runs from +z towards +x: seen from outside that is left to right.
        double bl[3] = {x + r0 * s0, y0, z + r0 * c0}, br[3] = {x + r0 * s1, y0, z + r0 * c1};
        double tr[3] = {x + r1 * s1, y1, z + r1 * c1}, tl[3] = {x + r1 * s0, y1, z + r1 * c0};
        // The normals follow each edge's angle and not the face, so neighbouring segments shade
        // smoothly.
        double n0[3] = {s0, slope, c0}, n1[3] = {s1, slope, c1};
        normalise(n0);
        normalise(n1);
        // Segment k takes the k-th share of the u range, so the texture wraps once around.
        double u0 = uv.u0 + (uv.u1 - uv.u0) * k / segments, u1 = uv.u0 + (uv.u1 - uv.u0) * (k + 1) / segments;
        int a = add_vertex(c, bl, n0, u0, uv.v1), b = add_vertex(c, br, n1, u1, uv.v1);
        int cc = add_vertex(c, tr, n1, u1, uv.v0), d = add_vertex(c, tl, n0, u0, uv.v0);
        c->tri.insert(c->tri.end(), {a, b, cc});
        // With r1 = 0 the top edge is a single point, so the second triangle would have no area.
        if (r1 > 0) c->tri.insert(c->tri.end(), {a, cc, d});
        // Each segment adds its own cap triangle with a repeated centre vertex. All cap vertices
        // sit on one uv corner, so the caps sample a single point of the texture.
        if (caps) {
            double top[3] = {x, y1, z}, bottom[3] = {x, y0, z};
            double up[3] = {0, 1, 0}, dn[3] = {0, -1, 0};
            if (r1 > 0) {
                int t0 = add_vertex(c, top, up, uv.u0, uv.v0), t1 = add_vertex(c, tl, up, uv.u0, uv.v0), t2 = add_vertex(c, tr, up, uv.u0, uv.v0);
                c->tri.insert(c->tri.end(), {t0, t1, t2});
            }
            int b0 = add_vertex(c, bottom, dn, uv.u0, uv.v1), b1 = add_vertex(c, br, dn, uv.u0, uv.v1), b2 = add_vertex(c, bl, dn, uv.u0, uv.v1);
            c->tri.insert(c->tri.end(), {b0, b1, b2});
        }
    }
}

// Rotates about x (in the y–z plane), then about the vertical axis, then moves. Normals get the
// same turn but are never moved.
void mesh_transform(Mesh* m, double rot_x, double rot_y, const double move[3])
{
    double cx = fm::cos(rot_x), sx = fm::sin(rot_x), cy = fm::cos(rot_y), sy = fm::sin(rot_y);
    auto turn = [&](double v[3], bool translate) {
        double y = v[1] * cx - v[2] * sx, z = v[1] * sx + v[2] * cx;
        double x = v[0] * cy + z * sy, z2 = -v[0] * sy + z * cy;
        v[0] = x + (translate ? move[0] : 0);
        v[1] = y + (translate ? move[1] : 0);
        v[2] = z2 + (translate ? move[2] : 0);
    };
    for (Chunk& c : m->chunks)
        for (Vertex& v : c.v) {
            turn(v.p, true);
            turn(v.n, false);
        }
}

std::string jm_text(const Mesh& m)
{
    // Each chunk header holds shininess, reflectivity, the three colour values, the vertex count
    // and the triangle count.
    std::string s = "JM1\n";
    for (const Chunk& c : m.chunks) {
        s += f(c.shininess) + " " + f(c.reflectivity) + " " + f(c.colour[0]) + " " + f(c.colour[1]) + " " + f(c.colour[2]) + " " +
             std::to_string(c.v.size()) + " " + std::to_string(c.tri.size() / 3) + "\n";
        for (const Vertex& v : c.v)
            s += f(v.p[0]) + " " + f(v.p[1]) + " " + f(v.p[2]) + " " + f(v.n[0]) + " " + f(v.n[1]) + " " + f(v.n[2]) + " " +
                 f(v.uv[0]) + " " + f(1 - v.uv[1]) + "\n";
        // Indices that do not complete a triangle are not written, matching the size/3 count in
        // the header.
        for (size_t t = 0; t + 2 < c.tri.size(); t += 3)
            s += std::to_string(c.tri[t]) + " " + std::to_string(c.tri[t + 1]) + " " + std::to_string(c.tri[t + 2]) + "\n";
    }
    return s;
}

std::string shp_text(const std::vector<Sphere>& spheres)
{
    // A count line comes first, then one line per sphere: centre, radius, friction, stiffness and
    // damping.
    std::string s = std::to_string(spheres.size()) + "\n";
    for (const Sphere& p : spheres)
        s += f(p.x) + " " + f(p.y) + " " + f(p.z) + " " + f(p.r) + " " + f(p.friction) + " " + f(p.stiffness) + " " + f(p.damping) + "\n";
    return s;
}

// Uses the same x turn as mesh_transform, so the spheres follow a mesh turned by the same rot_x.
void spheres_rotate_x(std::vector<Sphere>* s, double angle)
{
    double c = fm::cos(angle), sn = fm::sin(angle);
    for (Sphere& p : *s) {
        double y = p.y * c - p.z * sn, z = p.y * sn + p.z * c;
        p.y = y;
        p.z = z;
    }
}

std::string jm2_text(const Mesh& m, int bone_count, const char* word, const std::vector<std::vector<double>>& weights)
{
    // The header adds the bone count and the word after "JM2". The chunk layout then matches
    // jm_text.
    std::string s = "JM2\n" + std::to_string(bone_count) + " " + word + "\n";
    for (size_t k = 0; k < m.chunks.size(); k++) {
        const Chunk& c = m.chunks[k];
        s += f(c.shininess) + " " + f(c.reflectivity) + " " + f(c.colour[0]) + " " + f(c.colour[1]) + " " + f(c.colour[2]) + " " +
             std::to_string(c.v.size()) + " " + std::to_string(c.tri.size() / 3) + "\n";
        for (size_t i = 0; i < c.v.size(); i++) {
            const Vertex& v = c.v[i];
            s += f(v.p[0]) + " " + f(v.p[1]) + " " + f(v.p[2]) + " " + f(v.n[0]) + " " + f(v.n[1]) + " " + f(v.n[2]) + " " +
                 f(v.uv[0]) + " " + f(1 - v.uv[1]);
            for (int b = 0; b < bone_count; b++) {
                size_t at = i * size_t(bone_count) + size_t(b);
                // A weight beyond the chunk's list, or a chunk with no list, is written as 0. For
                // example, with three bones, vertex 2 reads entries 6 to 8. Exact zeros are
                // written as a bare "0".
                double w = k < weights.size() && at < weights[k].size() ? weights[k][at] : 0;
                s += w == 0 ? std::string(" 0") : " " + f(w);
            }
            s += "\n";
        }
        for (size_t t = 0; t + 2 < c.tri.size(); t += 3)
            s += std::to_string(c.tri[t]) + " " + std::to_string(c.tri[t + 1]) + " " + std::to_string(c.tri[t + 2]) + "\n";
    }
    return s;
}
