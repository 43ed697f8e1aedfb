// Solid geometry for the bike and rider models: lofts through rings, tubes along paths, bodies of
// revolution about the x axis, oriented boxes, flat slabs and ellipsoids, written into mesh chunks
// (mesh.h) with outward normals and counter-clockwise front faces. Triangles too small to survive the
// model reader's degenerate test are never emitted.
#pragma once

#include <vector>

#include "mesh.h"

struct P3 {
    double x = 0, y = 0, z = 0;
};
inline P3 operator+(P3 a, P3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline P3 operator-(P3 a, P3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline P3 operator*(P3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline P3 operator*(double s, P3 a) { return a * s; }
inline double dot(P3 a, P3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline P3 cross(P3 a, P3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double length(P3 a);
P3 unit(P3 a);   // (0, 1, 0) for a zero vector

// Points in a plane, for profiles and outlines.
struct P2 {
    double u = 0, v = 0;
};

// A cross-section of a loft: the points c + a cos t + b sin t for t around the circle (a and b
// perpendicular: an ellipse).
struct Ring {
    P3 c, a, b;
};

// Adds a vertex; returns its index.
int solid_vertex(Chunk* c, P3 p, P3 n, double u, double v);
// Adds the triangle when it has an area worth drawing, turned so that its face agrees with the
// average of its vertex normals.
void solid_triangle(Chunk* c, int i0, int i1, int i2);

// Rings joined into a closed surface; u runs around the rings (t = 0 at u0), v along them. Caps close
// the first and the last ring with a fan.
void solid_loft(Chunk* c, const std::vector<Ring>& rings, int segments, const UvRect& uv, bool cap_start, bool cap_end);
// A tube along a path, elliptic with half-axes ra (towards `side` projected across the path) and rb.
void solid_tube(Chunk* c, const std::vector<P3>& path, const std::vector<double>& ra, const std::vector<double>& rb,
                P3 side, int segments, const UvRect& uv, bool caps);
// Round tube of one radius.
void solid_pipe(Chunk* c, const std::vector<P3>& path, double radius, P3 side, int segments, const UvRect& uv, bool caps);
// A body of revolution about the axis through `centre` along x: the profile (u = x offset, v = radius)
// is swept round. Outside lies to the right of the profile's direction of travel (x to the right,
// radius up). Smooth profiles share normals at their points; others are faceted per segment.
void solid_revolve(Chunk* c, P3 centre, const std::vector<P2>& profile, int segments, const UvRect& uv, bool smooth);
// A box with centre and three perpendicular half-axis vectors.
void solid_box(Chunk* c, P3 centre, P3 hx, P3 hy, P3 hz, const UvRect& uv);
// Axis-aligned box from half sizes.
void solid_abox(Chunk* c, P3 centre, double hx, double hy, double hz, const UvRect& uv);
// A flat slab: the convex outline (u, v) placed at origin + u U + v V, thickened by +-n. The face on the
// +n side maps the picture over the outline's bounding box (u to the right, v up); the back and the
// rim use the rectangle's edge.
void solid_slab(Chunk* c, const std::vector<P2>& outline, P3 origin, P3 U, P3 V, P3 n, const UvRect& uv);
// Ellipsoid with centre and half-axes a, b (around) and w (pole to pole).
void solid_ellipsoid(Chunk* c, P3 centre, P3 a, P3 b, P3 w, int segments, int rings, const UvRect& uv);

// Mirrors the vertices from index `first_vertex` and the triangles from `first_index` to the other
// side of x = 0 and appends them (winding turned so they still face outwards).
void solid_mirror_x(Chunk* c, size_t first_vertex, size_t first_index);
// Moves every vertex of the chunk by -origin (into a body's frame).
void solid_shift(Chunk* c, P3 origin);
// Rotates vertices from first_vertex about the x axis through `pivot` by angle (y towards z).
void solid_turn_x(Chunk* c, size_t first_vertex, P3 pivot, double angle);
// A chrome shell of a lit chunk: the same triangles moved out along the normals by `offset`, for the
// environment pass (shininess -1, tint and reflectivity as given).
Chunk solid_chrome(const Chunk& lit, double offset, double reflectivity, const double tint[3]);
// Number of triangles.
inline size_t chunk_triangles(const Chunk& c) { return c.tri.size() / 3; }
// A picture rectangle in pixels of a size x size picture, pulled in by `inset` pixels against bleeding.
UvRect uv_px(double x0, double y0, double x1, double y1, double size, double inset = 2);
