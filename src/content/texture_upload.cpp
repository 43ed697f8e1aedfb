// Creating textures: shrinking by power of two, detail and content, and the OpenGL upload.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "app/log.h"
#include "content/image_mip.h"
#include "content/texture.h"
#include "content/texture_internal.h"
#include "render/gl_caps.h"

namespace {

constexpr int REBUILD_TOLERANCE = 4;

size_t level_bytes(int w, int h, int c) { return size_t(w) * size_t(h) * size_t(c); }

// Wrap mode of one direction; false when clamp-to-edge was refused.
bool set_wrap(GLenum which, bool repeat)
{
    if (repeat) {
        glTexParameteri(GL_TEXTURE_2D, which, GL_REPEAT);
        return true;
    }
    if (gl_caps.clamp_to_edge) {
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {}
        glTexParameteri(GL_TEXTURE_2D, which, GL_CLAMP_TO_EDGE);
        if (glGetError() == GL_NO_ERROR) return true;
    }
    glTexParameteri(GL_TEXTURE_2D, which, GL_CLAMP);
    return false;
}

} // namespace

void texture_border_colour(const uint8_t* pixels, int width, int height, int channels, float out[4])
{
    out[0] = out[1] = out[2] = out[3] = 0;
    if (channels != 3) return;
    int bins[512] = {};
    auto count = [&](int x, int y) {
        const uint8_t* p = pixels + (size_t(y) * size_t(width) + size_t(x)) * 3;
        bins[(7 * p[0] / 255) * 64 + (7 * p[1] / 255) * 8 + 7 * p[2] / 255]++;
    };
    for (int x = 0; x < width; x++) {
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
    out[0] = float(best / 64) / 7;
    out[1] = float(best / 8 % 8) / 7;
    out[2] = float(best % 8) / 7;
}

unsigned texture_upload(const uint8_t* pixels, int width, int height, int channels, int flags)
{
    if (!pixels || width < 1 || height < 1 || (channels != 3 && channels != 4)) return 0;
    bool mipmaps = !(flags & TEXTURE_NO_MIPMAPS);
    if (!gl_caps.context) {
        // Headless: account for the levels as if uploaded uncompressed, and hand out a stand-in id.
        for (int w = width, h = height;; w = w > 1 ? w / 2 : 1, h = h > 1 ? h / 2 : 1) {
            texture_state.memory += int64_t(level_bytes(w, h, channels));
            if (!mipmaps || (w == 1 && h == 1)) break;
        }
        return texture_state.next_stand_in++;
    }

    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id) return 0;
    glBindTexture(GL_TEXTURE_2D, id);
    bool edge_s = set_wrap(GL_TEXTURE_WRAP_S, flags & TEXTURE_HREPEAT);
    bool edge_t = set_wrap(GL_TEXTURE_WRAP_T, flags & TEXTURE_VREPEAT);
    bool nearest = !edge_s || !edge_t;
    GLint min_filter = mipmaps ? (nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST)
                               : (nearest ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    float border[4];
    texture_border_colour(pixels, width, height, channels, border);
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    bool compress = (flags & TEXTURE_COMPRESS) && gl_caps.compression;
    GLenum format = channels == 3 ? GL_RGB : GL_RGBA;
    GLint internal = compress ? (channels == 3 ? GL_COMPRESSED_RGB_ARB : GL_COMPRESSED_RGBA_ARB) : GLint(format);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t* level = pixels;
    for (int i = 0, w = width, h = height;; i++) {
        glTexImage2D(GL_TEXTURE_2D, i, internal, w, h, 0, format, GL_UNSIGNED_BYTE, level);
        GLint compressed = 0, size = 0;
        if (compress) glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_COMPRESSED_ARB, &compressed);
        if (compressed) glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
        texture_state.memory += compressed ? int64_t(size) : int64_t(level_bytes(w, h, channels));
        if (!mipmaps || (w == 1 && h == 1)) break;
        level += level_bytes(w, h, channels);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}

unsigned texture_create(Image* image, int detail, int flags, const char* name)
{
    if (!image || image->width < 1 || image->height < 1 || (image->channels != 3 && image->channels != 4))
        return 0;
    bool max_alpha = flags & TEXTURE_MIP_MAX_ALPHA;
    if (!image_resample_pow2(image, max_alpha) && !image_has_chain(*image)) image_build_chain(image, max_alpha);

    while (detail > 0 && image->width > 128 && image->height > 128) {
        image_drop_level(image);
        detail--;
    }
    // A level the driver cannot take is dropped as well.
    while (gl_caps.context && gl_caps.max_texture_size > 0 &&
           (image->width > gl_caps.max_texture_size || image->height > gl_caps.max_texture_size))
        image_drop_level(image);

    int before_w = image->width, before_h = image->height;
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
    if (!anim.uploaded || !gl_caps.context) return;
    GLenum format = frame.channels == 3 ? GL_RGB : GL_RGBA;
    glBindTexture(GL_TEXTURE_2D, anim.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t* level = frame.pixels.data();
    for (int i = 0, w = frame.width, h = frame.height;; i++) {
        glTexImage2D(GL_TEXTURE_2D, i, anim.internal_format, w, h, 0, format, GL_UNSIGNED_BYTE, level);
        if (w == 1 && h == 1) break;
        level += level_bytes(w, h, frame.channels);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void texture_delete_id(unsigned id, bool uploaded)
{
    if (!uploaded || !gl_caps.context || !id) return;
    GLuint name = id;
    glDeleteTextures(1, &name);
}
