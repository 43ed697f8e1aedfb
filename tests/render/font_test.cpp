// Fonts without a display: glyphs found by their marker pixels, the text walk's colours, escapes,
// blanks, tabs and line ends, measuring, the digit rasteriser's choice of font, and number plates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "common/log.h"
#include "content/datafile.h"
#include "content/image.h"
#include "render/font.h"
#include "render/number_plate.h"
#include "support/temp_dir.h"

namespace {

const uint8_t MARKER[4] = {255, 0, 255, 255};

// A picture of glyph cells: rows of cells with the given widths, each row `row_height` high. The
// cell's pixels are grey g = its index + 1 (so a copied glyph can be recognised).
Image cell_picture(int width, const std::vector<std::vector<int>>& rows, int row_height, int height)
{
    Image p;
    p.width = width;
    p.height = height;
    p.channels = 4;
    p.pixels.assign(size_t(width) * size_t(height) * 4, 0);
    auto at = [&](int x, int y) { return &p.pixels[(size_t(y) * size_t(width) + size_t(x)) * 4]; };
    int index = 0;
    for (size_t r = 0; r < rows.size(); r++) {
        int y0 = int(r) * row_height, x = 0;
        for (int w : rows[r]) {
            for (int y = y0 + 1; y < y0 + row_height; y++)
                for (int k = x + 1; k < x + w; k++) {
                    uint8_t* px = at(k, y);
                    px[0] = px[1] = px[2] = uint8_t(index + 1);
                    px[3] = 255;
                }
            x += w;
            memcpy(at(x, y0), MARKER, 4);
            index++;
        }
        memcpy(at(0, y0 + row_height), MARKER, 4);
    }
    memcpy(at(0, 0), MARKER, 4);
    return p;
}

struct Glyphs {
    std::vector<TextGlyph> list;
};

void collect(void* context, const TextGlyph& g) { static_cast<Glyphs*>(context)->list.push_back(g); }

// A small font: "-" 4 wide, "a" 8, "b" 6, "z" 5, "d" 7, "e" 3, "f" 9 in rows of height 10.
Font small_font()
{
    Image p = cell_picture(32, {{4, 8, 6}, {5, 7, 3}, {9}}, 10, 40);
    Font f;
    EXPECT_TRUE(font_find_glyphs(&f, &p, "-abzdef"));
    return f;
}

}  // namespace

TEST(Font, GlyphsAreFoundByTheirMarkersRowByRow)
{
    Image p = cell_picture(32, {{4, 8, 6}, {5, 7}}, 10, 40);
    Font f;
    ASSERT_TRUE(font_find_glyphs(&f, &p, "-abcd"));
    // "a": x 4..12 of the first row; "c" starts the second row.
    EXPECT_FLOAT_EQ(f.glyph['a'][0], 4.0f / 32);
    EXPECT_FLOAT_EQ(f.glyph['a'][2], 12.0f / 32);
    EXPECT_FLOAT_EQ(f.glyph['a'][1], 0.0f);
    EXPECT_FLOAT_EQ(f.glyph['a'][3], 10.0f / 40);
    EXPECT_FLOAT_EQ(f.advance['a'], 0.8f);
    EXPECT_FLOAT_EQ(f.glyph['c'][0], 0.0f);
    EXPECT_FLOAT_EQ(f.glyph['c'][1], 10.0f / 40);
    EXPECT_FLOAT_EQ(f.glyph['c'][3], 20.0f / 40);
    EXPECT_FLOAT_EQ(f.advance['d'], 0.7f);
    // The space takes the advance of "-"; a character outside the list has none but 2/3.
    EXPECT_FLOAT_EQ(f.advance[' '], 0.4f);
    EXPECT_FLOAT_EQ(f.advance['Q'], FONT_MISSING_ADVANCE);
    EXPECT_FLOAT_EQ(f.glyph['Q'][2], 0.0f);
    // Every marker pixel became white with alpha 0.
    for (size_t i = 0; i < p.pixels.size(); i += 4)
        EXPECT_FALSE(memcmp(&p.pixels[i], MARKER, 4) == 0) << "marker left at byte " << i;
    EXPECT_EQ(p.pixels[3], 0);
    EXPECT_EQ(p.pixels[0], 255);
}

