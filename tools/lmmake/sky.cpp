/*
 * Paints the sky as a function of view direction and samples it into pictures. sky_colour
 * normalises the direction, then returns either distant hills below a noise-shaped ridge line or a
 * sky gradient with a projected cloud layer, and blends in the sun's glow and disk last. sky_face
 * and sky_environment differ only in how a pixel becomes a direction, and m.light is read on every
 * call.
 */
#include "sky.h"

#include <cmath>

#include "fmath.h"
#include "noise.h"

Rgb sky_colour(const SkyModel& m, double dx, double dy, double dz)
{
    const LightDesc& L = *m.light;
    double len = std::sqrt(dx * dx + dy * dy + dz * dz);
    dx /= len;
    dy /= len;
    dz /= len;
    // Azimuth about the vertical axis, zero looking towards -z; cosang is the cosine of the angle
    // to the sun, since m.sun is a unit vector.
    double az = fm::atan2(dx, -dz);
    double cosang = dx * m.sun[0] + dy * m.sun[1] + dz * m.sun[2];
    // The far land: a line of hills along the horizon, hazy with distance.
    double ridge = 0.02 + 0.08 * (0.5 + 0.5 * fbm(az * 2.2, 3.7, 4, 0.5, m.seed + 11));
    if (dy < ridge) {
        // dy is the sine of the elevation; depth grows by 5 per unit below the ridge and reaches 1
        // at 0.2 below it, where the land is darkest and gets no sun glow.
        double depth = fm::clamp((ridge - dy) * 5, 0, 1);
        Rgb hills = rgb_lerp(L.haze, rgb_scale(Rgb{L.haze.r * 0.7, L.haze.g * 0.85, L.haze.b * 0.7}, 0.8), 0.5);
        Rgb land = rgb_lerp(hills, rgb_scale(L.haze, 0.5), depth);
        double glow = fm::pow(fm::clamp(cosang, 0, 1), 6) * 0.25;
        return rgb_lerp(land, L.sun, glow * (1 - depth));
    }
    double t = fm::clamp(dy, 0, 1);
    Rgb c = rgb_lerp(L.sky_horizon, L.sky_zenith, fm::pow(t, 0.55));
    // Clouds on a flat layer, fading towards the horizon.
    if (L.clouds > 0 && dy > 0.01) {
        // The point where the ray meets a flat layer one unit up, scaled by 1.6; dy > 0.01 keeps
        // the division bounded. A larger L.clouds lowers the noise threshold, from 0.75 at 0 to
        // 0.3 at 1.
        double px = dx / dy * 1.6, pz = dz / dy * 1.6;
        double n = 0.5 + 0.5 * fbm(px, pz, 5, 0.55, m.seed + 3);
        double cover = fm::smoothstep((n - (0.75 - 0.45 * L.clouds)) / 0.2);
        double fade = fm::smoothstep(dy / 0.25);
        double lit = 0.8 + 0.2 * fm::clamp(cosang, 0, 1);
        Rgb cloud = rgb_lerp(rgb_scale(L.sky_horizon, 0.85), Rgb{lit, lit, lit * 0.98}, 0.7);
        c = rgb_lerp(c, cloud, cover * fade * 0.9);
    }
    // Sun glow and disk: the disk is white, so lens flares find it.
    double glow = fm::pow(fm::clamp(cosang, 0, 1), 24) * 0.35 + fm::pow(fm::clamp(cosang, 0, 1), 400) * 0.6;
    c = rgb_lerp(c, L.sun, fm::clamp(glow, 0, 1));
    const double disk = 0.99955;   // about 1.7 degrees
    if (cosang > disk) c = Rgb{1, 1, 1};
    else if (cosang > disk - 0.0002) c = rgb_lerp(c, Rgb{1, 1, 1}, (cosang - (disk - 0.0002)) / 0.0002);
    return c;
}

Pic sky_face(const SkyModel& m, int face, int size)
{
    // Corners in the sky box's order; texture (0,0) at corner 0, (0,1) at corner 1, (1,0) at corner 3.
    static const double C[5][4][3] = {
        {{-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}, {1, 1, -1}},
        {{1, 1, -1}, {1, -1, -1}, {1, -1, 1}, {1, 1, 1}},
        {{1, 1, 1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}},
        {{-1, 1, 1}, {-1, -1, 1}, {-1, -1, -1}, {-1, 1, -1}},
        {{-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, 1, 1}},
    };
    const auto& c = C[face];
    Pic p = pic_new(size, size, 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double s = (x + 0.5) / size, t = (y + 0.5) / size;
            double d[3];
            // s moves from corner 0 towards corner 3 and t towards corner 1; d is left
            // unnormalised because sky_colour normalises it.
            for (int k = 0; k < 3; k++) d[k] = c[0][k] + s * (c[3][k] - c[0][k]) + t * (c[1][k] - c[0][k]);
            Rgb col = sky_colour(m, d[0], d[1], d[2]);
            uint8_t* o = pic_at(p, x, y);
            o[0] = to_byte(col.r);
            o[1] = to_byte(col.g);
            o[2] = to_byte(col.b);
        }
    return p;
}

Pic sky_environment(const SkyModel& m, int size)
{
    // Angular map: the centre looks straight up, radius r looks down from the zenith by r * 2 pi.
    Pic p = pic_new(size, size, 3);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double rx = (x + 0.5) / size - 0.5, rz = (y + 0.5) / size - 0.5;
            double r = std::sqrt(rx * rx + rz * rz);
            // r = 0.25 looks at the horizon and r = 0.5 straight down; corners reach about 0.71
            // and are clamped to straight down.
            double theta = std::min(r, 0.5) * fm::TWO_PI;
            double sx = r > 0 ? rx / r : 0, sz = r > 0 ? rz / r : 0;
            double st = fm::sin(theta);
            Rgb col = sky_colour(m, sx * st, fm::cos(theta), sz * st);
            uint8_t* o = pic_at(p, x, y);
            o[0] = to_byte(col.r);
            o[1] = to_byte(col.g);
            o[2] = to_byte(col.b);
        }
    return p;
}
