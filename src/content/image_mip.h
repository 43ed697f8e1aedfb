// Mipmap chains of 8-bit pictures and the shrinking steps of the texture manager. A chain is the base
// level followed by every smaller level down to 1 x 1, each half the size of the one before in each
// dimension (never below 1), stored one after the other in Image::pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "content/image.h"

// Number of levels from width x height down to 1 x 1.
int image_level_count(int width, int height);
// Bytes of a complete chain.
size_t image_chain_bytes(int width, int height, int channels);
// True when pixels holds the complete chain (not just the base level).
bool image_has_chain(const Image& image);

// One level from the 2 x 2 blocks of the level above (a 1-wide or 1-high level halves along the other
// direction only). Four channels: colours are alpha-weighted means (plain means when the alpha sum is
// 0 or full), alpha the mean or, with max_alpha, the largest; other channel counts the plain mean.
void image_halve(const uint8_t* src, int width, int height, int channels, uint8_t* dst, bool max_alpha);
// Replaces whatever follows the base level with a chain built from it.
void image_build_chain(Image* image, bool max_alpha);

// "[mip_custom]": the picture holds its own chain (base level of W x 2H/3 on top, smaller levels in
// the bottom third). Rebuilds image as base plus chain. Warns "Warning: Invalid height for custom
// MIP map in '%.950s'" when 2H is not divisible by 3. Levels reaching past the picture are clamped to
// its edge. False (image unchanged) when the picture is too small to hold a chain.
bool image_extract_custom_mips(Image* image, const char* name);

// Nearest-neighbour resampling of the base level to the largest powers of two not above each side,
// then a new chain. Returns false when the sides already are powers of two (nothing done).
bool image_resample_pow2(Image* image, bool max_alpha);

// Drops the top level of a picture holding its chain (no effect on a 1 x 1 picture).
void image_drop_level(Image* image);

// The content test: can the level (width x height) be rebuilt from the next smaller one (following it
// in memory) by 3:1 bilinear upsampling with every channel within tolerance?
bool image_level_rebuildable(const uint8_t* level, int width, int height, int channels, int tolerance);

// Shrinking of in-memory pictures (image_load, animation frames): resample to powers of two, then
// drop levels while detail levels remain or while the pixel count exceeds pixel_limit (0: none),
// never at 16384 pixels or fewer. The chain is built when absent.
void image_shrink_in_memory(Image* image, int detail, int64_t pixel_limit);

constexpr bool image_is_pow2(int v) { return v > 0 && (v & (v - 1)) == 0; }
