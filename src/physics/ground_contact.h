// Contacts of spheres and wheels (tori) with the ground. The height field is split into two triangles
// per grid cell; the search visits the cells under an object's bounding square.
#pragma once

struct Terrain;

struct ContactResult {
    double point[3];    // world
    double normal[3];   // unit, from the ground into the object
    double depth;       // > 0 when penetrating
};

// A wheel: centre, unit axle, ring radius and tube radius.
struct Torus {
    double centre[3];
    double axle[3];
    double ring, tube;
};

// One ground triangle, vertices ordered so that (P1 - P0) x (P2 - P0) points up.
struct GroundTriangle {
    double p[3][3];
};

// The two triangles of grid cell (i, k); indices beyond the grid take the edge's heights.
void ground_cell_triangles(const Terrain* t, int i, int k, GroundTriangle out[2]);

// Single triangle tests; true with a result when they touch (depth > 0).
bool sphere_triangle_contact(const double centre[3], double radius, const GroundTriangle& tri, ContactResult* out);
// with_boundary false leaves out the ring-to-boundary search (the probe's cheaper test).
bool torus_triangle_contact(const Torus& w, const GroundTriangle& tri, bool with_boundary, ContactResult* out);
// The same, leaving out the boundary search when it cannot find a touch deeper than beat.
bool torus_triangle_contact_beating(const Torus& w, const GroundTriangle& tri, bool with_boundary, double beat,
                                    ContactResult* out);

// A downward normal is turned horizontal (or straight up when nearly vertical): the ground never pulls.
void ground_normal_cleanup(double n[3]);

// The deepest contact over the search window, cleaned up; false when nothing touches.
bool sphere_ground_contact(const Terrain* t, const double centre[3], double radius, ContactResult* out);
bool torus_ground_contact(const Terrain* t, const Torus& w, ContactResult* out);
// The first contact found visiting the window from its middle outwards (replayed riders' wheels).
bool torus_ground_probe(const Terrain* t, const Torus& w, ContactResult* out);
