// Image readers and writers: PPM (P3/P6), PGM (P2/P5), the predictive raw format (J6/J7), PNG through
// libpng (8-bit RGB/RGBA, and 16-bit grey for height images), and the two PNG writers.
//
// Every reader takes either a data name ("@track/shading.ppm", or an ordinary path; see datafile.h)
// or an open DataFile positioned at the start of the file. On success it fills *out and returns true;
// on failure it logs its message (the exact texts are listed below), leaves *out empty and returns false.
// A missing file fails silently: callers report that in their own words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DataFile;

// An 8-bit picture: rows from the top, channels interleaved (1 grey, 3 RGB, 4 RGBA). The readers
// fill exactly width * height * channels bytes; the mipmap helpers (image_mip.h) append the chain.
struct Image {
    std::vector<uint8_t> pixels;
    int width = 0;
    int height = 0;
    int channels = 0;
};

// A 16-bit grey picture (height images): rows from the top, one sample per pixel.
struct Image16 {
    std::vector<uint16_t> samples;
    int width = 0;
    int height = 0;
};

// Largest accepted side and pixel count: anything beyond is refused as "Can't get ... dimensions"
// (or as a PNG error) before memory is allocated for it.
constexpr int IMAGE_MAX_SIDE = 32768;
constexpr int64_t IMAGE_MAX_PIXELS = int64_t(1) << 26;

// True when width x height is a picture the readers accept.
bool image_size_ok(int64_t width, int64_t height);

// PPM, 3 channels. Messages: "Can't parse PPM header", "Can't get PPM dimensions", and
// "Truncated PPM data" when the pixels end early.
bool ppm_read(const char* name, Image* out);
bool ppm_read_file(DataFile* f, Image* out);

// PGM, 1 channel (no chain). Messages: "Can't parse PGM header", "Can't get PGM dimensions",
// "Truncated PGM data".
bool pgm_read(const char* name, Image* out);
bool pgm_read_file(DataFile* f, Image* out);

// Predictive raw image: "J6" gives 3 channels, "J7" 4. Messages: "Can't parse J6/J7 header",
// "Can't get J6/J7 dimensions", "Truncated J6/J7 data".
bool jimage_read(const char* name, Image* out);
bool jimage_read_file(DataFile* f, Image* out);

// PNG, expanded to 3 channels (RGB) or 4 (RGBA when the file has alpha or a transparency chunk).
// When info is given it receives the info text: the text chunks before and after the image, each
// followed by a line feed, then the contents of the data file "<name>.info" when it exists (that
// part only for png_read, which knows the name). Messages: "PNG error in '%.900s': <libpng's text>".
bool png_read(const char* name, Image* out, std::string* info = nullptr);
bool png_read_file(DataFile* f, const char* name_for_messages, Image* out, std::string* info = nullptr);

// 16-bit grey PNG (the terrain height image). Grey files of fewer bits are scaled up to 16 bits
// (v * 65535 / max); colour files are refused with "'%.900s' is not a grey PNG".
bool png_read_gray16(const char* name, Image16* out);

// Writers. name is a data name or path, opened for writing with data_open. png_write_rgb takes a
// bottom-up buffer (row 0 is the bottom row, as glReadPixels gives it) of width * height * 3 bytes
// and writes the rows reversed. Message on failure: "Can't write '%.900s'".
bool png_write_rgb(const char* name, const uint8_t* bottom_up_rgb, int width, int height);
bool png_write_gray16(const char* name, const uint16_t* samples, int width, int height);
