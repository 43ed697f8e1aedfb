// The rider's items of the bike step. The rider springs are complete (a bike cannot be ridden without
// them); crash detection and handling, the aids, the dab and the feet are filled in with the rider.
#include "physics/rider.h"

#include <cmath>

#include "physics/bike.h"
#include "physics/primitives.h"

namespace {

// A spring along a frame axis: pushes the rider (body 1) away from the frame by depth |err| along
// the axis, with the sign that makes the depth positive.
void axis_spring(Bike* bike, const dReal* position, const dVector3 axis, float err, float k, float b)
{
    float sign = err >= 0 ? 1.0f : -1.0f;
    const float p[3] = {float(position[0]), float(position[1]), float(position[2])};
    const float n[3] = {sign * float(axis[0]), sign * float(axis[1]), sign * float(axis[2])};
    soft_spring(bike->bodies[BODY_RIDER], bike->bodies[BODY_FRAME], p, n, std::fabs(err), k, b);
}

}  // namespace

void rider_springs(Bike* bike)
{
    const BikeInfo& b = bike->info;
    const BikeSetup& s = bike->setup;
    dBodyID frame = bike->bodies[BODY_FRAME];
    dBodyID rider = bike->bodies[BODY_RIDER];
    dVector3 y_axis, z_axis, seat;
    dBodyVectorToWorld(frame, 0, 1, 0, y_axis);
    dBodyVectorToWorld(frame, 0, 0, 1, z_axis);
    dBodyGetRelPointPos(frame, b.rider_centre[0] - b.frame_centre[0], b.rider_centre[1] - b.frame_centre[1],
                        b.rider_centre[2] - b.frame_centre[2], seat);
    const dReal* p = dBodyGetPosition(rider);
    double d[3] = {seat[0] - p[0], seat[1] - p[1], seat[2] - p[2]};
    float dy = float(d[0] * y_axis[0] + d[1] * y_axis[1] + d[2] * y_axis[2]);
    float dz = float(d[0] * z_axis[0] + d[1] * z_axis[1] + d[2] * z_axis[2]);
    float m = b.rider_mass / 4.6875f;
    float dab = bike->in.dab, lean = bike->in.lean;

    // Fore and aft: the lean input moves the target; far from the seat a stiff, damped pull.
    float target = std::fmax(-0.75f, std::fmin(0.75f, (0.5f + 0.5f * dab) * dy - lean));
    float ez = dz - target;
    float kz = (std::fabs(ez) * 100 + s.rider_zspring * 600) * m, bz = 0;
    if (dz < -0.75f || dz >= 0.75f) kz = bz = 2500 * m;
    if (kz > 0) axis_spring(bike, p, z_axis, ez, kz, bz);

    // Height: sitting down (dab) lowers the target.
    float ey = dy + 0.125f - 0.5f * dab;
    float ky = s.rider_yspring * 400 * m, by = s.rider_ydamping * 100 * m;
    if (dy > 0.5f || dy < -0.75f) ky = by = 2500 * m;
    if (ky + by > 0) axis_spring(bike, p, y_axis, ey, ky, by);

    dJointID mount = bike->joints[JOINT_RIDER_MOUNT];
    dJointSetHinge2Param(mount, dParamSuspensionERP, 0);
    dJointSetHinge2Param(mount, dParamSuspensionCFM, 1 / ((s.rider_zdamping * 30 + 5) * m));
}

// Filled in with the rider: crash detection by relative speed and felt acceleration.
void crash_check(Bike*) {}
// Filled in with the rider: ropes, recovery pull and re-seating while crashed.
void crash_update(Bike*) {}
// Filled in with the rider: backing up and the automatic dab.
void assist_step(Bike*, const Terrain*) {}
// Filled in with the rider: the dab torque and realignment.
void dab_step(Bike*, const Terrain*) {}
// Filled in with the rider: foot positions and the dab amount.
void feet_step(Bike*) {}
