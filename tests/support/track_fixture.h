// Small hand-made track folders for the terrain tests and the lmtrack tool tests: a height field
// (raw, PNG or header alone), shading.ppm or shadingx2.ppm, shadows.pgm, tile map, tileinfo or
// texturelist, and decals, each replaceable by its own bytes to make broken tracks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class FixtureHeights { RAW, PNG16, PNG8, HEADER_ONLY };

struct FixtureTrack {
    int tile_bits = 2;                 // S = 4 tiles, G = 9 points per side
    float spacing = 2;
    float low = -10, high = 55.535f;   // raw value v is height -10 + v / 1000
    std::vector<uint16_t> samples;     // G * G row-major; empty: fixture_default_sample
    FixtureHeights heights = FixtureHeights::RAW;
    int image_width = 0, image_height = 0;   // PNG size; 0: G (the image holds samples clipped to it)

    bool shading_x2 = false;           // write "shadingx2.ppm" instead of "shading.ppm"
    int shading_size = 0;              // 0: G
    uint8_t shading_value = 200;       // every channel of every pixel
    bool shadows = false;              // write "shadows.pgm"
    int shadows_size = 0;              // 0: G
    std::vector<uint8_t> shadow_grey;  // G * G; empty: all 255 (lit)

    std::optional<std::string> tileinfo;   // written when set
    std::string texturelist = "tex/grass.ppm\n0.5 2 3 tex/dirt.ppm\n";   // written when not empty
    std::vector<uint8_t> tile_map;     // empty: (column + row) % 2 per tile
    std::string decals;                // written when not empty

    // Replace a file's bytes outright (broken files); the key is the file name in the folder.
    std::vector<std::pair<std::string, std::string>> overrides;
};

int fixture_points(const FixtureTrack& f);
// The raw sample of grid point (column, row) when no samples are given: a ramp with some relief.
uint16_t fixture_default_sample(int column, int row);
// The samples the fixture writes (given or default).
std::vector<uint16_t> fixture_samples(const FixtureTrack& f);
// The tile map the fixture writes (given or default).
std::vector<uint8_t> fixture_tile_map(const FixtureTrack& f);

// Writes the track folder at dir (created); files not asked for are left out.
void write_fixture_track(const std::string& dir, const FixtureTrack& f);
// A small picture usable as a ground texture (4 x 4 PPM).
void write_fixture_texture(const std::string& path);

// File contents.
std::string ppm_file(int width, int height, const std::vector<uint8_t>& rgb);
std::string pgm_file(int width, int height, const std::vector<uint8_t>& grey);
// Grey PNG, 8 or 16 bits per sample; 8-bit files take the high byte of each sample.
std::string png_gray_file(int width, int height, const std::vector<uint16_t>& samples, int bit_depth);
