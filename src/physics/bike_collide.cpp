#include "physics/bike_collide.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "common/maths.h"
#include "content/shape.h"
#include "content/terrain.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "physics/crash.h"
#include "physics/statue_buckets.h"
#include "physics/tyre.h"
#include "physics/world.h"

namespace {

// Stiffness and damping given to each tube sphere that stands for a wheel's ring in
// shape_wheel_collide.
constexpr double RING_STIFFNESS = 25000, RING_DAMPING = 2500;
constexpr float STATUE_SEARCH = 6;   // half side of the square searched for statues

// Part order of the tests, with each part's bit.
struct PartOf {
    BikeBody body;
    int bit;
};
// Only the five bodies that are not wheels are listed, because wheels are tested as rings through
// the wheel contact paths.
const PartOf SHAPE_PARTS[] = {{BODY_FRAME, PART_FRAME},         {BODY_FORK_UPPER, PART_FORK_UPPER},
                              {BODY_FORK_LOWER, PART_FORK_LOWER}, {BODY_SWINGARM, PART_SWINGARM},
                              {BODY_RIDER, PART_RIDER}};

// Bike A's parts in the order they meet bike B, with each part's bit and whether it is at the front.
struct APart {
    BikeBody body;
    int bit;
    // With one_sided, a part whose front is false makes bike_part_collide give B's front wheel and
    // both fork parts only a CONTACT_TEST against it.
    bool front;
};
const APart A_PARTS[] = {{BODY_FRONT_WHEEL, PART_FRONT_WHEEL, true}, {BODY_REAR_WHEEL, PART_REAR_WHEEL, false},
                         {BODY_FRAME, PART_FRAME, false},           {BODY_FORK_UPPER, PART_FORK_UPPER, true},
                         {BODY_FORK_LOWER, PART_FORK_LOWER, true},  {BODY_SWINGARM, PART_SWINGARM, false},
                         {BODY_RIDER, PART_RIDER, false}};

// Magnitude of the body's linear velocity, compared against the crash and blame thresholds.
double speed_of(dBodyID body)
{
    return length3(dBodyGetLinearVel(body));
}

// Writes a unit vector perpendicular to unit axis a, using the first coordinate axis whose part
// off a is longer than 1e-3. Example: for a=(1,0,0), x projects to zero, so y gives (0,1,0).
void axis_perpendicular(const double a[3], double out[3])
{
    // The coordinate axes in turn: the first not nearly parallel to the axle.
    static const double AXES[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (const double* e : AXES) {
        double d = e[0] * a[0] + e[1] * a[1] + e[2] * a[2];
        double p[3] = {e[0] - a[0] * d, e[1] - a[1] * d, e[2] - a[2] * d};
        double l = length3(p);
        if (l > 1e-3) {
            for (int i = 0; i < 3; i++) out[i] = p[i] / l;
            return;
        }
    }
}

// Rotation is laid out with a row stride of 4, and the fourth column stays zero from the {} init.
// A statue with a nonzero facing_distance gets the identity; otherwise its stored 3x3 orientation
// is copied row by row.
ShapePose statue_pose(const Statue& s)
{
    ShapePose p{};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++) p.rotation[r * 4 + c] = s.facing_distance != 0 ? (r == c) : s.orientation[r * 3 + c];
    p.position[0] = s.x;
    p.position[1] = s.y;
    p.position[2] = s.z;
    return p;
}

}  // namespace

