// Font pictures, the text walk shared by drawing and measuring, and the digit rasteriser.
#include "render/font.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/log.h"
#include "content/image.h"
#include "content/image_mip.h"
#include "content/texture.h"
#include "content/texture_device.h"
#include "render/gl_caps.h"

// font_main is uploaded as a texture and drives all text drawing. The two digit fonts keep their
// pixels for text_rasterise instead.
Font font_main, font_numbers, font_numbers_condensed;

// Indexed by flags & 15 when TEXT_DEFAULT_COLOUR is clear. Entries 0–7 are dim hues and 8–15
// full-brightness versions of the same hues; escape codes set the low three bits.
const float text_palette[16][3] = {
    {0, 0, 0},       {0.75f, 0, 0},    {0, 0.75f, 0}, {0.75f, 0.75f, 0}, {0, 0, 0.75f}, {0.75f, 0, 0.75f},
    {0, 0.75f, 0.75f}, {0.75f, 0.75f, 0.75f},
    {0, 0, 0},       {1, 0, 0},        {0, 1, 0},     {1, 1, 0},         {0, 0, 1},     {1, 0, 1},
    {0, 1, 1},       {1, 1, 1},
};

namespace {

constexpr char ESC = 27;
constexpr int MAX_ESCAPE_PARAMETERS = 64;
constexpr const char* DIGITS = "0123456789";

bool is_marker(const Image& p, int x, int y, const uint8_t* marker)
{
    // Compares the RGBA pixel at (x, y) with the marker; font_find_glyphs has already checked for
    // four channels and enough pixels.
    return memcmp(&p.pixels[(size_t(y) * size_t(p.width) + size_t(x)) * 4], marker, 4) == 0;
}

// First x >= from on row y with a marker, else the width.
int next_marker_x(const Image& p, int from, int y, const uint8_t* marker)
{
    for (int x = from; x < p.width; x++)
        if (is_marker(p, x, y, marker)) return x;
    return p.width;
}

// First y >= from in column 0 with a marker, else the height.
int next_marker_y(const Image& p, int from, const uint8_t* marker)
{
    for (int y = from; y < p.height; y++)
        if (is_marker(p, 0, y, marker)) return y;
    return p.height;
}

bool is_final_byte(char c) { return c >= '@' && c <= '~'; }

// Applies one "m" sequence's parameters to the flags.
int apply_escape(int flags, const int* params, int count)
{
    if (count == 0) return TEXT_DEFAULT_COLOUR | (flags & TEXT_BACKGROUND_CODES);
    for (int i = 0; i < count; i++) {
        // Colour codes depend on the mode: 30–37 work only in normal text, 40–47 only with
        // TEXT_BACKGROUND_CODES, which is the shadow pass. So ESC[31m turns text red while its
        // shadow stays black. Both replace the colour bits and clear TEXT_DEFAULT_COLOUR.
        int p = params[i];
        // A reset keeps the background-code mode, so a shadow never takes up the text's colours.
        if (p == 0) flags = TEXT_DEFAULT_COLOUR | (flags & TEXT_BACKGROUND_CODES);
        else if (p == 1) flags |= TEXT_BOLD;
        else if (p == 22) flags &= ~TEXT_BOLD;
        else if (p >= 30 && p <= 37 && !(flags & TEXT_BACKGROUND_CODES)) flags = (flags & ~(7 | TEXT_DEFAULT_COLOUR)) | (p - 30);
        else if (p >= 40 && p <= 47 && (flags & TEXT_BACKGROUND_CODES)) flags = (flags & ~(7 | TEXT_DEFAULT_COLOUR)) | (p - 40);
    }
    return flags;
}

// Skips the escape at text (pointing at ESC) and returns what follows it; with an "m" sequence the
// flags change.
const char* skip_escape(const char* text, int* flags)
{
    const char* p = text + 1;
    if (*p != '[') {
        while (*p && !is_final_byte(*p)) p++;
        // An escape not followed by '[' runs to its final byte, inclusive; text that ends first
        // returns at the terminator.
        return *p ? p + 1 : p;
    }
    p++;
    int params[MAX_ESCAPE_PARAMETERS], count = 0;
    bool digits = false;
    long value = 0;
    while (*p && !is_final_byte(*p)) {
        if (*p >= '0' && *p <= '9') {
            // Each parameter is capped at 100000, so long digit runs cannot overflow. Bytes other
            // than digits and ';' are ignored, and an empty parameter counts as 0.
            value = std::min(value * 10 + (*p - '0'), 100000L);
            digits = true;
        } else if (*p == ';') {
            if (count < MAX_ESCAPE_PARAMETERS) params[count++] = int(value);
            value = 0;
            digits = false;
        }
        p++;
    }
    // An unterminated sequence stops at the end of the text and leaves the flags untouched.
    if (!*p) return p;
    // The last parameter counts when digits were seen or parameters came before: ESC[1;31m gives
    // {1, 31}, ESC[1;m gives {1, 0}, and ESC[m gives none, which apply_escape treats as a reset.
    // Only an 'm' final byte changes flags.
    if ((digits || count > 0) && count < MAX_ESCAPE_PARAMETERS) params[count++] = int(value);
    if (*p == 'm') *flags = apply_escape(*flags, params, count);
    return p + 1;
}

// ---- Drawing: quads collected into arrays and drawn in batches of 256 glyphs ----

constexpr int BATCH_GLYPHS = 256;

// Room for BATCH_GLYPHS quads of four vertices and six indices each; the 1024 vertices fit in
// GLushort indices.
struct GlyphBatch {
    float vertices[BATCH_GLYPHS * 4][2];
    float coords[BATCH_GLYPHS * 4][2];
    float colours[BATCH_GLYPHS * 4][4];
    GLushort indices[BATCH_GLYPHS * 6];
    int count;
    bool indices_ready;
};
GlyphBatch batch;

void batch_flush()
{
    if (batch.count == 0) return;
    // Uses the array pointers text_draw sets, so it only works between text_draw's setup and its
    // pop.
    glDrawElements(GL_TRIANGLES, batch.count * 6, GL_UNSIGNED_SHORT, batch.indices);
    batch.count = 0;
}

void batch_add(void*, const TextGlyph& g)
{
    // Reads font_main's rectangles, the font that text_draw walks.
    const float* r = font_main.glyph[g.c];
    int v = batch.count * 4;
    // The quad is one unit tall and advance wide. Image rows run top down, so its top edge (g.y +
    // 1) takes the glyph's upper row r[1].
    const float quad[4][4] = {
        {g.x, g.y + 1, r[0], r[1]},
        {g.x, g.y, r[0], r[3]},
        {g.x + g.advance, g.y, r[2], r[3]},
        {g.x + g.advance, g.y + 1, r[2], r[1]},
    };
    for (int k = 0; k < 4; k++) {
        batch.vertices[v + k][0] = quad[k][0];
        batch.vertices[v + k][1] = quad[k][1];
        batch.coords[v + k][0] = quad[k][2];
        batch.coords[v + k][1] = quad[k][3];
        std::copy(g.rgba, g.rgba + 4, batch.colours[v + k]);
    }
    // Flushing when full restarts at vertex 0, so a string of any length fits in the fixed arrays.
    if (++batch.count == BATCH_GLYPHS) batch_flush();
}

void prepare_indices()
{
    if (batch.indices_ready) return;
    // Quad i uses vertices 4i..4i+3 as the triangles (k, k+1, k+2) and (k, k+2, k+3). The pattern
    // never changes, so it is built once.
    for (int i = 0; i < BATCH_GLYPHS; i++) {
        const int k = i * 4;
        const GLushort q[6] = {GLushort(k), GLushort(k + 1), GLushort(k + 2), GLushort(k), GLushort(k + 2), GLushort(k + 3)};
        std::copy(q, q + 6, batch.indices + i * 6);
    }
    batch.indices_ready = true;
}

// Builds the chain of a picture whose markers are cleared and uploads it (RGBA).
unsigned upload_font(Image* picture)
{
    if (!texture_device.context) return 0;
    // When image_resample_pow2 returns false, image_build_chain builds the chain on the picture as
    // it is.
    if (!image_resample_pow2(picture, false)) image_build_chain(picture, false);
    return texture_upload(picture->pixels.data(), picture->width, picture->height, 4, 0);
}

}  // namespace

