// Text rendered with FreeType from the DejaVu fonts found at build time: the game's font pictures
// ("font.png" with the 94 printable ASCII characters, "numbers.png" and "numbers-condensed.png" with
// the ten digits for the number plates) and text drawn into the generator's other pictures.
//
// Font picture layout (what the game's font loader reads): the top-left pixel is the marker colour;
// glyph cells stand in rows, each cell ended on the right by a marker pixel in the row's top line and
// each row ended at the bottom by a marker pixel in column 0.
#pragma once

#include <string>

#include "output.h"
#include "picture.h"

enum FontStyle { FONT_SANS_BOLD, FONT_SANS };

// Draws text with its baseline starting at (x, baseline), em pixels high, blended over the picture
// (RGB or RGBA); squeeze < 1 narrows the letters. Returns the pen's advance in pixels (0 when the
// font cannot be loaded, after a message on stderr).
double font_draw(Pic& p, FontStyle style, double x, double baseline, double em, const char* text, const Rgb& c, double squeeze = 1);
double font_width(FontStyle style, double em, const char* text, double squeeze = 1);

// The marker colour of the font pictures (opaque magenta: no glyph pixel has it).
constexpr uint8_t FONT_MARKER[4] = {255, 0, 255, 255};

// Writes "font.png", "numbers.png" and "numbers-condensed.png"; false when a font cannot be loaded
// or the glyphs do not fit.
bool fonts_write(Output* out, const std::string& archive);
