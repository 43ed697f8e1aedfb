// Number plates: one 128 x 128 texture per bike with the rider's number in the plate colours, made when
// the bike is assembled. The digits come from the font's rasteriser, handed in through
// number_plate_rasteriser; without one no plate is made.
#pragma once

#include <cstdint>
#include <vector>

constexpr int NUMBER_PLATE_SIZE = 128;

// Writes the digits of text into an RGBA buffer of width x height (the font's text_rasterise).
using PlateRasteriser = void (*)(uint8_t* rgba, int width, int height, const char* text);
extern PlateRasteriser number_plate_rasteriser;

// The plate's pixels: every mipmap level, largest first, RGBA. Glyph pixels (red 0) take the foreground
// colour and untouched white the background (0..255 per channel); each level's outermost rows and
// columns are white with alpha 0. Empty when there is no rasteriser.
std::vector<uint8_t> number_plate_pixels(const char* number, const float background[3], const float foreground[3]);

// Makes the plate texture for number (at most 7 characters). Returns the texture id, 0 when no
// plate could be made.
unsigned number_plate_texture(const char* number, const float background[3], const float foreground[3]);
// Deletes a plate texture made by number_plate_texture (0 is ignored).
void number_plate_free(unsigned texture);
