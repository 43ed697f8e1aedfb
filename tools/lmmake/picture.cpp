/*
 * Paints into 8-bit interleaved pictures and encodes them as PNG or raw PNM. Each shape call
 * (rectangle, ellipse, line, text) walks a bounding box clipped to the picture, works out a
 * per-pixel coverage between 0 and 1, and hands it to pic_blend. pic_blend mixes the colour into
 * the pixel, using over-compositing for 4-channel pictures. pic_downsample box-filters a picture
 * drawn at a multiple of its final size and weights colour by alpha. png_from_rows is the single
 * PNG writer behind png_encode and png_encode_gray16: it filters each row, deflates the result
 * with zlib and wraps it in chunks.
 */
#include "picture.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "fmath.h"

Pic pic_new(int w, int h, int channels, uint8_t fill)
{
    Pic p;
    p.w = w;
    p.h = h;
    p.channels = channels;
    // The size is multiplied in size_t so a large width × height × channels cannot overflow int.
    p.px.assign(size_t(w) * size_t(h) * size_t(channels), fill);
    return p;
}

uint8_t to_byte(double v)
{
    // Out-of-range values are clamped, then rounded to nearest: 0.5 gives floor(128.0) = 128, -1
    // gives 0 and 2 gives 255.
    double s = std::floor(fm::clamp(v, 0, 1) * 255 + 0.5);
    return uint8_t(s);
}

Rgb rgb_lerp(const Rgb& a, const Rgb& b, double t) { return {fm::lerp(a.r, b.r, t), fm::lerp(a.g, b.g, t), fm::lerp(a.b, b.b, t)}; }
Rgb rgb_scale(const Rgb& a, double s) { return {a.r * s, a.g * s, a.b * s}; }
Rgb rgb_hex(uint32_t hex)
{
    // Reads 0xRRGGBB; for example 0xFF8000 gives {1, 128/255, 0}.
    return {double((hex >> 16) & 255) / 255, double((hex >> 8) & 255) / 255, double(hex & 255) / 255};
}

void pic_blend(Pic& p, int x, int y, const Rgb& c, double coverage, double alpha)
{
    // Pixels outside the picture and zero coverage are ignored, so callers may pass boxes that
    // reach past the edges.
    if (x < 0 || y < 0 || x >= p.w || y >= p.h || coverage <= 0) return;
    coverage = std::min(coverage, 1.0);
    uint8_t* d = pic_at(p, x, y);
    // k, coverage times alpha, is the mix fraction used only by the 1- and 3-channel path below.
    double k = coverage * (p.channels == 4 ? 1.0 : alpha);
    if (p.channels == 4) {
        // Painting on a transparent picture: colour replaces by coverage, alpha grows.
        double a0 = d[3] / 255.0, a1 = alpha * coverage;
        // Source-over: painting alpha 0.5 onto alpha 0.5 gives 0.75, and the colour becomes
        // (src·0.5 + dst·0.25) / 0.75.
        double out_a = a1 + a0 * (1 - a1);
        // When both alphas are zero, the colour bytes are left as they are rather than divided by
        // zero.
        if (out_a > 0) {
            const double src[3] = {c.r, c.g, c.b};
            for (int i = 0; i < 3; i++) {
                double dst = d[i] / 255.0;
                d[i] = to_byte((src[i] * a1 + dst * a0 * (1 - a1)) / out_a);
            }
        }
        d[3] = to_byte(out_a);
        return;
    }
    const double src[3] = {c.r, c.g, c.b};
    // On a 1-channel picture only the red component is blended into the single channel.
    for (int i = 0; i < std::min(p.channels, 3); i++) d[i] = to_byte(fm::lerp(d[i] / 255.0, src[i], k));
}

void pic_fill_rect(Pic& p, double x0, double y0, double x1, double y1, const Rgb& c, double alpha)
{
    // The integer pixel range that touches the rectangle, clamped to the picture.
    int ix0 = std::max(0, int(std::floor(x0))), iy0 = std::max(0, int(std::floor(y0)));
    int ix1 = std::min(p.w - 1, int(std::ceil(x1))), iy1 = std::min(p.h - 1, int(std::ceil(y1)));
    for (int y = iy0; y <= iy1; y++)
        for (int x = ix0; x <= ix1; x++) {
            // Overlap of pixel column [x, x+1) with [x0, x1]. For x0 = 0.5 and x1 = 2, pixel 0
            // gets 0.5, pixel 1 gets 1, and pixel 2 gets 0 and is skipped.
            double cx = std::min(x + 1.0, x1) - std::max(double(x), x0);
            double cy = std::min(y + 1.0, y1) - std::max(double(y), y0);
            if (cx > 0 && cy > 0) pic_blend(p, x, y, c, cx * cy, alpha);
        }
}

