// The image readers and writers, and the mipmap chain helpers.
#include <gtest/gtest.h>

#include "content/image.h"
#include "content/image_fixture.h"
#include "content/image_mip.h"
#include "support/temp_dir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::string_literals;

class ImageReadTest : public ImageFolderTest {};

// Samples are scaled from 0..max to 0..255 and the quotient is truncated. For example, max 15
// gives 7 → 7*255/15 = 119, max 3 gives 1 → 85, and max 100 gives 50 → 127 while 400 clamps to
// 255. Two-byte samples are big-endian, so 0x7f7f = 32639 → 127.
TEST_F(ImageReadTest, PnmVariantsDecode)
{
    struct Case {
        const char* what;
        std::string bytes;
        bool grey;
        int width, height;
        Bytes pixels;
    } cases[] = {
        {"P6", std::string("P6\n2 1\n255\n") + "\x01\x02\x03\xff\x80\x00"s, false, 2, 1, {1, 2, 3, 255, 128, 0}},
        {"P6 comments everywhere in the header", std::string("P6 # a\n# b\n2 # c\n 1\n# d\n255\n") + "\x01\x02\x03\x04\x05\x06",
         false, 2, 1, {1, 2, 3, 4, 5, 6}},
        {"P6 max 15 scaled", std::string("P6 1 1 15\n") + "\x0f\x07\x00"s, false, 1, 1, {255, 119, 0}},
        {"P6 two-byte samples", std::string("P6 1 1 65535\n") + "\xff\xff\x7f\x7f\x00\x00"s, false, 1, 1, {255, 127, 0}},
        {"P3", "P3\n# c\n1 2\n255\n1 2 3\n4 5 6\n", false, 1, 2, {1, 2, 3, 4, 5, 6}},
        {"P3 max 100, value above max clamps", "P3 1 1 100 100 50 400", false, 1, 1, {255, 127, 255}},
        {"P5", std::string("P5\n3 1\n255\n") + "\x00\x7f\xff"s, true, 3, 1, {0, 127, 255}},
        {"P5 max 3 scaled", std::string("P5 2 1 3\n") + "\x03\x01", true, 2, 1, {255, 85}},
        {"P2 with comment", "P2\n#x\n2 1 255 9 250\n", true, 2, 1, {9, 250}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case overwrites the same file; each read must stand on that case's bytes alone.
        put("@pic", c.bytes);
        Image img;
        // P5/P2 go through the grey reader, which gives one channel; P6/P3 give three.
        ASSERT_TRUE(c.grey ? pgm_read("@pic", &img) : ppm_read("@pic", &img));
        EXPECT_EQ(img.width, c.width);
        EXPECT_EQ(img.height, c.height);
        EXPECT_EQ(img.channels, c.grey ? 1 : 3);
        EXPECT_EQ(img.pixels, c.pixels);
    }
}

TEST_F(ImageReadTest, PredictiveRawDecodesAgainstNeighbours)
{
    // 2 x 2 J6 worked by hand: first pixel from 0, top row from the left, left column from above,
    // the rest from above + left - above-left clamped (here 250 + 10 - 5 = 255 clamps, then +3 wraps).
    std::string bytes = std::string("J6\n2 2\n") + "\x05\x05\x05" "\xf5\xf5\xf5" "\x05\x05\x05" "\x03\x03\x03";
    put("@j6", bytes);
    Image img;
    ASSERT_TRUE(jimage_read("@j6", &img));
    EXPECT_EQ(img.channels, 3);
    EXPECT_EQ(img.pixels, (Bytes{5, 5, 5, 250, 250, 250, 10, 10, 10, 2, 2, 2}));

    // Round trip through the encoder for both channel counts and odd sizes.
    for (int channels : {3, 4}) {
        Bytes px = noise_pixels(7, 5, channels, 11);
        put("@jn", jimage_bytes(7, 5, channels, px));
        Image back;
        ASSERT_TRUE(jimage_read("@jn", &back));
        EXPECT_EQ(back.channels, channels);
        EXPECT_EQ(back.pixels, px);
    }
}

// Every failure must leave the image empty, with width 0, and log the message for its format.
TEST_F(ImageReadTest, BrokenInputFailsWithItsMessage)
{
    enum Reader { PPM, PGM, JIM };
    struct Case {
        const char* what;
        Reader reader;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"empty", PPM, "", "Can't parse PPM header"},
        {"PGM magic given to PPM", PPM, "P5 1 1 255\n\x01", "Can't parse PPM header"},
        {"no height", PPM, "P6 12", "Can't get PPM dimensions"},
        {"letters for dimensions", PPM, "P6 a b 255\n", "Can't get PPM dimensions"},
        {"negative width", PPM, "P6 -1 1 255\n", "Can't get PPM dimensions"},
        {"zero width", PPM, "P6 0 1 255\n", "Can't get PPM dimensions"},
        {"max 0", PPM, "P6 1 1 0\n", "Can't get PPM dimensions"},
        {"max above 65535", PPM, "P6 1 1 70000\n", "Can't get PPM dimensions"},
        {"side too long", PPM, "P6 40000 1 255\n", "Can't get PPM dimensions"},
        {"too many pixels", PPM, "P6 20000 20000 255\n", "Can't get PPM dimensions"},
        {"width * height overflows", PPM, "P6 4294967296 4294967296 255\n", "Can't get PPM dimensions"},
        {"no byte after max", PPM, "P6 1 1 255", "Can't get PPM dimensions"},
        {"truncated raw", PPM, "P6 2 2 255\n\x01\x02\x03", "Truncated PPM data"},
        {"truncated raw, two-byte samples", PPM, "P6 1 1 1000\n\x01\x02\x03", "Truncated PPM data"},
        {"truncated text", PPM, "P3 2 1 255 1 2 3 4", "Truncated PPM data"},
        {"junk in text", PPM, "P3 1 1 255 1 x 3", "Truncated PPM data"},
        {"huge claim over a short file", PPM, "P6 8000 8000 255\n\x01", "Truncated PPM data"},
        {"PPM magic given to PGM", PGM, "P6 1 1 255\n\x01\x01\x01", "Can't parse PGM header"},
        {"PGM no max", PGM, "P5 1 1", "Can't get PGM dimensions"},
        {"PGM truncated", PGM, "P5 4 4 255\n\x01", "Truncated PGM data"},
        {"P2 truncated", PGM, "P2 2 1 255 7", "Truncated PGM data"},
        {"J bad magic", JIM, "J8 1 1\n\x01", "Can't parse J6/J7 header"},
        {"J6 no height", JIM, "J6 4", "Can't get J6/J7 dimensions"},
        {"J6 oversized", JIM, "J6 100000 100000\n", "Can't get J6/J7 dimensions"},
        {"J6 truncated", JIM, "J6 2 2\n\x01\x02\x03\x04\x05", "Truncated J6/J7 data"},
        {"J7 truncated last row", JIM, std::string("J7 1 2\n\x01\x02\x03\x04\x05\x06\x07", 14),
         "Truncated J6/J7 data"},
    };
    // The log accumulates over the cases, so `logged` finds the message of this case or of an
    // earlier one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("@bad", c.bytes);
        Image img;
        // A non-zero width before the call checks that a failed read resets the image and does not
        // just leave it alone.
        img.width = 99;
        bool ok = c.reader == PPM ? ppm_read("@bad", &img) : c.reader == PGM ? pgm_read("@bad", &img)
                                                                             : jimage_read("@bad", &img);
        EXPECT_FALSE(ok);
        EXPECT_EQ(img.width, 0);
        EXPECT_TRUE(img.pixels.empty());
        EXPECT_TRUE(logged(c.message)) << log_text();
    }
    Image img;
    // A missing file fails as well; its message is not checked.
    EXPECT_FALSE(ppm_read("@missing.ppm", &img));
}

