/*
 * Draws the shared billboard, marshal and lens-flare pictures in code and writes them as PNGs into
 * the output archive. The lookup functions return a data name and aspect for an index.
 * pictures_write stores each picture under that name with its leading "@" dropped, so names, pixel
 * sizes and aspects must stay in step. Trees, crowds and marshals are painted at twice the final
 * size into four-channel pictures and halved with pic_downsample. Marshals take a callback and an
 * untyped argument that draw a board or flags in the hands, and flare elements are greyscale,
 * computed per pixel from the distance to the centre.
 */
#include "pictures.h"

#include <algorithm>
#include <cmath>

#include "fmath.h"
#include "noise.h"

// Order follows the start sequence built in pictures_write, from the board shown face-on at index
// 0 to the marshal standing aside at index 4; each name's first character "@" is skipped (name +
// 1) to form the archive path.
const char* const START_FLAGGER[5] = {"@flaggers/start-30.png", "@flaggers/start-turn.png", "@flaggers/start-sideways.png",
                                      "@flaggers/start-walk.png", "@flaggers/start-off.png"};
const char* const LAP_FLAGGER[4] = {"@flaggers/lap-green.png", "@flaggers/lap-half.png", "@flaggers/lap-white.png",
                                    "@flaggers/lap-chequered.png"};
const char* const GATE_FLAGGER[2] = {"@flaggers/gate-idle.png", "@flaggers/gate-yellow.png"};

BillboardPicture tree_picture(int k)
{
    // Aspects match the pixel sizes used in pictures_write: oak 256x256 gives 1.0, ash and pine
    // 128x256 give 0.5, bush 128x64 gives 2.0.
    static const BillboardPicture T[TREE_PICTURES] = {
        {"@billboards/tree-oak.png", 1.0}, {"@billboards/tree-ash.png", 0.5}, {"@billboards/tree-pine.png", 0.5},
        {"@billboards/bush.png", 2.0}};
    // The index wraps by the count, so k = 5 returns the ash.
    return T[k % TREE_PICTURES];
}

BillboardPicture crowd_picture(int k)
{
    // Each crowd is drawn at 512x128, hence aspect 4.0.
    static const BillboardPicture C[CROWD_PICTURES] = {
        {"@billboards/crowd1.png", 4.0}, {"@billboards/crowd2.png", 4.0}, {"@billboards/crowd3.png", 4.0}};
    return C[k % CROWD_PICTURES];
}

BillboardPicture banner_picture(int k)
{
    // Banners are drawn at 256x64, hence aspect 4.0.
    static const BillboardPicture B[BANNER_PICTURES] = {
        {"@billboards/banner-loamster.png", 4.0}, {"@billboards/banner-mx.png", 4.0}, {"@billboards/banner-ride.png", 4.0}};
    return B[k % BANNER_PICTURES];
}

