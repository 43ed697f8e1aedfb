// Number plates: digits rasterised into a 128 x 128 picture, coloured, mipmapped with faded edges.
#include "render/number_plate.h"

#include <algorithm>
#include <cstring>

#include "content/texture.h"
#include "content/texture_device.h"

// Stays null until a rasteriser is assigned, and number_plate_pixels returns an empty buffer while
// it is null.
PlateRasteriser number_plate_rasteriser = nullptr;

namespace {

// The outermost ring of a level turns transparent white, so the plate's edge fades under filtering.
void clear_border(uint8_t* level, int size)
{
    // Each i marks pixel i of the top row, bottom row, left column and right column; a 1 x 1 level
    // gets its single pixel four times.
    for (int i = 0; i < size; i++)
        for (int p : {i, (size - 1) * size + i, i * size, i * size + size - 1}) {
            uint8_t* px = level + 4 * size_t(p);
            px[0] = px[1] = px[2] = 255;
            px[3] = 0;
        }
}

}  // namespace

std::vector<uint8_t> number_plate_pixels(const char* number, const float background[3], const float foreground[3])
{
    std::vector<uint8_t> out;
    if (!number_plate_rasteriser) return out;
    size_t total = 0;
    // Sizes the whole mip chain: from 128² down to 1², that is 21845 pixels, or 87380 bytes.
    for (int s = NUMBER_PLATE_SIZE; s >= 1; s /= 2) total += size_t(s) * size_t(s) * 4;
    out.assign(total, 0);
    const int n = NUMBER_PLATE_SIZE;
    // The top level starts as transparent white, so only pixels the rasteriser darkens in red
    // become glyph.
    for (size_t i = 0; i < size_t(n) * size_t(n); i++) {
        out[4 * i] = out[4 * i + 1] = out[4 * i + 2] = 255;
        out[4 * i + 3] = 0;
    }
    char text[8] = {};
    // At most 7 characters are copied, and the buffer stays zero-terminated; a null number becomes
    // an empty string.
    strncpy(text, number ? number : "", sizeof text - 1);
    number_plate_rasteriser(out.data(), n, n, text);
    for (size_t i = 0; i < size_t(n) * size_t(n); i++) {
        // The red channel picks the mix: 255 gives the background, 0 the foreground, and about 128
        // roughly halfway between. Alpha is kept as the rasteriser left it.
        float shade = out[4 * i] / 255.0f;
        for (int c = 0; c < 3; c++)
            out[4 * i + size_t(c)] =
                uint8_t(std::clamp(foreground[c] + (background[c] - foreground[c]) * shade, 0.0f, 255.0f) + 0.5f);
    }
    // Each smaller level averages 2 x 2 pixels of the one above it.
    uint8_t* level = out.data();
    // Each smaller level is averaged from the level above before that level's border is cleared,
    // so the cleared ring does not feed into the smaller level.
    for (int s = n; s > 1; s /= 2) {
        uint8_t* next = level + size_t(s) * size_t(s) * 4;
        int h = s / 2;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < h; x++)
                for (int c = 0; c < 4; c++) {
                    auto at = [&](int xx, int yy) { return int(level[4 * (size_t(yy) * size_t(s) + size_t(xx)) + size_t(c)]); };
                    int sum = at(2 * x, 2 * y) + at(2 * x + 1, 2 * y) + at(2 * x, 2 * y + 1) + at(2 * x + 1, 2 * y + 1);
                    // Adding 2 rounds the average to the nearest value.
                    next[4 * (size_t(y) * size_t(h) + size_t(x)) + size_t(c)] = uint8_t((sum + 2) / 4);
                }
        clear_border(level, s);
        level = next;
    }
    // Runs after the loop, which stops before reaching the single 1 x 1 level.
    clear_border(level, 1);
    return out;
}

unsigned number_plate_texture(const char* number, const float background[3], const float foreground[3])
{
    std::vector<uint8_t> pixels = number_plate_pixels(number, background, foreground);
    // Without a rasteriser, no texture is made and 0 is returned.
    if (pixels.empty()) return 0;
    return texture_upload(pixels.data(), NUMBER_PLATE_SIZE, NUMBER_PLATE_SIZE, 4, 0);
}

void number_plate_free(unsigned texture)
{
    // A plate is deleted only for a nonzero id, when the device has a context and a delete
    // function.
    if (texture && texture_device.context && texture_device.delete_texture) texture_device.delete_texture(texture);
}
