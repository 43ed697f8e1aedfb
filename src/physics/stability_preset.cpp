// The stability preset: one stability number picks the fifteen advanced stability values.
#include <algorithm>
#include <cmath>

#include "physics/controls.h"

namespace {

// Each value at stability 0, 20, 40, 60, 80 and 100 (angles in degrees, speeds in ft/s).
struct PresetRow {
    // field names the SetupValues member a row writes, and at[k] is its value at stability 20 k.
    float SetupValues::*field;
    float at[6];
};
const PresetRow STABILITY_PRESET[] = {
    {&SetupValues::leveling, {20, 20, 20, 20, 20, 20}},
    {&SetupValues::roll_damping, {40, 50, 60, 70, 75, 80}},
    {&SetupValues::roll_limit_angle, {90, 45, 45, 45, 45, 45}},
    {&SetupValues::roll_limit_factor, {0, 5, 10, 32, 32, 32}},
    {&SetupValues::steering_damping, {45, 45, 45, 45, 50, 60}},
    {&SetupValues::steering_strength, {75, 75, 75, 75, 75, 75}},
    {&SetupValues::max_steering_force, {400, 400, 400, 400, 400, 400}},
    {&SetupValues::direct_steering, {1, 1, 1, 1, 1, 0.125f}},
    {&SetupValues::slow_damping_speed, {40, 40, 40, 40, 40, 40}},
    {&SetupValues::slow_damping_factor, {1, 1, 1.5f, 2, 2, 2}},
    {&SetupValues::land_damping_falloff, {0, 0.125f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {&SetupValues::land_damping_factor, {1, 1.5f, 2, 2, 2, 2}},
    {&SetupValues::full_lock_speed, {10, 10, 10, 10, 10, 10}},
    {&SetupValues::restricted_lock_speed, {50, 50, 50, 50, 50, 50}},
    {&SetupValues::restricted_lock, {45, 15, 10, 5, 2.5f, 1}},
};

}  // namespace

void stability_preset(float stability, SetupValues* v)
{
    // Stability is cut to a whole number and divided by 20, so 50 gives x = 2.5 and roll_damping =
    // 60 + (70 - 60) * 0.5 = 65, while 49.9 counts as 49.
    float x = std::trunc(stability) * 5 * 0.01f;
    x = x > 0 ? std::min(x, 5.0f) : 0.0f;   // also a NaN to 0
    // Capping i at 4 keeps at[i + 1] inside the row; x = 5 gives i = 4 and t = 1, which is the
    // stability-100 column.
    int i = std::min(int(x), 4);
    float t = x - float(i);
    for (const PresetRow& r : STABILITY_PRESET) v->*r.field = r.at[i] + (r.at[i + 1] - r.at[i]) * t;
}