TEST(Font, BrokenPicturesGiveNoGlyphsAndNoCrash)
{
    Font f;
    Image rgb;
    rgb.width = rgb.height = 4;
    rgb.channels = 3;
    rgb.pixels.assign(48, 0);
    EXPECT_FALSE(font_find_glyphs(&f, &rgb, "ab"));
    EXPECT_FLOAT_EQ(f.advance['a'], FONT_MISSING_ADVANCE);

    Image empty;
    empty.channels = 4;
    EXPECT_FALSE(font_find_glyphs(&f, &empty, "ab"));

    // No marker anywhere but the corner: every character gets the whole picture.
    Image plain;
    plain.width = 8;
    plain.height = 4;
    plain.channels = 4;
    plain.pixels.assign(8 * 4 * 4, 7);
    plain.pixels[0] = 200;
    ASSERT_TRUE(font_find_glyphs(&f, &plain, "abc"));
    EXPECT_FLOAT_EQ(f.advance['c'], 2.0f);
    EXPECT_FLOAT_EQ(f.glyph['c'][2], 1.0f);
}

TEST(Font, MissingPictureIsReportedAndLeavesTheFontEmpty)
{
    TempDir dir;
    setenv("XDG_DATA_HOME", dir.path.c_str(), 1);
    setenv("LM_HOME", dir.path.c_str(), 1);
    data_shutdown();
    std::string log = dir / "log.txt";
    setenv("PADL_LOGFILE", log.c_str(), 1);
    log_reset_for_tests();
    Font f;
    f.advance['a'] = 5;
    EXPECT_FALSE(font_load(&f, "@no-such-font.png", "a", false));
    log_printf(nullptr);
    log_reset_for_tests();
    unsetenv("PADL_LOGFILE");
    EXPECT_NE(read_file(log).find("Can't open font '@no-such-font.png'"), std::string::npos);
    EXPECT_EQ(f.texture, 0u);
    EXPECT_EQ(f.width, 0);
    EXPECT_FLOAT_EQ(f.advance['a'], 0.0f);
    data_shutdown();
    unsetenv("LM_HOME");
    unsetenv("XDG_DATA_HOME");
}

TEST(Font, EscapesColourTheGlyphs)
{
    Font f = small_font();
    const float caller[4] = {0.2f, 0.4f, 0.6f, 0.5f};
    struct Case {
        const char* name;
        std::string text;
        int flags;
        std::vector<std::vector<float>> colours;   // rgb per glyph
    };
    const std::string e = "\x1b";
    const std::vector<Case> cases = {
        {"the example", e + "[31ma" + e + "[1mb" + e + "[0mz", TEXT_DEFAULT_COLOUR,
         {{0.75f, 0, 0}, {1, 0, 0}, {0.2f, 0.4f, 0.6f}}},
        {"bold default colour brightens", e + "[1ma" + e + "[22mb", TEXT_DEFAULT_COLOUR,
         {{0.45f, 0.65f, 0.85f}, {0.2f, 0.4f, 0.6f}}},
        {"several parameters", e + "[1;32ma", TEXT_DEFAULT_COLOUR, {{0, 1, 0}}},
        {"a shadow ignores 30-37", e + "[31ma" + e + "[0m" + e + "[34mb", TEXT_DEFAULT_COLOUR | TEXT_BACKGROUND_CODES,
         {{0.2f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f}}},
        {"a shadow takes 40-47", e + "[42ma", TEXT_DEFAULT_COLOUR | TEXT_BACKGROUND_CODES, {{0, 0.75f, 0}}},
        {"palette without default colour", "a", 4, {{0, 0, 0.75f}}},
        {"other sequences are skipped", e + "[2Ja" + e + "(Bb", TEXT_DEFAULT_COLOUR,
         {{0.2f, 0.4f, 0.6f}, {0.2f, 0.4f, 0.6f}}},
    };
    for (const Case& c : cases) {
        Glyphs g;
        text_walk(f, c.text.c_str(), c.flags, caller, collect, &g);
        ASSERT_EQ(g.list.size(), c.colours.size()) << c.name;
        for (size_t i = 0; i < g.list.size(); i++) {
            for (int k = 0; k < 3; k++) EXPECT_NEAR(g.list[i].rgba[k], c.colours[i][k], 1e-6) << c.name << " glyph " << i;
            EXPECT_FLOAT_EQ(g.list[i].rgba[3], 0.5f) << c.name;
        }
    }
}