bool font_find_glyphs(Font* font, Image* picture, const char* characters)
{
    Image& p = *picture;
    for (int c = 0; c < FONT_CHARS; c++) {
        // Characters outside the list keep an empty rectangle and FONT_MISSING_ADVANCE.
        std::fill(font->glyph[c], font->glyph[c] + 4, 0.0f);
        font->advance[c] = FONT_MISSING_ADVANCE;
    }
    if (p.channels != 4 || p.width < 1 || p.height < 1 ||
        p.pixels.size() < size_t(p.width) * size_t(p.height) * 4)
        return false;
    uint8_t marker[4];
    // The top-left pixel's colour is the marker. Markers down column 0 split the picture into
    // bands, and markers along each band's top row split it into cells, one character each in list
    // order.
    memcpy(marker, p.pixels.data(), 4);
    const int W = p.width, H = p.height;
    int y0 = 0, y1 = next_marker_y(p, 1, marker);
    int x0 = 0, x1 = next_marker_x(p, 1, 0, marker);
    for (const char* ch = characters; *ch; ch++) {
        // At a band's right edge the next band starts; after the last band the walk returns to the
        // top.
        if (x1 == W) {
            y0 = y1 == H ? 0 : y1;
            x0 = 0;
            x1 = next_marker_x(p, 1, y0, marker);
            y1 = next_marker_y(p, y0 + 1, marker);
        }
        unsigned char c = static_cast<unsigned char>(*ch);
        font->glyph[c][0] = float(x0) / float(W);
        font->glyph[c][1] = float(y0) / float(H);
        font->glyph[c][2] = float(x1) / float(W);
        font->glyph[c][3] = float(y1) / float(H);
        // The advance is the cell's width over its height, in text-line units: a cell 12 pixels
        // wide and 24 tall advances 0.5.
        font->advance[c] = y1 > y0 ? float(x1 - x0) / float(y1 - y0) : FONT_MISSING_ADVANCE;
        x0 = x1;
        x1 = next_marker_x(p, x1 + 1, y0, marker);
    }
    // Space is in neither character list, so it takes the hyphen's advance.
    font->advance[' '] = font->advance['-'];
    // Marker pixels become transparent white so they never show in drawn glyphs.
    for (size_t i = 0; i < size_t(W) * size_t(H) * 4; i += 4)
        if (memcmp(&p.pixels[i], marker, 4) == 0) {
            p.pixels[i] = p.pixels[i + 1] = p.pixels[i + 2] = 255;
            p.pixels[i + 3] = 0;
        }
    font->width = W;
    font->height = H;
    return true;
}