// PNG of every colour type and bit depth, 3 pixels wide, 1 high.
TEST_F(ImageReadTest, PngEveryColourTypeAndDepth)
{
    // Three entries: red, green and blue. The 1-bit case only gets the first two.
    std::vector<png_color> palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    struct Case {
        const char* what;
        int color_type, depth;
        std::string row;
        int channels;
        Bytes expect;
        bool palette = false;
        std::vector<uint8_t> trns_alpha = {};
        bool trns_colour = false;
        png_color_16 trns{};
    } cases[] = {
        {"grey 1", PNG_COLOR_TYPE_GRAY, 1, "\xa0", 3, {255, 255, 255, 0, 0, 0, 255, 255, 255}},
        {"grey 2", PNG_COLOR_TYPE_GRAY, 2, "\xd0", 3, {255, 255, 255, 85, 85, 85, 0, 0, 0}},
        {"grey 4", PNG_COLOR_TYPE_GRAY, 4, std::string("\xf5\x00", 2), 3, {255, 255, 255, 85, 85, 85, 0, 0, 0}},
        {"grey 8", PNG_COLOR_TYPE_GRAY, 8, std::string("\xc8\x64\x00", 3), 3, {200, 200, 200, 100, 100, 100, 0, 0, 0}},
        {"grey 16", PNG_COLOR_TYPE_GRAY, 16, std::string("\xff\xff\x7f\x7f\x00\x00", 6), 3,
         {255, 255, 255, 127, 127, 127, 0, 0, 0}},
        {"grey 8 with transparency", PNG_COLOR_TYPE_GRAY, 8, std::string("\xc8\x64\x00", 3), 4,
         {200, 200, 200, 255, 100, 100, 100, 0, 0, 0, 0, 255}, false, {}, true, png_color_16{0, 0, 0, 0, 100}},
        {"grey alpha 8", PNG_COLOR_TYPE_GRAY_ALPHA, 8, std::string("\xc8\x0a\x64\xff\x00\x00", 6), 4,
         {200, 200, 200, 10, 100, 100, 100, 255, 0, 0, 0, 0}},
        {"grey alpha 16", PNG_COLOR_TYPE_GRAY_ALPHA, 16,
         std::string("\xff\xff\x00\x00\x7f\x7f\xff\xff\x00\x00\x7f\x7f", 12), 4,
         {255, 255, 255, 0, 127, 127, 127, 255, 0, 0, 0, 127}},
        {"RGB 8", PNG_COLOR_TYPE_RGB, 8, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9), 3,
         {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"RGB 16", PNG_COLOR_TYPE_RGB, 16, std::string("\xff\xff\x00\x00\x7f\x7f", 6) + std::string(12, '\0'), 3,
         {255, 0, 127, 0, 0, 0, 0, 0, 0}},
        {"RGB 8 with transparency", PNG_COLOR_TYPE_RGB, 8, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09", 9), 4,
         {1, 2, 3, 255, 4, 5, 6, 0, 7, 8, 9, 255}, false, {}, true, png_color_16{0, 4, 5, 6, 0}},
        {"RGBA 8", PNG_COLOR_TYPE_RGBA, 8, std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12), 4,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {"RGBA 16", PNG_COLOR_TYPE_RGBA, 16, std::string("\xff\xff\x00\x00\x7f\x7f\x00\x00", 8) + std::string(16, '\0'),
         4, {255, 0, 127, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"palette 1", PNG_COLOR_TYPE_PALETTE, 1, "\x40", 3, {255, 0, 0, 0, 255, 0, 255, 0, 0}, true},
        {"palette 2", PNG_COLOR_TYPE_PALETTE, 2, "\x24", 3, {255, 0, 0, 0, 0, 255, 0, 255, 0}, true},
        {"palette 4", PNG_COLOR_TYPE_PALETTE, 4, std::string("\x21\x00", 2), 3, {0, 0, 255, 0, 255, 0, 255, 0, 0}, true},
        {"palette 8", PNG_COLOR_TYPE_PALETTE, 8, std::string("\x02\x00\x01", 3), 3, {0, 0, 255, 255, 0, 0, 0, 255, 0},
         true},
        {"palette 8 with transparency", PNG_COLOR_TYPE_PALETTE, 8, std::string("\x02\x00\x01", 3), 4,
         {0, 0, 255, 255, 255, 0, 0, 0, 0, 255, 0, 128}, true, {0, 128}},
    };
    // Every case decodes to 8-bit RGB, or to RGBA when the file has alpha or tRNS. For example,
    // grey 2 "\xd0" holds 3,1,0, which scale to 255,85,0. 16-bit samples keep their high byte
    // (0x7f7f → 127). The palette tRNS {0,128} gives index 0 alpha 0, index 1 alpha 128, and index
    // 2, which has no entry, alpha 255.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PngPicture pic;
        pic.width = 3;
        pic.color_type = c.color_type;
        pic.bit_depth = c.depth;
        pic.rows = c.row;
        // The palette never has more entries than the bit depth can index, 1 << depth.
        if (c.palette) pic.palette.assign(palette.begin(), palette.begin() + std::min(3, 1 << c.depth));
        pic.trns_alpha = c.trns_alpha;
        pic.has_trns_colour = c.trns_colour;
        pic.trns_colour = c.trns;
        put("@p.png", png_bytes(pic));
        Image img;
        ASSERT_TRUE(png_read("@p.png", &img)) << log_text();
        EXPECT_EQ(img.width, 3);
        EXPECT_EQ(img.height, 1);
        EXPECT_EQ(img.channels, c.channels);
        EXPECT_EQ(img.pixels, c.expect);
    }
}

