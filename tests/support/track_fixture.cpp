/*
 * Writes small track folders described by a FixtureTrack. write_fixture_track takes the given or
 * generated samples and tile map. It writes the height field either as raw bytes after a text
 * header, or as a header plus a PNG, then shading, shadows, tileinfo, texturelist, tilemap and
 * decals. Overrides are written last. PPM, PGM and PNG contents are built in memory; libpng writes
 * through a callback that appends to a string.
 */
#include "support/track_fixture.h"

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

void put(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

void append_png(png_structp png, png_bytep data, size_t length)
{
    // libpng returns the io pointer given to png_set_write_fn, which here is the output string.
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

std::string header(const FixtureTrack& f)
{
    char text[128];
    // "%f" prints six decimals, so tile_bits 2 and spacing 2 begin the line "2 2.000000".
    snprintf(text, sizeof text, "%d %f %f %f\n", f.tile_bits, double(f.spacing), double(f.low), double(f.high));
    return text;
}

}  // namespace

// Points per side are 2^(tile_bits + 1) + 1, e.g. tile_bits 2 gives 9.
int fixture_points(const FixtureTrack& f) { return (2 << f.tile_bits) + 1; }

uint16_t fixture_default_sample(int column, int row)
{
    // Column 3, row 2 gives 3000 + 600 + (6 % 7) * 50 = 3900; the mask wraps large grids into 16
    // bits.
    return uint16_t((column * 1000 + row * 300 + (column * row % 7) * 50) & 0xFFFF);
}

std::vector<uint16_t> fixture_samples(const FixtureTrack& f)
{
    if (!f.samples.empty()) return f.samples;
    int g = fixture_points(f);
    std::vector<uint16_t> s(size_t(g) * size_t(g));
    for (int row = 0; row < g; row++)
        for (int col = 0; col < g; col++) s[size_t(row) * size_t(g) + size_t(col)] = fixture_default_sample(col, row);
    return s;
}

std::vector<uint8_t> fixture_tile_map(const FixtureTrack& f)
{
    if (!f.tile_map.empty()) return f.tile_map;
    int s = 1 << f.tile_bits;
    std::vector<uint8_t> m(size_t(s) * size_t(s));
    for (int row = 0; row < s; row++)
        for (int col = 0; col < s; col++) m[size_t(row) * size_t(s) + size_t(col)] = uint8_t((col + row) % 2);
    return m;
}

std::string ppm_file(int width, int height, const std::vector<uint8_t>& rgb)
{
    std::string s = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    s.append(reinterpret_cast<const char*>(rgb.data()), rgb.size());
    return s;
}

std::string pgm_file(int width, int height, const std::vector<uint8_t>& grey)
{
    std::string s = "P5\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    s.append(reinterpret_cast<const char*>(grey.data()), grey.size());
    return s;
}

std::string png_gray_file(int width, int height, const std::vector<uint16_t>& samples, int bit_depth)
{
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, append_png, nullptr);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), bit_depth, PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The row is sized for 16-bit samples; 8-bit rows use only the first width bytes.
    std::vector<uint8_t> row(size_t(width) * 2);
    for (int y = 0; y < height; y++) {
        for (int x = 0; x < width; x++) {
            uint16_t v = samples[size_t(y) * size_t(width) + size_t(x)];
            if (bit_depth == 16) {
                row[2 * size_t(x)] = uint8_t(v >> 8);   // PNG stores big-endian samples
                row[2 * size_t(x) + 1] = uint8_t(v & 0xFF);
            } else {
                // 8-bit files keep the high byte, e.g. 3900 >> 8 = 15.
                row[size_t(x)] = uint8_t(v >> 8);
            }
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

void write_fixture_texture(const std::string& path)
{
    std::vector<uint8_t> rgb(4 * 4 * 3);
    // Channel bytes step by 13 and wrap past 255, giving a varied picture.
    for (size_t i = 0; i < rgb.size(); i++) rgb[i] = uint8_t(i * 13);
    put(path, ppm_file(4, 4, rgb));
}

void write_fixture_track(const std::string& dir, const FixtureTrack& f)
{
    std::filesystem::create_directories(dir);
    const int g = fixture_points(f);
    const std::vector<uint16_t> samples = fixture_samples(f);

    if (f.heights == FixtureHeights::RAW) {
        // After the header and a colon, each sample takes two bytes, low byte first.
        std::string bytes = header(f) + ":";
        for (uint16_t v : samples) {
            bytes += char(v & 0xFF);
            bytes += char(v >> 8);
        }
        put(dir + "/terrain.hf", bytes);
    } else {
        put(dir + "/terrain.hf", header(f));
        if (f.heights != FixtureHeights::HEADER_ONLY) {
            // The image size defaults to G. Pixels beyond the grid repeat its last row or column,
            // so a 12-wide image of a 9-point grid fills columns 9 to 11 with column 8.
            int w = f.image_width ? f.image_width : g, h = f.image_height ? f.image_height : g;
            std::vector<uint16_t> image(size_t(w) * size_t(h));
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                    image[size_t(y) * size_t(w) + size_t(x)] =
                        samples[size_t(std::min(y, g - 1)) * size_t(g) + size_t(std::min(x, g - 1))];
            // Heights other than PNG16 are written at 8 bits.
            put(dir + "/terrain.png", png_gray_file(w, h, image, f.heights == FixtureHeights::PNG16 ? 16 : 8));
        }
    }

    // Shading defaults to a G by G picture with every channel set to shading_value.
    int ss = f.shading_size ? f.shading_size : g;
    put(dir + (f.shading_x2 ? "/shadingx2.ppm" : "/shading.ppm"),
        ppm_file(ss, ss, std::vector<uint8_t>(size_t(ss) * size_t(ss) * 3, f.shading_value)));
    if (f.shadows) {
        int sh = f.shadows_size ? f.shadows_size : g;
        // A given shadow_grey is written as it stands, whatever sh is; an empty one gives all-lit
        // 255.
        std::vector<uint8_t> grey = f.shadow_grey.empty() ? std::vector<uint8_t>(size_t(sh) * size_t(sh), 255) : f.shadow_grey;
        put(dir + "/shadows.pgm", pgm_file(sh, sh, grey));
    }
    if (f.tileinfo) put(dir + "/tileinfo", *f.tileinfo);
    if (!f.texturelist.empty()) put(dir + "/texturelist", f.texturelist);
    std::vector<uint8_t> map = fixture_tile_map(f);
    put(dir + "/tilemap", std::string(map.begin(), map.end()));
    if (!f.decals.empty()) put(dir + "/decals", f.decals);
    // Overrides come last, so they replace files of the same name written above or add new ones.
    for (const auto& [file, bytes] : f.overrides) put(dir + "/" + file, bytes);
}