void pic_fill_ellipse(Pic& p, double cx, double cy, double rx, double ry, const Rgb& c, double alpha)
{
    int ix0 = std::max(0, int(cx - rx - 1)), ix1 = std::min(p.w - 1, int(cx + rx + 1));
    int iy0 = std::max(0, int(cy - ry - 1)), iy1 = std::min(p.h - 1, int(cy + ry + 1));
    for (int y = iy0; y <= iy1; y++)
        for (int x = ix0; x <= ix1; x++) {
            // Distance of the pixel centre in radius units, so d = 1 lies exactly on the ellipse.
            double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            double d = std::sqrt(dx * dx + dy * dy);
            // Multiplying by the smaller radius turns that distance back into pixels. With radius
            // 10, d = 1 gives coverage 0.5, and d = 0.95 or less gives full coverage.
            double edge = (1 - d) * std::min(rx, ry) + 0.5;   // about one pixel of antialiasing
            if (edge > 0) pic_blend(p, x, y, c, std::min(edge, 1.0), alpha);
        }
}

void pic_line(Pic& p, double x0, double y0, double x1, double y1, double width, const Rgb& c, double alpha)
{
    double r = width / 2;
    int ix0 = std::max(0, int(std::min(x0, x1) - r - 1)), ix1 = std::min(p.w - 1, int(std::max(x0, x1) + r + 1));
    int iy0 = std::max(0, int(std::min(y0, y1) - r - 1)), iy1 = std::min(p.h - 1, int(std::max(y0, y1) + r + 1));
    double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int y = iy0; y <= iy1; y++)
        for (int x = ix0; x <= ix1; x++) {
            double px = x + 0.5 - x0, py = y + 0.5 - y0;
            // Projects the pixel centre onto the segment and clamps it, so pixels beyond an end
            // measure to the endpoint, which makes the round ends. A zero-length segment uses t =
            // 0 and paints a disc.
            double t = len2 > 0 ? fm::clamp((px * dx + py * dy) / len2, 0, 1) : 0;
            double ex = px - t * dx, ey = py - t * dy;
            double d = std::sqrt(ex * ex + ey * ey);
            // With width 2 (r = 1), a centre at distance 1 gets coverage 0.5, and one at distance
            // 0.5 or less gets full coverage.
            double cov = r - d + 0.5;
            if (cov > 0) pic_blend(p, x, y, c, std::min(cov, 1.0), alpha);
        }
}

namespace {

// 5 x 7 glyphs, one byte per row, bit 4 the leftmost column.
struct Glyph {
    char ch;
    uint8_t rows[7];
};
// Searched linearly by glyph(); characters not listed draw nothing in pic_text.
const Glyph FONT[] = {
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}}, {'C', {14, 17, 16, 16, 16, 17, 14}},
    {'D', {30, 17, 17, 17, 17, 17, 30}}, {'E', {31, 16, 16, 30, 16, 16, 31}}, {'F', {31, 16, 16, 30, 16, 16, 16}},
    {'G', {14, 17, 16, 23, 17, 17, 15}}, {'H', {17, 17, 17, 31, 17, 17, 17}}, {'I', {14, 4, 4, 4, 4, 4, 14}},
    {'J', {7, 2, 2, 2, 2, 18, 12}},      {'K', {17, 18, 20, 24, 20, 18, 17}}, {'L', {16, 16, 16, 16, 16, 16, 31}},
    {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 17, 25, 21, 19, 17, 17}}, {'O', {14, 17, 17, 17, 17, 17, 14}},
    {'P', {30, 17, 17, 30, 16, 16, 16}}, {'Q', {14, 17, 17, 17, 21, 18, 13}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},       {'U', {17, 17, 17, 17, 17, 17, 14}},
    {'V', {17, 17, 17, 17, 17, 10, 4}},  {'W', {17, 17, 17, 21, 21, 21, 10}}, {'X', {17, 17, 10, 4, 10, 17, 17}},
    {'Y', {17, 17, 10, 4, 4, 4, 4}},     {'Z', {31, 1, 2, 4, 8, 16, 31}},     {'0', {14, 17, 19, 21, 25, 17, 14}},
    {'1', {4, 12, 4, 4, 4, 4, 14}},      {'2', {14, 17, 1, 2, 4, 8, 31}},     {'3', {31, 2, 4, 2, 1, 17, 14}},
    {'4', {2, 6, 10, 18, 31, 2, 2}},     {'5', {31, 16, 30, 1, 1, 17, 14}},   {'6', {6, 8, 16, 30, 17, 17, 14}},
    {'7', {31, 1, 2, 4, 8, 8, 8}},       {'8', {14, 17, 17, 14, 17, 17, 14}}, {'9', {14, 17, 17, 15, 1, 2, 12}},
    {'-', {0, 0, 0, 31, 0, 0, 0}},       {'.', {0, 0, 0, 0, 0, 12, 12}},      {'!', {4, 4, 4, 4, 4, 0, 4}},
    {'/', {1, 1, 2, 4, 8, 16, 16}},      {'\'', {4, 4, 8, 0, 0, 0, 0}},       {'&', {12, 18, 20, 8, 21, 18, 13}},
};

