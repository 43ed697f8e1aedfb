// Mipmap chains and the shrinking steps shared by textures, in-memory images and animation frames.
#include "content/image_mip.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "common/log.h"

namespace {

// Halving that never goes below 1, so a side that has reached 1 stays 1 while the other side keeps
// shrinking; for example 5 gives 2 and 1 gives 1.
int half(int v) { return v > 1 ? v / 2 : 1; }

// Doubles p while it still fits twice into v, which gives the largest power of two not above v;
// for v = 100, p runs 1, 2, 4, …, 64 and stops because 64 > 50. For v below 2 the loop never runs
// and the result is 1.
int largest_pow2_not_above(int v)
{
    int p = 1;
    while (p <= v / 2) p *= 2;
    return p;
}

// Copies a w x h rectangle from (x, y) of a picture, clamping coordinates to its edges.
void copy_clamped(const uint8_t* src, int src_w, int src_h, int channels, int x, int y, int w, int h, uint8_t* dst)
{
    for (int row = 0; row < h; row++) {
        // Clamping repeats the last row or column of the picture instead of reading outside it, so
        // a level that reaches past the picture's edge is padded with edge pixels.
        int sy = std::clamp(y + row, 0, src_h - 1);
        for (int col = 0; col < w; col++) {
            int sx = std::clamp(x + col, 0, src_w - 1);
            memcpy(dst + (size_t(row) * size_t(w) + size_t(col)) * size_t(channels),
                   src + (size_t(sy) * size_t(src_w) + size_t(sx)) * size_t(channels), size_t(channels));
        }
    }
}

} // namespace

// Halves both sides until both are 1, counting the starting size as a level; 8 x 2 passes through
// 4 x 1, 2 x 1 and 1 x 1, which gives 4 levels.
int image_level_count(int width, int height)
{
    int levels = 1;
    while (width > 1 || height > 1) {
        width = half(width);
        height = half(height);
        levels++;
    }
    return levels;
}

// Adds each level's bytes, including the final 1 x 1; for 4 x 2 with 3 channels that is 24 + 6 (2
// x 1) + 3 (1 x 1) = 33.
size_t image_chain_bytes(int width, int height, int channels)
{
    size_t total = 0;
    for (;;) {
        total += size_t(width) * size_t(height) * size_t(channels);
        if (width == 1 && height == 1) return total;
        width = half(width);
        height = half(height);
    }
}

bool image_has_chain(const Image& image)
{
    // Only the buffer length is compared, so any pixel buffer of exactly the chain's length counts
    // as holding a chain.
    return image.pixels.size() == image_chain_bytes(image.width, image.height, image.channels);
}

void image_halve(const uint8_t* src, int width, int height, int channels, uint8_t* dst, bool max_alpha)
{
    int w2 = half(width), h2 = half(height);
    // dx and dy are 1 on a side that still halves and 0 on a side already at 1, so n is 4, 2 or 1
    // source pixels per output pixel. On an odd side the last column or row is not read; width 5
    // gives 2 outputs from columns 0-1 and 2-3.
    int dx = width > 1 ? 1 : 0, dy = height > 1 ? 1 : 0;
    int n = (1 + dx) * (1 + dy);
    size_t stride = size_t(width) * size_t(channels);
    for (int y = 0; y < h2; y++) {
        for (int x = 0; x < w2; x++) {
            const uint8_t* p[4];
            int k = 0;
            // Top-left pixel of the output's source block: row y * (1 + dy), column x * (1 + dx).
            const uint8_t* base = src + size_t(y * (1 + dy)) * stride + size_t(x * (1 + dx)) * size_t(channels);
            for (int j = 0; j <= dy; j++)
                for (int i = 0; i <= dx; i++) p[k++] = base + size_t(j) * stride + size_t(i * channels);
            uint8_t* out = dst + (size_t(y) * size_t(w2) + size_t(x)) * size_t(channels);
            if (channels == 4) {
                int alpha_sum = 0, alpha_max = 0;
                for (int i = 0; i < n; i++) {
                    alpha_sum += p[i][3];
                    alpha_max = std::max<int>(alpha_max, p[i][3]);
                }
                // The plain mean is needed when every alpha is 0, since the weighted form would
                // divide by zero. With full alpha, weighting changes nothing. For alphas 255, 255,
                // 0 and 0 the sum is 510, and each colour is sum(c * a) / 510, the mean of the two
                // opaque pixels only.
                bool plain = alpha_sum == 0 || alpha_sum == 255 * n;
                for (int c = 0; c < 3; c++) {
                    int sum = 0;
                    for (int i = 0; i < n; i++) sum += plain ? p[i][c] : p[i][c] * p[i][3];
                    out[c] = uint8_t(plain ? sum / n : sum / alpha_sum);
                }
                // With max_alpha, a block holding any fully opaque pixel stays fully opaque in the
                // smaller level; otherwise alpha is the truncated mean.
                out[3] = uint8_t(max_alpha ? alpha_max : alpha_sum / n);
            } else {
                for (int c = 0; c < channels; c++) {
                    int sum = 0;
                    for (int i = 0; i < n; i++) sum += p[i][c];
                    out[c] = uint8_t(sum / n);
                }
            }
        }
    }
}