// Tests both tyres, then every part shape, against the terrain. In arcade setup, tyre friction is
// scaled by a factor taken from the frame body. A rider that touches while upside down and moving
// faster than 5 starts a crash, unless the bike is already crashed or no_crash_timer is negative.
bool bike_ground_collide(Bike* bike, const Terrain* t)
{
    float scale = bike->setup.arcade ? arcade_friction_scale(bike->bodies[BODY_FRAME]) : 1.0f;
    bool touched = wheel_ground_contact(t, &bike->wheels[0], scale) != 0;
    // |= rather than || so the rear wheel is always tested and gets its contact even when the
    // front touched.
    touched |= wheel_ground_contact(t, &bike->wheels[1], scale) != 0;
    bool other_parts = false;
    for (const PartOf& p : SHAPE_PARTS) {
        Shape* shape = bike->shapes[p.body];
        if (!shape || !shape_ground_collide(shape, bike->bodies[p.body], t)) continue;
        touched = true;
        if (p.body != BODY_FRAME) other_parts = true;
        if (p.body == BODY_RIDER) {
            dVector3 up;
            // The rider's local +y in world axes; a negative world y means the rider is upside
            // down.
            dBodyVectorToWorld(bike->bodies[BODY_RIDER], 0, 1, 0, up);
            if (up[1] < 0 && speed_of(bike->bodies[BODY_RIDER]) > 5 && !bike_crashed(bike) && bike->no_crash_timer >= 0)
                crash_start(bike);
        }
    }
    // Any touching part other than the frame moves settled from 0 to 1; other values of settled
    // are left as they are.
    if (other_parts && bike->settled == 0) bike->settled = 1;
    return touched;
}

// Treats the wheel as a torus. For each sphere of the shape, the nearest point on the ring circle
// becomes the centre of a tube-radius sphere, which is tested against that sphere. In
// CONTACT_PROBE mode the first touch returns true without placing the shape or writing the wheel.
bool shape_wheel_collide(Shape* shape, const ShapePose& pose, dBodyID body, BikeWheel* wheel, ContactMode mode)
{
    const dReal* o = dBodyGetPosition(wheel->body);
    double reach = wheel->ring_radius + wheel->tube_radius + shape->bounding_radius;
    double dx = pose.position[0] - o[0], dy = pose.position[1] - o[1], dz = pose.position[2] - o[2];
    // Bounding reject. Example: ring 1, tube 0.3 and bounding radius 2 reject centres 3.3 or more
    // apart.
    if (dx * dx + dy * dy + dz * dz >= reach * reach) return false;
    // Probing reads the world centres as they were last placed, so it writes nothing to the shape.
    if (mode != CONTACT_PROBE) shape_place(shape, pose.rotation, pose.position);
    dVector3 axle;
    dBodyVectorToWorld(wheel->body, 1, 0, 0, axle);
    const double a[3] = {axle[0], axle[1], axle[2]};
    ShapeSphere ring_sphere{{0, 0, 0}, wheel->tube_radius, 1, RING_STIFFNESS, RING_DAMPING};
    bool touched = false;
    double best_depth = 0, best_point[3] = {}, best_normal[3] = {};
    for (int i = 0; i < shape->count; i++) {
        const double* c = shape->world[i];
        double d[3] = {c[0] - o[0], c[1] - o[1], c[2] - o[2]};
        double along = d[0] * a[0] + d[1] * a[1] + d[2] * a[2];
        // Part of the offset perpendicular to the axle; scaling it to ring_radius gives the point
        // on the ring nearest the sphere centre.
        double radial[3] = {d[0] - a[0] * along, d[1] - a[1] * along, d[2] - a[2] * along};
        double l = length3(radial);
        // A centre on the axle has no nearest ring point, so any perpendicular direction is taken;
        // l=1 because axis_perpendicular returns a unit vector.
        if (l <= wheel->ring_radius * 1e-6)
            axis_perpendicular(a, radial), l = 1;
        double ring[3];
        for (int k = 0; k < 3; k++) ring[k] = o[k] + radial[k] * (wheel->ring_radius / l);
        if (!sphere_sphere_contact({&shape->spheres[i], c, body}, {&ring_sphere, ring, wheel->body}, mode)) continue;
        if (mode == CONTACT_PROBE) return true;
        touched = true;
        // The deepest touch, kept for a wheel that is off the ground (it rides on the other shape).
        double n[3] = {ring[0] - c[0], ring[1] - c[1], ring[2] - c[2]};
        double dist = length3(n);
        // Overlap of the two spheres. Example: radii 0.2 and 0.3 at distance 0.4 give a depth of
        // 0.1.
        double depth = shape->spheres[i].radius + wheel->tube_radius - dist;
        if (depth > best_depth) {
            best_depth = depth;
            for (int k = 0; k < 3; k++) {
                // The normal points from the shape sphere toward the ring sphere; coincident
                // centres fall back to +y.
                best_normal[k] = dist > 0 ? n[k] / dist : (k == 1);
                // Places the point in the middle of the overlap, depth/2 inside the shape sphere's
                // surface.
                best_point[k] = c[k] + best_normal[k] * (shape->spheres[i].radius - depth / 2);
            }
        }
    }
    // A wheel whose contact_depth is already positive keeps that contact, so only a wheel without
    // one takes the deepest touch.
    if (touched && wheel->contact_depth <= 0) {
        wheel->contact_depth = static_cast<float>(best_depth);
        for (int k = 0; k < 3; k++) {
            wheel->contact_point[k] = static_cast<float>(best_point[k]);
            wheel->contact_normal[k] = static_cast<float>(best_normal[k]);
        }
        dVector3 v;
        // Velocity of the wheel body at the chosen point, stored with the contact.
        dBodyGetPointVel(wheel->body, best_point[0], best_point[1], best_point[2], v);
        for (int k = 0; k < 3; k++) wheel->contact_velocity[k] = static_cast<float>(v[k]);
    }
    return touched;
}

