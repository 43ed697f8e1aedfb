// The texture manager: every picture the program shows is loaded, shrunk, uploaded and cached here by
// name, with a generation number so that a new track reuses what it shares with the old one and the
// rest is swept. A parallel cache (image_load) keeps pictures in memory without uploading them.
//
// Without a GL context (tools, --headless, tests without display; see render/gl_caps.h) pictures are
// still read, shrunk and cached, but nothing is uploaded: texture ids are then stand-in numbers
// (unique, positive) and the memory counter counts width * height * channels for every level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/image.h"

// Flags of texture_create and texture_upload.
enum TextureFlags : int {
    TEXTURE_HREPEAT = 1,         // repeat horizontally (else clamp)
    TEXTURE_VREPEAT = 2,         // repeat vertically (else clamp)
    TEXTURE_COMPRESS = 4,        // upload compressed when the driver can
    TEXTURE_NO_MIPMAPS = 8,      // upload the top level only, linear filtering
    TEXTURE_MIP_MAX_ALPHA = 16,  // smaller levels take the largest alpha (when the chain is rebuilt)
};

// Loads a texture by data name ("@bikes/frame.png"); 0 when it cannot be loaded. A leading '!' turns
// off the detail reduction for this texture. Cached: the same name gives the same id.
unsigned texture_load(const char* name);

// The in-memory twin of texture_load for the software ground compositing. On success *pixels points
// at the cached buffer (base level first, then the chain), valid until the record is swept.
bool image_load(const char* name, const uint8_t** pixels, int* width, int* height, int* channels);

// Shrinks (power of two, detail levels, content test) and uploads a picture. image holds the base
// level, optionally followed by its complete chain (built here when absent); it is modified in
// place. name is used in the "reduced to" report only. Returns the texture id, 0 on failure.
unsigned texture_create(Image* image, int detail, int flags, const char* name);

// The GL part: uploads the chain (base level then every smaller level down to 1 x 1) of a picture
// whose sides are powers of two. Adds the memory used to the counter. Returns the texture id.
unsigned texture_upload(const uint8_t* pixels, int width, int height, int channels, int flags);

// Lookups by texture id: the name it was loaded by, and the info text of its PNG (null when none).
const char* texture_name(unsigned id);
const char* texture_info(unsigned id);

enum TextureSweep { TEXTURE_SWEEP_STALE, TEXTURE_SWEEP_ALL };
// STALE deletes textures, images and animations of older generations (generation 0 is permanent);
// ALL deletes everything (shutdown, or before the GL context goes away).
void texture_sweep(TextureSweep which);

// Generations: records loaded in generation 0 (before the first track) are permanent. Call
// texture_generation_advance before every track load: it starts a new generation and resets the
// memory counter, to which every texture uploaded or reused from then on adds its memory.
void texture_generation_advance();
int texture_generation();
int64_t texture_memory_used();   // bytes

// Animated textures (".seq"): switch frames for the current tick; restart or freeze one animation.
void anim_update(int tick);
void anim_start(unsigned id, int tick);
void anim_stop(unsigned id);

// Skin choices for a prefix ("rider_body-", "wheels-"...): the first entry is {"", "default"}; then
// each matching picture as data name ("@" + name without ".scram") and label, in data-file order.
struct TextureChoice {
    std::string name;
    std::string label;
};
std::vector<TextureChoice> texture_choices(const char* prefix);

// Companion textures for shader lighting. kind is "_norm" or "_spec"; choice 0, 1, 2 picks the
// ".seq", ".png", ".ppm" candidate: the extension (from the last '.') is replaced by kind + suffix,
// or for names ending in "-repeat.png/.ppm/.seq" the part from the last '-' by kind + "-repeat" +
// suffix. Also fits a model's name for the fallback of statues and bikes.
std::string texture_companion_name(const char* name, const char* kind, int choice);
// Loads the first candidate that exists; 0 when none does.
unsigned texture_load_companion(const char* name, const char* kind);

// Number of textures, images and animations held (for tests and the debug display).
int texture_count();
int image_count();
int anim_count();