void image_build_chain(Image* image, bool max_alpha)
{
    int w = image->width, h = image->height, c = image->channels;
    // The resize keeps the base level at the front. Each pass reads the level just written and
    // writes the next one directly after it, so the levels must be built from the top down.
    image->pixels.resize(image_chain_bytes(w, h, c));
    uint8_t* level = image->pixels.data();
    while (w > 1 || h > 1) {
        uint8_t* next = level + size_t(w) * size_t(h) * size_t(c);
        image_halve(level, w, h, c, next, max_alpha);
        level = next;
        w = half(w);
        h = half(h);
    }
}

bool image_extract_custom_mips(Image* image, const char* name)
{
    int W = image->width, H = image->height, c = image->channels;
    // This is only a warning: integer division then truncates the base height, so H = 10 gives a
    // base of 6 rows.
    if (2 * H % 3 != 0) log_printf("Warning: Invalid height for custom MIP map in '%.950s'\n", name);
    int base_h = 2 * H / 3;
    // H = 1 gives base_h 0. The function returns false here, before anything has been allocated or
    // changed.
    if (W < 1 || base_h < 1) return false;
    std::vector<uint8_t> chain(image_chain_bytes(W, base_h, c));
    memcpy(chain.data(), image->pixels.data(), size_t(W) * size_t(base_h) * size_t(c));
    uint8_t* out = chain.data() + size_t(W) * size_t(base_h) * size_t(c);
    // Trace for an 8 x 12 picture: base_h = 8. The 4 x 4 level is copied from (0, 8); 4 + 8 is not
    // below 12, so col becomes 4. The 2 x 2 level is copied from (4, 8); 2 + 8 < 12, so row
    // becomes 10. The 1 x 1 level is copied from (4, 10).
    int w = W, h = base_h, row = base_h, col = 0;
    while (w > 1 || h > 1) {
        w = half(w);
        h = half(h);
        copy_clamped(image->pixels.data(), W, H, c, col, row, w, h, out);
        out += size_t(w) * size_t(h) * size_t(c);
        if (h + row < H) row += h;
        else col += w;
    }
    // After the swap and the new height, pixels has exactly the length image_has_chain expects for
    // W x base_h.
    image->pixels.swap(chain);
    image->height = base_h;
    return true;
}

bool image_resample_pow2(Image* image, bool max_alpha)
{
    int w = image->width, h = image->height, c = image->channels;
    if (image_is_pow2(w) && image_is_pow2(h)) return false;
    int nw = largest_pow2_not_above(w), nh = largest_pow2_not_above(h);
    std::vector<uint8_t> out(size_t(nw) * size_t(nh) * size_t(c));
    for (int y = 0; y < nh; y++) {
        // The product is taken in 64 bits so y * h cannot overflow int; for h = 100 and nh = 64,
        // row 63 samples source row 6300 / 64 = 98.
        int sy = int(int64_t(y) * h / nh);
        for (int x = 0; x < nw; x++) {
            int sx = int(int64_t(x) * w / nw);
            memcpy(&out[(size_t(y) * size_t(nw) + size_t(x)) * size_t(c)],
                   &image->pixels[(size_t(sy) * size_t(w) + size_t(sx)) * size_t(c)], size_t(c));
        }
    }
    image->pixels.swap(out);
    image->width = nw;
    image->height = nh;
    // The old chain was discarded by the swap, so a new one is built from the resampled base;
    // callers always get a chain back after a true result.
    image_build_chain(image, max_alpha);
    return true;
}

