// The roost particles' pictures. Each is nearly white where it is solid and shaded only by light and
// form, because the game tints it with the colour of the surface that threw it:
//   roost.png        a soft round puff (the default of any roost entry)
//   roost-dirt.png   a few lumpy clods lit from above with crumbs round them, over a thin dust haze
//   roost-sand.png   a loose spray of fine grains in a faint cloud
//   roost-spray.png  water drops with bright highlights in a translucent mist
#include <algorithm>
#include <cmath>
#include <vector>

#include "fmath.h"
#include "noise.h"
#include "pictures.h"

namespace {

constexpr int SIZE = 64;
constexpr int DRAWN = 2;   // painted twice as large, then halved for smooth edges

// A lit lump: its outline wobbles with the angle round its centre, its face is a dome lit from the
// upper left.
struct Lump {
    double x, y, r;        // in 0..1 of the picture
    double wobble;         // outline variation, fraction of r
    uint32_t seed;
};

// Coverage (0 or 1 before downsampling) and brightness of a lump at (u, v).
bool lump_at(const Lump& l, double u, double v, double* shade)
{
    double dx = u - l.x, dy = v - l.y;
    double d = std::sqrt(dx * dx + dy * dy);
    double a = std::atan2(dy, dx);
    double edge = l.r * (1 + l.wobble * fbm(std::cos(a) * 1.7 + 5, std::sin(a) * 1.7 + 5, 3, 0.5, l.seed));
    if (d >= edge) return false;
    double nx = dx / edge, ny = dy / edge;
    double nz = std::sqrt(std::max(0.0, 1 - nx * nx - ny * ny));
    double lit = -0.5 * nx - 0.6 * ny + 0.62 * nz;   // light from the upper left, towards the viewer
    double grain = 0.08 * fbm(u * 40, v * 40, 2, 0.5, l.seed + 7);
    *shade = fm::clamp(0.5 + 0.5 * lit + grain, 0.3, 1);
    return true;
}

// Clods: three to five lumps near the middle, crumbs scattered round them, a thin haze of dust.
Pic dirt_clods()
{
    const int n = SIZE * DRAWN;
    Pic p = pic_new(n, n, 4, 0);
    Rng rng(5150);
    std::vector<Lump> lumps;
    int big = 4;
    for (int k = 0; k < big; k++) {
        double a = (k + 0.3 * rng.unit()) * 6.2831853 / big, r = 0.08 + 0.12 * rng.unit();
        lumps.push_back({0.5 + r * std::cos(a), 0.5 + r * std::sin(a), 0.08 + 0.06 * rng.unit(), 0.35, 60u + uint32_t(k)});
    }
    for (int k = 0; k < 14; k++) {
        double a = rng.unit() * 6.2831853, r = 0.25 + 0.18 * rng.unit();
        lumps.push_back({0.5 + r * std::cos(a), 0.5 + r * std::sin(a), 0.025 + 0.025 * rng.unit(), 0.3, 90u + uint32_t(k)});
    }
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            double u = (x + 0.5) / n, v = (y + 0.5) / n;
            uint8_t* o = pic_at(p, x, y);
            double dx = u - 0.5, dy = v - 0.5;
            double haze = fm::clamp(1 - std::sqrt(dx * dx + dy * dy) / 0.48, 0, 1);
            double cloud = 0.5 + 0.5 * fbm(u * 5, v * 5, 3, 0.5, 5151);
            double alpha = 0.22 * haze * haze * cloud, shade = 0.75 + 0.1 * cloud;
            for (const Lump& l : lumps) {
                double s;
                if (lump_at(l, u, v, &s)) {
                    alpha = 1;
                    shade = s;
                }
            }
            o[0] = to_byte(shade);
            o[1] = to_byte(shade * 0.97);
            o[2] = to_byte(shade * 0.93);
            o[3] = to_byte(alpha);
        }
    return pic_downsample(p, DRAWN);
}

