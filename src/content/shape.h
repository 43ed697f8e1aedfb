// Collision shapes (".shp" files): sets of spheres in a body's frame. The sphere list is cached by
// file name and shared; each user (a bike body, a statue) holds its own instance with the spheres'
// world centres. How shapes collide is in the physics.
#pragma once

#include <string>

#include "common/maths.h"

struct DataFile;

constexpr int SHAPE_MAX_SPHERES = 65536;   // larger counts are rejected as corrupt

struct ShapeSphere {
    double centre[3];      // in the owning body's frame
    double radius;
    double friction;
    double stiffness;
    double damping;
};

// The cached, shared part.
struct ShapeData {
    std::string name;      // the file name it was requested by
    ShapeSphere* spheres = nullptr;
    int count = 0;
    double bounding_radius = 0;   // the largest |centre| + radius
};

// One user's instance: the shared spheres plus their world centres.
struct Shape {
    const ShapeData* data;
    const ShapeSphere* spheres;   // data->spheres
    int count;
    double bounding_radius;
    double (*world)[3];           // world centres, set by shape_place (the body-frame centres at first)
    Box box;                      // around the spheres at those centres
    bool placed;                  // world and the box are those of pose (placing there again is skipped)
    double pose[15];              // the rotation (3 x 4) and position last placed at
};

// Parses a ".shp" stream: "%d" sphere count, then per sphere centre x, y, z, radius, friction,
// stiffness, damping. Null when the data ends early or the count is out of range.
ShapeData* shape_read(DataFile* f, const char* name);
void shape_data_free(ShapeData* data);

// A new instance sharing the cached sphere list of name (read on first use); null when the file is
// missing or malformed. A name differing from a cached one only in letter case is reused with
// "Warning: case mismatch on '%.900s'".
Shape* shape_get(const char* name);
Shape* shape_instance(const ShapeData* data);   // an instance of an already read sphere list
void shape_free(Shape* shape);                  // the instance only; the list stays cached

// Centre (world, as last placed) and radius of sphere index; false when index is out of range.
bool shape_sphere(const Shape* shape, int index, double centre[3], double* radius);
// Recomputes the world centres as rotation * centre + position, and their box; nothing to do when the
// shape stands placed at that pose already. rotation is row-major with 4 entries per row (ODE's
// dMatrix3 layout).
void shape_place(Shape* shape, const double rotation[12], const double position[3]);

// Frees every cached sphere list (shutdown). Instances must be gone by then.
void shape_cache_free();
int shape_cache_count();
