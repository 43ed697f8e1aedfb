// Fork and shock: springs and dampers applied through the motors of the fork slider and the swingarm
// hinge.
#include <algorithm>
#include <cmath>

#include "physics/bike.h"
#include "physics/bike_step.h"
#include "physics/primitives.h"

namespace {

// Air in the fork legs: the pressure at full extension, and the adiabatic exponent.
constexpr float FORK_AIR_BASE = 82.46169f;
constexpr float FORK_AIR_EXPONENT = 1.4f;

// Clamps into the interval between a and b whatever their order, because 8 * base and base / 8
// swap places when base is negative.
float clamp_ordered(float x, float a, float b)
{
    float lo = std::min(a, b), hi = std::max(a, b);
    return std::min(std::max(x, lo), hi);
}

// One cubic Hermite piece from p0 to p1 with slopes m0, m1 (already scaled by the piece length len).
LinkagePoint hermite(float p0, float p1, float m0, float m1, float t, float len)
{
    // These coefficients give p0 at t = 0 and p1 at t = 1 with t-slopes m0 and m1; dividing the
    // derivative by len turns it into a slope per unit of r.
    float c2 = 3 * (p1 - p0) - 2 * m0 - m1;
    float c3 = 2 * (p0 - p1) + m0 + m1;
    return {p0 + m0 * t + c2 * t * t + c3 * t * t * t, (m0 + 2 * c2 * t + 3 * c3 * t * t) / len};
}

float indicator(float v, float hsc, float lsc, float hsr, float lsr)
{
    // The result is near 1 at low speed and falls towards 0 as speed grows; compression v = -2
    // with hsc 1 and lsc 2 gives 2 / (2 + 2) = 0.5.
    return v < 0 ? lsc / (-v * hsc + lsc) : lsr / (v * hsr + lsr);
}

}  // namespace

float damper_force(float v, float compression, float slow_compression, float rebound, float slow_rebound)
{
    // The linear part plus the slow term is held within a factor 8 of the linear part. Rebound
    // pulls negative: v = 1, rebound 10 and slow 3 give -13, inside [-80, -1.25]. At v = 0 both
    // bounds are 0, so there is no force.
    if (v >= 0) {
        float base = -v * rebound;
        return clamp_ordered(base - slow_rebound, 8 * base, base / 8);
    }
    float base = -v * compression;
    return clamp_ordered(base + slow_compression, base / 8, 8 * base);
}

float fork_force(const BikeInfo& info, const BikeSetup& s, float x, float v)
{
    float travel = info.fork_travel;
    float damping = damper_force(v, s.fork_compression, s.fork_slow_compression, s.fork_rebound, s.fork_slow_rebound);
    float gap = travel + s.fork_air_gap;
    // Compression is -x held to the fork travel, and the air term is zero at full extension and
    // grows as the gap closes.
    float y = std::clamp(-x, 0.0f, travel);
    float air = std::pow(gap / (gap - y), FORK_AIR_EXPONENT) * FORK_AIR_BASE - FORK_AIR_BASE;
    float coil = (s.fork_preload - x) * s.fork_spring_rate;
    // The total fades in over the first travel / 32 of compression; with travel 8 it is full at x
    // = -0.25 and is zero at or past full extension.
    float fade = std::clamp(-x * 32 / travel, 0.0f, 1.0f);
    return (air + coil + damping) * fade;
}

LinkagePoint linkage_curve(const BikeInfo& info, float r)
{
    float k = info.linkage_knee;
    const float* m = info.linkage_slope;
    r = std::clamp(r, 0.0f, 1.0f);
    // The two pieces meet at the knee with the shared slope m[1], so the stroke curve stays smooth
    // there, and scaling by piece length makes m hold stroke per unit r.
    if (r <= k) return hermite(0, info.shock_stroke_knee, m[0] * k, m[1] * k, r / k, k);
    float len = 1 - k;
    return hermite(info.shock_stroke_knee, info.shock_stroke_end, m[1] * len, m[2] * len, (r - k) / len, len);
}

float shock_torque(const BikeInfo& info, const BikeSetup& s, float a, float w)
{
    float travel = info.swingarm_travel;
    LinkagePoint p = linkage_curve(info, std::clamp(-a / travel, 0.0f, 1.0f));
    // Hinge rate times the linkage slope gives the shock's own speed, and the shock force times
    // the same slope turns back into swingarm torque.
    float u = w * p.slope;
    float damping = damper_force(u, s.shock_compression, s.shock_slow_compression, s.shock_rebound, s.shock_slow_rebound);
    float force = (p.stroke + s.shock_preload) * s.shock_spring_rate + damping;
    // The torque fades in over the first travel / 32 of swingarm compression, the same way the
    // fork force does.
    float fade = std::clamp(a / (-travel / 32), 0.0f, 1.0f);
    return force * p.slope * fade;
}

void fork_step(Bike* bike)
{
    dJointID j = bike->joints[JOINT_FORK];
    float x = float(dJointGetSliderPosition(j)), v = float(dJointGetSliderPositionRate(j));
    slider_motor_force(j, fork_force(bike->info, bike->setup, x, v));
}

void shock_step(Bike* bike)
{
    dJointID j = bike->joints[JOINT_SWINGARM];
    float a = float(dJointGetHingeAngle(j)), w = float(dJointGetHingeAngleRate(j));
    hinge_motor_force(j, shock_torque(bike->info, bike->setup, a, w));
}

SuspensionState fork_state(const Bike* bike)
{
    const BikeInfo& b = bike->info;
    dJointID j = bike->joints[JOINT_FORK];
    float v = float(dJointGetSliderPositionRate(j));
    return {-float(dJointGetSliderPosition(j)) / b.fork_travel, v,
            indicator(v, b.fork_hs_compression, b.fork_ls_compression, b.fork_hs_rebound, b.fork_ls_rebound)};
}

SuspensionState shock_state(const Bike* bike)
{
    const BikeInfo& b = bike->info;
    dJointID j = bike->joints[JOINT_SWINGARM];
    float r = std::clamp(-float(dJointGetHingeAngle(j)) / b.swingarm_travel, 0.0f, 1.0f);
    float u = float(dJointGetHingeAngleRate(j)) * linkage_curve(b, r).slope;
    return {r, u, indicator(u, b.shock_hs_compression, b.shock_ls_compression, b.shock_hs_rebound, b.shock_ls_rebound)};
}
