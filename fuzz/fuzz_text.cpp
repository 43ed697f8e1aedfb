// Fuzzes the text walk (escape sequences, tabs, line ends) and the glyph finder on a small picture
// taken from the input: the walk always ends, its glyphs stay on the walk's lines, and every glyph
// rectangle found lies inside the picture.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "content/image.h"
#include "render/font.h"

namespace {

void check_glyph(void*, const TextGlyph& g)
{
    if (!(g.advance > 0) || g.y > 0 || g.rgba[3] != 1.0f) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    // A picture of w x h RGBA pixels from the first bytes, the rest as text.
    const int w = 1 + data[0] % 16, h = 1 + data[1] % 16;
    const size_t bytes = size_t(w) * size_t(h) * 4;
    Image picture;
    picture.width = w;
    picture.height = h;
    picture.channels = 4;
    picture.pixels.assign(bytes, 0);
    for (size_t i = 0; i < bytes && 2 + i < size; i++) picture.pixels[i] = data[2 + i];
    static Font font;
    font_find_glyphs(&font, &picture, "-0123456789abc");
    for (int c = 0; c < FONT_CHARS; c++)
        for (int k = 0; k < 4; k++)
            if (font.glyph[c][k] < 0 || font.glyph[c][k] > 1) abort();
    const size_t text_from = 2 + bytes < size ? 2 + bytes : size;
    std::string text(reinterpret_cast<const char*>(data) + text_from, size - text_from);
    const float white[4] = {1, 1, 1, 1};
    const int flag_sets[] = {0, TEXT_DEFAULT_COLOUR, TEXT_DEFAULT_COLOUR | TEXT_BACKGROUND_CODES, TEXT_RAW};
    for (int flags : flag_sets)
        text_walk(font, text.c_str(), flags, white, check_glyph, nullptr);
    return 0;
}