// Tests other against both wheels, then against each part shape of x, ORing the bit of every
// touched part into the mask. front_test_only is ignored when probing. Otherwise it limits x's
// front wheel and both fork parts to CONTACT_TEST. Probing returns once the wheel pair, or a
// single part, has touched.
int bike_part_collide(Bike* x, Shape* other, dBodyID other_body, const ShapePose& pose, ContactMode mode,
                      bool front_test_only)
{
    int mask = 0;
    bool probe = mode == CONTACT_PROBE;
    ContactMode front_mode = front_test_only && !probe ? CONTACT_TEST : mode;
    if (shape_wheel_collide(other, pose, other_body, &x->wheels[0], front_mode)) mask |= PART_FRONT_WHEEL;
    if (shape_wheel_collide(other, pose, other_body, &x->wheels[1], mode)) mask |= PART_REAR_WHEEL;
    if (probe && mask) return mask;
    for (const PartOf& p : SHAPE_PARTS) {
        Shape* shape = x->shapes[p.body];
        if (!shape) continue;
        bool front = p.body == BODY_FORK_UPPER || p.body == BODY_FORK_LOWER;
        dBodyID body = x->bodies[p.body];
        if (shape_shape_collide(other, pose, other_body, shape, shape_pose_of(body), body, front ? front_mode : mode)) {
            mask |= p.bit;
            if (probe) return mask;
        }
    }
    return mask;
}

// Collides each of A's parts with all of B. ma gathers A's touching parts and mb the parts of B
// they touched. It then applies the blame rules, stamps both bikes with the step and reports both
// riders to knocked_off_line if that hook is set.
int bike_bike_collide(Bike* a, Bike* b, bool one_sided)
{
    // If either bike already had a bike contact in this race step, CONTACT_FORCE is used;
    // otherwise CONTACT_JOINT.
    ContactMode mode =
        (a->last_bike_contact_step == physics.step.race_step || b->last_bike_contact_step == physics.step.race_step) ? CONTACT_FORCE : CONTACT_JOINT;
    int ma = 0, mb = 0;
    for (const APart& p : A_PARTS) {
        Shape* shape = a->shapes[p.body];
        if (!shape) continue;
        dBodyID body = a->bodies[p.body];
        int touched = bike_part_collide(b, shape, body, shape_pose_of(body), mode, one_sided && !p.front);
        mb |= touched;
        if (touched) ma |= p.bit;
    }
    if (mb == 0) return 0;

    // Blame: who ran into whom decides who keeps the stability aids and who is protected from crashing.
    const int FRONT = PART_FRONT_WHEEL | PART_FORK_LOWER;
    double sa = speed_of(a->bodies[BODY_FRAME]), sb = speed_of(b->bodies[BODY_FRAME]);
    // A rammer going 10 or more has no_crash_timer raised to at least 192. A victim whose
    // no_crash_timer is already negative has it lowered to at most -640. Nothing happens when the
    // victim is crashed or moving slower than 5.
    auto rammer = [](Bike* r, double speed_r, Bike* victim, double speed_v) {
        if (bike_crashed(victim) || speed_v < 5) return;
        if (speed_r >= 10) r->no_crash_timer = std::max(r->no_crash_timer, 192);
        if (victim->no_crash_timer < 0) victim->no_crash_timer = std::min(victim->no_crash_timer, -640);
    };
    // When the same front bit is set in both masks, neither bike is the victim. Each one going 10
    // or more gets no_crash_timer raised to at least 128.
    if (ma & mb & FRONT) {
        if (sa >= 10) a->no_crash_timer = std::max(a->no_crash_timer, 128);
        if (sb >= 10) b->no_crash_timer = std::max(b->no_crash_timer, 128);
    } else if (ma & FRONT) {
        rammer(a, sa, b, sb);
    } else if (mb & FRONT) {
        rammer(b, sb, a, sa);
    }
    // Stamped after the mode was chosen, so later pairs in the same step that involve either bike
    // use CONTACT_FORCE.
    a->last_bike_contact_step = b->last_bike_contact_step = physics.step.race_step;
    if (physics.step.knocked_off_line) {
        physics.step.knocked_off_line(a->rider);
        physics.step.knocked_off_line(b->rider);
    }
    return mb;
}

