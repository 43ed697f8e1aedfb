// Light: shadows marched towards the sun over the ground and the objects that stand on it, the baked
// shading (the game's own shading rule over the same heights, so points the game recomputes after
// erosion match their neighbours), the "lighting" file with its lens flares, and the sky pictures.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "build.h"
#include "content/terrain.h"
#include "fmath.h"
#include "sky.h"

namespace {

// Builds a unit vector that points towards the sun. Its height is sin(elevation) and its
// horizontal length is cos(elevation). Azimuth 0 points along -z and azimuth π/2 along +x, so the
// horizontal angle runs clockwise when seen from above.
void sun_vector(const LightDesc& L, double out[3])
{
    double ce = fm::cos(L.sun_elevation);
    out[0] = fm::sin(L.sun_azimuth) * ce;
    out[1] = fm::sin(L.sun_elevation);
    out[2] = -fm::cos(L.sun_azimuth) * ce;
}

// Every number written to the lighting file goes through here, at four decimals.
std::string num(double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, "%.4f", v);
    return buf;
}

std::string triple(double a, double b, double c) { return "[ " + num(a) + " " + num(b) + " " + num(c) + " ]"; }
std::string triple(const Rgb& c) { return triple(c.r, c.g, c.b); }

}  // namespace

void light_build(Build* b, Output* out)
{
    const TrackDesc& d = b->desc;
    const LightDesc& L = d.light;
    const int g = b->g;
    const double sp = b->spacing;
    double sun[3];
    sun_vector(L, sun);
    // Moves the ray one foot horizontally at a time. For example, at 30° elevation horiz is 0.866
    // and rise is 0.577, and (dx, dz) is the unit heading towards the sun.
    double horiz = std::sqrt(sun[0] * sun[0] + sun[2] * sun[2]);
    double rise = sun[1] / horiz;   // ray height gained per foot of horizontal travel
    double dx = sun[0] / horiz, dz = sun[2] / horiz;

    // Occluders standing on the ground (walls, stands, tents, trees), rasterised on the grid.
    std::vector<float> occ_bottom(size_t(g) * size_t(g), 0), occ_top(size_t(g) * size_t(g), 0), occ_density(size_t(g) * size_t(g), 0);
    // The square of half-diagonal r around the centre covers the box at any turn angle. It is
    // clamped to the grid, and the exact in-box test follows.
    for (const Caster& c : b->casters) {
        double r = std::sqrt(c.hx * c.hx + c.hz * c.hz);
        int i0 = std::max(0, int((c.x - r) / sp)), i1 = std::min(g - 1, int((c.x + r) / sp) + 1);
        int j0 = std::max(0, int((c.z - r) / sp)), j1 = std::min(g - 1, int((c.z + r) / sp) + 1);
        double ca = fm::cos(c.angle), sa = fm::sin(c.angle);
        for (int j = j0; j <= j1; j++)
            for (int i = i0; i <= i1; i++) {
                double px = i * sp - c.x, pz = j * sp - c.z;
                // Turns the grid point into the caster's own frame, so the half sizes can be
                // compared along its axes.
                double lx = px * ca - pz * sa, lz = px * sa + pz * ca;
                if (std::fabs(lx) > c.hx || std::fabs(lz) > c.hz) continue;
                double bottom = c.bottom, top = c.top;
                // A round caster is an ellipsoid with an elliptic footprint. Its vertical span
                // narrows towards the rim by sqrt(1 - r2). At r2 = 0.75 it keeps half of the full
                // height, centred on mid.
                if (c.round) {
                    double r2 = (lx / c.hx) * (lx / c.hx) + (lz / c.hz) * (lz / c.hz);
                    if (r2 >= 1) continue;
                    double mid = (c.bottom + c.top) / 2, half = (c.top - c.bottom) / 2 * std::sqrt(1 - r2);
                    bottom = mid - half;
                    top = mid + half;
                }
                size_t k = size_t(j) * size_t(g) + size_t(i);
                // A cell keeps the densest caster seen so far. An equal or denser one widens the
                // span to cover both. The bottom is taken outright on the first caster, because
                // the starting 0 would otherwise pin the minimum. Bottom and top are heights above
                // that cell's ground.
                if (c.density >= occ_density[k]) {
                    occ_bottom[k] = occ_density[k] > 0 ? std::min(occ_bottom[k], float(bottom)) : float(bottom);
                    occ_top[k] = std::max(occ_top[k], float(top));
                    occ_density[k] = float(c.density);
                }
            }
    }

    // March from every point towards the sun. The penumbra widens with distance, so shadows of far
    // hills are soft and those of near objects crisp.
    double top = b->high + 40;
    // b->shadow keeps darkness (255 for full shadow), while the written picture keeps the lit
    // fraction.
    b->shadow.assign(size_t(g) * size_t(g), 0);
    Pic shadows = pic_new(g, g, 1);
    for (int j = 0; j < g; j++)
        for (int i = 0; i < g; i++) {
            size_t k = size_t(j) * size_t(g) + size_t(i);
            double x = i * sp, z = j * sp;
            // Starts a quarter foot above the ground, so a point does not shadow itself.
            double y0 = b->heights[k] + 0.25;
            double dark = 0;
            // The first step of three quarters of a cell also skips the point's own cell.
            double t = sp * 0.75;
            // The march ends when fully dark, when the ray climbs past everything (top), or when
            // it is more than 200 feet beyond the field.
            while (dark < 1) {
                double ray = y0 + t * rise;
                if (ray > top) break;
                double px = x + dx * t, pz = z + dz * t;
                if (px < -200 || pz < -200 || px > b->extent + 200 || pz > b->extent + 200) break;
                double ground = build_height(*b, px, pz);
                // The penumbra widens with distance. For example, at t = 100 it is 2.25 feet.
                double soft = 0.25 + 0.02 * t;
                // The argument is 0.5 when the ray grazes the ground, and rises as the ground gets
                // above the ray.
                dark = std::max(dark, fm::smoothstep((ground - ray) / soft + 0.5));
                // Finds the nearest grid cell, so occluder spans are looked up where the ray
                // passes.
                int ci = int(std::floor(px / sp + 0.5)), cj = int(std::floor(pz / sp + 0.5));
                if (ci >= 0 && cj >= 0 && ci < g && cj < g) {
                    size_t ck = size_t(cj) * size_t(g) + size_t(ci);
                    if (occ_density[ck] > 0) {
                        double base = b->heights[ck];
                        // A ray inside a caster's span is darkened to at least that caster's
                        // density, so a density below 1 lets part of the light through.
                        if (ray >= base + occ_bottom[ck] && ray <= base + occ_top[ck]) dark = std::max(dark, double(occ_density[ck]));
                    }
                }
                // The step is half a cell until t reaches 12.5 cells, then grows by 4% of the
                // distance. For example, with a 2-foot spacing it is 1 foot up to t = 25 and 4
                // feet at t = 100.
                t += std::max(sp * 0.5, t * 0.04);
            }
            uint8_t lit = to_byte(1 - dark);
            shadows.px[k] = lit;
            // Darkness is the complement of the lit byte, so the two arrays always sum to 255.
            b->shadow[k] = uint8_t(255 - lit);
        }
    out_add(out, b->archive, d.folder + "/shadows.pgm", pgm_encode(shadows));

    // Shading with the game's own rule over the heights as the game reads them.
    Terrain t;
    // Fills a Terrain from the same grid, heights and shadow the game uses, so terrain_shade_point
    // gives the game's own result. A tile spans two grid spacings.
    t.tile_bits = d.land.tile_bits;
    t.tiles_per_side = b->tiles;
    t.points_per_side = g;
    t.spacing = float(sp);
    t.tile_size = float(2 * sp);
    t.extent = float(b->extent);
    t.heights = b->heights;
    t.shadow = b->shadow;
    const float sunf[3] = {float(sun[0]), float(sun[1]), float(sun[2])};
    const float sun_colour[3] = {float(L.sun.r), float(L.sun.g), float(L.sun.b)};
    const float ambient[3] = {float(L.ambient.r), float(L.ambient.g), float(L.ambient.b)};
    terrain_set_light(&t, sunf, sun_colour, ambient);
    Pic shading = pic_new(g, g, 3);
    // Shades each grid point into three channels. b->shading is kept for later use by map_build.
    for (int j = 0; j < g; j++)
        for (int i = 0; i < g; i++) terrain_shade_point(&t, i, j, pic_at(shading, i, j));
    b->shading = shading;
    out_add(out, b->archive, d.folder + "/shadingx2.ppm", ppm_encode(shading));

    // Sky.
    SkyModel m{&L, {sun[0], sun[1], sun[2]}, d.land.seed + 500};
    // With sky_sun_own, only the sky pictures use the other sun. The lighting file still writes
    // the real sun_vector.
    if (L.sky_sun_own) {
        LightDesc sky = L;
        sky.sun_azimuth = L.sky_sun_azimuth;
        sky.sun_elevation = L.sky_sun_elevation;
        sun_vector(sky, m.sun);
    }
    // Five faces: the four sides and up. No downward face is drawn.
    static const char* const FACE[5] = {"n", "e", "s", "w", "u"};
    for (int f = 0; f < 5; f++)
        out_add(out, b->archive, d.folder + "/sky-" + FACE[f] + ".png", png_encode(sky_face(m, f, 512)));
    out_add(out, b->archive, d.folder + "/sky-env.png", png_encode(sky_environment(m, 256)));

    // The lighting file.
    std::string s;
    s += "sun_vector " + triple(sun[0], sun[1], sun[2]) + "\n";
    s += "sun_color " + triple(L.sun) + "\n";
    s += "ambient " + triple(L.ambient) + "\n";
    s += "global_ambient " + triple(L.global_ambient) + "\n";
    // Each "@" path names a picture added to the archive just above.
    for (int f = 0; f < 5; f++) s += std::string("sky_") + FACE[f] + " @" + d.folder + "/sky-" + FACE[f] + ".png\n";
    s += "sky_env @" + d.folder + "/sky-env.png\n";
    // The fog line is written only when fog is enabled.
    if (L.fog) s += "fog " + triple(L.fog_colour) + " " + num(L.fog_density) + "\n";
    s += "near_plane 0.25\n";
    s += "far_plane " + num(L.far_plane) + "\n";
    // The sun's flare: a glow on the sun and ghosts along the line through the middle of the view.
    struct Element {
        // v places an element along the flare line; 1 is on the sun itself. u is 0 in every entry
        // here.
        double u, v, r, g, b, size;
        const char* texture;
    };
    const Element SUN[] = {
        {0, 1.0, 1.0, 0.95, 0.85, 0.35, "@flare/glow.png"}, {0, 1.0, 0.5, 0.45, 0.4, 0.9, "@flare/ring.png"},
        {0, 0.55, 0.25, 0.35, 0.2, 0.06, "@flare/hex.png"}, {0, 0.25, 0.3, 0.2, 0.35, 0.1, "@flare/hex.png"},
        {0, -0.2, 0.2, 0.3, 0.4, 0.05, "@flare/dot.png"},   {0, -0.55, 0.35, 0.25, 0.15, 0.16, "@flare/ring.png"},
        {0, -0.9, 0.15, 0.3, 0.25, 0.08, "@flare/hex.png"},
    };
    // No sun flare when the sun is below the horizon, or when the sky shows its own sun, which
    // would then sit away from flare_vector.
    if (L.sun_elevation > 0 && !L.sky_sun_own) {
        for (const Element& e : SUN)
            s += "flare_element [ " + num(e.u) + " " + num(e.v) + " ] " + triple(e.r, e.g, e.b) + " " + num(e.size) + " " +
                 e.texture + "\n";
        s += "flare_vector " + triple(sun[0], sun[1], sun[2]) + "\n";
    }
    // Each flood light gets a glow, a ring and a flare point, at flood_height above the ground
    // under it.
    for (const V2& p : L.flood_lights) {
        double y = build_height(*b, p.x, p.z) + L.flood_height;
        s += "flare_element [ 0 1 ] [ 1 1 0.95 ] 0.12 @flare/glow.png\n";
        s += "flare_element [ 0 1 ] [ 0.35 0.35 0.3 ] 0.3 @flare/ring.png\n";
        s += "flare_point " + triple(p.x, y, p.z) + "\n";
    }
    out_add_text(out, b->archive, d.folder + "/lighting", s);
}
