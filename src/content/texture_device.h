// The graphics device under the texture and model caches. The renderer fills it in when a GL context
// exists (texture_device_attach in render/); until then, and in tools and headless runs, pictures are
// read and cached, ids are stand-ins, memory is counted as if uploaded uncompressed and nothing is drawn.
#pragma once

#include <cstdint>

struct Image;

struct TextureDevice {
    bool context = false;          // a current GL context takes uploads (then every call below is set)
    int max_texture_size = 0;      // larger levels are dropped before an upload; 0: no limit
    // Uploads the level chain (pixels holds the levels one after another; only the first with
    // TEXTURE_NO_MIPMAPS), adds the bytes the driver used to *memory and returns the texture id, 0
    // when the driver gave none.
    unsigned (*upload)(const uint8_t* pixels, int width, int height, int channels, int flags, int64_t* memory) = nullptr;
    // Puts a new level chain of the same size into an uploaded (uncompressed) texture.
    void (*replace_levels)(unsigned id, const Image& frame) = nullptr;
    void (*delete_texture)(unsigned id) = nullptr;
    void (*delete_list)(unsigned list) = nullptr;   // a model chunk's display list
};

extern TextureDevice texture_device;