bool font_load(Font* font, const char* name, const char* characters, bool keep_pixels)
{
    // The old texture is freed and the font reset before loading, so a failed load leaves an empty
    // font.
    if (font->texture && texture_device.delete_texture) texture_device.delete_texture(font->texture);
    *font = Font{};
    Image picture;
    if (!png_read(name, &picture)) {
        log_printf("Can't open font '%.512s'\n", name);
        return false;
    }
    if (picture.channels == 3) {
        // An opaque picture: give it an alpha channel so the marker test sees four channels.
        Image rgba;
        rgba.width = picture.width;
        rgba.height = picture.height;
        rgba.channels = 4;
        rgba.pixels.resize(size_t(picture.width) * size_t(picture.height) * 4);
        for (size_t i = 0, j = 0; j < rgba.pixels.size(); i += 3, j += 4) {
            std::copy(&picture.pixels[i], &picture.pixels[i] + 3, &rgba.pixels[j]);
            rgba.pixels[j + 3] = 255;
        }
        picture = std::move(rgba);
    }
    if (!font_find_glyphs(font, &picture, characters)) {
        log_printf("Can't open font '%.512s'\n", name);
        *font = Font{};
        return false;
    }
    // Kept pixels skip the upload and are read by text_rasterise. The resize trims the buffer to
    // exactly width × height × 4.
    if (keep_pixels) {
        picture.pixels.resize(size_t(picture.width) * size_t(picture.height) * 4);
        font->pixels = std::move(picture.pixels);
    } else {
        font->texture = upload_font(&picture);
    }
    return true;
}

void fonts_load()
{
    char printable[95];
    // Characters 33 to 126: every printable ASCII character except space.
    for (int k = 0; k < 94; k++) printable[k] = char(33 + k);
    printable[94] = 0;
    font_load(&font_main, "@font.png", printable, false);
    font_load(&font_numbers, "@numbers.png", DIGITS, true);
    font_load(&font_numbers_condensed, "@numbers-condensed.png", DIGITS, true);
}

