// Number plates: one 128 x 128 RGBA texture per bike with the rider's number written by the digit
// rasteriser (render/font.h) in the plate colours.
#pragma once

#include <cstdint>

constexpr int NUMBER_PLATE_SIZE = 128;
constexpr int NUMBER_PLATE_CHARS = 7;

// The plate's top level (NUMBER_PLATE_SIZE^2 RGBA into out): white at alpha 0, the number (cut to 7
// characters) written in, then every pixel coloured foreground + (background - foreground) * red / 255
// with its alpha kept. Colours are 0..255 per channel.
void number_plate_pixels(const char* number, const float background[3], const float foreground[3], uint8_t* out);
// The plate texture: the pixels above with their mipmap chain, the outermost row and column of every
// level white at alpha 0 (the plate's edge fades out under filtering). 0 when nothing was uploaded.
unsigned number_plate_texture(const char* number, const float background[3], const float foreground[3]);
// Deletes a plate texture made by number_plate_texture (0 is ignored).
void number_plate_free(unsigned texture);