void image_drop_level(Image* image)
{
    if (image->width == 1 && image->height == 1) return;
    // The chain is stored base first, so erasing the base's bytes leaves the next level at the
    // front. The buffer must hold a chain below the base.
    size_t top = size_t(image->width) * size_t(image->height) * size_t(image->channels);
    image->pixels.erase(image->pixels.begin(), image->pixels.begin() + std::ptrdiff_t(top));
    image->width = half(image->width);
    image->height = half(image->height);
}

bool image_level_rebuildable(const uint8_t* level, int width, int height, int channels, int tolerance)
{
    if (width == 1 && height == 1) return false;
    int w2 = half(width), h2 = half(height);
    const uint8_t* small = level + size_t(width) * size_t(height) * size_t(channels);
    // Each output coordinate lies a quarter pixel from its nearest source pixel: weight 3 there and 1 on
    // the neighbour on that side (clamped at the edges). A side that did not halve maps one to one.
    auto taps = [](int v, int size, int small_size, int* a, int* b) {
        if (size == small_size) {
            *a = *b = v;
            return;
        }
        // Trace for a side of 8 halved to 4: v = 5 gives a = 2 and b = 3, v = 4 gives a = 2 and b
        // = 1, and v = 0 gives b = -1, which is clamped to 0.
        int i = v / 2;
        *a = i;
        *b = std::clamp(v % 2 ? i + 1 : i - 1, 0, small_size - 1);
    };
    size_t small_stride = size_t(w2) * size_t(channels);
    for (int y = 0; y < height; y++) {
        int y0, y1;
        taps(y, height, h2, &y0, &y1);
        for (int x = 0; x < width; x++) {
            int x0, x1;
            taps(x, width, w2, &x0, &x1);
            const uint8_t* p00 = small + size_t(y0) * small_stride + size_t(x0) * size_t(channels);
            const uint8_t* p01 = small + size_t(y0) * small_stride + size_t(x1) * size_t(channels);
            const uint8_t* p10 = small + size_t(y1) * small_stride + size_t(x0) * size_t(channels);
            const uint8_t* p11 = small + size_t(y1) * small_stride + size_t(x1) * size_t(channels);
            const uint8_t* have = level + (size_t(y) * size_t(width) + size_t(x)) * size_t(channels);
            for (int c = 0; c < channels; c++) {
                // The weights 9, 3, 3 and 1 sum to 16; adding 8 before dividing rounds to the
                // nearest value.
                int up = (9 * p00[c] + 3 * p01[c] + 3 * p10[c] + p11[c] + 8) / 16;
                // The first channel of any pixel that is off by more than tolerance ends the test
                // with false.
                if (std::abs(up - have[c]) > tolerance) return false;
            }
        }
    }
    return true;
}

void image_shrink_in_memory(Image* image, int detail, int64_t pixel_limit)
{
    // A true result from image_resample_pow2 means it already built a chain, so the chain is built
    // here only when no resampling happened and none is present.
    if (!image_resample_pow2(image, false) && !image_has_chain(*image)) image_build_chain(image, false);
    for (;;) {
        int64_t pixels = int64_t(image->width) * image->height;
        // 16384 pixels is 128 x 128; a picture is never shrunk below that.
        if (pixels <= 16384) break;
        bool over_limit = pixel_limit > 0 && pixels > pixel_limit;
        // detail counts the levels still to drop. Once it reaches zero, levels are dropped only
        // while the picture is over the limit. For 1024 x 1024 with detail 1 and a limit of 65536:
        // the first drop (detail) gives 512 x 512; 262144 is over the limit, so 256 x 256 follows;
        // 65536 is not over it, so the loop stops.
        if (detail <= 0 && !over_limit) break;
        image_drop_level(image);
        detail--;
    }
}
