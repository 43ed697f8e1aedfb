/*
 * Paints the bike pictures and wheel pictures into fixed rectangles of a 512 and a 256 pixel
 * square, and gives meshes each rectangle as a UvRect so they can map surfaces onto it.
 * paints_write takes each model base, picks a colour family from its name prefix, builds three
 * schemes from it, paints and PNG-encodes each with the plate colours as info text, and adds the
 * same bytes under every base of that family. Wheel pictures depend only on the variant. Noise
 * seeds come from fixed numbers or the family's main colour, so a rerun gives the same bytes.
 */
#include "bike_paint.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "fmath.h"
#include "noise.h"
#include "picture.h"
#include "solid.h"

namespace {

constexpr int PAINT_SIZE = 512;
constexpr int WHEEL_SIZE = 256;

struct Rect {
    int x0, y0, x1, y1;
};

// Indexed by PaintRegion, so the order must follow the enum; the 17 rectangles tile the whole 512
// x 512 picture without overlap.
const Rect PAINT_RECTS[PAINT_REGIONS] = {
    {0, 0, 256, 256},     {256, 0, 384, 128},   {384, 0, 512, 128},   {256, 128, 384, 256}, {384, 128, 512, 256}, {0, 256, 128, 384},
    {128, 256, 256, 384}, {256, 256, 384, 320}, {256, 320, 384, 384}, {384, 256, 448, 384}, {448, 256, 512, 384}, {0, 384, 128, 512},
    {128, 384, 256, 448}, {128, 448, 256, 512}, {256, 384, 320, 512}, {320, 384, 384, 512}, {384, 384, 512, 512},
};

// Indexed by WheelRegion, in enum order, inside the 256 x 256 wheel picture.
const Rect WHEEL_RECTS[WHEEL_REGIONS] = {
    {0, 0, 256, 128}, {0, 128, 64, 160}, {64, 128, 192, 160}, {192, 128, 256, 192}, {0, 160, 64, 192}, {64, 160, 192, 224}, {0, 192, 64, 256},
};

// Colour families by model prefix, and the three schemes of each.
struct Family {
    // Colours as 0xRRGGBB, turned into Rgb by rgb_hex.
    uint32_t main, second, accent;
    bool plate_in_main;   // the first scheme's plates take the main colour
};

// Strips a leading "rs50" and then matches a two-letter prefix; any name that matches none falls
// to the last family. For example "rs50kx…" is read as "kx…".
Family family_of(const std::string& base)
{
    std::string b = base.rfind("rs50", 0) == 0 ? base.substr(4) : base;
    auto starts = [&](const char* p) { return b.rfind(p, 0) == 0; };
    if (starts("yz")) return {0x1C3FC4, 0xFFFFFF, 0x0B1640, true};
    if (starts("cr")) return {0xD41818, 0xFFFFFF, 0x202020, false};
    if (starts("kx")) return {0x48C020, 0x101010, 0xFFFFFF, false};
    if (starts("rm")) return {0xF2D21B, 0x1A3A9A, 0x101010, true};
    if (starts("fc")) return {0xF4F4F4, 0x1A3A8A, 0xE0C020, false};
    return {0xF26A0F, 0x101010, 0xFFFFFF, false};   // the "sx" models
}

// One colour per painted surface; band_slope tilts the shroud band in paint_picture.
struct Scheme {
    Rgb plastic, stripe, accent, panel, frame, fork_outer, fork_inner, swingarm, spring;
    double band_slope;
};

// Variant 0 uses the family colours directly, variant 1 swaps to white plastic with the main
// colour as the stripe, and any other variant gives the dark scheme. Only variant 0 reads
// plate_in_main.
Scheme scheme(const Family& f, int variant)
{
    Rgb main = rgb_hex(f.main), second = rgb_hex(f.second), accent = rgb_hex(f.accent);
    Rgb white = rgb_hex(0xF2F2F2), black = rgb_hex(0x1A1A1A), silver = rgb_hex(0xB8BCC2), gold = rgb_hex(0xD8B048);
    switch (variant) {
    case 0: return {main, second, accent, f.plate_in_main ? main : white, silver, silver, gold, rgb_hex(0xC4C6C8), main, 0.55};
    case 1: return {white, main, accent, black, main, main, gold, silver, rgb_hex(0xD02020), -0.4};
    default: return {black, main, second, main, black, black, rgb_hex(0xD0D0D0), black, rgb_hex(0xE0E0E0), 0.9};
    }
}

// Rec. 601 luma weights, so a colour with channels in 0..1 gives 0..1.
double luminance(const Rgb& c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; }

PlateColours plate_colours(const Scheme& s)
{
    // Plate digits are black on a bright panel and white on a dark one, with the split at
    // luminance 0.5.
    Rgb fg = luminance(s.panel) > 0.5 ? Rgb{0, 0, 0} : Rgb{1, 1, 1};
    return {{s.panel.r, s.panel.g, s.panel.b}, {fg.r, fg.g, fg.b}};
}

// Writes the three channels of one pixel; the pictures here are all made with three channels.
void put(Pic& p, int x, int y, const Rgb& c)
{
    uint8_t* o = pic_at(p, x, y);
    o[0] = to_byte(c.r);
    o[1] = to_byte(c.g);
    o[2] = to_byte(c.b);
}

// Fills a rectangle with a colour that varies a little and smoothly (smooth variation keeps the
// pictures small when compressed).
void fill(Pic& p, const Rect& r, const Rgb& c, double grain, uint32_t seed)
{
    // Each pixel's colour is scaled by 1 + grain * 0.5 * noise, with the noise sampled every 1/24
    // pixel so it changes over tens of pixels; with grain 0.04 a noise value of 1 brightens by 2
    // %.
    for (int y = r.y0; y < r.y1; y++)
        for (int x = r.x0; x < r.x1; x++) put(p, x, y, rgb_scale(c, 1 + grain * 0.5 * gradient_noise(x / 24.0, y / 24.0, seed)));
}

// Each region is filled in turn with its own seed offset, so neighbouring regions do not repeat
// the same noise pattern.
Pic paint_picture(const Scheme& s, uint32_t seed)
{
    Pic p = pic_new(PAINT_SIZE, PAINT_SIZE, 3);
    const Rect* R = PAINT_RECTS;
    // Shroud graphics: the plastic colour, a broad band and a thin accent line across, a dark foot.
    {
        const Rect& r = R[PAINT_GRAPHICS];
        fill(p, r, s.plastic, 0.04, seed);
        for (int y = r.y0; y < r.y1; y++)
            for (int x = r.x0; x < r.x1; x++) {
                // u and v run 0..1 across the region, so the band keeps its shape whatever the
                // rectangle's size.
                double u = double(x - r.x0) / (r.x1 - r.x0), v = double(y - r.y0) / (r.y1 - r.y0);
                // Signed distance in v from a line through (0.5, 0.45) with slope band_slope: with
                // slope 0.55 the line sits at v = 0.725 on the right edge. The band is 0.22 tall,
                // and the accent line lies between 0.145 and 0.195 below the line's centre.
                double d = v - 0.45 - s.band_slope * (u - 0.5);
                if (std::fabs(d) < 0.11) put(p, x, y, s.stripe);
                else if (std::fabs(d - 0.17) < 0.025) put(p, x, y, s.accent);
                // Drawn after the band and the accent line so the bottom 14 % is dark even where
                // they cross it.
                if (v > 0.86) put(p, x, y, rgb_lerp(s.accent, Rgb{0.1, 0.1, 0.1}, 0.5));
            }
    }
    fill(p, R[PAINT_PLASTIC], s.plastic, 0.03, seed + 1);
    fill(p, R[PAINT_PANEL], s.panel, 0.02, seed + 2);
    {
        // Seat: dark cover with ribs along it and a coloured top.
        const Rect& r = R[PAINT_SEAT];
        fill(p, r, rgb_hex(0x222224), 0.08, seed + 3);
        // Ribs every 6 pixels, 1.5 wide, across the seat cover.
        for (int x = r.x0; x < r.x1; x += 6) pic_fill_rect(p, x, r.y0, x + 1.5, r.y1, rgb_hex(0x111112));
        pic_fill_rect(p, r.x0 + 0.18 * (r.x1 - r.x0), r.y0, r.x0 + 0.32 * (r.x1 - r.x0), r.y1, rgb_scale(s.stripe, 0.8));
    }
    fill(p, R[PAINT_FRAME], s.frame, 0.06, seed + 4);
    {
        const Rect& r = R[PAINT_ENGINE];
        fill(p, r, rgb_hex(0x3A3A3C), 0.1, seed + 5);
        for (int y = r.y0 + 4; y < r.y1; y += 10) pic_fill_rect(p, r.x0, y, r.x1, y + 3, rgb_hex(0x4C4C50));
    }
    {
        const Rect& r = R[PAINT_COVER];
        fill(p, r, rgb_hex(0x5C5C58), 0.08, seed + 6);
        // Eight bolt heads on a 46-pixel circle about the centre; the cover rectangle is 128
        // pixels wide, so with the centre at (192, 320) they stay inside it.
        for (int k = 0; k < 8; k++) {
            double t = fm::TWO_PI * k / 8;
            pic_fill_ellipse(p, (r.x0 + r.x1) / 2.0 + 46 * fm::cos(t), (r.y0 + r.y1) / 2.0 + 46 * fm::sin(t), 4, 4, rgb_hex(0x9A9A98));
        }
    }
    {
        const Rect& r = R[PAINT_HEADER];
        // A plain vertical gradient with no noise, top colour to bottom colour.
        for (int y = r.y0; y < r.y1; y++)
            for (int x = r.x0; x < r.x1; x++)
                put(p, x, y, rgb_lerp(rgb_hex(0xB89868), rgb_hex(0x5A6A8A), double(y - r.y0) / (r.y1 - r.y0)));
    }
    {
        const Rect& r = R[PAINT_SILENCER];
        fill(p, r, rgb_hex(0xCACACC), 0.05, seed + 7);
        // Dark end band 10 pixels tall, then a stripe-coloured label 48 x 22 pixels inside the 128
        // x 64 silencer rectangle.
        pic_fill_rect(p, r.x0, r.y1 - 10, r.x1, r.y1, rgb_hex(0x202020));
        pic_fill_rect(p, r.x0 + 40, r.y0 + 18, r.x0 + 88, r.y0 + 40, s.stripe);
    }
    fill(p, R[PAINT_FORK_OUTER], s.fork_outer, 0.03, seed + 8);
    fill(p, R[PAINT_FORK_INNER], s.fork_inner, 0.02, seed + 9);
    fill(p, R[PAINT_SWINGARM], s.swingarm, 0.05, seed + 10);
    {
        const Rect& r = R[PAINT_GRILLE];
        fill(p, r, rgb_hex(0x141414), 0.1, seed + 11);
        // Lines every 4 pixels both ways give the radiator mesh.
        for (int x = r.x0; x < r.x1; x += 4) pic_fill_rect(p, x, r.y0, x + 1, r.y1, rgb_hex(0x3A3A3A));
        for (int y = r.y0; y < r.y1; y += 4) pic_fill_rect(p, r.x0, y, r.x1, y + 1, rgb_hex(0x3A3A3A));
    }
    fill(p, R[PAINT_BLACK], rgb_hex(0x181818), 0.12, seed + 12);
    fill(p, R[PAINT_SPRING], s.spring, 0.04, seed + 13);
    {
        const Rect& r = R[PAINT_SHOCK];
        fill(p, r, rgb_hex(0x303032), 0.06, seed + 14);
        // A band 50 to 70 pixels below the shock region's top, inside its 128-pixel height.
        pic_fill_rect(p, r.x0, r.y0 + 50, r.x1, r.y0 + 70, rgb_hex(0xD8B048));
    }
    fill(p, R[PAINT_METAL], rgb_hex(0xA8A8AC), 0.06, seed + 15);
    return p;
}

// variant indexes the three-entry rim and hub tables, so it must be 0, 1 or 2. The fixed seeds
// make the wheel pictures the same for every bike.
Pic wheel_picture(int variant)
{
    Pic p = pic_new(WHEEL_SIZE, WHEEL_SIZE, 3);
    const Rect* R = WHEEL_RECTS;
    const Rgb rims[3] = {rgb_hex(0xB0B4BA), rgb_hex(0xD8B040), rgb_hex(0x202020)};
    const Rgb hubs[3] = {rgb_hex(0x2A2A2A), rgb_hex(0x2850C0), rgb_hex(0xD85018)};
    {
        // Tyre: sidewalls above and below, the tread with its blocks in the middle rows.
        const Rect& r = R[WHEEL_TYRE];
        fill(p, r, rgb_hex(0x202020), 0.1, 301);
        int h = r.y1 - r.y0;
        for (int y = r.y0; y < r.y1; y++)
            for (int x = r.x0; x < r.x1; x++) {
                // Rows between 30 % and 70 % of the height are tread; blocks alternate every 7
                // columns and shift by one block between the upper and lower half, leaving a
                // groove within 0.03 of the middle.
                double v = double(y - r.y0) / h;
                bool tread = v > 0.3 && v < 0.7;
                bool block = tread && ((x / 7 + (v < 0.5 ? 0 : 1)) % 2 == 0) && std::fabs(v - 0.5) > 0.03;
                if (block) put(p, x, y, rgb_hex(0x2E2E2E));
                // Thin sidewall lines at 12 % and 88 % of the height, drawn over the tread pass.
                if (std::fabs(v - 0.12) < 0.012 || std::fabs(v - 0.88) < 0.012) put(p, x, y, rgb_hex(0x3C3C3C));
            }
    }
    fill(p, R[WHEEL_KNOB], rgb_hex(0x2A2A2A), 0.12, 302);
    fill(p, R[WHEEL_RIM], rims[variant], 0.04, 303);
    fill(p, R[WHEEL_HUB], hubs[variant], 0.05, 304);
    fill(p, R[WHEEL_SPOKE], rgb_hex(0xC0C0C4), 0.04, 305);
    {
        const Rect& r = R[WHEEL_DISC];
        fill(p, r, rgb_hex(0x9C9CA0), 0.08, 306);
        for (int x = r.x0 + 8; x < r.x1; x += 16) pic_fill_ellipse(p, x, (r.y0 + r.y1) / 2.0 + 14, 3, 3, rgb_hex(0x303030));
    }
    // Only the dark variant gives the sprocket its hub colour.
    fill(p, R[WHEEL_SPROCKET], variant == 2 ? hubs[2] : rgb_hex(0x8A8A90), 0.05, 307);
    return p;
}

// Turns a pixel rectangle into the UV coordinates of a picture size pixels across.
UvRect rect_uv(const Rect& r, double size) { return uv_px(r.x0, r.y0, r.x1, r.y1, size, 3); }

}  // namespace

