#include "render/number_plate.h"

#include <algorithm>
#include <cstring>

#include "content/image.h"
#include "content/image_mip.h"
#include "content/texture.h"
#include "content/texture_device.h"
#include "render/font.h"

namespace {

// The outermost rows and columns of one level become white with alpha 0.
void clear_border(uint8_t* level, int w, int h)
{
    auto clear = [&](int x, int y) {
        uint8_t* p = level + (size_t(y) * size_t(w) + size_t(x)) * 4;
        p[0] = p[1] = p[2] = 255;
        p[3] = 0;
    };
    for (int x = 0; x < w; x++) {
        clear(x, 0);
        clear(x, h - 1);
    }
    for (int y = 0; y < h; y++) {
        clear(0, y);
        clear(w - 1, y);
    }
}

}  // namespace

void number_plate_pixels(const char* number, const float background[3], const float foreground[3], uint8_t* out)
{
    const size_t bytes = size_t(NUMBER_PLATE_SIZE) * NUMBER_PLATE_SIZE * 4;
    for (size_t i = 0; i < bytes; i += 4) {
        out[i] = out[i + 1] = out[i + 2] = 255;
        out[i + 3] = 0;
    }
    char text[NUMBER_PLATE_CHARS + 1] = {};
    if (number) strncpy(text, number, NUMBER_PLATE_CHARS);
    text_rasterise(out, NUMBER_PLATE_SIZE, NUMBER_PLATE_SIZE, text);
    for (size_t i = 0; i < bytes; i += 4) {
        const float t = float(out[i]) / 255.0f;
        for (int k = 0; k < 3; k++)
            out[i + k] = uint8_t(std::clamp(foreground[k] + (background[k] - foreground[k]) * t, 0.0f, 255.0f) + 0.5f);
    }
}

unsigned number_plate_texture(const char* number, const float background[3], const float foreground[3])
{
    if (!texture_device.context) return 0;
    Image plate;
    plate.width = plate.height = NUMBER_PLATE_SIZE;
    plate.channels = 4;
    plate.pixels.resize(size_t(NUMBER_PLATE_SIZE) * NUMBER_PLATE_SIZE * 4);
    number_plate_pixels(number, background, foreground, plate.pixels.data());
    image_build_chain(&plate, false);
    uint8_t* level = plate.pixels.data();
    for (int w = NUMBER_PLATE_SIZE, h = NUMBER_PLATE_SIZE;; w = std::max(1, w / 2), h = std::max(1, h / 2)) {
        clear_border(level, w, h);
        level += size_t(w) * size_t(h) * 4;
        if (w == 1 && h == 1) break;
    }
    return texture_upload(plate.pixels.data(), NUMBER_PLATE_SIZE, NUMBER_PLATE_SIZE, 4, 0);
}

void number_plate_free(unsigned texture)
{
    if (texture && texture_device.context && texture_device.delete_texture) texture_device.delete_texture(texture);
}
