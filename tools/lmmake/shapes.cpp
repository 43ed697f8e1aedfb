#include "shapes.h"

#include <vector>

#include "fmath.h"
#include "mesh.h"
#include "physics/bike.h"

namespace {

// Contact values: bike parts are hard and slide (metal and plastic), the rider is softer and grips
// more, the tyres match the wheel-as-sphere contact of the physics.
constexpr double PART_FRICTION = 0.4, PART_STIFFNESS = 10000, PART_DAMPING = 1000;
constexpr double RIDER_FRICTION = 0.6, RIDER_STIFFNESS = 5000, RIDER_DAMPING = 600;
constexpr double TYRE_FRICTION = 1.0, TYRE_STIFFNESS = 25000, TYRE_DAMPING = 2500;

struct Centre {
    double x, y, z;
};

Centre centre(const float v[3]) { return {v[0], v[1], v[2]}; }

// Spheres given in the bike frame, stored relative to the body's centre.
void part(std::vector<Sphere>* s, Centre body, double x, double y, double z, double r)
{
    s->push_back({x - body.x, y - body.y, z - body.z, r, PART_FRICTION, PART_STIFFNESS, PART_DAMPING});
}

// Both sides of x = 0.
void pair(std::vector<Sphere>* s, Centre body, double x, double y, double z, double r)
{
    part(s, body, -x, y, z, r);
    part(s, body, x, y, z, r);
}

std::vector<Sphere> wheel(double ring, double tube)
{
    std::vector<Sphere> s;
    for (int k = 0; k < 12; k++) {
        double t = fm::TWO_PI * k / 12;
        s.push_back({0, ring * fm::cos(t), ring * fm::sin(t), tube, TYRE_FRICTION, TYRE_STIFFNESS, TYRE_DAMPING});
    }
    return s;
}

}  // namespace

void shapes_write(Output* out, const std::string& archive)
{
    const BikeInfo& b = bike_table[0];
    const Centre frame = centre(b.frame_centre), head = centre(b.steering_head), lower = centre(b.fork_lower);
    const Centre arm = centre(b.swingarm_centre), pivot = centre(b.swingarm_pivot), rear = centre(b.rear_wheel);
    const Centre front = centre(b.front_wheel);

    // Frame: engine, tank, seat and tail, radiator shrouds, side panels and foot pegs.
    std::vector<Sphere> f;
    part(&f, frame, 0, 1.35, 3.45, 0.4);
    part(&f, frame, 0, 2.85, 2.35, 0.25);
    part(&f, frame, 0, 3.1, 3.1, 0.35);
    part(&f, frame, 0, 3.3, 4.3, 0.3);
    part(&f, frame, 0, 3.3, 5.2, 0.3);
    part(&f, frame, 0, 3.4, 6.3, 0.22);
    pair(&f, frame, 0.3, 2.7, 2.75, 0.28);
    pair(&f, frame, 0.35, 2.85, 4.85, 0.25);
    pair(&f, frame, 0.62, 1.42, 4.18, 0.12);

    // Upper fork: bar ends, bar middle, top clamp and the front plate.
    std::vector<Sphere> u;
    pair(&u, head, 1.15, head.y + 1.145, head.z + 0.753, 0.13);
    part(&u, head, 0, head.y + 0.55, head.z + 0.35, 0.18);
    part(&u, head, 0, head.y + 0.15, head.z + 0.05, 0.22);
    part(&u, head, 0, head.y + 0.15, head.z - 0.3, 0.2);

    // Lower fork: each leg from the axle up, the fender over the tyre.
    std::vector<Sphere> l;
    double ax = double(b.fork_width) / 2;
    const double dy = double(b.steering_head[1]) - lower.y, dz = double(b.steering_head[2]) - lower.z;
    for (double t : {-0.7, -0.2, 0.3}) pair(&l, lower, ax, lower.y + dy * t / 1.27, lower.z + dz * t / 1.27, 0.12);
    part(&l, lower, 0, front.y + 1.25, front.z - 0.2, 0.16);

    // Swingarm: three spheres along each arm from the pivot to the axle.
    std::vector<Sphere> s;
    for (double t : {0.15, 0.5, 0.85})
        pair(&s, arm, 0.4, pivot.y + (rear.y - pivot.y) * t, pivot.z + (rear.z - pivot.z) * t, 0.13);

    // Rider: helmet above the head point, chest and hips along the torso; the limbs stay out so a
    // leaning rider does not touch the ground.
    std::vector<Sphere> r;
    const float* pose = b.pose;
    auto rider = [&](double x, double y, double z, double rad) { r.push_back({x, y, z, rad, RIDER_FRICTION, RIDER_STIFFNESS, RIDER_DAMPING}); };
    rider(pose[POSE_HEAD], pose[POSE_HEAD + 1] + 0.3, pose[POSE_HEAD + 2], 0.45);
    rider(0, 0.2, -0.25, 0.5);
    rider(0, pose[POSE_LEFT_HIP + 1] + 0.15, pose[POSE_LEFT_HIP + 2] - 0.05, 0.45);

    out_add_text(out, archive, "generic_frame.shp", shp_text(f));
    out_add_text(out, archive, "generic_fork_upper.shp", shp_text(u));
    out_add_text(out, archive, "generic_fork_lower.shp", shp_text(l));
    out_add_text(out, archive, "generic_swingarm.shp", shp_text(s));
    out_add_text(out, archive, "front_wheel.shp", shp_text(wheel(b.front_ring_radius, b.front_tube_radius)));
    out_add_text(out, archive, "rear_wheel.shp", shp_text(wheel(b.rear_ring_radius, b.rear_tube_radius)));
    out_add_text(out, archive, "generic_rider.shp", shp_text(r));
}