TEST(Font, RawTextKeepsTheEscapeAsACharacter)
{
    Font f = small_font();
    const float white[4] = {1, 1, 1, 1};
    Glyphs g;
    text_walk(f, "\x1b[31ma", TEXT_DEFAULT_COLOUR | TEXT_RAW, white, collect, &g);
    ASSERT_EQ(g.list.size(), 6u);   // ESC, "[", "3", "1", "m", "a"
    EXPECT_EQ(g.list[0].c, 27);
    EXPECT_FLOAT_EQ(g.list[0].advance, FONT_MISSING_ADVANCE);
    EXPECT_FLOAT_EQ(g.list[5].rgba[0], 1.0f);
}

TEST(Font, MeasuringWalksBlanksTabsAndLineEnds)
{
    Font f = small_font();
    const float space = f.advance[' '];
    struct Case {
        const char* text;
        float width;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 0.8f},
        {"a b", 0.8f + space + 0.6f},
        {"ab\tz", 8 * space + 0.5f},
        {"abc\ndef", 0.7f + 0.3f + 0.9f},
        {"ab\rz", 0.5f},
        {"Q", FONT_MISSING_ADVANCE},
        {"\x1b[31ma\x1b[0m", 0.8f},
        {"\x1b[31", 0},   // a sequence cut off by the end
    };
    for (const Case& c : cases)
        EXPECT_NEAR(text_walk(f, c.text, 0, nullptr, nullptr, nullptr), c.width, 1e-5) << '"' << c.text << '"';

    // Where the glyphs stand: z after the tab at 8 spaces, "def" one line down from x 0.
    const float white[4] = {1, 1, 1, 1};
    Glyphs g;
    text_walk(f, "ab\tz\nd", 0, white, collect, &g);
    ASSERT_EQ(g.list.size(), 4u);
    EXPECT_NEAR(g.list[2].x, 8 * space, 1e-5);
    EXPECT_FLOAT_EQ(g.list[3].x, 0.0f);
    EXPECT_FLOAT_EQ(g.list[3].y, -1.0f);
}

TEST(Font, BlankTextIsRecognised)
{
    EXPECT_TRUE(text_is_blank(nullptr));
    EXPECT_TRUE(text_is_blank(""));
    EXPECT_TRUE(text_is_blank(" \t\r\n  "));
    EXPECT_FALSE(text_is_blank("  .  "));
}

namespace {

// Digit fonts whose glyphs are 40 (plain) and 30 (condensed) pixels wide and 20 high; the cells of
// digit d hold the grey value d + 1.
struct DigitFonts : ::testing::Test {
    Font saved_plain, saved_condensed;
    void SetUp() override
    {
        saved_plain = font_numbers;
        saved_condensed = font_numbers_condensed;
        font_numbers = make(40);
        font_numbers_condensed = make(30);
    }
    void TearDown() override
    {
        font_numbers = saved_plain;
        font_numbers_condensed = saved_condensed;
    }
    static Font make(int cell)
    {
        Image p = cell_picture(cell * 5 + 1, {{cell, cell, cell, cell, cell}, {cell, cell, cell, cell, cell}}, 20, 41);
        Font f;
        font_find_glyphs(&f, &p, "0123456789");
        f.pixels = p.pixels;
        return f;
    }
};

// Columns of the buffer's middle row that hold a glyph pixel of digit d.
int columns_of(const std::vector<uint8_t>& buf, int width, int height, int d)
{
    int n = 0;
    const int y = height / 2;
    for (int x = 0; x < width; x++)
        if (buf[(size_t(y) * size_t(width) + size_t(x)) * 4] == d + 1) n++;
    return n;
}

}  // namespace