// A faint cloud round the middle, painted at twice the size: paint gets the cloud's noise (0..1) and
// how far in from the edge at `reach` the point lies (0 at the edge, 1 in the middle).
using CloudPaint = void (*)(double noise, double inside, uint8_t* out);
Pic cloud(double reach, double scale, int octaves, double gain, uint32_t seed, CloudPaint paint)
{
    const int n = SIZE * DRAWN;
    Pic p = pic_new(n, n, 4, 0);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            double u = (x + 0.5) / n, v = (y + 0.5) / n, dx = u - 0.5, dy = v - 0.5;
            double inside = fm::clamp(1 - std::sqrt(dx * dx + dy * dy) / reach, 0, 1);
            paint(0.5 + 0.5 * fbm(u * scale, v * scale, octaves, gain, seed), inside, pic_at(p, x, y));
        }
    return p;
}

// Sand: many small grains, thickest in the middle, in a faint cloud of the finest of them.
Pic sand_spray()
{
    const int n = SIZE * DRAWN;
    Pic p = cloud(0.47, 4, 3, 0.5, 6262, [](double c, double inside, uint8_t* o) {
        o[0] = o[1] = o[2] = to_byte(0.8 + 0.15 * c);
        o[3] = to_byte(0.3 * inside * inside * c);
    });
    Rng rng(6263);
    for (int k = 0; k < 420; k++) {
        // Grains gather towards the middle.
        double a = rng.unit() * 6.2831853, r = 0.44 * std::pow(rng.unit(), 0.8);
        double gx = (0.5 + r * std::cos(a)) * n, gy = (0.5 + r * std::sin(a)) * n;
        double size = (0.006 + 0.01 * rng.unit()) * n;
        double shade = 0.7 + 0.3 * rng.unit();
        pic_fill_ellipse(p, gx, gy, size, size * (0.7 + 0.3 * rng.unit()), Rgb{shade, shade * 0.97, shade * 0.92});
    }
    return pic_downsample(p, DRAWN);
}

// Water: a translucent mist with drops of several sizes, each with a bright highlight.
Pic water_spray()
{
    const int n = SIZE * DRAWN;
    Pic p = cloud(0.48, 6, 4, 0.55, 7373, [](double c, double inside, uint8_t* o) {
        o[0] = to_byte(0.86 + 0.1 * c);
        o[1] = to_byte(0.92 + 0.08 * c);
        o[2] = 255;
        o[3] = to_byte(0.45 * fm::smoothstep(inside) * c);
    });
    Rng rng(7374);
    for (int k = 0; k < 60; k++) {
        double a = rng.unit() * 6.2831853, r = 0.42 * std::sqrt(rng.unit());
        double gx = (0.5 + r * std::cos(a)) * n, gy = (0.5 + r * std::sin(a)) * n;
        double size = (0.012 + 0.03 * rng.unit() * rng.unit()) * n;
        pic_fill_ellipse(p, gx, gy, size, size, Rgb{0.78, 0.86, 0.95}, 0.75);
        pic_fill_ellipse(p, gx - size * 0.3, gy - size * 0.3, size * 0.35, size * 0.35, Rgb{1, 1, 1}, 0.95);
    }
    return pic_downsample(p, DRAWN);
}

// The default: a soft round puff.
Pic puff()
{
    Pic p = pic_new(SIZE, SIZE, 4, 255);
    for (int y = 0; y < SIZE; y++)
        for (int x = 0; x < SIZE; x++) {
            double dx = (x + 0.5) / 32 - 1, dy = (y + 0.5) / 32 - 1;
            double r = std::sqrt(dx * dx + dy * dy);
            double n = 0.5 + 0.5 * fbm(x / 12.0, y / 12.0, 3, 0.5, 808);
            double alpha = fm::clamp((1 - r) * 1.6, 0, 1) * (0.55 + 0.45 * n);
            uint8_t* o = pic_at(p, x, y);
            o[0] = o[1] = o[2] = to_byte(0.85 + 0.15 * n);
            o[3] = to_byte(alpha);
        }
    return p;
}

}  // namespace

void roost_pictures_write(Output* out, const std::string& archive)
{
    out_add(out, archive, ROOST_PICTURE_PUFF + 1, png_encode(puff()));
    out_add(out, archive, ROOST_PICTURE_DIRT + 1, png_encode(dirt_clods()));
    out_add(out, archive, ROOST_PICTURE_SAND + 1, png_encode(sand_spray()));
    out_add(out, archive, ROOST_PICTURE_SPRAY + 1, png_encode(water_spray()));
}