void fonts_free()
{
    for (Font* f : {&font_main, &font_numbers, &font_numbers_condensed}) {
        // Textures are deleted only while a context exists; the font is reset either way.
        if (f->texture && texture_device.context && texture_device.delete_texture)
            texture_device.delete_texture(f->texture);
        *f = Font{};
    }
}

float text_walk(const Font& font, const char* text, int flags, const float rgba[4],
                void (*emit)(void* context, const TextGlyph& g), void* context)
{
    // The pen starts at (0, 0), and each newline moves down one unit and back to x = 0. The
    // returned x is the end of the last line only, so a two-line text measures as its second line.
    float x = 0, y = 0;
    const float space = font.advance[' '] > 0 ? font.advance[' '] : FONT_MISSING_ADVANCE;
    // Tabs stop at multiples of eight spaces and always advance: with space 0.5, x = 1 goes to 4
    // and x = 4 goes to 8.
    const float tab = 8 * space;
    for (const char* p = text; p && *p;) {
        const char c = *p;
        // With TEXT_RAW the escape byte falls through and is drawn as a glyph.
        if (c == ESC && !(flags & TEXT_RAW)) {
            p = skip_escape(p, &flags);
            continue;
        }
        p++;
        if (c == ' ') x += space;
        else if (c == '\r') x = 0;
        else if (c == '\n') {
            x = 0;
            y -= 1;
        } else if (c == '\t') x = (std::floor(x / tab) + 1) * tab;
        else {
            const unsigned char u = static_cast<unsigned char>(c);
            // Without emit only the pen moves, so rgba may be null, as text_width passes it.
            if (emit) {
                TextGlyph g{x, y, font.advance[u], u, {}};
                // Default colour uses the caller's colour, raised by 0.25 up to 1 when bold;
                // otherwise the palette entry is used. Alpha always comes from the caller.
                if (flags & TEXT_DEFAULT_COLOUR) {
                    for (int k = 0; k < 3; k++)
                        g.rgba[k] = (flags & TEXT_BOLD) ? std::min(rgba[k] + 0.25f, 1.0f) : rgba[k];
                } else {
                    std::copy(text_palette[flags & 15], text_palette[flags & 15] + 3, g.rgba);
                }
                g.rgba[3] = rgba[3];
                emit(context, g);
            }
            x += font.advance[u];
        }
    }
    return x;
}

bool text_is_blank(const char* text)
{
    if (!text) return true;
    for (const char* p = text; *p; p++)
        if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return false;
    return true;
}

void text_draw(float red, float green, float blue, float alpha, const char* text, int flags)
{
    if (text_is_blank(text) || !font_main.texture || !gl_caps.context) return;
    prepare_indices();
    // Attribute and client state are pushed and popped around the draw, so callers keep their
    // blend, texture and array settings.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_TEXTURE_BIT);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glBindTexture(GL_TEXTURE_2D, font_main.texture);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, batch.vertices);
    glTexCoordPointer(2, GL_FLOAT, 0, batch.coords);
    glColorPointer(4, GL_FLOAT, 0, batch.colours);
    const float rgba[4] = {red, green, blue, alpha};
    batch.count = 0;
    text_walk(font_main, text, flags, rgba, batch_add, nullptr);
    batch_flush();
    glPopClientAttrib();
    glPopAttrib();
}

// Flags 0 without TEXT_RAW still skips escapes, so colour codes add no width.
float text_width(const char* text) { return text_walk(font_main, text, 0, nullptr, nullptr, nullptr); }

void text_draw_colour(float red, float green, float blue, float alpha, const char* text)
{
    text_draw(red, green, blue, alpha, text, TEXT_DEFAULT_COLOUR);
}

void text_draw_white(const char* text) { text_draw(1, 1, 1, 1, text, TEXT_DEFAULT_COLOUR); }

void text_draw_shadowed(float red, float green, float blue, float alpha, const char* text)
{
    if (text_is_blank(text)) return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // The shadow goes 1/16 right and down at half alpha and is drawn first, so the text covers it.
    // TEXT_BACKGROUND_CODES makes it ignore text colour codes.
    glTranslatef(1.0f / 16, -1.0f / 16, 0);
    text_draw(0, 0, 0, alpha * 0.5f, text, TEXT_DEFAULT_COLOUR | TEXT_BACKGROUND_CODES);
    glPopMatrix();
    text_draw(red, green, blue, alpha, text, TEXT_DEFAULT_COLOUR);
}

