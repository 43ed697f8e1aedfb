// Putting a bike onto the ground at a start position.
#include <cmath>

#include "content/shape.h"
#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/world.h"

namespace {

constexpr float DROP_STEP = 0.25f;
constexpr int DROP_TRIALS = 4096;   // 1024 ft above the first height: the ground is never that far up

// The lowest point of a wheel's tyre: the ring's lowest point in the wheel plane, minus the tube.
bool wheel_touches(const BikeWheel& w, const Terrain* t)
{
    const dReal* c = dBodyGetPosition(w.body);
    dVector3 a;
    dBodyVectorToWorld(w.body, 1, 0, 0, a);
    float ay = float(a[1]);
    float drop = w.ring_radius * std::sqrt(std::fmax(0.0f, 1 - ay * ay)) + w.tube_radius;
    return float(c[1]) - drop < terrain_height_at(t, float(c[0]), float(c[2]));
}

bool shape_touches(Shape* shape, dBodyID body, const Terrain* t)
{
    if (!shape) return false;
    shape_place(shape, dBodyGetRotation(body), dBodyGetPosition(body));
    for (int i = 0; i < shape->count; i++) {
        const double* c = shape->world[i];
        if (c[1] - shape->spheres[i].radius < terrain_height_at(t, float(c[0]), float(c[2]))) return true;
    }
    return false;
}

}  // namespace

int bike_touches_ground(const Bike* bike, const Terrain* terrain)
{
    if (!terrain || terrain->heights.empty()) return 0;
    for (const BikeWheel& w : bike->wheels)
        if (wheel_touches(w, terrain)) return 1;
    for (int i = 0; i < BIKE_BODIES; i++) {
        if (i == BODY_FRONT_WHEEL || i == BODY_REAR_WHEEL) continue;   // the tyres stand for the wheels
        if (shape_touches(bike->shapes[i], bike->bodies[i], terrain)) return 1;
    }
    return 0;
}

float bike_drop(Bike* bike, const Terrain* terrain, float x, float z, float heading)
{
    float height = 0;
    if (terrain && !terrain->heights.empty()) {
        // The grid sample of the cell the position lies in.
        float last = float(terrain->points_per_side - 1);
        int column = int(terrain_clampf(x / terrain->spacing, 0, last));
        int row = int(terrain_clampf(z / terrain->spacing, 0, last));
        height = terrain_grid_height(terrain, column, row);
    }
    const float up[3] = {0, 1, 0};
    for (int trial = 0;; trial++) {
        bike_reset(bike);
        bike_rotate(bike, up, heading);
        bike_translate(bike, x, height, z);
        bool touching = bike_touches_ground(bike, terrain);
        if (physics.contacts) dJointGroupEmpty(physics.contacts);
        if (!touching || trial + 1 >= DROP_TRIALS) break;
        height += DROP_STEP;
    }
    return height;
}