namespace {

// Passed as the extra info argument to png_encode for every tree and bush picture, and for no
// other picture.
const std::string INFO_MAX_ALPHA = "[mip_max_alpha]";

// Foliage: a cloud of leaf clusters, darker inside and below, over a trunk.
Pic tree(int w, int h, int kind, uint32_t seed)
{
    const int F = 2;   // drawn twice as large, then halved for smooth edges
    // Four channels filled with 0, so any pixel left unpainted stays zero.
    Pic p = pic_new(w * F, h * F, 4, 0);
    double W = w * F, H = h * F;
    Rng rng(seed);
    Rgb trunk{0.28, 0.20, 0.13};
    if (kind == 3) {
        // Bush: a low mound of clusters.
        for (int k = 0; k < 260; k++) {
            double a = rng.unit(), r = rng.unit();
            // x spans 0.06 to 0.94 of the width; sqrt(r) pushes more clusters toward the sides.
            double x = W * (0.5 + 0.44 * (a - 0.5) * 2 * std::sqrt(r));
            // Height is capped by distance from the centre: at the middle clusters rise up to 0.85
            // of H, at x/W = 0.06 only 0.85 * 0.296, giving a mound.
            double y = H * (1 - 0.85 * rng.unit() * (1 - std::fabs(x / W - 0.5) * 1.6));
            // Higher clusters (smaller y) get a larger shade, so the top of the bush is lighter.
            double shade = 0.55 + 0.45 * (1 - y / H) + 0.15 * rng.unit();
            pic_fill_ellipse(p, x, y, W * 0.05, W * 0.04, rgb_scale(Rgb{0.22, 0.38, 0.12}, shade));
        }
        return pic_downsample(p, F);
    }
    // The conifer's crown reaches 0.92 of H so branches hang almost to the ground; broadleaf
    // crowns stop at 0.72, leaving the trunk visible.
    double crown_top = H * 0.02, crown_bottom = kind == 2 ? H * 0.92 : H * 0.72;
    // The trunk is painted first so foliage drawn afterwards covers its top half.
    pic_fill_rect(p, W * 0.46, H * 0.5, W * 0.54, H, trunk);
    if (kind == 2) {
        // Conifer: stacked cones of branches.
        for (int k = 0; k < 900; k++) {
            double y = crown_top + (crown_bottom - crown_top) * rng.unit();
            // Spread grows linearly from 0 at the crown top to 0.46 at its bottom, which makes the
            // cone.
            double spread = 0.46 * (y - crown_top) / (crown_bottom - crown_top);
            double x = W * (0.5 + spread * (rng.unit() * 2 - 1));
            double shade = 0.5 + 0.5 * rng.unit() * (1 - 0.4 * (y / H));
            pic_fill_ellipse(p, x, y, W * 0.045, H * 0.012, rgb_scale(Rgb{0.10, 0.26, 0.14}, shade + 0.2));
        }
        return pic_downsample(p, F);
    }
    Rgb leaf = kind == 0 ? Rgb{0.24, 0.40, 0.13} : Rgb{0.30, 0.44, 0.16};
    // ry is half the crown height as a fraction of H: for the oak (0.72 - 0.02) / 2 = 0.35.
    double rx = kind == 0 ? 0.46 : 0.40, ry = (crown_bottom - crown_top) / 2 / H;
    double cy = (crown_top + crown_bottom) / 2;
    for (int k = 0; k < 700; k++) {
        // Taking the square root of a uniform number spreads clusters evenly over the elliptical
        // area instead of bunching them at the centre.
        double a = rng.unit() * fm::TWO_PI, r = std::sqrt(rng.unit());
        double x = W * (0.5 + rx * r * fm::cos(a)) , y = cy + H * ry * r * fm::sin(a);
        double edge = fbm(x / W * 6, y / H * 6, 2, 0.5, seed + 3);
        // Clusters beyond a noise-dependent radius between about 0.8 and 1.0 are skipped, giving
        // the crown a ragged outline.
        if (r > 0.8 + 0.2 * edge) continue;
        double light = 0.5 + 0.35 * (1 - (y - crown_top) / (crown_bottom - crown_top)) + 0.25 * rng.unit() - 0.2 * r * 0.5;
        pic_fill_ellipse(p, x, y, W * 0.06, H * 0.035 * (kind == 1 ? 0.6 : 1), rgb_scale(leaf, light + 0.2));
    }
    return pic_downsample(p, F);
}

// Spectators: rows of small figures with shirts of many colours.
Pic crowd(int w, int h, uint32_t seed)
{
    const int F = 2;
    Pic p = pic_new(w * F, h * F, 4, 0);
    Rng rng(seed);
    static const Rgb SHIRTS[] = {{0.8, 0.1, 0.1}, {0.1, 0.2, 0.7}, {0.95, 0.95, 0.95}, {0.1, 0.1, 0.1}, {0.9, 0.7, 0.1},
                                 {0.2, 0.6, 0.2}, {0.9, 0.4, 0.1}, {0.5, 0.5, 0.55}, {0.4, 0.2, 0.5}};
    static const Rgb SKIN[] = {{0.95, 0.78, 0.62}, {0.78, 0.57, 0.42}, {0.50, 0.34, 0.24}, {0.88, 0.68, 0.52}};
    double H = h * F, W = w * F;
    // The back row (feet at 0.62 of H) is drawn first so the front row, standing on the bottom
    // edge, overlaps it.
    for (int row = 0; row < 2; row++) {
        double base = H * (row == 0 ? 0.62 : 1.0);
        double scale = H * (row == 0 ? 0.55 : 0.62);
        // Figures are spaced 0.28 to 0.40 of the row scale apart, the first is shifted by up to 6
        // pixels, and the row stops 8 pixels short of the right edge.
        for (double x = W * 0.01 + rng.unit() * 6; x < W - 8; x += scale * (0.28 + 0.12 * rng.unit())) {
            Rgb shirt = SHIRTS[rng.below(9)], skin = SKIN[rng.below(4)];
            double s = scale * (0.9 + 0.15 * rng.unit());
            pic_fill_rect(p, x - s * 0.12, base - s * 0.62, x + s * 0.12, base, shirt);
            pic_fill_ellipse(p, x, base - s * 0.72, s * 0.09, s * 0.1, skin);
            // About 30% of figures get a hat band in a random shirt colour.
            if (rng.unit() < 0.3) pic_fill_rect(p, x - s * 0.1, base - s * 0.84, x + s * 0.1, base - s * 0.78, SHIRTS[rng.below(9)]);
            // About 25% raise an arm, drawn in skin colour.
            if (rng.unit() < 0.25) pic_line(p, x + s * 0.1, base - s * 0.5, x + s * 0.22, base - s * 0.95, s * 0.06, skin);
        }
    }
    return pic_downsample(p, F);
}

Pic banner(int w, int h, const char* text, const Rgb& back, const Rgb& fore)
{
    Pic p = pic_new(w, h, 4, 0);
    // The board fills the top 80% of the height; the bottom 20% holds only the stakes, leaving the
    // rest transparent.
    pic_fill_rect(p, 0, 0, w, h * 0.8, back);
    pic_fill_rect(p, 0, 0, w, 4, fore);
    pic_fill_rect(p, 0, h * 0.8 - 4, w, h * 0.8, fore);
    // Text is 7 units tall, so the scale is the smaller of the vertical fit with 14 pixels of
    // margin and the horizontal fit in w - 16; for h = 64 the vertical limit is (51.2 - 14) / 7 ≈
    // 5.3.
    double scale = std::min((h * 0.8 - 14) / 7.0, (w - 16) / pic_text_width(text, 1));
    pic_text(p, (w - pic_text_width(text, scale)) / 2, (h * 0.8 - 7 * scale) / 2, scale, text, fore);
    // Two stakes holding it.
    pic_fill_rect(p, w * 0.1, h * 0.8, w * 0.1 + 3, h, Rgb{0.3, 0.25, 0.2});
    pic_fill_rect(p, w * 0.9 - 3, h * 0.8, w * 0.9, h, Rgb{0.3, 0.25, 0.2});
    return p;
}

// A marshal seen from the front: legs, shirt, head, and whatever the hands hold. pose: 0 arms down,
// 1 right arm up, 2 both arms up, 3 walking.
struct Figure {
    Rgb shirt{0.95, 0.45, 0.05};
    int pose = 0;
    double lean = 0;
};

// The size is fixed at 128x256, giving the 0.5 aspect of all marshal pictures; extra is called on
// the doubled picture with its doubled W and H, before downsampling.
Pic marshal(const Figure& f, void (*extra)(Pic&, double W, double H, const void*), const void* arg)
{
    const int F = 2, w = 128, h = 256;
    Pic p = pic_new(w * F, h * F, 4, 0);
    double W = w * F, H = h * F;
    Rgb jeans{0.15, 0.2, 0.4}, skin{0.9, 0.72, 0.56}, boots{0.12, 0.1, 0.08};
    double cx = W * 0.5;
    double hip = H * 0.55, shoulder = H * 0.30;
    // Walking spreads the feet wider and unevenly; other poses stand with the feet close together.
    if (f.pose == 3) {
        pic_line(p, cx - W * 0.05, hip, cx - W * 0.16, H * 0.97, W * 0.09, jeans);
        pic_line(p, cx + W * 0.05, hip, cx + W * 0.12, H * 0.97, W * 0.09, jeans);
    } else {
        pic_line(p, cx - W * 0.06, hip, cx - W * 0.08, H * 0.97, W * 0.09, jeans);
        pic_line(p, cx + W * 0.06, hip, cx + W * 0.08, H * 0.97, W * 0.09, jeans);
    }
    pic_fill_rect(p, cx - W * 0.14, H * 0.96, cx + W * 0.14, H * 0.995, boots);
    pic_fill_rect(p, cx - W * 0.13, shoulder, cx + W * 0.13, hip + H * 0.02, f.shirt);
    pic_fill_ellipse(p, cx, H * 0.22, W * 0.08, H * 0.05, skin);
    pic_fill_rect(p, cx - W * 0.09, H * 0.16, cx + W * 0.09, H * 0.185, Rgb{0.1, 0.1, 0.1});   // cap
    // ly is the image-left hand, raised only in pose 2; ry is the image-right hand, raised in
    // poses 1 and 2; a lowered hand sits at half the height.
    double ly = f.pose == 2 ? H * 0.08 : H * 0.50, ry = f.pose >= 1 && f.pose <= 2 ? H * 0.08 : H * 0.50;
    pic_line(p, cx - W * 0.13, shoulder + H * 0.02, cx - W * 0.2, ly, W * 0.07, f.shirt);
    pic_line(p, cx + W * 0.13, shoulder + H * 0.02, cx + W * 0.2, ry, W * 0.07, f.shirt);
    pic_fill_ellipse(p, cx - W * 0.2, ly, W * 0.04, W * 0.04, skin);
    pic_fill_ellipse(p, cx + W * 0.2, ry, W * 0.04, W * 0.04, skin);
    if (extra) extra(p, W, H, arg);
    return pic_downsample(p, F);
}

struct Board {
    const char* text;
    double width;   // fraction of the board seen (1 face-on, small when turned)
};

void draw_board(Pic& p, double W, double H, const void* arg)
{
    // arg must point to a Board.
    const Board* b = static_cast<const Board*>(arg);
    double cx = W * 0.5, top = H * 0.0, bw = W * 0.48 * b->width, bh = H * 0.16;
    // A black frame 6 pixels wider than the white face, painted first so the face covers its
    // middle.
    pic_fill_rect(p, cx - bw - 6, top + 4, cx + bw + 6, top + bh + 12, Rgb{0.1, 0.1, 0.1});
    pic_fill_rect(p, cx - bw, top + 10, cx + bw, top + bh + 6, Rgb{0.98, 0.98, 0.98});
    // Text appears only above half width, so the turned board (0.45) and the sideways one (0.1)
    // show a blank face.
    if (b->text && b->width > 0.5) {
        double scale = std::min(bh * 0.8 / 7, bw * 1.6 / pic_text_width(b->text, 1));
        pic_text(p, cx - pic_text_width(b->text, scale) / 2, top + 10 + (bh - 4 - 7 * scale) / 2, scale, b->text, Rgb{0.1, 0.1, 0.1});
    }
}

struct Flag {
    Rgb colour;
    bool chequered;
    bool crossed;
};

void draw_flags(Pic& p, double W, double H, const void* arg)
{
    // arg must point to a Flag.
    const Flag* f = static_cast<const Flag*>(arg);
    // Draws a pole at the hand and a 10 by 8 grid of cells running toward dir; dir = -1 mirrors
    // the flag to the left.
    auto one = [&](double hx, double hy, double dir) {
        double x0 = hx, y0 = hy - H * 0.02, x1 = hx + dir * W * 0.34, y1 = hy - H * 0.13;
        pic_line(p, hx, hy + H * 0.03, hx, y1, W * 0.02, Rgb{0.35, 0.3, 0.25});
        for (int j = 0; j < 8; j++)
            for (int i = 0; i < 10; i++) {
                double ax = x0 + (x1 - x0) * i / 10.0, bx = x0 + (x1 - x0) * (i + 1) / 10.0;
                double ay = y1 + (y0 - y1) * j / 8.0, by = y1 + (y0 - y1) * (j + 1) / 8.0;
                Rgb c = f->colour;
                if (f->chequered) c = ((i + j) % 2) ? Rgb{0.05, 0.05, 0.05} : Rgb{0.97, 0.97, 0.97};
                // With dir = -1 the cell's ax is greater than bx, so min and max keep the
                // rectangle's corners ordered.
                pic_fill_rect(p, std::min(ax, bx), ay, std::max(ax, bx), by, c);
            }
    };
    // 0.7 of W and 0.1 of H sit near the raised image-right hand (0.7 W, 0.08 H) that marshal
    // draws.
    one(W * 0.7, H * 0.1, 1);
    // The second, mirrored flag goes in the image-left hand, which is raised only in pose 2.
    if (f->crossed) one(W * 0.3, H * 0.1, -1);
}

Pic flare_glow(int n, double power)
{
    Pic p = pic_new(n, n, 3);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            // Pixel centres mapped to -1..1 on both axes.
            double dx = (x + 0.5) / n * 2 - 1, dy = (y + 0.5) / n * 2 - 1;
            double r = std::sqrt(dx * dx + dy * dy);
            // Falls to zero at the edge circle r = 1; a larger power makes the falloff steeper
            // near the centre.
            double v = fm::pow(fm::clamp(1 - r, 0, 1), power);
            double a = fm::atan2(dy, dx);
            // cos(12 a) gives twelve rays around the centre.
            double rays = 0.5 + 0.5 * fm::cos(a * 12);
            // Rays fade to nothing at r ≥ 1 / 1.1 ≈ 0.91, inside the picture's edge.
            v = fm::clamp(v + 0.15 * rays * fm::clamp(1 - r * 1.1, 0, 1), 0, 1);
            uint8_t* o = pic_at(p, x, y);
            o[0] = o[1] = o[2] = to_byte(v);
        }
    return p;
}

