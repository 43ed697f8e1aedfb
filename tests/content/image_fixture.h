// Shared setup for the image and texture tests: fresh data folders (DataFolderTest), the log captured
// in a file, and encoders that make test pictures in every format the readers take.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "content/data_fixture.h"
#include "content/image.h"

class ImageFolderTest : public DataFolderTest {
protected:
    std::string log_path;

    void SetUp() override
    {
        DataFolderTest::SetUp();
        log_path = root + "/log.txt";
        unsetenv("PADL_LOGFILE_FLAGS");
        setenv("PADL_LOGFILE", log_path.c_str(), 1);
        log_reset_for_tests();
    }

    void TearDown() override
    {
        log_printf(nullptr);
        log_reset_for_tests();
        unsetenv("PADL_LOGFILE");
        DataFolderTest::TearDown();
    }

    std::string log_text() { return slurp(log_path); }
    bool logged(const std::string& line) { return log_text().find("] " + line + "\n") != std::string::npos; }

    // A file in the game data folder, named as a data name ("@tex/a.ppm").
    void put(const std::string& data_name, const std::string& bytes) { write(game + data_name.substr(1), bytes); }
};

// Pixels whose every channel varies, so that no level can be rebuilt from a smaller one.
inline std::vector<uint8_t> noise_pixels(int width, int height, int channels, uint32_t seed = 7)
{
    std::vector<uint8_t> px(size_t(width) * size_t(height) * size_t(channels));
    for (uint8_t& v : px) {
        seed = seed * 1664525u + 1013904223u;
        v = uint8_t(seed >> 24);
    }
    return px;
}

inline std::string ppm_bytes(int width, int height, const std::vector<uint8_t>& rgb)
{
    std::string s = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    s.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    return s;
}

// The predictive raw encoding: each byte is the pixel minus the prediction from decoded neighbours.
inline std::string jimage_bytes(int width, int height, int channels, const std::vector<uint8_t>& px)
{
    std::string s = std::string(channels == 3 ? "J6" : "J7") + "\n" + std::to_string(width) + " " +
                    std::to_string(height) + "\n";
    size_t row = size_t(width) * size_t(channels);
    for (int y = 0; y < height; y++)
        for (size_t i = 0; i < row; i++) {
            const uint8_t* cur = px.data() + size_t(y) * row;
            int predict;
            if (y == 0) predict = i >= size_t(channels) ? cur[i - channels] : 0;
            else if (i < size_t(channels)) predict = cur[i - row];
            else {
                int p = cur[i - row] + cur[i - channels] - cur[i - row - channels];
                predict = p < 0 ? 0 : p > 255 ? 255 : p;
            }
            s.push_back(char(uint8_t(cur[i] - predict)));
        }
    return s;
}

// A PNG made with libpng. rows: packed rows as libpng takes them (bit depth and colour type of the
// file, 16-bit samples big-endian). Texts go before or after the image data.
struct PngPicture {
    int width = 1, height = 1, color_type = PNG_COLOR_TYPE_RGB, bit_depth = 8;
    std::string rows;
    std::vector<png_color> palette;
    std::vector<uint8_t> trns_alpha;        // palette transparency
    png_color_16 trns_colour{};             // grey or RGB transparency
    bool has_trns_colour = false;
    std::vector<std::string> texts_before, texts_after;
};

inline void png_test_write(png_structp png, png_bytep data, size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

inline std::string png_bytes(const PngPicture& pic)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, png_test_write, nullptr);
    png_set_IHDR(png, info, pic.width, pic.height, pic.bit_depth, pic.color_type, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (!pic.palette.empty()) png_set_PLTE(png, info, pic.palette.data(), int(pic.palette.size()));
    if (!pic.trns_alpha.empty()) png_set_tRNS(png, info, pic.trns_alpha.data(), int(pic.trns_alpha.size()), nullptr);
    if (pic.has_trns_colour) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16*>(&pic.trns_colour));
    std::vector<png_text> before(pic.texts_before.size());
    for (size_t i = 0; i < before.size(); i++) {
        before[i] = png_text{};
        before[i].compression = PNG_TEXT_COMPRESSION_NONE;
        before[i].key = const_cast<char*>("Comment");
        before[i].text = const_cast<char*>(pic.texts_before[i].c_str());
    }
    if (!before.empty()) png_set_text(png, info, before.data(), int(before.size()));
    png_write_info(png, info);
    size_t row_bytes = png_get_rowbytes(png, info);
    for (int y = 0; y < pic.height; y++)
        png_write_row(png, reinterpret_cast<png_const_bytep>(pic.rows.data() + size_t(y) * row_bytes));
    png_infop end = png_create_info_struct(png);
    std::vector<png_text> after(pic.texts_after.size());
    for (size_t i = 0; i < after.size(); i++) {
        after[i] = png_text{};
        after[i].compression = PNG_TEXT_COMPRESSION_zTXt;
        after[i].key = const_cast<char*>("Comment");
        after[i].text = const_cast<char*>(pic.texts_after[i].c_str());
    }
    if (!after.empty()) png_set_text(png, end, after.data(), int(after.size()));
    png_write_end(png, end);
    png_destroy_info_struct(png, &end);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8-bit RGB or RGBA PNG of the given pixels.
inline std::string png_of(int width, int height, int channels, const std::vector<uint8_t>& px,
                          std::vector<std::string> texts_before = {})
{
    PngPicture pic;
    pic.width = width;
    pic.height = height;
    pic.color_type = channels == 4 ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB;
    pic.rows.assign(reinterpret_cast<const char*>(px.data()), px.size());
    pic.texts_before = std::move(texts_before);
    return png_bytes(pic);
}
