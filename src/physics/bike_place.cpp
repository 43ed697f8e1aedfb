// Putting a bike onto the ground at a start position.
#include <cmath>

#include "content/terrain.h"
#include "physics/bike.h"
#include "physics/bike_collide.h"
#include "physics/world.h"

namespace {
constexpr float DROP_STEP = 0.25f;
constexpr int DROP_TRIALS = 4096;   // 1024 ft above the first height: the ground is never that far up
}  // namespace

// The collision pass's own ground test; the contact joints it makes are dropped by the caller.
int bike_touches_ground(Bike* bike, const Terrain* terrain)
{
    if (!terrain || terrain->heights.empty()) return 0;
    return bike_ground_collide(bike, terrain) ? 1 : 0;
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
