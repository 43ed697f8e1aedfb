// The rider springs: the rider body is held at his seat by two one-step springs along the frame's
// y and z axes, and the rider mount damps his motion along it.
#include <algorithm>
#include <cmath>

#include "physics/primitives.h"
#include "physics/rider.h"
#include "physics/rider_internal.h"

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
    float local[3];
    seat_local(b, local);
    dBodyVectorToWorld(frame, 0, 1, 0, y_axis);
    dBodyVectorToWorld(frame, 0, 0, 1, z_axis);
    dBodyGetRelPointPos(frame, local[0], local[1], local[2], seat);
    const dReal* p = dBodyGetPosition(rider);
    double d[3] = {seat[0] - p[0], seat[1] - p[1], seat[2] - p[2]};
    float dy = float(d[0] * y_axis[0] + d[1] * y_axis[1] + d[2] * y_axis[2]);
    float dz = float(d[0] * z_axis[0] + d[1] * z_axis[1] + d[2] * z_axis[2]);
    float m = b.rider_mass / 4.6875f;
    float dab = bike->in.dab, lean = bike->in.lean;

    // Fore and aft: the lean input moves the target (leaning back, +1, puts the rider behind the
    // seat); far from the seat a stiff, damped pull.
    float target = std::clamp((0.5f + 0.5f * dab) * dy - lean, -0.75f, 0.75f);
    float ez = dz - target;
    float kz = (std::fabs(ez) * 100 + s.rider_zspring * 600) * m, bz = 0;
    if (dz < -0.75f || dz >= 0.75f) kz = bz = 2500 * m;
    if (kz > 0) axis_spring(bike, p, z_axis, ez, kz, bz);

    // Height: sitting down (dab) lowers the target.
    float ey = dy + 0.125f - 0.5f * dab;
    float ky = s.rider_yspring * 400 * m, by = s.rider_ydamping * 100 * m;
    if (dy > 0.5f || dy < -0.75f) ky = by = 2500 * m;
    if (ky + by > 0) axis_spring(bike, p, y_axis, ey, ky, by);

    // The mount's axis 1 is a pure damper.
    dJointID mount = bike->joints[JOINT_RIDER_MOUNT];
    dJointSetHinge2Param(mount, dParamSuspensionERP, 0);
    dJointSetHinge2Param(mount, dParamSuspensionCFM, 1 / ((s.rider_zdamping * 30 + 5) * m));
}