// The info text is the text chunks before the image data, then those after it (written
// compressed), then the .info file, each ending in a newline.
TEST_F(ImageReadTest, PngInfoTextJoinsChunksBeforeAndAfterAndInfoFile)
{
    PngPicture pic;
    pic.rows = std::string("\x01\x02\x03", 3);
    pic.texts_before = {"[mip_max_alpha]"};
    pic.texts_after = {"[compress]"};
    put("@t.png", png_bytes(pic));
    put("@t.png.info", "[mip_custom]\n");
    Image img;
    std::string info;
    ASSERT_TRUE(png_read("@t.png", &img, &info));
    EXPECT_EQ(info, "[mip_max_alpha]\n[compress]\n[mip_custom]\n");
}

TEST_F(ImageReadTest, CorruptPngFailsCleanly)
{
    std::string good = png_of(4, 4, 3, noise_pixels(4, 4, 3));
    std::string bad_crc = good;
    // 8 signature bytes + 4 length + 4 type + 13 IHDR data bytes put the IHDR CRC at bytes 29..32.
    bad_crc[29] ^= 0x55;   // inside the IHDR CRC
    std::string huge;
    {
        PngPicture pic;
        pic.rows = std::string(3, '\0');
        huge = png_bytes(pic);
        // IHDR width 100000: refused before any pixel memory is taken. The CRC is recomputed.
        uint32_t w = 100000;
        // The IHDR width is at bytes 16..19, big-endian.
        huge[16] = char(w >> 24), huge[17] = char(w >> 16), huge[18] = char(w >> 8), huge[19] = char(w);
        // The CRC covers the chunk type and its data: 4 + 13 = 17 bytes from byte 12. It is
        // computed with zlib's crc32, so only the size makes this file bad.
        uLong crc = crc32(0, reinterpret_cast<const Bytef*>(huge.data() + 12), 17);
        huge[29] = char(crc >> 24), huge[30] = char(crc >> 16), huge[31] = char(crc >> 8), huge[32] = char(crc);
    }
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"not a PNG", "hello, this is not a picture"},
        {"signature only", good.substr(0, 8)},
        {"cut in the header", good.substr(0, 20)},
        {"cut in the data", good.substr(0, good.size() - 30)},
        {"bad header CRC", bad_crc},
        {"oversized", huge},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("@c.png", c.bytes);
        Image img;
        EXPECT_FALSE(png_read("@c.png", &img));
        EXPECT_TRUE(img.pixels.empty());
        // Every libpng failure is logged with the data name in front.
        EXPECT_NE(log_text().find("PNG error in '@c.png': "), std::string::npos);
        Image16 heights;
        // The 16-bit grey reader must refuse the same broken files.
        EXPECT_FALSE(png_read_gray16("@c.png", &heights));
    }
}

