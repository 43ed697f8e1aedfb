/*
 * Finds where the rider's feet are drawn, in world space. rider_feet starts from the frame-local
 * pegs of the bike's pose, raises and spreads them early in a crash, pulls a foot to the ground
 * beside the hips while dabbing, then blends both towards the crash foot particles while the crash
 * countdown runs. two_bone_ik is a separate solver for a limb's middle joint.
 */
#include "physics/rider_feet.h"

#include <algorithm>
#include <cmath>

#include "common/maths.h"
#include "content/track.h"
#include "physics/bike.h"
#include "physics/primitives.h"

namespace {

void body_point(dBodyID body, const float local[3], float out[3])
{
    dVector3 w;
    dBodyGetRelPointPos(body, local[0], local[1], local[2], w);
    for (int i = 0; i < 3; i++) out[i] = static_cast<float>(w[i]);
}

// Linear blend: t 0 leaves p, t 1 lands on target.
void move_towards(float p[3], const float target[3], float t)
{
    for (int i = 0; i < 3; i++) p[i] += (target[i] - p[i]) * t;
}

}  // namespace

void two_bone_ik(const float root[3], const float end[3], float a, float b, const float hint[3], float joint[3])
{
    float e[3] = {end[0] - root[0], end[1] - root[1], end[2] - root[2]};
    float full = length3(e);
    float n[3] = {0, -1, 0};   // a limb with its end on its root: straight down the hint's side
    if (full > 0)
        for (int i = 0; i < 3; i++) n[i] = e[i] / full;
    // Capping reach at 95% of a+b keeps the limb slightly bent. Example: a = b = 1, end 3 away
    // gives d 1.9, g 0.95, h about 0.31.
    float d = std::min(full, 0.95f * (a + b));
    float g = d > 0 ? (a * a + d * d - b * b) / (2 * d) : 0;
    float h = std::sqrt(std::max(0.0f, a * a - g * g));
    float p[3] = {hint[0] - root[0], hint[1] - root[1], hint[2] - root[2]};
    float along = p[0] * n[0] + p[1] * n[1] + p[2] * n[2];
    // The hint's part off the root-to-end line sets the bend direction; a hint on the line gives
    // ql 0 and a joint on the line.
    float q[3] = {p[0] - n[0] * along, p[1] - n[1] * along, p[2] - n[2] * along};
    float ql = length3(q);
    for (int i = 0; i < 3; i++) joint[i] = root[i] + n[i] * g + (ql > 0 ? q[i] / ql * h : 0);
}

void rider_feet(const Bike* bike, RiderFeet* out)
{
    const float* v = bike->info.pose;
    float left[3] = {v[POSE_LEFT_PEG], v[POSE_LEFT_PEG + 1], v[POSE_LEFT_PEG + 2]};
    float right[3] = {v[POSE_RIGHT_PEG], v[POSE_RIGHT_PEG + 1], v[POSE_RIGHT_PEG + 2]};
    const int k = bike->crash_countdown;
    if (k >= 1) {
        // Legs spread, raised and pushed back as the crash begins.
        float w = std::clamp(k, 1, 128) / 128.0f;
        // Spread starts only past half the countdown (k above 64); the raise is full from k 64 and
        // the push back from k 96.
        float alpha = 0.5f * std::clamp((w - 0.5f) * 2, 0.0f, 1.0f);
        float beta = std::clamp(2 * w, 0.0f, 1.0f), gamma = std::clamp(1.3333334f * w, 0.0f, 1.0f);
        left[0] -= alpha, left[1] += 1.75f * beta, left[2] += gamma;
        right[0] += alpha, right[1] += 1.75f * beta, right[2] += gamma;
    }
    dBodyID frame = bike->bodies[BODY_FRAME];
    body_point(frame, left, out->left);
    body_point(frame, right, out->right);
    out->left_weight = out->right_weight = 0;

    if (bike->dab_amount != 0 && k < 128) {
        dBodyID rider = bike->bodies[BODY_RIDER];
        float hl[3], hr[3];
        body_point(rider, &v[POSE_LEFT_HIP], hl);
        body_point(rider, &v[POSE_RIGHT_HIP], hr);
        float lean = lean_angle(frame);
        // Full at a lean of pi/4.
        float kk = std::clamp(std::fabs(lean) * 4 / PI, 0.0f, 1.0f);
        dVector3 z;
        dBodyVectorToWorld(frame, 0, 0, 1, z);
        const dReal* vel = dBodyGetLinearVel(frame);
        // Forward speed, since the frame faces -z; full at 15 ft/s.
        float g = std::clamp(static_cast<float>(-(z[0] * vel[0] + z[1] * vel[1] + z[2] * vel[2])) / 15, 0.0f, 1.0f);
        // Below g 0.2 (3 ft/s) j is negative and the foot goes behind the hips; at g 1, kk 1 it is
        // 2.5 ft ahead.
        float j = (1.25f * g - 0.25f) * kk * 2.5f;
        float fx = -j * static_cast<float>(z[0]), fz = -j * static_cast<float>(z[2]);
        float dx = hr[0] - hl[0], dz = hr[2] - hl[2];
        // Within 0.1 rad of upright both feet go down.
        if (lean > -0.1f) {
            float t[3] = {hl[0] + dx * (0.5f * kk - 0.5f) + fx, 0, hl[2] + dz * (0.5f * kk - 0.5f) + fz};
            t[1] = track_ground_height(t[0], t[2]) + 0.125f;
            out->left_weight = bike->dab_amount;
            move_towards(out->left, t, bike->dab_amount);
        }
        if (lean < 0.1f) {
            float t[3] = {hr[0] + dx * (0.5f - 0.5f * kk) + fx, 0, hr[2] + dz * (0.5f - 0.5f * kk) + fz};
            t[1] = track_ground_height(t[0], t[2]) + 0.125f;
            out->right_weight = bike->dab_amount;
            move_towards(out->right, t, bike->dab_amount);
        }
    }
    if (k > 0) {
        // The feet follow the flying foot particles early on and return to the pegs as the crash ends.
        float t = std::clamp(2 * k - 128, 1, 128) / 128.0f;
        move_towards(out->left, bike->foot_position[0], t);
        move_towards(out->right, bike->foot_position[1], t);
        out->left_weight = out->right_weight = 1;
    }
}
