#include "hud.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "fmath.h"
#include "font.h"
#include "noise.h"
#include "picture.h"

namespace {

// A point at distance r from (cx, cy) in direction a (clockwise from up; picture rows grow down).
void polar(double cx, double cy, double r, double a, double* x, double* y)
{
    *x = cx + r * fm::sin(a);
    *y = cy - r * fm::cos(a);
}

// Centred text.
void text_centred(Pic& p, double cx, double baseline, double em, const char* text, const Rgb& c)
{
    font_draw(p, FONT_SANS_BOLD, cx - font_width(FONT_SANS_BOLD, em, text) / 2, baseline, em, text, c);
}

Pic tach_picture()
{
    const int size = 256;
    const double c = size / 2.0, face = 122;
    Pic p = pic_new(size, size, 4, 0);
    pic_fill_ellipse(p, c, c, face + 3, face + 3, Rgb{0.55, 0.56, 0.58}, 1);
    pic_fill_ellipse(p, c, c, face, face, Rgb{0.07, 0.07, 0.09}, 0.9);
    // Red band from 13000 rpm to the end of the scale.
    for (double rpm = 13000; rpm < 16000; rpm += 20) {
        double x0, y0, x1, y1;
        polar(c, c, face - 12, tach_angle(rpm), &x0, &y0);
        polar(c, c, face - 12, tach_angle(rpm + 25), &x1, &y1);
        pic_line(p, x0, y0, x1, y1, 9, Rgb{0.8, 0.08, 0.05});
    }
    // Marks every 500 rpm, longer every 1000; numbers (thousands) every 2000.
    for (int k = 0; k <= 32; k++) {
        double a = tach_angle(k * 500.0), x0, y0, x1, y1;
        bool major = k % 2 == 0;
        polar(c, c, face - 4, a, &x0, &y0);
        polar(c, c, face - (major ? 24 : 14), a, &x1, &y1);
        pic_line(p, x0, y0, x1, y1, major ? 4 : 2, Rgb{0.95, 0.95, 0.95});
        if (k % 4 == 0) {
            std::string label = std::to_string(k / 2);
            double lx, ly;
            polar(c, c, face - 44, a, &lx, &ly);
            text_centred(p, lx, ly + 8, 22, label.c_str(), Rgb{0.95, 0.95, 0.95});
        }
    }
    text_centred(p, c, c + 82, 13, "RPM x1000", Rgb{0.7, 0.7, 0.72});
    return p;
}

Pic shifter_picture()
{
    const int size = 256;
    const double cell = size / 3.0;
    Pic p = pic_new(size, size, 4, 0);
    for (int g = 0; g < 6; g++) {
        double cx = (g % 3 + 0.5) * cell, cy = (g / 3 + 0.5) * cell;
        std::string label = std::to_string(g + 1);
        // A dark outline under the white digit keeps it readable over the dial.
        for (int dy = -2; dy <= 2; dy++)
            for (int dx = -2; dx <= 2; dx++)
                if (dx || dy) text_centred(p, cx + dx, cy + 20 + dy, 58, label.c_str(), Rgb{0, 0, 0});
        text_centred(p, cx, cy + 20, 58, label.c_str(), Rgb{1, 0.82, 0.1});
    }
    return p;
}

Pic pitboard_picture()
{
    // The display shows rows 0.1875 to 0.875 of the picture across its whole width.
    const int size = 256;
    const double top = size * 0.1875, bottom = size * 0.875;
    Pic p = pic_new(size, size, 4, 0);
    pic_fill_rect(p, 2, top + 2, size - 2, bottom - 2, Rgb{0.12, 0.12, 0.13});
    pic_fill_rect(p, 9, top + 9, size - 9, bottom - 9, Rgb{0.96, 0.95, 0.88});
    for (int y = int(top) + 9; y < int(bottom) - 9; y++)
        for (int x = 9; x < size - 9; x++) {
            uint8_t* o = pic_at(p, x, y);
            double g = 1 - 0.05 * hash_unit(x / 3, y / 3, 77);
            for (int k = 0; k < 3; k++) o[k] = uint8_t(o[k] * g);
        }
    return p;
}

// The bike and rider in the air, nose up: wheels at (560, 235) and (660, 205) before the shift by
// (ox, oy), every length times scale.
void rider_silhouette(Pic& p, double ox, double oy, double scale)
{
    const Rgb ink{0.06, 0.05, 0.05};
    auto disc = [&](double x, double y, double r, const Rgb& c) { pic_fill_ellipse(p, x * scale + ox, y * scale + oy, r * scale, r * scale, c); };
    auto stroke = [&](double x0, double y0, double x1, double y1, double width) {
        pic_line(p, x0 * scale + ox, y0 * scale + oy, x1 * scale + ox, y1 * scale + oy, width * scale, ink);
    };
    disc(560, 235, 30, ink);
    disc(660, 205, 32, ink);
    disc(560, 235, 17, Rgb{0.9, 0.62, 0.4});
    disc(660, 205, 19, Rgb{0.88, 0.6, 0.4});
    stroke(560, 235, 610, 200, 12);
    stroke(600, 205, 660, 205, 16);
    stroke(640, 180, 660, 205, 10);
    stroke(585, 190, 650, 178, 14);
    stroke(600, 185, 615, 130, 22);
    disc(622, 112, 16.5, ink);
    stroke(612, 140, 645, 168, 9);
    stroke(605, 190, 625, 222, 10);
}

Pic title_picture()
{
    const int w = 1024, h = 512;
    Pic p = pic_new(w, h, 3);
    // Evening sky over rolling hills, a dirt jump and a rider in the air above it.
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            double t = double(y) / h;
            Rgb sky = t < 0.6 ? rgb_lerp(rgb_hex(0x1A2A5A), rgb_hex(0xE89A50), t / 0.6) : rgb_hex(0xE89A50);
            uint8_t* o = pic_at(p, x, y);
            o[0] = to_byte(sky.r);
            o[1] = to_byte(sky.g);
            o[2] = to_byte(sky.b);
        }
    pic_fill_ellipse(p, 250, 292, 46, 46, Rgb{1, 0.86, 0.55});
    for (int x = 0; x < w; x++) {
        double far = 300 + 40 * fbm(x / 260.0, 0.5, 4, 0.5, 91), near = 370 + 30 * fbm(x / 180.0, 3.5, 4, 0.5, 92);
        double jump = x > 180 && x < 520 ? 90 * fm::smoothstep((x - 180) / 250.0) * (x < 430 ? 1 : 1 - fm::smoothstep((x - 430) / 90.0)) : 0;
        for (int y = 0; y < h; y++) {
            uint8_t* o = pic_at(p, x, y);
            Rgb c{o[0] / 255.0, o[1] / 255.0, o[2] / 255.0};
            if (y > far) c = rgb_hex(0x2E3A3A);
            if (y > near) c = rgb_hex(0x233020);
            if (y > 430 - jump) c = rgb_lerp(rgb_hex(0x5A3A22), rgb_hex(0x3A2614), fm::clamp((y - 430 + jump) / 120.0, 0, 1));
            o[0] = to_byte(c.r);
            o[1] = to_byte(c.g);
            o[2] = to_byte(c.b);
        }
    }
    // Bike and rider in silhouette, nose up off the lip of the jump.
    rider_silhouette(p, 130, 110, 1);
    // The name and a line below it, inside the middle two thirds that a 4:3 screen shows.
    const char* name = "LOAMSTER";
    double em = 112, tw = font_width(FONT_SANS_BOLD, em, name);
    font_draw(p, FONT_SANS_BOLD, (w - tw) / 2 + 6, 160 + 6, em, name, Rgb{0.05, 0.04, 0.08});
    font_draw(p, FONT_SANS_BOLD, (w - tw) / 2, 160, em, name, Rgb{0.98, 0.96, 0.9});
    const char* sub = "MOTOCROSS SIMULATOR";
    double sw = font_width(FONT_SANS_BOLD, 34, sub);
    font_draw(p, FONT_SANS_BOLD, (w - sw) / 2, 210, 34, sub, Rgb{0.98, 0.8, 0.4});
    return p;
}

}  // namespace

