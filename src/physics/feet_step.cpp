// The rider animation: the dab amount settles back, riding feet follow the riding pose, and a crashed
// rider's feet fly as particles that fall, stop on the ground and stay within reach of his hips.
#include <algorithm>
#include <cmath>

#include "common/maths.h"
#include "content/track.h"
#include "physics/crash.h"
#include "physics/rider.h"
#include "physics/rider_feet.h"
#include "physics/rider_internal.h"

namespace {

constexpr float FOOT_CLEARANCE = 0.25f;   // ft: a crashed foot rests this far above the ground
constexpr float FOOT_DRAG = 0.9375f;      // velocity kept per step

// Replaces the foot velocity's part along unit n with the rider's velocity at the hip along n.
void take_hip_velocity(float vel[3], const float n[3], const float hip_vel[3])
{
    float change = dot3(hip_vel, n) - dot3(vel, n);
    for (int k = 0; k < 3; k++) vel[k] += n[k] * change;
}


void crashed_foot(Bike* bike, int f)
{
    float* pos = bike->foot_position[f];
    float* vel = bike->foot_velocity[f];
    const float h = float(SIM_STEP);
    for (int k = 0; k < 3; k++) pos[k] += vel[k] * h;
    vel[1] -= 32 * h;
    float floor = track_ground_height(pos[0], pos[2]) + FOOT_CLEARANCE;
    if (pos[1] < floor) {
        pos[1] = floor;
        vel[0] = vel[1] = vel[2] = 0;
    }
    for (int k = 0; k < 3; k++) vel[k] *= FOOT_DRAG;

    // The leg: no longer than thigh + shin from the hip, and below the hip by at least a foot along
    // the rider's down axis.
    dBodyID rider = bike->bodies[BODY_RIDER];
    const float* v = bike->info.pose;
    const float* hip_local = &v[f == 0 ? POSE_LEFT_HIP : POSE_RIGHT_HIP];
    dVector3 hw, hv, down_w;
    dBodyGetRelPointPos(rider, hip_local[0], hip_local[1], hip_local[2], hw);
    dBodyGetRelPointVel(rider, hip_local[0], hip_local[1], hip_local[2], hv);
    dBodyVectorToWorld(rider, 0, -1, 0, down_w);
    const float hip[3] = {float(hw[0]), float(hw[1]), float(hw[2])};
    const float hip_vel[3] = {float(hv[0]), float(hv[1]), float(hv[2])};
    const float leg = v[POSE_THIGH] + v[POSE_SHIN];

    float d[3] = {pos[0] - hip[0], pos[1] - hip[1], pos[2] - hip[2]};
    float len = length3(d);
    if (len >= leg && len > 0) {
        for (int k = 0; k < 3; k++) d[k] /= len;
        for (int k = 0; k < 3; k++) pos[k] = hip[k] + d[k] * leg;
        take_hip_velocity(vel, d, hip_vel);
    }
    const float down[3] = {float(down_w[0]), float(down_w[1]), float(down_w[2])};
    float below = (pos[0] - hip[0] - down[0]) * down[0] + (pos[1] - hip[1] - down[1]) * down[1] +
                  (pos[2] - hip[2] - down[2]) * down[2];
    if (below < 0) {
        for (int k = 0; k < 3; k++) pos[k] -= down[k] * below;
        take_hip_velocity(vel, down, hip_vel);
    }
}

}  // namespace

// Feet where the riding pose puts them, moving with the rider body.
void feet_follow_pose(Bike* bike)
{
    RiderFeet feet;
    rider_feet(bike, &feet);
    const float* at[2] = {feet.left, feet.right};
    for (int f = 0; f < 2; f++) {
        dVector3 v;
        dBodyGetPointVel(bike->bodies[BODY_RIDER], at[f][0], at[f][1], at[f][2], v);
        for (int k = 0; k < 3; k++) {
            bike->foot_position[f][k] = at[f][k];
            bike->foot_velocity[f][k] = float(v[k]);
        }
    }
}


void feet_step(Bike* bike)
{
    bike->dab_amount = std::max(0.0f, bike->dab_amount - 4 * float(SIM_STEP));
    if (!bike_crashed(bike)) {
        feet_follow_pose(bike);
        return;
    }
    crashed_foot(bike, 0);
    crashed_foot(bike, 1);
}