// The region must be below PAINT_REGIONS; PAINT_RECTS has no other bounds check.
UvRect paint_uv(PaintRegion r) { return rect_uv(PAINT_RECTS[r], PAINT_SIZE); }
UvRect wheel_uv(WheelRegion r) { return rect_uv(WHEEL_RECTS[r], WHEEL_SIZE); }

// Three decimals per channel; the longest possible text fits well inside the 160-byte buffer.
std::string plate_info_text(const PlateColours& c)
{
    char buf[160];
    snprintf(buf, sizeof buf, "[numberbackground:%.3f,%.3f,%.3f][numberforeground:%.3f,%.3f,%.3f]", c.background[0], c.background[1],
             c.background[2], c.foreground[0], c.foreground[1], c.foreground[2]);
    return buf;
}

// Several bases of one family get byte-identical paints, encoded once and stored under each base's
// names.
void paints_write(Output* out, const std::string& archive, const std::vector<BikeBase>& bases)
{
    // Paints depend only on the family and the scheme: encode each once.
    std::map<uint64_t, Bytes> made;
    const char* const SUFFIX[3] = {".png", "-alt1.png", "-alt2.png"};
    for (const BikeBase& b : bases) {
        Family f = family_of(b.base);
        for (int variant = 0; variant < 3; variant++) {
            // The main colour fills 24 bits, so shifting it by 8 and adding the variant gives one
            // key per family and scheme; the six families' main colours all differ.
            uint64_t key = (uint64_t(f.main) << 8) | uint64_t(variant);
            if (!made.count(key)) {
                Scheme s = scheme(f, variant);
                // The seed wraps in 32 bits if large; it only needs to differ between families and
                // schemes.
                made[key] = png_encode(paint_picture(s, f.main * 7u + uint32_t(variant)), plate_info_text(plate_colours(s)));
            }
            out_add(out, archive, b.base + SUFFIX[variant], made[key]);
        }
    }
    // The wheel pictures are written once per call, whatever the bases.
    const char* const WHEELS[3] = {"wheels.png", "wheels-alt1.png", "wheels-alt2.png"};
    for (int variant = 0; variant < 3; variant++) out_add(out, archive, WHEELS[variant], png_encode(wheel_picture(variant)));
}
