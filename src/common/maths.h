// Small maths shared by every layer: pi, unit factors, 3-vector helpers on plain arrays, boxes, angle
// wrapping.
#pragma once

#include <cmath>
#include <numbers>

// The simulation works in float; these stay float so that results keep their bits.
constexpr float PI = std::numbers::pi_v<float>;
constexpr float TWO_PI = 2 * PI;

constexpr float MPH_TO_FTS = 1.4666667f;     // mph × this = ft/s
constexpr float RPM_PER_RAD_S = 9.549296f;   // rad/s × this = rpm

inline float degrees_to_radians(float d) { return d * PI / 180; }
inline float radians_to_degrees(float r) { return r * 180 / PI; }

// On float[3] and on double[3] (ODE's dReal), summed in x, y, z order.
template <typename T>
T dot3(const T a[3], const T b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
template <typename T>
T length3(const T v[3])
{
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}
// Distance between two points.
template <typename T>
T distance3(const T a[3], const T b[3])
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// a x b into out.
template <typename T>
void cross3(const T a[3], const T b[3], T out[3])
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
// v scaled to length 1; a zero or non-finite length leaves it as it is.
template <typename T>
void normalise3(T v[3])
{
    T l = length3(v);
    if (l > 0 && std::isfinite(l))
        for (int k = 0; k < 3; k++) v[k] /= l;
}

// An axis-aligned box in double precision; empty as made (lo above hi), so widening it by something
// gives the box of that alone.
struct Box {
    double lo[3] = {INFINITY, INFINITY, INFINITY};
    double hi[3] = {-INFINITY, -INFINITY, -INFINITY};
};

// Plain comparisons rather than fmin/fmax (library calls here): a NaN is left out all the same, as
// the box's own bounds are never NaN.
inline void box_add_sphere(Box* box, const double centre[3], double radius)
{
    for (int k = 0; k < 3; k++) {
        double lo = centre[k] - radius, hi = centre[k] + radius;
        if (lo < box->lo[k]) box->lo[k] = lo;
        if (hi > box->hi[k]) box->hi[k] = hi;
    }
}

inline void box_add_box(Box* box, const Box& other)
{
    for (int k = 0; k < 3; k++) {
        if (other.lo[k] < box->lo[k]) box->lo[k] = other.lo[k];
        if (other.hi[k] > box->hi[k]) box->hi[k] = other.hi[k];
    }
}

// Apart by more than margin along some axis (an empty box is apart from everything).
inline bool boxes_apart(const Box& a, const Box& b, double margin)
{
    for (int k = 0; k < 3; k++)
        if (a.lo[k] > b.hi[k] + margin || b.lo[k] > a.hi[k] + margin) return true;
    return false;
}

// An angle brought into -pi..pi by whole turns (either end may be kept).
inline float wrap_angle(float a)
{
    while (a > PI) a -= TWO_PI;
    while (a < -PI) a += TWO_PI;
    return a;
}