TEST_F(DigitFonts, WideNumbersUseTheCondensedDigits)
{
    int w, h;
    text_rasterise_measure(font_numbers, "12", &w, &h);
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 20);
    // Two digits: 80 <= 9/8 of 100, the plain ones, centred.
    std::vector<uint8_t> buf(100 * 100 * 4, 0);
    text_rasterise(buf.data(), 100, 100, "12");
    EXPECT_EQ(columns_of(buf, 100, 100, 1), 39);   // the cell's own marker column is cleared
    EXPECT_EQ(buf[(50 * 100 + 10) * 4], 0);       // the run starts at 50 - 40
    EXPECT_NE(buf[(50 * 100 + 11) * 4], 0);
    // Three digits: 120 > 9/8 of 100, the condensed ones (3 x 30).
    std::fill(buf.begin(), buf.end(), 0);
    text_rasterise(buf.data(), 100, 100, "123");
    EXPECT_EQ(columns_of(buf, 100, 100, 3), 29);
    int first = -1, last = -1;
    for (int x = 0; x < 100; x++)
        if (buf[(50 * 100 + x) * 4] != 0) {
            if (first < 0) first = x;
            last = x;
        }
    EXPECT_EQ(first, 6);    // 50 - 45, plus the cleared marker column
    EXPECT_EQ(last, 94);
}

TEST_F(DigitFonts, PixelsOutsideTheBufferAreDropped)
{
    // Seven condensed digits (210 pixels) into a 64 x 8 buffer with a guard after it.
    std::vector<uint8_t> buf(64 * 8 * 4 + 64, 0xAB);
    text_rasterise(buf.data(), 64, 8, "1234567");
    for (size_t i = 64 * 8 * 4; i < buf.size(); i++) ASSERT_EQ(buf[i], 0xAB);
    // Escapes are skipped, letters have no glyph and write nothing.
    std::vector<uint8_t> plate(100 * 100 * 4, 0);
    text_rasterise(plate.data(), 100, 100, "\x1b[31m7x");
    EXPECT_EQ(columns_of(plate, 100, 100, 7), 39);
}

TEST_F(DigitFonts, NothingIsWrittenWithoutDigitPixels)
{
    font_numbers.pixels.clear();
    font_numbers_condensed.pixels.clear();
    std::vector<uint8_t> buf(100 * 100 * 4, 9);
    text_rasterise(buf.data(), 100, 100, "12");
    text_rasterise(buf.data(), 100, 100, "123");
    for (uint8_t b : buf) ASSERT_EQ(b, 9);
}

TEST_F(DigitFonts, NumberPlatesTakeThePlateColours)
{
    // A digit picture as generated: white cells with black glyph pixels.
    for (Font* f : {&font_numbers, &font_numbers_condensed})
        for (size_t i = 0; i < f->pixels.size(); i += 4)
            if (f->pixels[i + 3] == 255 && f->pixels[i] != 255) f->pixels[i] = f->pixels[i + 1] = f->pixels[i + 2] = 0;
    std::vector<uint8_t> plate(NUMBER_PLATE_SIZE * NUMBER_PLATE_SIZE * 4);
    const float background[3] = {200, 100, 0}, foreground[3] = {10, 20, 250};
    number_plate_pixels("12345678", background, foreground, plate.data());
    auto px = [&](int x, int y) { return &plate[(size_t(y) * NUMBER_PLATE_SIZE + size_t(x)) * 4]; };
    // Untouched corner: the background colour at alpha 0; inside a glyph: the foreground, opaque.
    EXPECT_EQ(px(0, 0)[0], 200);
    EXPECT_EQ(px(0, 0)[1], 100);
    EXPECT_EQ(px(0, 0)[3], 0);
    EXPECT_EQ(px(64, 64)[0], 10);
    EXPECT_EQ(px(64, 64)[2], 250);
    EXPECT_EQ(px(64, 64)[3], 255);
    // Cut to seven characters: 7 condensed digits of 30 = 210 pixels, centred at 64 - 105.
    int first = -1;
    for (int x = 0; x < NUMBER_PLATE_SIZE; x++)
        if (px(x, 64)[3] == 255) {
            first = x;
            break;
        }
    EXPECT_EQ(first, 0);
}
