// The description of one track: a layout (centreline control points with widths, the features laid
// along it, the start straight and any extra riding areas), the land around it, the look of its
// surfaces, its light and sky, and its scenery. The track builder turns a description into the track
// folder's files; adding a track means writing one of these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "layout.h"
#include "picture.h"

struct Hill {
    double x, z, radius, height;   // gaussian: height * exp(-d^2 / (2 radius^2))
};

struct LandDesc {
    int tile_bits = 8;
    double spacing = 2;
    uint32_t seed = 1;
    double base = 20;              // ground height of the plain
    double noise_amp = 4;          // rolling ground
    double noise_scale = 160;      // feet per noise feature
    std::vector<Hill> hills;
    double rim_height = 0;         // hills rising towards the field's edge
    double rim_start = 0.7;        // fraction of the half extent where they begin
    double grade_half_width = 30;  // the track's ground follows the land smoothed over +-this (feet)
    double shoulder = 10;          // blend from the track edge to the land (feet)
    double max_bank = 0.38;        // berm angle at tight corners (radians)
    double bank_r_flat = 220, bank_r_full = 45;
    double berm_lip = 1.5;         // ridge beyond the outside edge of a berm
    // A flat floor (stadium, proving ground): inside this rectangle the land is flat at `base`.
    bool floor = false;
    double floor_x0 = 0, floor_z0 = 0, floor_x1 = 0, floor_z1 = 0;
    bool floor_loose = false;      // the floor between the lanes is loose dirt (stadium)
};

// Ground pictures: colours of the materials.
struct SurfaceLook {
    Rgb dirt{0.47, 0.34, 0.23}, dirt_dark{0.33, 0.23, 0.15};
    Rgb loose{0.55, 0.40, 0.27}, loose_dark{0.36, 0.25, 0.16};
    Rgb grass{0.30, 0.45, 0.17}, grass_dark{0.17, 0.30, 0.09};
    Rgb mud{0.25, 0.19, 0.13}, mud_dark{0.14, 0.10, 0.07};
    Rgb stone{0.55, 0.52, 0.48};
};

struct LightDesc {
    double sun_azimuth = 0.9;      // radians from north (-z) towards east (+x)
    double sun_elevation = 0.75;   // radians above the horizon
    Rgb sun{1.0, 0.96, 0.88};
    Rgb ambient{0.46, 0.48, 0.52};
    Rgb global_ambient{0.2, 0.2, 0.2};
    Rgb sky_zenith{0.25, 0.45, 0.80}, sky_horizon{0.70, 0.80, 0.92};
    Rgb haze{0.62, 0.66, 0.62};      // distant land below the horizon
    double clouds = 0.35;          // 0 clear .. 1 overcast
    // Where the sky pictures show the sun, when that differs from the light (a stadium lit by its
    // flood lights after sunset); no sun flare then.
    bool sky_sun_own = false;
    double sky_sun_azimuth = 0, sky_sun_elevation = 0;
    bool fog = false;
    Rgb fog_colour{0.5, 0.5, 0.5};
    double fog_density = 0;
    double far_plane = 5000;
    std::vector<V2> flood_lights;  // stadium light towers (x, z) for point flares
    double flood_height = 0;
};

enum PropKind {
    PROP_HAYBALE,
    PROP_TUFFBLOCK,
    PROP_TENT,
    PROP_WALL,       // a 20 ft stadium wall segment
    PROP_STAND,      // a stadium grandstand block
    PROP_TOWER,      // camera / light tower
    PROP_BANNER,     // upright banner board (statue with a shape)
    PROP_RAMPWALL,   // the proving ground's crash wall
};

struct Prop {
    PropKind kind;
    double x, z, angle;   // heading in radians
};

struct BillboardZone {
    // Trees or bushes scattered over the land between two distances from the track, avoiding the
    // riding areas.
    int count = 0;
    double min_track_distance = 30;
    double max_track_distance = 1e9;
};

struct TrackDesc {
    std::string folder, description;
    LandDesc land;
    SurfaceLook look;
    LightDesc light;

    std::vector<ControlPoint> lap;
    std::vector<Feature> features;          // along the lap
    double finish_s = 0;                    // lap arc length of the finish line
    int finish_anchor = -1;                 // or: between lap control points anchor and anchor + 1
    double finish_t = 0.5;
    // Start straight: from the gate line (first point) to the lap, joining it at start_join.
    std::vector<ControlPoint> start;
    double start_join = 0;
    int join_anchor = -1;                   // or: between lap control points anchor and anchor + 1
    double join_t = 0.5;
    int gate_slots = 30;
    double slot_spacing = 3.6;
    double checkpoint_spacing = 60;         // along the lap (feet)
    int segment_every = 3;                  // every n-th gate is a segment gate of the line library

    // Further riding areas with no timing (the proving ground's strips, circle and bump line).
    struct Area {
        std::string name;
        std::vector<ControlPoint> controls;
        bool closed = false;
        std::vector<Feature> features;
        double fixed_bank = 0;              // != 0: banked at this angle all along (circle)
    };
    std::vector<Area> areas;

    std::vector<Prop> props;                // placed by hand
    bool hay_on_berms = true;               // hay bales along the outside of fast berms
    bool tuff_on_inside = false;            // tuff blocks along the inside of tight turns (stadium)
    BillboardZone trees;
    int crowd_groups = 0;                   // spectator billboards along the track
    int banners = 0;                        // banner billboards along straights
    int tents = 0;                          // tents in the pits area
    V2 pits{0, 0};                          // where the tents go
    int cameras = 6;
    std::vector<V2> camera_spots;           // fixed camera places (on the stands); else towers along the lap
    double camera_height = 21;               // feet over the ground: well above a tower's deck and rail
    std::vector<Hill> no_tree_zones;        // keep trees off these circles (pits, start)
};

TrackDesc track_valley();
TrackDesc track_arena();
TrackDesc track_testpad();