TEST_F(ImageReadTest, WritersRoundTrip)
{
    // Screenshot: bottom-up rows are written top-down.
    Bytes bottom_up = noise_pixels(5, 3, 3, 3);
    // The input rows are bottom-up, 5 pixels wide and 3 high. The "@" name is written into the
    // user folder, as the next check shows.
    ASSERT_TRUE(png_write_rgb("@shot.png", bottom_up.data(), 5, 3));
    EXPECT_TRUE(file_exists(user + "shot.png"));
    Image img;
    ASSERT_TRUE(png_read("@shot.png", &img));
    ASSERT_EQ(img.channels, 3);
    // Row y of the read-back picture must equal input row 2 - y; each row is 5 * 3 = 15 bytes.
    for (int y = 0; y < 3; y++)
        EXPECT_EQ(0, memcmp(&img.pixels[size_t(y) * 15], &bottom_up[size_t(2 - y) * 15], 15)) << y;

    // Both extremes and values whose low byte matters, so a round trip through 8 bits would fail.
    std::vector<uint16_t> heights = {0, 1, 256, 65535, 40000, 12345};
    ASSERT_TRUE(png_write_gray16("@h.png", heights.data(), 3, 2));
    Image16 back;
    ASSERT_TRUE(png_read_gray16("@h.png", &back));
    EXPECT_EQ(back.width, 3);
    EXPECT_EQ(back.height, 2);
    EXPECT_EQ(back.samples, heights);

    // A folder on the path that is a file: the file cannot be created.
    write(root + "/plain", "x");
    std::string blocked = root + "/plain/x.png";
    EXPECT_FALSE(png_write_rgb(blocked.c_str(), bottom_up.data(), 5, 3));
    EXPECT_TRUE(logged("Can't write '" + blocked + "'"));
}