const Glyph* glyph(char c)
{
    // Lower case is folded to upper case because the table holds only capitals.
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    for (const Glyph& g : FONT)
        if (g.ch == c) return &g;
    return nullptr;
}

}  // namespace

// Each character takes 6 cells (5 glyph columns plus 1 gap), and the trailing gap is dropped: "AB"
// at scale 2 is 2·6·2 − 2 = 22.
double pic_text_width(const char* text, double scale) { return double(strlen(text)) * 6 * scale - scale; }

void pic_text(Pic& p, double x, double y, double scale, const char* text, const Rgb& c)
{
    // x advances even for characters without a glyph, so a space leaves a blank cell.
    for (const char* t = text; *t; t++, x += 6 * scale) {
        const Glyph* g = glyph(*t);
        if (!g) continue;
        for (int row = 0; row < 7; row++)
            for (int col = 0; col < 5; col++)
                if (g->rows[row] & (16 >> col))
                    pic_fill_rect(p, x + col * scale, y + row * scale, x + (col + 1) * scale, y + (row + 1) * scale, c);
    }
}

Pic pic_downsample(const Pic& p, int f)
{
    // Integer division drops leftover rows and columns: a 10×10 picture with factor 3 becomes 3×3,
    // built from the top-left 9×9.
    Pic out = pic_new(p.w / f, p.h / f, p.channels);
    for (int y = 0; y < out.h; y++)
        for (int x = 0; x < out.w; x++) {
            double sum[4] = {0, 0, 0, 0};
            double alpha_sum = 0;
            for (int j = 0; j < f; j++)
                for (int i = 0; i < f; i++) {
                    const uint8_t* s = pic_at(p, x * f + i, y * f + j);
                    // Colour is weighted by alpha so transparent pixels do not pull the colour
                    // toward theirs; without an alpha channel every weight is 1, giving a plain
                    // mean.
                    double a = p.channels == 4 ? s[3] / 255.0 : 1;
                    for (int c = 0; c < std::min(p.channels, 3); c++) sum[c] += s[c] * a;
                    if (p.channels == 4) sum[3] += s[3];
                    alpha_sum += a;
                }
            uint8_t* d = pic_at(out, x, y);
            for (int c = 0; c < std::min(p.channels, 3); c++) {
                if (alpha_sum > 0)
                    d[c] = uint8_t(std::floor(sum[c] / alpha_sum + 0.5));
                else {
                    // Fully transparent: keep the plain mean so the colour does not bleed black.
                    double s = 0;
                    for (int j = 0; j < f; j++)
                        for (int i = 0; i < f; i++) s += pic_at(p, x * f + i, y * f + j)[c];
                    d[c] = uint8_t(std::floor(s / (f * f) + 0.5));
                }
            }
            // Alpha itself is a plain mean over the f × f block.
            if (p.channels == 4) d[3] = uint8_t(std::floor(sum[3] / (f * f) + 0.5));
        }
    return out;
}

// ---- PNG ----