Pic icon_picture(int size)
{
    // Drawn four times as large and shrunk, for smooth edges: a rounded badge of the title's evening
    // sky with the sun, a dirt jump and the rider in the air above it.
    const int big = size * 4;
    const double r = big * 0.18, m = big * 0.04;
    Pic p = pic_new(big, big, 4, 0);
    auto inside = [&](int x, int y) {
        double cx = std::clamp(double(x) + 0.5, m + r, big - m - r), cy = std::clamp(double(y) + 0.5, m + r, big - m - r);
        return std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= r;
    };
    for (int y = 0; y < big; y++)
        for (int x = 0; x < big; x++) {
            if (!inside(x, y)) continue;
            double t = double(y) / big;
            Rgb c = t < 0.62 ? rgb_lerp(rgb_hex(0x1A2A5A), rgb_hex(0xE89A50), t / 0.62) : rgb_hex(0xE89A50);
            double hill = 0.66 + 0.05 * std::sin(x * 6.0 / big);
            double jump = 0.86 - 0.2 * std::exp(-std::pow((x - 0.35 * big) / (0.2 * big), 2));
            if (t > hill) c = rgb_hex(0x233020);
            if (t > jump) c = rgb_lerp(rgb_hex(0x5A3A22), rgb_hex(0x3A2614), (t - jump) / 0.3);
            pic_blend(p, x, y, c, 1);
        }
    pic_fill_ellipse(p, big * 0.27, big * 0.5, big * 0.09, big * 0.09, Rgb{1, 0.86, 0.55});
    // The silhouette spans about x 530..692 and y 96..265 of the title: centred in the badge's upper half.
    const double scale = big * 0.55 / 170;
    rider_silhouette(p, big * 0.52 - 611 * scale, big * 0.42 - 180 * scale, scale);
    // Only the badge is opaque.
    for (int y = 0; y < big; y++)
        for (int x = 0; x < big; x++)
            if (!inside(x, y)) pic_at(p, x, y)[3] = 0;
    return pic_downsample(p, 4);
}

double tach_angle(double rpm) { return (rpm * 0.000046875 - 0.375) * fm::TWO_PI; }

bool hud_write(Output* out, const std::string& archive)
{
    out_add(out, archive, "tach.png", png_encode(tach_picture()));
    out_add(out, archive, "shifter.png", png_encode(shifter_picture()));
    out_add(out, archive, "pitboard.png", png_encode(pitboard_picture()));
    out_add(out, archive, "title.png", png_encode(title_picture()));
    return true;
}