// Places every part shape at its body's pose, so probing calls can read current world centres.
void bike_place_shapes(Bike* bike)
{
    for (int i = 0; i < BIKE_BODIES; i++) {
        Shape* shape = bike->shapes[i];
        if (!shape) continue;
        ShapePose pose = shape_pose_of(bike->bodies[i]);
        shape_place(shape, pose.rotation, pose.position);
    }
}

void bike_bound(const Bike* bike, float lo[3], float hi[3])
{
    constexpr float MARGIN = 0.01f;   // ft, covers rounding between the box and the exact tests
    float l[3] = {1e30f, 1e30f, 1e30f}, h[3] = {-1e30f, -1e30f, -1e30f};
    auto widen = [&](const dReal* p, double r) {
        for (int k = 0; k < 3; k++) {
            l[k] = std::min(l[k], float(p[k] - r));
            h[k] = std::max(h[k], float(p[k] + r));
        }
    };
    for (const BikeWheel& wheel : bike->wheels) widen(dBodyGetPosition(wheel.body), wheel.ring_radius + wheel.tube_radius);
    for (int i = 0; i < BIKE_BODIES; i++)
        if (const Shape* shape = bike->shapes[i]) widen(dBodyGetPosition(bike->bodies[i]), shape->bounding_radius);
    for (int k = 0; k < 3; k++) {
        lo[k] = l[k] - MARGIN;
        hi[k] = h[k] + MARGIN;
    }
}

// A box around a placed part: its shape's box, widened to the whole tyre for a wheel.
static Box part_box(const Bike* bike, int body)
{
    const Shape* shape = bike->shapes[body];
    Box box = shape ? shape->box : Box{};
    // Wheels add their whole tyre because shape_wheel_collide tests the ring, not the wheel's
    // shape.
    if (body == BODY_FRONT_WHEEL || body == BODY_REAR_WHEEL) {
        const BikeWheel& w = bike->wheels[body == BODY_FRONT_WHEEL ? 0 : 1];
        box_add_sphere(&box, dBodyGetPosition(w.body), w.ring_radius + w.tube_radius);
    }
    return box;
}

// Builds one box around all of B's parts, skips each part of A whose box lies apart from it, and
// probes the rest with CONTACT_PROBE. It returns on the first touch.
bool bike_bike_touch(Bike* a, Bike* b)
{
    // B's parts within one box: a part of A apart from it (by more than rounding) touches none of them.
    constexpr double MARGIN = 1e-6;   // ft
    Box whole;
    for (int i = 0; i < BIKE_BODIES; i++) box_add_box(&whole, part_box(b, i));
    for (const APart& p : A_PARTS) {
        Shape* shape = a->shapes[p.body];
        if (!shape || boxes_apart(part_box(a, p.body), whole, MARGIN)) continue;
        dBodyID body = a->bodies[p.body];
        if (bike_part_collide(b, shape, body, shape_pose_of(body), CONTACT_PROBE, false)) return true;
    }
    return false;
}