namespace {

void put_u32(Bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// Chunk layout is length (data only), 4-byte type, data, then CRC-32. start marks the type, so the
// CRC covers type and data but not the length.
void chunk(Bytes& out, const char* type, const Bytes& data)
{
    put_u32(out, uint32_t(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + start, uInt(out.size() - start));
    put_u32(out, uint32_t(crc));
}

int paeth(int a, int b, int c)
{
    // Picks whichever neighbour is closest to a + b − c, preferring a, then b, on ties.
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Filters every row with the filter that gives the smallest sum of absolute values (the usual
// heuristic), then deflates the lot.
Bytes png_from_rows(const uint8_t* raw, int w, int h, int bpp, int colour_type, int bit_depth, const std::string& text)
{
    size_t stride = size_t(w) * size_t(bpp);
    Bytes filtered;
    filtered.reserve((stride + 1) * size_t(h));
    std::vector<uint8_t> zero(stride, 0), cand(stride);
    for (int y = 0; y < h; y++) {
        const uint8_t* row = raw + size_t(y) * stride;
        const uint8_t* up = y > 0 ? raw + size_t(y - 1) * stride : zero.data();
        int best_filter = 0;
        // -1 means no filter has been scored yet, so filter 0 always seeds the choice.
        long best_sum = -1;
        std::vector<uint8_t> best(stride);
        for (int f = 0; f < 5; f++) {
            long sum = 0;
            for (size_t i = 0; i < stride; i++) {
                // a is the byte one pixel to the left, b the byte above, c the byte above-left.
                // Neighbours off the picture count as 0, and the first row uses the zero row as
                // its row above.
                int a = i >= size_t(bpp) ? row[i - size_t(bpp)] : 0;
                int b = up[i];
                int c = i >= size_t(bpp) ? up[i - size_t(bpp)] : 0;
                int pred = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : paeth(a, b, c);
                // The difference wraps modulo 256, as PNG filtering requires.
                uint8_t v = uint8_t(row[i] - pred);
                cand[i] = v;
                // Each byte is scored by its distance from zero as a signed value, so 255 counts
                // as 1, like 1.
                sum += v < 128 ? v : 256 - v;
            }
            if (best_sum < 0 || sum < best_sum) {
                best_sum = sum;
                best_filter = f;
                best = cand;
            }
        }
        filtered.push_back(uint8_t(best_filter));
        filtered.insert(filtered.end(), best.begin(), best.end());
    }
    // The buffer is sized by compressBound at level 6, and compress2 sets zsize to the real length
    // before the resize.
    uLongf zsize = compressBound(uLong(filtered.size()));
    Bytes z(zsize);
    compress2(z.data(), &zsize, filtered.data(), uLong(filtered.size()), 6);
    z.resize(zsize);

    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr;
    put_u32(ihdr, uint32_t(w));
    put_u32(ihdr, uint32_t(h));
    ihdr.push_back(uint8_t(bit_depth));
    ihdr.push_back(uint8_t(colour_type));
    // Compression, filter and interlace methods are all 0: deflate, adaptive filtering, no
    // interlace.
    ihdr.push_back(0);
    ihdr.push_back(0);
    ihdr.push_back(0);
    chunk(out, "IHDR", ihdr);
    // The tEXt chunk is keyword "Comment", a NUL, then the text; it is left out when the text is
    // empty.
    if (!text.empty()) {
        Bytes t;
        const char* key = "Comment";
        t.insert(t.end(), key, key + strlen(key));
        t.push_back(0);
        t.insert(t.end(), text.begin(), text.end());
        chunk(out, "tEXt", t);
    }
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace

Bytes png_encode(const Pic& p, const std::string& text)
{
    // Maps channel count to PNG colour type: 1 → grey (0), 2 → grey+alpha (4), 3 → RGB (2),
    // anything else → RGBA (6).
    int type = p.channels == 1 ? 0 : p.channels == 2 ? 4 : p.channels == 3 ? 2 : 6;
    return png_from_rows(p.px.data(), p.w, p.h, p.channels, type, 8, text);
}

Bytes png_encode_gray16(const std::vector<uint16_t>& samples, int w, int h)
{
    Bytes raw(size_t(w) * size_t(h) * 2);
    for (size_t i = 0; i < samples.size(); i++) {
        // Samples are stored big-endian as 16-bit PNG requires; with bpp 2, the filters look back
        // one whole sample.
        raw[2 * i] = uint8_t(samples[i] >> 8);
        raw[2 * i + 1] = uint8_t(samples[i]);
    }
    return png_from_rows(raw.data(), w, h, 2, 0, 16, "");
}

static Bytes pnm_encode(const Pic& p, const char* magic)
{
    char head[64];
    // n is the header length snprintf wrote, for example "P6\n640 480\n255\n", and the raw
    // interleaved pixels follow it.
    int n = snprintf(head, sizeof head, "%s\n%d %d\n255\n", magic, p.w, p.h);
    Bytes out(head, head + n);
    out.insert(out.end(), p.px.begin(), p.px.end());
    return out;
}

Bytes ppm_encode(const Pic& p) { return pnm_encode(p, "P6"); }
Bytes pgm_encode(const Pic& p) { return pnm_encode(p, "P5"); }
