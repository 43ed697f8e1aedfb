// A crashed rider: tied to the bars by his hands while he tumbles, then, once he has come nearly to
// rest and the countdown has run down, pulled back to the seat, upright, and re-seated.
#include <algorithm>
#include <cmath>

#include "content/shape.h"
#include "physics/crash.h"
#include "physics/primitives.h"
#include "physics/rider.h"
#include "physics/rider_internal.h"
#include "physics/shape_collide.h"

namespace {

constexpr float TUMBLING_SPEED = 2;    // ft/s: the countdown waits while the rider is this fast
constexpr float PULL_ROPE = 5;         // ft: slack of the recovery ropes as the pull begins
constexpr int PULL_TIGHT_STEPS = 128;  // the ropes are tight for the last second

// Hands on the grips, and the hips kept from passing far ahead of the bars early in the crash.
void tie_to_bars(Bike* bike)
{
    const float* v = bike->info.pose;
    dBodyID rider = bike->bodies[BODY_RIDER], fork = bike->bodies[BODY_FORK_UPPER];
    float arm = (v[POSE_UPPER_ARM] + v[POSE_FOREARM]) * 0.875f;
    rope_between(rider, &v[POSE_LEFT_SHOULDER], fork, &v[POSE_LEFT_GRIP], arm);
    rope_between(rider, &v[POSE_RIGHT_SHOULDER], fork, &v[POSE_RIGHT_GRIP], arm);
    if (bike->crash_countdown >= CRASH_PULL_STEPS) {
        const float hips[3] = {0, v[POSE_LEFT_HIP + 1], v[POSE_LEFT_HIP + 2]};
        const float behind_bars[3] = {0, v[POSE_LEFT_GRIP + 1], v[POSE_LEFT_GRIP + 2] + 10};
        rope_between(rider, hips, fork, behind_bars, 8);
    }
    Shape* own = bike->shapes[BODY_RIDER];
    if (!own) return;
    ShapePose pose = shape_pose_of(rider);
    for (BikeBody part : {BODY_FRAME, BODY_FORK_UPPER}) {
        Shape* other = bike->shapes[part];
        if (other)
            shape_shape_collide(own, pose, rider, other, shape_pose_of(bike->bodies[part]), bike->bodies[part], CONTACT_JOINT);
    }
}

// Three ropes between seat and rider, shortening to nothing over the last 384 steps: the middle one
// draws him to the seat, the two raised ones turn him upright with the frame.
void pull_back(Bike* bike)
{
    int k = bike->crash_countdown;
    float w = std::clamp(float(k - PULL_TIGHT_STEPS) / float(CRASH_PULL_STEPS - PULL_TIGHT_STEPS), 0.0f, 1.0f) * PULL_ROPE;
    float seat[3];
    seat_local(bike->info, seat);
    dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
    for (float side : {0.0f, -5.0f, 5.0f}) {
        float up = side == 0 ? 0.0f : 10.0f;
        const float on_frame[3] = {seat[0] + side, seat[1] + up, seat[2]};
        const float on_rider[3] = {side, up, 0};
        rope_between(frame, on_frame, rider, on_rider, w);
    }
}

// The foot on the high side swings back up towards its peg, at most 4 ft/s.
void swing_high_foot(Bike* bike)
{
    dBodyID frame = bike->bodies[BODY_FRAME];
    int side = lean_angle(frame) < 0 ? 0 : 1;   // leaning right: the left foot is high
    const float* peg = &bike->info.pose[side == 0 ? POSE_LEFT_PEG : POSE_RIGHT_PEG];
    dVector3 target;
    dBodyGetRelPointPos(frame, peg[0], peg[1] + 3, peg[2] + 1, target);
    float v[3], len2 = 0;
    for (int k = 0; k < 3; k++) {
        v[k] = (float(target[k]) - bike->foot_position[side][k]) * 32;
        len2 += v[k] * v[k];
    }
    float scale = len2 > 1 ? 4 / std::sqrt(len2) : 4;
    for (int k = 0; k < 3; k++) bike->foot_velocity[side][k] = v[k] * scale;
}

// Back in the seat, turned with the frame and moving with it, and mounted again.
void reseat(Bike* bike)
{
    dBodyID frame = bike->bodies[BODY_FRAME], rider = bike->bodies[BODY_RIDER];
    float seat[3];
    seat_local(bike->info, seat);
    dVector3 p, v;
    dBodyGetRelPointPos(frame, seat[0], seat[1], seat[2], p);
    dBodyGetRelPointVel(frame, seat[0], seat[1], seat[2], v);
    dBodySetPosition(rider, p[0], p[1], p[2]);
    dBodySetRotation(rider, dBodyGetRotation(frame));
    dBodySetLinearVel(rider, v[0], v[1], v[2]);
    const dReal* w = dBodyGetAngularVel(frame);
    dBodySetAngularVel(rider, w[0], w[1], w[2]);
    bike_mount_rider(bike);
}

}  // namespace

void crash_update(Bike* bike)
{
    if (!bike_crashed(bike)) return;
    if (body_speed(bike->bodies[BODY_RIDER]) >= TUMBLING_SPEED)
        tie_to_bars(bike);
    else
        bike->crash_countdown--;
    if (bike->crash_countdown == 0) {
        reseat(bike);
        return;
    }
    if (bike->crash_countdown < CRASH_PULL_STEPS) pull_back(bike);
    if (bike->crash_countdown < CRASH_FOOT_STEPS) swing_high_foot(bike);
}
