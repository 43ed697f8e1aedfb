// "Loamster Arena SX": a stadium supercross track on a dirt floor ringed by padded walls and
// grandstands, ridden in the evening under the lights. Four lanes joined by tight berms, a start lane
// along the south wall.
#include <cmath>

#include "track_desc.h"

TrackDesc track_arena()
{
    TrackDesc d;
    d.folder = "arena";
    d.description = "Loamster Arena SX";
    LandDesc& L = d.land;
    L.tile_bits = 7;
    L.spacing = 1.5;
    L.seed = 2202;
    L.base = 10;
    L.noise_amp = 1.5;
    L.noise_scale = 120;
    L.floor = true;
    L.floor_x0 = 52;
    L.floor_x1 = 332;
    L.floor_z0 = 87;
    L.floor_z1 = 307;
    L.floor_loose = true;
    L.grade_half_width = 12;
    L.shoulder = 5;
    L.max_bank = 0.5;
    L.bank_r_flat = 120;
    L.bank_r_full = 22;
    L.berm_lip = 1.2;

    const double W = 18;
    d.lap = {
        {110, 220, W},  // 0  lane A, eastbound (finish)
        {200, 220, W},  // 1
        {288, 220, W},  // 2  the start joins here
        {310, 203, W},  // 3  left hairpin
        {288, 185, W},  // 4  lane B, westbound: rhythm
        {200, 185, W},  // 5
        {140, 185, W},  // 6
        {122, 168, W},  // 7  right hairpin
        {140, 150, W},  // 8  lane C, eastbound: triple
        {210, 150, W},  // 9
        {288, 150, W},  // 10
        {310, 133, W},  // 11 left hairpin
        {288, 115, W},  // 12 lane D, westbound: whoops
        {200, 115, W},  // 13
        {110, 115, W},  // 14
        {78, 135, W},   // 15 left turn, southbound
        {75, 170, W},   // 16
        {78, 203, W},   // 17 left turn, eastbound
    };
    d.finish_anchor = 0;
    d.finish_t = 0.45;
    d.join_anchor = 2;
    d.join_t = 0.0;
    d.features = {
        feature_at("rhythm", 4, 0.95, profile_rollers(6, 2.6, 17)),
        feature_at("triple", 8, 1.0, profile_triple(10, 5, 40, 3, 5.5, 16)),
        feature_at("whoops", 12, 0.95, profile_whoops(10, 2.0, 10)),
    };
    // Start lane along the south wall, facing east, merging into lane A before the first turn.
    d.start = {{80, 275, 60}, {140, 275, 60}, {200, 270, 40}, {228, 252, 26}};
    d.gate_slots = 16;
    d.slot_spacing = 3.6;
    d.checkpoint_spacing = 45;
    d.segment_every = 3;
    d.hay_on_berms = false;
    d.tuff_on_inside = true;

    d.look.dirt = {0.40, 0.30, 0.22};
    d.look.dirt_dark = {0.26, 0.19, 0.13};
    d.look.loose = {0.46, 0.34, 0.24};
    d.look.loose_dark = {0.30, 0.21, 0.14};
    d.look.grass = {0.22, 0.42, 0.18};
    d.look.grass_dark = {0.12, 0.28, 0.10};

    LightDesc& li = d.light;
    // The floor is lit by the flood lights (a high key light from the north-west); the sun has just set
    // in the west and only colours the sky.
    li.sun_azimuth = -0.8;
    li.sun_elevation = 0.75;
    li.sun = {0.92, 0.88, 0.80};
    li.sky_sun_own = true;
    li.sky_sun_azimuth = -1.35;
    li.sky_sun_elevation = -0.03;
    li.ambient = {0.42, 0.40, 0.50};
    li.global_ambient = {0.22, 0.2, 0.26};
    li.sky_zenith = {0.10, 0.14, 0.34};
    li.sky_horizon = {0.90, 0.56, 0.36};
    li.haze = {0.32, 0.28, 0.34};
    li.clouds = 0.25;
    li.fog = true;
    li.fog_colour = {0.36, 0.33, 0.40};
    li.fog_density = 0.0022;
    li.far_plane = 3000;
    li.flood_lights = {{30, 60}, {354, 60}, {30, 334}, {354, 334}};
    li.flood_height = 70;

    // Walls round the floor, grandstands behind them, light towers in the corners.
    for (double x = 62; x <= 322; x += 20) {
        d.props.push_back({PROP_WALL, x, 85, 0});
        d.props.push_back({PROP_WALL, x, 309, 0});
    }
    for (double z = 97; z <= 297; z += 20) {
        d.props.push_back({PROP_WALL, 50, z, 1.5707963});
        d.props.push_back({PROP_WALL, 334, z, 1.5707963});
    }
    for (double x = 82; x <= 302; x += 44) {
        d.props.push_back({PROP_STAND, x, 58, 3.1415927});
        d.props.push_back({PROP_STAND, x, 336, 0});
    }
    for (double z = 130; z <= 264; z += 44) {
        d.props.push_back({PROP_STAND, 22, z, -1.5707963});
        d.props.push_back({PROP_STAND, 362, z, 1.5707963});
    }
    d.crowd_groups = 0;
    d.trees.count = 0;
    d.cameras = 6;
    // On the front of the stands, looking over the walls.
    d.camera_spots = {{60, 70}, {192, 70}, {324, 70}, {60, 324}, {192, 324}, {324, 324}, {20, 197}, {364, 197}};
    d.camera_height = 22;
    d.banners = 0;
    return d;
}
