/*
 * Renders glyphs from the DejaVu fonts with FreeType, both into standalone font pictures and onto
 * existing pictures. Each public call opens its own Face for one style, size and squeeze, which
 * releases FreeType when it goes out of scope, so calls share no state. font_picture renders every
 * character to a Cell first, sizes the rows from their combined extents, then packs the cells left
 * to right with wrapping, and draws the marker pixels last. font_draw and font_width add up the
 * same advances, so a width measured with the same style, size and squeeze matches what is drawn.
 */
#include "font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// One FreeType face at one size, closed when it goes.
struct Face {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    Face(FontStyle style, double em, double squeeze)
    {
        std::string path = std::string(LM_FONT_DIR) + (style == FONT_SANS_BOLD ? "/DejaVuSans-Bold.ttf" : "/DejaVuSans.ttf");
        if (FT_Init_FreeType(&lib) != 0) {
            lib = nullptr;
            fprintf(stderr, "lmmake: can't start FreeType\n");
            return;
        }
        if (FT_New_Face(lib, path.c_str(), 0, &face) != 0) {
            face = nullptr;
            fprintf(stderr, "lmmake: can't load the font '%s'\n", path.c_str());
            return;
        }
        // The size is given in 26.6 fixed point at 72 dpi, so em is in pixels: em 48 gives 3072.
        FT_Set_Char_Size(face, 0, FT_F26Dot6(std::floor(em * 64 + 0.5)), 72, 72);
        if (squeeze != 1) {
            // Only x is scaled, in 16.16 fixed point: squeeze 0.6 gives 39322, while y stays at
            // 0x10000 (1.0).
            FT_Matrix m{FT_Fixed(std::floor(squeeze * 65536 + 0.5)), 0, 0, 0x10000};
            FT_Set_Transform(face, &m, nullptr);
        }
    }
    ~Face()
    {
        // The face is released before the library that owns it.
        if (face) FT_Done_Face(face);
        if (lib) FT_Done_FreeType(lib);
    }
    // Copying would free the same FreeType handles twice.
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    bool ok() const { return face != nullptr; }
    // Renders one character into the glyph slot; false when it has no glyph.
    bool load(char ch) const { return FT_Load_Char(face, FT_ULong(uint8_t(ch)), FT_LOAD_RENDER) == 0; }
    FT_GlyphSlot slot() const { return face->glyph; }
    // Advance of the glyph loaded last, converted from 26.6 fixed point to pixels.
    double advance() const { return double(face->glyph->advance.x) / 64; }
};

// A glyph cell of a font picture: the rendered bitmap and the cell's width.
struct Cell {
    int width = 0, left = 0, top = 0, bw = 0, bh = 0;
    std::vector<uint8_t> coverage;
};

Cell render_cell(const Face& f, char ch)
{
    Cell c;
    // A character without a glyph gives a cell of width 0 with no bitmap.
    if (!f.load(ch)) return c;
    FT_GlyphSlot s = f.slot();
    c.width = int(std::floor(f.advance() + 0.5)) + 2;   // one pixel of air on each side
    c.left = s->bitmap_left;
    c.top = s->bitmap_top;
    c.bw = int(s->bitmap.width);
    c.bh = int(s->bitmap.rows);
    for (int y = 0; y < c.bh; y++)
        for (int x = 0; x < c.bw; x++) c.coverage.push_back(s->bitmap.buffer[y * s->bitmap.pitch + x]);
    return c;
}