// 8-bit grey is widened by the factor 257: 255 → 65535 and 1 → 257. Colour PNGs are refused with
// an empty result.
TEST_F(ImageReadTest, Gray16ScalesNarrowGreyAndRefusesColour)
{
    PngPicture grey8;
    grey8.width = 2;
    grey8.color_type = PNG_COLOR_TYPE_GRAY;
    grey8.rows = std::string("\xff\x01", 2);
    put("@g8.png", png_bytes(grey8));
    Image16 h;
    ASSERT_TRUE(png_read_gray16("@g8.png", &h));
    EXPECT_EQ(h.samples, (std::vector<uint16_t>{65535, 257}));

    put("@rgb.png", png_of(1, 1, 3, {1, 2, 3}));
    EXPECT_FALSE(png_read_gray16("@rgb.png", &h));
    EXPECT_TRUE(h.samples.empty());
    EXPECT_TRUE(logged("'@rgb.png' is not a grey PNG"));
}

// ---- Mipmap chains ----

TEST(ImageMip, ChainSizesAndAlphaWeightedMeans)
{
    // 8 x 2 gives four levels: 8x2, 4x1, 2x1, 1x1. A side that reaches 1 stays at 1.
    EXPECT_EQ(image_level_count(8, 2), 4);
    // 4 x 1 gives levels of 4, 2 and 1 pixels, at 3 bytes each: 21.
    EXPECT_EQ(image_chain_bytes(4, 1, 3), size_t((4 + 2 + 1) * 3));

    // One 2 x 2 block: colour weighted by alpha, alpha the mean or (max_alpha) the largest.
    Bytes block = {200, 0, 0, 255, 0, 0, 0, 0, 100, 0, 0, 85, 0, 0, 0, 0};
    uint8_t out[4];
    image_halve(block.data(), 2, 2, 4, out, false);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{175, 0, 0, 85}));   // (200*255 + 100*85) / 340
    image_halve(block.data(), 2, 2, 4, out, true);
    EXPECT_EQ(out[3], 255);
    // Fully transparent and fully opaque blocks take the plain mean.
    Bytes clear = {200, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
    image_halve(clear.data(), 2, 2, 4, out, false);
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{75, 0, 0, 0}));
    // Three channels: truncated plain mean; a 1-high level halves along its width only.
    Bytes row = {10, 20, 30, 11, 21, 32};
    image_halve(row.data(), 2, 1, 3, out, false);
    // Each channel is the truncated mean: (10+11)/2 = 10 and (30+32)/2 = 31.
    EXPECT_EQ(Bytes(out, out + 3), (Bytes{10, 20, 31}));
}

// An 8 x 12 picture becomes its top 8 x 8, followed by a chain copied from below it. By the
// expected values, the 4 x 4 level comes from column 0, row 8, the 2 x 2 from column 4, row 8 and
// the 1 x 1 from column 4, row 10.
TEST_F(ImageReadTest, CustomMipLevelsComeFromTheirPlaces)
{
    // Every pixel holds its own column and row, so each level shows where it was copied from.
    auto picture = [](int w, int h) {
        Image img;
        img.width = w;
        img.height = h;
        img.channels = 3;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) img.pixels.insert(img.pixels.end(), {uint8_t(x), uint8_t(y), 0});
        return img;
    };
    Image img = picture(8, 12);
    ASSERT_TRUE(image_extract_custom_mips(&img, "custom.png"));
    EXPECT_EQ(img.width, 8);
    EXPECT_EQ(img.height, 8);
    ASSERT_TRUE(image_has_chain(img));
    const uint8_t* level4 = img.pixels.data() + 8 * 8 * 3;
    const uint8_t* level2 = level4 + 4 * 4 * 3;
    const uint8_t* level1 = level2 + 2 * 2 * 3;
    EXPECT_EQ(level4[0], 0);
    EXPECT_EQ(level4[1], 8);
    EXPECT_EQ(level4[(3 * 4 + 3) * 3 + 0], 3);   // bottom-right of the 4 x 4 level
    EXPECT_EQ(level4[(3 * 4 + 3) * 3 + 1], 11);
    EXPECT_EQ(level2[0], 4);
    EXPECT_EQ(level2[1], 8);
    EXPECT_EQ(level1[0], 4);
    EXPECT_EQ(level1[1], 10);
    // A height of 12 is 8 * 3 / 2, so there is no warning.
    EXPECT_FALSE(log_text().find("Invalid height") != std::string::npos);

    // 2H not divisible by 3: warned, and the levels that reach past the picture are clamped to it.
    Image odd = picture(8, 10);
    // Height 10: 2 * 10 = 20 is not divisible by 3, and the main level comes out 6 high.
    ASSERT_TRUE(image_extract_custom_mips(&odd, "odd.png"));
    EXPECT_EQ(odd.height, 6);
    EXPECT_TRUE(image_has_chain(odd));
    EXPECT_TRUE(logged("Warning: Invalid height for custom MIP map in 'odd.png'"));

    // A 4 x 1 picture has no room for levels below it, and the call fails.
    Image tiny = picture(4, 1);
    EXPECT_FALSE(image_extract_custom_mips(&tiny, "tiny.png"));
}

