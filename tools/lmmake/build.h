// The working record of one track while it is generated, and the steps that fill it. Each step is
// its own module: land and track shaping (land.cpp), surfaces and ground pictures (surfaces.cpp),
// light and sky (light.cpp, sky.cpp), timing gates and objects (objects.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output.h"
#include "track_desc.h"

// What lies under a grid point.
enum GroundClass : uint8_t { GROUND_GRASS, GROUND_DIRT, GROUND_LOOSE, GROUND_MUD, GROUND_CLASSES };

struct StatueOut {
    double x, h, z, angle;
    std::string model, texture, shape;
};

struct BillboardOut {
    double x, h, z, size, aspect;
    std::string texture;   // with an optional "#rrggbb#" colour prefix
};

// Something standing on the ground that casts a shadow: a box turned by angle about the vertical,
// from bottom to top feet above the ground, blocking `density` of the light; or, when round, the
// ellipsoid inside that box (a tree's crown).
struct Caster {
    double x, z, hx, hz, angle, bottom, top, density;
    bool round = false;
};

struct Build {
    TrackDesc desc;
    std::string archive;      // archive the track's files go to
    int g = 0;                // points per side
    int tiles = 0;            // tiles per side
    double spacing = 0, extent = 0;

    Path lap, start;
    std::vector<Path> areas;

    std::vector<double> land;       // the land without the track (g * g)
    std::vector<float> heights;     // the heights as the game reads them back (g * g)
    std::vector<uint16_t> raw;      // quantised heights
    float low = 0, high = 0;        // header heights
    std::vector<uint8_t> ground;    // GroundClass per grid point
    std::vector<float> edge;        // distance outside the nearest riding area's edge (negative inside)
    std::vector<uint8_t> tile_map;  // surface index per tile
    std::vector<uint8_t> shadow;    // 0 lit .. 255 shadowed per grid point (as the game stores it)

    Pic shading;                    // baked shading (doubled encoding)

    std::vector<StatueOut> statues;
    std::vector<BillboardOut> billboards;
    std::vector<Caster> casters;
    int gate_count = 0;             // checkpoints written
    int camera_count = 0;
};

// Ground height of the finished field under (x, z) with the game's triangle rule.
double build_height(const Build& b, double x, double z);
// Distance outside the nearest riding area (negative inside), nearest grid point.
double build_edge(const Build& b, double x, double z);

void land_build(Build* b);                       // paths, heights, ground classes
void surfaces_build(Build* b, Output* out);      // tileinfo, tile map, ground pictures
void light_build(Build* b, Output* out);         // shadows, shading, lighting, sky
void objects_build(Build* b, Output* out);       // timing gates, statues, billboards, flaggers, cameras, desc
void map_build(Build* b, Output* out);           // "map.png" (after the light)

// The whole track into out; returns false on an internal inconsistency (reported on stderr).
bool track_build(const TrackDesc& desc, Output* out);
// The centreline of every riding path as text (for checks): "lap|start|<area> s x z width" per sample.
std::string track_centreline(const TrackDesc& desc);