void text_draw_grey(const char* text) { text_draw_shadowed(0.75f, 0.75f, 0.75f, 1, text); }

void text_draw_centred(float red, float green, float blue, float alpha, float left, float right, const char* text)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Shifts by half the spare width: with left 0, right 10 and text width 4, the text starts at
    // 3.
    glTranslatef(left + ((right - left) - text_width(text)) / 2, 0, 0);
    text_draw_colour(red, green, blue, alpha, text);
    glPopMatrix();
}

void text_draw_centred_shadowed(float red, float green, float blue, float alpha, float left, float right,
                                const char* text)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(left + ((right - left) - text_width(text)) / 2, 0, 0);
    text_draw_shadowed(red, green, blue, alpha, text);
    glPopMatrix();
}

void text_draw_right(float red, float green, float blue, float alpha, float right, const char* text)
{
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glTranslatef(right - text_width(text), 0, 0);
    text_draw_shadowed(red, green, blue, alpha, text);
    glPopMatrix();
}

// ---- Digits into pixels ----

namespace {

// Pixel columns and rows of a digit font's glyph.
void glyph_pixels(const Font& f, unsigned char c, int* x0, int* x1, int* y0, int* y1)
{
    // The fractions were made from whole pixels: rounding gives those back exactly.
    *x0 = int(std::lround(f.glyph[c][0] * double(f.width)));
    *x1 = int(std::lround(f.glyph[c][2] * double(f.width)));
    *y0 = int(std::lround(f.glyph[c][1] * double(f.height)));
    *y1 = int(std::lround(f.glyph[c][3] * double(f.height)));
}

// Calls fn for each glyph character of text, escapes skipped.
template <typename Fn>
void each_glyph_char(const char* text, Fn fn)
{
    // Escapes are skipped as in text_walk but their flags are discarded; TEXT_RAW does not apply
    // here.
    int flags = 0;
    for (const char* p = text; p && *p;) {
        if (*p == ESC) {
            p = skip_escape(p, &flags);
            continue;
        }
        fn(static_cast<unsigned char>(*p++));
    }
}

}  // namespace

void text_rasterise_measure(const Font& font, const char* text, int* width, int* height)
{
    int w = 0, h = 0;
    // Width is the sum of the glyphs' pixel widths and height the tallest glyph; characters
    // outside the font add nothing.
    each_glyph_char(text, [&](unsigned char c) {
        int x0, x1, y0, y1;
        glyph_pixels(font, c, &x0, &x1, &y0, &y1);
        w += x1 - x0;
        h = std::max(h, y1 - y0);
    });
    *width = w;
    *height = h;
}

void text_rasterise(uint8_t* rgba, int width, int height, const char* text)
{
    int run_w, run_h;
    text_rasterise_measure(font_numbers, text, &run_w, &run_h);
    const Font* f = &font_numbers;
    // The condensed digits take over when the natural width exceeds 9/8 of the target: for width
    // 64, above 72 pixels.
    if (run_w * 8 > width * 9) {
        f = &font_numbers_condensed;
        text_rasterise_measure(*f, text, &run_w, &run_h);
    }
    // Measuring needs only the glyph rectangles, so it runs before the pixel check.
    if (f->pixels.empty() || !rgba || width < 1 || height < 1) return;
    // The run is centred in the target, and pixels falling outside it are clipped one by one.
    int pen = width / 2 - run_w / 2;
    const int top = height / 2 - run_h / 2;
    each_glyph_char(text, [&](unsigned char c) {
        int x0, x1, y0, y1;
        glyph_pixels(*f, c, &x0, &x1, &y0, &y1);
        for (int y = y0; y < y1; y++) {
            int ty = top + (y - y0);
            if (ty < 0 || ty >= height) continue;
            for (int x = x0; x < x1; x++) {
                int tx = pen + (x - x0);
                if (tx < 0 || tx >= width) continue;
                // Each pixel, alpha included, overwrites the target rather than blending.
                memcpy(rgba + (size_t(ty) * size_t(width) + size_t(tx)) * 4,
                       &f->pixels[(size_t(y) * size_t(f->width) + size_t(x)) * 4], 4);
            }
        }
        // The pen advances by the glyph's pixel width, so glyphs sit edge to edge.
        pen += x1 - x0;
    });
}
