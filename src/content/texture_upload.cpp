// Creating textures: shrinking by power of two, detail and content, then the upload through the
// texture device.
#include "common/log.h"
#include "content/image_mip.h"
#include "content/texture.h"
#include "content/texture_internal.h"
#include "content/texture_device.h"

namespace {

constexpr int REBUILD_TOLERANCE = 4;

// Multiplied in size_t so large levels do not overflow int.
size_t level_bytes(int w, int h, int c) { return size_t(w) * size_t(h) * size_t(c); }

}  // namespace

void texture_border_colour(const uint8_t* pixels, int width, int height, int channels, float out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0;
    if (channels != 3) return;
    int bins[512] = {};
    auto count = [&](int x, int y) {
        const uint8_t* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 3;
        // The bin is red level * 64 + green level * 8 + blue level, each level 0..7. Example:
        // (255,128,0) gives levels 7, 3, 0, which is bin 472 and colour (1, 3/7, 0).
        bins[(7 * p[0] / 255) * 64 + (7 * p[1] / 255) * 8 + 7 * p[2] / 255]++;
    };
    for (int x = 0; x < width; x++) {
        // Corner pixels are visited by both loops and so count twice.
        count(x, 0);
        count(x, height - 1);
    }
    for (int y = 0; y < height; y++) {
        count(0, y);
        count(width - 1, y);
    }
    int best = 0;
    for (int i = 1; i < 512; i++)
        if (bins[i] > bins[best]) best = i;
    // Alpha stays 0 for three channels as well; each level is scaled back by 7.
    out[0] = float(best / 64) / 7;
    out[1] = float(best / 8 % 8) / 7;
    out[2] = float(best % 8) / 7;
}

unsigned texture_upload(const uint8_t* pixels, int width, int height, int channels, int flags)
{
    if (!pixels || width < 1 || height < 1 || (channels != 3 && channels != 4)) return 0;
    if (texture_device.context)
        return texture_device.upload(pixels, width, height, channels, flags, &texture_state.memory);
    // Headless: account for the levels as if uploaded uncompressed, and hand out a stand-in id.
    bool mipmaps = !(flags & TEXTURE_NO_MIPMAPS);
    // Example: 8x2 with 3 channels counts 8x2, 4x1, 2x1 and 1x1, for 69 bytes; with
    // TEXTURE_NO_MIPMAPS only the 48 bytes of the top level count.
    for (int w = width, h = height;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
        texture_state.memory += int64_t(level_bytes(w, h, channels));
        if (!mipmaps || (w == 1 && h == 1)) break;
    }
    return texture_state.next_stand_in++;
}

unsigned texture_create(Image* image, int detail, int flags, const char* name)
{
    if (!image || image->width < 1 || image->height < 1 || (image->channels != 3 && image->channels != 4))
        return 0;
    bool max_alpha = flags & TEXTURE_MIP_MAX_ALPHA;
    // A chain is built only when image_resample_pow2 returns false and none is present.
    if (!image_resample_pow2(image, max_alpha) && !image_has_chain(*image)) image_build_chain(image, max_alpha);

    // Detail drops stop once either side is at or below 128. Example: 1024x512 with detail 2
    // becomes 256x128.
    while (detail > 0 && image->width > 128 && image->height > 128) {
        image_drop_level(image);
        detail--;
    }
    // A level the driver cannot take is dropped as well.
    int limit = texture_device.context ? texture_device.max_texture_size : 0;
    while (limit > 0 && (image->width > limit || image->height > limit))
        image_drop_level(image);

    // The size is taken after the detail and limit drops, so only content-test drops are reported.
    int before_w = image->width, before_h = image->height;
    // Levels are dropped while either side exceeds 16 and image_level_rebuildable accepts the
    // level.
    while ((image->width > 16 || image->height > 16) &&
           image_level_rebuildable(image->pixels.data(), image->width, image->height, image->channels,
                                   REBUILD_TOLERANCE))
        image_drop_level(image);
    if (image->width != before_w || image->height != before_h)
        log_printf("%.64s reduced to %dx%d (originally %dx%d)\n", name ? name : "", image->width, image->height,
                   before_w, before_h);

    return texture_upload(image->pixels.data(), image->width, image->height, image->channels, flags);
}

void texture_replace_levels(const AnimRecord& anim, const Image& frame)
{
    // Without a context, or for an animation that was not uploaded, nothing is sent to the device.
    if (anim.uploaded && texture_device.context)
        texture_device.replace_levels(anim.id, frame);
}

void texture_delete_id(unsigned id, bool uploaded)
{
    if (uploaded && id && texture_device.context) texture_device.delete_texture(id);
}