// Uses CONTACT_JOINT with no object body. A rider hit while moving faster than 20 starts a crash,
// unless the bike is already crashed or no_crash_timer is negative.
int bike_object_collide(Bike* bike, Shape* shape, const ShapePose& pose)
{
    int mask = bike_part_collide(bike, shape, nullptr, pose, CONTACT_JOINT, false);
    if ((mask & PART_RIDER) && !bike_crashed(bike) && speed_of(bike->bodies[BODY_RIDER]) > 20 && bike->no_crash_timer >= 0)
        crash_start(bike);
    return mask;
}

// How far any part of the bike reaches from its frame's centre, shapes and tyres included.
static double bike_reach(const Bike* bike)
{
    // Largest distance from the frame centre to a body, plus that body's radius. Example: a wheel
    // 2 away with a tyre radius of 1.3 gives 3.3.
    const dReal* f = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    double reach = 0;
    for (int b = 0; b < BIKE_BODIES; b++) {
        const dReal* p = dBodyGetPosition(bike->bodies[b]);
        double d = distance3(p, f);
        double r = bike->shapes[b] ? bike->shapes[b]->bounding_radius : 0;
        if (b == BODY_FRONT_WHEEL || b == BODY_REAR_WHEEL) {
            const BikeWheel& w = bike->wheels[b == BODY_FRONT_WHEEL ? 0 : 1];
            // A wheel's radius is the larger of its shape's bounding radius and its tyre's outer
            // radius.
            r = std::max<double>(r, w.ring_radius + w.tube_radius);
        }
        reach = std::max(reach, d + r);
    }
    return reach;
}

// Frees the lists inside scratch only; the CollideScratch itself stays with the caller.
void collide_scratch_free(CollideScratch* scratch)
{
    for (GrowList<int>& l : scratch->near) growlist_free(&l);
    growlist_free(&scratch->centres);
}

// The statue's shape to test: its own, or a copy whose world centres are the scratch's.
static Shape* statue_shape(Shape* shape, CollideScratch* scratch, Shape* copy)
{
    // Without scratch, the statue's own shape is used and placed, so its world centres change in
    // place.
    if (!scratch) return shape;
    while (scratch->centres.capacity < 3 * shape->count) growlist_push(&scratch->centres, 0.0);
    *copy = *shape;
    copy->world = reinterpret_cast<double(*)[3]>(scratch->centres.items);
    copy->placed = false;   // the scratch centres are those of whatever statue was placed there last
    return copy;
}

// Collides with the terrain, then with statues in the buckets within STATUE_SEARCH of the frame's
// x and z. Each statue that passes the reach test goes through bike_object_collide. A touch stores
// the current race_step in the statue's last_touched_step.
void bike_track_collide(Bike* bike, const Terrain* t, CollideScratch* scratch)
{
    bike_ground_collide(bike, t);
    const dReal* p = dBodyGetPosition(bike->bodies[BODY_FRAME]);
    // With scratch, this thread's own look-up lists are used; nullptr selects the shared ones.
    const GrowList<int>& near = statue_buckets_near(static_cast<float>(p[0]), static_cast<float>(p[2]), STATUE_SEARCH, t->extent,
                                                    scratch ? scratch->near : nullptr);
    if (near.count == 0) return;
    const double reach = bike_reach(bike);
    const int statues = static_cast<int>(track_objects.statues.size());
    for (int i = 0; i < near.count; i++) {
        if (near[i] >= statues) continue;   // buckets not yet rebuilt for a smaller track
        Statue& s = track_objects.statues[near[i]];
        if (!s.shape) continue;
        // A statue whose bounding sphere is beyond the bike's reach cannot touch any part.
        double dx = s.x - p[0], dy = s.y - p[1], dz = s.z - p[2], r = reach + s.shape->bounding_radius;
        // Example: a reach of 4 and a bounding radius of 2 skip statues 6 or more from the frame
        // centre.
        if (dx * dx + dy * dy + dz * dz >= r * r) continue;
        // Storage for the redirected shape, valid only for this statue's test.
        Shape copy;
        if (bike_object_collide(bike, statue_shape(s.shape, scratch, &copy), statue_pose(s)))
            std::atomic_ref<int>(s.last_touched_step).store(physics.step.race_step, std::memory_order_relaxed);   // bikes on other threads may touch it too
    }
}