Pic flare_ring(int n)
{
    Pic p = pic_new(n, n, 3);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            double dx = (x + 0.5) / n * 2 - 1, dy = (y + 0.5) / n * 2 - 1;
            double r = std::sqrt(dx * dx + dy * dy);
            // A narrow Gaussian ring peaking at 0.9 on r = 0.8; at r = 0.86 it has fallen to about
            // 0.9 * exp(-0.9) ≈ 0.37.
            double v = fm::exp(-(r - 0.8) * (r - 0.8) / 0.004) * 0.9;
            uint8_t* o = pic_at(p, x, y);
            // Red and green are scaled down slightly, tinting the ring toward blue.
            o[0] = to_byte(v * 0.9);
            o[1] = to_byte(v * 0.95);
            o[2] = to_byte(v);
        }
    return p;
}

Pic flare_hex(int n)
{
    Pic p = pic_new(n, n, 3);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            double dx = (x + 0.5) / n * 2 - 1, dy = (y + 0.5) / n * 2 - 1;
            // Hexagon distance: the largest projection on three directions 60 degrees apart.
            double d = std::max({std::fabs(dx), std::fabs(0.5 * dx + 0.8660254 * dy), std::fabs(-0.5 * dx + 0.8660254 * dy)});
            // Inside, a fill of 0.35 rising smoothly toward 0.75 between d = 0.6 and 0.8; outside,
            // the rim falls linearly from 0.75 at d = 0.8 to zero at d = 0.86.
            double v = d < 0.8 ? 0.35 + 0.4 * fm::smoothstep((d - 0.6) / 0.2) : fm::clamp((0.86 - d) / 0.06, 0, 1) * 0.75;
            uint8_t* o = pic_at(p, x, y);
            o[0] = o[1] = o[2] = to_byte(v);
        }
    return p;
}

}  // namespace

