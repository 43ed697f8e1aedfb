// The fonts: one proportional bitmap font for every text on screen and two digit fonts kept as pixels
// for writing numbers into textures (number plates). Glyphs are cut out of a picture by marker
// pixels: the top-left pixel's colour marks the right end of each glyph in its row's top line and the
// bottom of each row in column 0.
//
// Text units: a line is 1 unit high and a glyph as wide as its advance; callers place and scale text
// with the modelview matrix. Text may carry colour escapes (ESC [ ... m) and tabs, carriage returns
// and line feeds.
#pragma once

#include <cstdint>
#include <vector>

struct Image;

constexpr int FONT_CHARS = 256;
constexpr float FONT_MISSING_ADVANCE = 2.0f / 3.0f;

struct Font {
    unsigned texture = 0;            // uploaded picture with its mipmaps, 0 when none
    std::vector<uint8_t> pixels;     // RGBA base level, kept for the digit fonts only
    int width = 0, height = 0;
    float glyph[FONT_CHARS][4] = {}; // s0, t0, s1, t1 (left, top, right, bottom) as fractions; 0: none
    float advance[FONT_CHARS] = {};  // glyph width / glyph height
};

extern Font font_main;               // "@font.png": the printable characters "!" to "~"
extern Font font_numbers;            // "@numbers.png": "0123456789"
extern Font font_numbers_condensed;  // "@numbers-condensed.png"

// Text flags: bits 0-3 the palette index (bit 3 is bold: indices 8-15 are the bright forms).
enum TextFlags : int {
    TEXT_BOLD = 8,
    TEXT_DEFAULT_COLOUR = 16,        // the caller's colour instead of the palette
    TEXT_BACKGROUND_CODES = 32,      // codes 40-47 pick the colour, 30-37 are ignored (shadows)
    TEXT_RAW = 64,                   // escape sequences are not interpreted
};

// The 16 colours of the escapes.
extern const float text_palette[16][3];

// Finds the glyphs of characters (in order) in an RGBA picture and sets their rectangles and
// advances (the space takes the advance of "-"), then clears the marker pixels to white with alpha 0.
// Characters without a glyph keep advance 2/3. False when the picture is not RGBA or empty.
bool font_find_glyphs(Font* font, Image* picture, const char* characters);
// Reads the picture and finds its glyphs; keep_pixels keeps the base level in memory, otherwise
// the picture is uploaded (when a GL context exists) and its pixels freed. A picture that cannot be
// read logs "Can't open font '%.512s'" and leaves the font empty (false).
bool font_load(Font* font, const char* name, const char* characters, bool keep_pixels);
// The three fonts (after the window exists), and their textures and pixels freed (shutdown).
void fonts_load();
void fonts_free();

// One glyph of a text walk: its quad from (x, y) to (x + advance, y + 1), its character and colour.
struct TextGlyph {
    float x, y, advance;
    unsigned char c;
    float rgba[4];
};
// Walks text as drawing does (escapes, blanks, tabs, line ends, colours) and calls emit for every
// glyph quad (null emit: measuring only). Returns the pen's x at the end: the last line's width.
float text_walk(const Font& font, const char* text, int flags, const float rgba[4],
                void (*emit)(void* context, const TextGlyph& g), void* context);

// Drawing with the main font at the current origin (nothing without a texture or for blank text).
void text_draw(float red, float green, float blue, float alpha, const char* text, int flags);
float text_width(const char* text);
void text_draw_colour(float red, float green, float blue, float alpha, const char* text);
void text_draw_white(const char* text);
// The shadow (moved by (1/16, -1/16), black at half alpha, the text's colour codes ignored), then the text.
void text_draw_shadowed(float red, float green, float blue, float alpha, const char* text);
void text_draw_grey(const char* text);
// Centred between left and right (x in text units), without or with the shadow.
void text_draw_centred(float red, float green, float blue, float alpha, float left, float right, const char* text);
void text_draw_centred_shadowed(float red, float green, float blue, float alpha, float left, float right,
                                const char* text);
// Ending at right, with the shadow.
void text_draw_right(float red, float green, float blue, float alpha, float right, const char* text);
// Blank: empty or only spaces, tabs and line ends.
bool text_is_blank(const char* text);

// Writes the digits of text 1 : 1 into an RGBA buffer of width x height, centred: with the digit font
// when the run is at most 9/8 of the width wide, else with the condensed one. Pixels outside the
// buffer are dropped; nothing happens when the digit font has no pixels.
void text_rasterise(uint8_t* rgba, int width, int height, const char* text);
// The run's width and height in pixels in a digit font (escapes skipped).
void text_rasterise_measure(const Font& font, const char* text, int* width, int* height);
