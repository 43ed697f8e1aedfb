// Surface definitions: what every tile of the ground is made of. A track names its surfaces in
// "tileinfo" (or the older "texturelist"); each surface has a ground texture, friction and rolling-
// resistance curves, up to four roost (thrown dirt or splash) entries, erosion parameters and a
// transition code that tells the ground painting which surfaces a blended tile joins.
#pragma once

#include <cstdint>
#include <vector>

struct DataFile;

constexpr int MAX_SURFACES = 256;
constexpr int SURFACE_POINTS = 8;            // friction and rolling-resistance slots
constexpr int SURFACE_ROOSTS = 4;
constexpr int SURFACE_ERODE_LIMITS = 8;
constexpr float SURFACE_MIN_SPEED = 1.0f / 1048576.0f;   // 2^-20: a point read from a file is never empty
constexpr int SURFACE_NAME_BYTES = 1024;

// One point of the friction curve; a slot with speed 0 is empty (readers stop there).
struct FrictionPoint {
    float value;
    float speed;
};

// One point of the rolling-resistance curve; empty when speed is 0.
struct RollResistPoint {
    float a;
    float b;
    float speed;
};

enum RoostKind { ROOST_OFF = 0, ROOST_DIRT = 1, ROOST_SPLASH = 2 };

// What a wheel throws up from the surface.
struct RoostEntry {
    int kind;                 // RoostKind
    unsigned texture;         // 0 while the entry is off
    float count;              // particles per physics step; the fraction is realised by chance
    float dig;
    float slip_threshold;     // minimum wheel-slip speed
    float slow_angle;         // radians
    float fast_angle;
    float slow_speed;
    float fast_speed;
    float size;
    float grow;
    float drag;
    float vscale;             // random speed scale
    float randomize;          // random velocity spread
    uint8_t colour[4];        // RGBA
    uint8_t fade[4];          // RGBA change per physics step
};

// One row of the erosion limit table: at dug depth `depth` the outer and inner dig scales are a and b.
struct ErodeLimit {
    float depth;
    float a;
    float b;
};

// How the surface erodes; the fields follow the order of the tileinfo keys "erode_depth" and so on.
struct ErosionParams {
    float depth;
    float lower;
    float upper;
    float displacement;
    float radius;
    float inner_depth;
    float inner_radius;
    float min_slope;
    float max_slope;
    float off_speed;
    float on_speed;
    float slip_lower;
    float slip_upper;
    float slip_base_scale;
    float slip_scale;
    float downhill_scale;
    ErodeLimit limits[SURFACE_ERODE_LIMITS];   // strictly increasing depth
    int limit_count;
};

struct Surface {
    unsigned texture;                 // ground texture id (0 when none or with software compositing)
    const uint8_t* image;             // software compositing: the picture in memory (texture cache owns it)
    int image_width, image_height, image_channels;
    char texture_name[SURFACE_NAME_BYTES];   // as given in the file
    int key_offset;                   // the name key starts here in texture_name
    FrictionPoint friction[SURFACE_POINTS];        // sorted by speed, empty slots last
    RollResistPoint roll_resist[SURFACE_POINTS];
    RoostEntry roost[SURFACE_ROOSTS];
    ErosionParams erosion;
    uint32_t transition;              // bits 16-23 surface A, 8-15 surface B, 0-3 corner mask (bit 3 first corner)
};

// The surface table of a track: at most MAX_SURFACES entries in order of definition.
struct SurfaceTable {
    std::vector<Surface> items;
    int count() const { return int(items.size()); }
};

// How surfaces are loaded: the software ground compositing keeps ground pictures in memory instead of
// uploading them; load_textures false skips every picture (tools that only want the numbers).
struct SurfaceLoadOptions {
    bool software_images = false;
    bool load_textures = true;
};

// The key of a surface: its texture name's last path component (for "@..." names the part from the
// last '/', slash included).
inline const char* surface_name_key(const Surface& s) { return s.texture_name + s.key_offset; }

inline int transition_surface_a(uint32_t code) { return int((code >> 16) & 0xFF); }
inline int transition_surface_b(uint32_t code) { return int((code >> 8) & 0xFF); }
inline int transition_mask(uint32_t code) { return int(code & 0xF); }
inline uint32_t transition_code(int a, int b, int mask)
{
    return (uint32_t(a & 0xFF) << 16) | (uint32_t(b & 0xFF) << 8) | uint32_t(mask & 0xF);
}

// A surface with every default of a tileinfo entry before any line applies (no erosion limits yet,
// roost entries off, no texture).
Surface surface_defaults();

// Parses "tileinfo" into the table (appending to what it holds); bad lines are reported and skipped,
// so it never fails as a whole. Returns 1.
int surfaces_load_tileinfo(SurfaceTable* table, DataFile* f, const SurfaceLoadOptions& options);
// Parses the older "texturelist" format.
void surfaces_load_texturelist(SurfaceTable* table, DataFile* f, const SurfaceLoadOptions& options);

// Fills in the name key of a surface from its texture name.
void surface_set_name_key(Surface* s);
// Derives every surface's transition code from the name keys (run after the last surface is read).
void surfaces_compute_transitions(SurfaceTable* table);
// The transition code of surface index s given the table's name keys.
uint32_t surface_transition_of(const SurfaceTable& table, int s);