TEST(ImageMip, ResamplingAndContentTest)
{
    // 300 x 200 becomes 256 x 128 by nearest neighbour: column x from x * 300 / 256.
    Image img;
    img.width = 300;
    img.height = 200;
    img.channels = 3;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 300; x++) img.pixels.insert(img.pixels.end(), {uint8_t(x), uint8_t(y), uint8_t(x >> 8)});
    // 300 → 256 and 200 → 128. Blue holds x >> 8, so red + 256 * blue gives back the source
    // column.
    ASSERT_TRUE(image_resample_pow2(&img, false));
    EXPECT_EQ(img.width, 256);
    EXPECT_EQ(img.height, 128);
    EXPECT_TRUE(image_has_chain(img));
    const uint8_t* p = &img.pixels[(size_t(100) * 256 + 255) * 3];
    // Column 255 comes from 255 * 300 / 256 = 298, and row 100 from 100 * 200 / 128 = 156.
    EXPECT_EQ(p[0] + 256 * p[2], 255 * 300 / 256);
    EXPECT_EQ(p[1], 100 * 200 / 128);
    // With sides that are already powers of two, a second call reports that nothing was done.
    EXPECT_FALSE(image_resample_pow2(&img, false));

    // A smooth gradient can be rebuilt from its half; noise cannot.
    Image smooth;
    smooth.width = smooth.height = 32;
    smooth.channels = 3;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) smooth.pixels.insert(smooth.pixels.end(), {uint8_t(x * 2), uint8_t(y), 50});
    // The chain must exist before levels can be compared with a rebuild from the level below.
    image_build_chain(&smooth, false);
    EXPECT_TRUE(image_level_rebuildable(smooth.pixels.data(), 32, 32, 3, 4));
    Image rough;
    rough.width = rough.height = 32;
    rough.channels = 3;
    rough.pixels = noise_pixels(32, 32, 3);
    image_build_chain(&rough, false);
    EXPECT_FALSE(image_level_rebuildable(rough.pixels.data(), 32, 32, 3, 4));
}

// Each detail step halves both sides until the picture is down to 16384 pixels (128 x 128). A
// limit makes the picture halve until width * height fits it: 512² → 256² = 65536, while 1024 x 64
// already equals 65536 and stays. 300 x 300 becomes the 256 x 256 power of two. Every result gets
// a chain.
TEST(ImageMip, InMemoryShrinkRules)
{
    struct Case {
        int width, height, detail;
        int64_t limit;
        int expect_w, expect_h;
    } cases[] = {
        {512, 512, 1, 0, 256, 256},
        {512, 512, 4, 0, 128, 128},        // stops at 16384 pixels
        {128, 128, 3, 0, 128, 128},
        {512, 512, 0, 65536, 256, 256},    // animation frame limit
        {1024, 64, 0, 65536, 1024, 64},
        {300, 300, 0, 0, 256, 256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " detail " + std::to_string(c.detail));
        Image img;
        img.width = c.width;
        img.height = c.height;
        img.channels = 3;
        img.pixels = noise_pixels(c.width, c.height, 3);
        image_shrink_in_memory(&img, c.detail, c.limit);
        EXPECT_EQ(img.width, c.expect_w);
        EXPECT_EQ(img.height, c.expect_h);
        EXPECT_TRUE(image_has_chain(img));
    }
}

} // namespace
