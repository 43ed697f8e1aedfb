// A bike against the ground, the track's statues and the other bikes.
#pragma once

#include "common/growlist.h"
#include "physics/shape_collide.h"

struct Bike;
struct BikeWheel;
struct Terrain;

// Bits of a bike's parts in the masks the tests return.
enum BikePartBit : int {
    PART_FRAME = 1,
    PART_FRONT_WHEEL = 2,
    PART_REAR_WHEEL = 4,
    PART_FORK_UPPER = 8,
    PART_FORK_LOWER = 16,
    PART_SWINGARM = 32,
    PART_RIDER = 64,
};

// Wheels (tyre contacts) and part shapes against the ground; true when anything touches.
bool bike_ground_collide(Bike* bike, const Terrain* t);
// A shape against a wheel's ring; the deepest touch stands in for the wheel's ground contact when it
// has none this step.
bool shape_wheel_collide(Shape* shape, const ShapePose& pose, dBodyID body, BikeWheel* wheel, ContactMode mode);
// Another shape against bike X's parts; the mask of X's parts that touch.
int bike_part_collide(Bike* x, Shape* other, dBodyID other_body, const ShapePose& pose, ContactMode mode,
                      bool front_test_only);
// Bike A against bike B; the mask of B's parts that were touched (0: no contact).
int bike_bike_collide(Bike* a, Bike* b, bool one_sided);
// Places every part shape of the bike where its body stands, for bike_bike_touch.
void bike_place_shapes(Bike* bike);
// A box around every collision sphere and wheel ring of the bike as it stands now: each part's
// bounding sphere (every sphere of a shape lies within its bounding radius of the body) and each
// wheel's whole tyre, with a small margin for rounding. Two bikes whose boxes are apart cannot touch.
void bike_bound(const Bike* bike, float lo[3], float hi[3]);
// Whether bike_bike_collide(a, b, false) would find a touch now, read from shapes that
// bike_place_shapes placed at the bodies as they stand. Writes nothing, so pairs can be probed side
// by side; only the pairs that touch then need the full (serial, ordered) collision.
bool bike_bike_touch(Bike* a, Bike* b);
// A placed object against the bike; the mask of the bike's parts that touch.
int bike_object_collide(Bike* bike, Shape* shape, const ShapePose& pose);
// Scratch of one thread's track collisions: the statue look-up lists, and the world centres of the
// statue being tested (every bike meets the same statues, so each thread places its own copy).
struct CollideScratch {
    GrowList<int> near[2];
    GrowList<double> centres;   // x, y, z per sphere
};
void collide_scratch_free(CollideScratch* scratch);
// Ground and the statues near the bike. Without scratch: the shared look-up lists, and the statues'
// own shapes are placed (main thread only).
void bike_track_collide(Bike* bike, const Terrain* t, CollideScratch* scratch = nullptr);