// Lays out the glyphs of `chars` in a w x h picture with the marker rules of the font loader.
// Opaque pictures (the digit fonts) are white with black glyphs; the main font is white with the
// glyph coverage in alpha.
bool font_picture(FontStyle style, double em, double squeeze, const char* chars, int w, int h, bool opaque, bool tight, Bytes* out)
{
    Face f(style, em, squeeze);
    if (!f.ok()) return false;
    std::vector<Cell> cells;
    int above = 0, below = 0;
    for (const char* ch = chars; *ch; ch++) {
        cells.push_back(render_cell(f, *ch));
        above = std::max(above, cells.back().top);
        below = std::max(below, cells.back().bh - cells.back().top);
    }
    if (!tight) {
        above = std::max(above, int(std::ceil(double(f.face->size->metrics.ascender) / 64)));
        below = std::max(below, int(std::ceil(double(-f.face->size->metrics.descender) / 64)));
    }
    // Tight cells keep two pixels of margin above and below, others keep one: with above 70, below
    // 0 and tight, cell_h is 74 and the baseline row is 72.
    const int cell_h = above + below + (tight ? 4 : 2), base = tight ? 2 + above : 1 + above;

    Pic p = pic_new(w, h, 4, 0);
    // Every pixel starts white; alpha is full for opaque pictures and zero otherwise.
    for (size_t i = 0; i < p.px.size(); i += 4) {
        p.px[i] = p.px[i + 1] = p.px[i + 2] = 255;
        p.px[i + 3] = opaque ? 255 : 0;
    }
    std::vector<std::pair<int, int>> markers = {{0, 0}};
    int x = 0, y0 = 0;
    for (const Cell& c : cells) {
        // The last column stays free so the marker after a cell always fits inside the picture; a
        // wrap ends the row with a marker in column 0 just below it.
        if (x + c.width > w - 1) {
            markers.push_back({0, y0 + cell_h});
            y0 += cell_h;
            x = 0;
        }
        // Also checked after a wrap, so a row that would run past the height fails instead of
        // writing outside the picture.
        if (y0 + cell_h > h) {
            fprintf(stderr, "lmmake: the glyphs do not fit a %d x %d font picture\n", w, h);
            return false;
        }
        for (int by = 0; by < c.bh; by++)
            for (int bx = 0; bx < c.bw; bx++) {
                int px = x + 1 + c.left + bx, py = y0 + base - c.top + by;
                // Bitmap pixels outside the cell are dropped, and so is the cell's top line, where
                // the markers sit.
                if (px < x || px >= x + c.width || py <= y0 || py >= y0 + cell_h) continue;
                uint8_t cov = c.coverage[size_t(by) * size_t(c.bw) + size_t(bx)];
                uint8_t* o = pic_at(p, px, py);
                // Where glyph pixels overlap, the darkest value (opaque) or the highest alpha is
                // kept.
                if (opaque) o[0] = o[1] = o[2] = uint8_t(std::min<int>(o[0], 255 - cov));
                else o[3] = std::max(o[3], cov);
            }
        x += c.width;
        markers.push_back({x, y0});
    }
    // The last row gets its bottom marker only when that row lies inside the picture.
    if (y0 + cell_h < h) markers.push_back({0, y0 + cell_h});
    // Markers are drawn after every glyph, so no glyph covers them.
    for (auto [mx, my] : markers) std::copy(FONT_MARKER, FONT_MARKER + 4, pic_at(p, mx, my));
    *out = png_encode(p);
    return true;
}

}  // namespace

double font_draw(Pic& p, FontStyle style, double x, double baseline, double em, const char* text, const Rgb& c, double squeeze)
{
    Face f(style, em, squeeze);
    if (!f.ok()) return 0;
    double pen = x;
    for (const char* ch = text; *ch; ch++) {
        // Characters without a glyph are skipped without moving the pen.
        if (!f.load(*ch)) continue;
        FT_GlyphSlot s = f.slot();
        // Pen and baseline are rounded to whole pixels before the bitmap offsets are applied.
        int left = int(std::floor(pen + 0.5)) + s->bitmap_left, top = int(std::floor(baseline + 0.5)) - s->bitmap_top;
        for (unsigned by = 0; by < s->bitmap.rows; by++)
            for (unsigned bx = 0; bx < s->bitmap.width; bx++) {
                uint8_t cov = s->bitmap.buffer[int(by) * s->bitmap.pitch + int(bx)];
                if (cov) pic_blend(p, left + int(bx), top + int(by), c, cov / 255.0);
            }
        pen += f.advance();
    }
    return pen - x;
}

double font_width(FontStyle style, double em, const char* text, double squeeze)
{
    Face f(style, em, squeeze);
    if (!f.ok()) return 0;
    double w = 0;
    for (const char* ch = text; *ch; ch++)
        if (f.load(*ch)) w += f.advance();
    return w;
}

bool fonts_write(Output* out, const std::string& archive)
{
    // Characters 33 to 126, so the space gets no cell; the last byte ends the string.
    char printable[95];
    for (int k = 0; k < 94; k++) printable[k] = char(33 + k);
    printable[94] = 0;
    Bytes font, numbers, condensed;
    // The main font: 48-pixel letters, readable down to small sizes through the mipmaps. The digits
    // are sized for the 128 x 128 number plates: two fit the plain font, three the condensed one.
    if (!font_picture(FONT_SANS_BOLD, 48, 1, printable, 512, 512, false, false, &font) ||
        !font_picture(FONT_SANS_BOLD, 96, 1, "0123456789", 512, 256, true, true, &numbers) ||
        !font_picture(FONT_SANS_BOLD, 96, 0.6, "0123456789", 512, 256, true, true, &condensed))
        return false;
    // Reached only when all three pictures rendered, so a failure adds none of them.
    out_add(out, archive, "font.png", std::move(font));
    out_add(out, archive, "numbers.png", std::move(numbers));
    out_add(out, archive, "numbers-condensed.png", std::move(condensed));
    return true;
}