void pictures_write(Output* out, const std::string& a)
{
    // Plain white and the roost particles.
    out_add(out, a, "colors/white.png", png_encode(pic_new(8, 8, 3, 255)));
    roost_pictures_write(out, a);
    // Trees and bushes.
    out_add(out, a, "billboards/tree-oak.png", png_encode(tree(256, 256, 0, 11), INFO_MAX_ALPHA));
    out_add(out, a, "billboards/tree-ash.png", png_encode(tree(128, 256, 1, 12), INFO_MAX_ALPHA));
    out_add(out, a, "billboards/tree-pine.png", png_encode(tree(128, 256, 2, 13), INFO_MAX_ALPHA));
    out_add(out, a, "billboards/bush.png", png_encode(tree(128, 64, 3, 14), INFO_MAX_ALPHA));
    for (int k = 0; k < CROWD_PICTURES; k++)
        out_add(out, a, std::string(crowd_picture(k).name + 1), png_encode(crowd(512, 128, 900u + uint32_t(k))));
    out_add(out, a, "billboards/banner-loamster.png", png_encode(banner(256, 64, "LOAMSTER", Rgb{0.95, 0.4, 0.05}, Rgb{1, 1, 1})));
    out_add(out, a, "billboards/banner-mx.png", png_encode(banner(256, 64, "MOTOCROSS", Rgb{0.08, 0.2, 0.6}, Rgb{1, 0.85, 0.1})));
    out_add(out, a, "billboards/banner-ride.png", png_encode(banner(256, 64, "RIDE SAFE", Rgb{0.95, 0.95, 0.95}, Rgb{0.8, 0.1, 0.1})));

    // Start marshal: "30" board, board turning, board sideways, walking off, standing aside.
    Figure starter;
    starter.shirt = Rgb{0.95, 0.95, 0.95};
    starter.pose = 2;
    // bside has no text, and its width of 0.1 would suppress text anyway.
    Board b30{"30", 1.0}, bturn{"30", 0.45}, bside{nullptr, 0.1};
    out_add(out, a, START_FLAGGER[0] + 1, png_encode(marshal(starter, draw_board, &b30)));
    out_add(out, a, START_FLAGGER[1] + 1, png_encode(marshal(starter, draw_board, &bturn)));
    out_add(out, a, START_FLAGGER[2] + 1, png_encode(marshal(starter, draw_board, &bside)));
    // Copies keep the starter's white shirt; only the pose changes.
    Figure walker = starter;
    walker.pose = 3;
    out_add(out, a, START_FLAGGER[3] + 1, png_encode(marshal(walker, nullptr, nullptr)));
    Figure aside = starter;
    aside.pose = 0;
    out_add(out, a, START_FLAGGER[4] + 1, png_encode(marshal(aside, nullptr, nullptr)));

    // Lap marshal: green flag, crossed flags at half distance, white flag on the last lap, chequered.
    Figure lapper;
    lapper.shirt = Rgb{0.1, 0.1, 0.1};
    // Pose 1 raises the image-right hand, which is where draw_flags puts a single flag.
    lapper.pose = 1;
    Flag green{{0.1, 0.7, 0.2}, false, false}, half{{0.1, 0.7, 0.2}, false, true}, white{{0.97, 0.97, 0.97}, false, false},
        cheq{{0, 0, 0}, true, false};
    out_add(out, a, LAP_FLAGGER[0] + 1, png_encode(marshal(lapper, draw_flags, &green)));
    Figure both = lapper;
    // Crossed flags need pose 2, which raises both hands.
    both.pose = 2;
    out_add(out, a, LAP_FLAGGER[1] + 1, png_encode(marshal(both, draw_flags, &half)));
    out_add(out, a, LAP_FLAGGER[2] + 1, png_encode(marshal(lapper, draw_flags, &white)));
    out_add(out, a, LAP_FLAGGER[3] + 1, png_encode(marshal(lapper, draw_flags, &cheq)));

    // Corner marshal: flag rolled down, then the yellow flag up.
    Figure corner;
    corner.shirt = Rgb{0.95, 0.45, 0.05};
    // Default pose 0 with no callback: both arms down and nothing drawn in the hands.
    out_add(out, a, GATE_FLAGGER[0] + 1, png_encode(marshal(corner, nullptr, nullptr)));
    Figure waving = corner;
    waving.pose = 1;
    Flag yellow{{0.97, 0.85, 0.05}, false, false};
    out_add(out, a, GATE_FLAGGER[1] + 1, png_encode(marshal(waving, draw_flags, &yellow)));

    // Lens flare elements (added to the picture, so black is transparent).
    out_add(out, a, "flare/glow.png", png_encode(flare_glow(128, 2.2)));
    out_add(out, a, "flare/ring.png", png_encode(flare_ring(128)));
    out_add(out, a, "flare/hex.png", png_encode(flare_hex(64)));
    out_add(out, a, "flare/dot.png", png_encode(flare_glow(64, 1.2)));
}
