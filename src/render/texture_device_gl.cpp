// The texture device on OpenGL: uploads with wrap, filter and border state, compressed when asked
// and offered, level replacement for animations, deletion of textures and display lists.
#include "render/texture_device_gl.h"

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "content/image.h"
#include "content/texture.h"
#include "content/texture_device.h"
#include "content/texture_internal.h"
#include "render/gl_caps.h"

namespace {

size_t level_bytes(int w, int h, int c) { return size_t(w) * size_t(h) * size_t(c); }

// Wrap mode of one direction; false when clamp-to-edge was refused.
bool set_wrap(GLenum which, bool repeat)
{
    if (repeat) {
        glTexParameteri(GL_TEXTURE_2D, which, GL_REPEAT);
        return true;
    }
    if (gl_caps.clamp_to_edge) {
        // Older errors are drained first, so the check after the call reflects only whether
        // clamp-to-edge was accepted.
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; i++) {}
        glTexParameteri(GL_TEXTURE_2D, which, GL_CLAMP_TO_EDGE);
        if (glGetError() == GL_NO_ERROR) return true;
    }
    glTexParameteri(GL_TEXTURE_2D, which, GL_CLAMP);
    return false;
}

unsigned upload(const uint8_t* pixels, int width, int height, int channels, int flags, int64_t* memory)
{
    bool mipmaps = !(flags & TEXTURE_NO_MIPMAPS);
    GLuint id = 0;
    glGenTextures(1, &id);
    if (!id) return 0;
    glBindTexture(GL_TEXTURE_2D, id);
    bool edge_s = set_wrap(GL_TEXTURE_WRAP_S, flags & TEXTURE_HREPEAT);
    bool edge_t = set_wrap(GL_TEXTURE_WRAP_T, flags & TEXTURE_VREPEAT);
    // When either direction had to fall back to GL_CLAMP, nearest filtering is used, keeping
    // border texels out of the sampled result.
    bool nearest = !edge_s || !edge_t;
    GLint min_filter = mipmaps ? (nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_NEAREST)
                               : (nearest ? GL_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min_filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    float border[4];
    texture_border_colour(pixels, width, height, channels, border);
    // The border colour is taken from the image itself and applied when the wrap mode falls back
    // to GL_CLAMP.
    glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);

    bool compress = (flags & TEXTURE_COMPRESS) && gl_caps.compression;
    GLenum format = channels == 3 ? GL_RGB : GL_RGBA;
    GLint internal = compress ? (channels == 3 ? GL_COMPRESSED_RGB_ARB : GL_COMPRESSED_RGBA_ARB) : GLint(format);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The pixels hold the whole mip chain packed one level after another. A 4 x 2 RGB image has
    // levels 4 x 2, 2 x 1 and 1 x 1, which are 24, 6 and 3 bytes at offsets 0, 24 and 30.
    const uint8_t* level = pixels;
    for (int i = 0, w = width, h = height;; i++) {
        glTexImage2D(GL_TEXTURE_2D, i, internal, w, h, 0, format, GL_UNSIGNED_BYTE, level);
        GLint compressed = 0, size = 0;
        if (compress) glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_COMPRESSED_ARB, &compressed);
        if (compressed) glGetTexLevelParameteriv(GL_TEXTURE_2D, i, GL_TEXTURE_COMPRESSED_IMAGE_SIZE_ARB, &size);
        *memory += compressed ? int64_t(size) : int64_t(level_bytes(w, h, channels));
        // Without mipmaps only level 0 is uploaded. Otherwise each side halves but stays at least
        // 1, until the level is 1 x 1.
        if (!mipmaps || (w == 1 && h == 1)) break;
        level += level_bytes(w, h, channels);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    return id;
}


// The whole chain is reuploaded in the frame's own format, with no compression, down to 1 x 1; the
// frame's pixels must hold that full packed chain.
void replace_levels(unsigned id, const Image& frame)
{
    GLenum format = frame.channels == 3 ? GL_RGB : GL_RGBA;
    glBindTexture(GL_TEXTURE_2D, id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    const uint8_t* level = frame.pixels.data();
    for (int i = 0, w = frame.width, h = frame.height;; i++) {
        glTexImage2D(GL_TEXTURE_2D, i, GLint(format), w, h, 0, format, GL_UNSIGNED_BYTE, level);
        if (w == 1 && h == 1) break;
        level += level_bytes(w, h, frame.channels);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
}

void delete_texture(unsigned id)
{
    GLuint name = id;
    glDeleteTextures(1, &name);
}

void delete_list(unsigned list) { glDeleteLists(list, 1); }

}  // namespace

// The cache calls the GL through these function pointers; attaching after the caps are read gives
// it the context flag and the size limit.
void texture_device_attach()
{
    texture_device.context = gl_caps.context;
    texture_device.max_texture_size = gl_caps.max_texture_size;
    texture_device.upload = upload;
    texture_device.replace_levels = replace_levels;
    texture_device.delete_texture = delete_texture;
    texture_device.delete_list = delete_list;
}

// Resetting to a default device clears the function pointers and the context flag together.
void texture_device_detach() { texture_device = TextureDevice{}; }
