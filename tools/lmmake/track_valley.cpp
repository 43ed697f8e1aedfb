// "Loamster Valley MX": an outdoor motocross track in a valley with hills all round. The lap climbs a
// hill in the north-east and comes down its south face; the start pad lies west of the finish
// straight and feeds a wide left-hand first turn.
#include "track_desc.h"

TrackDesc track_valley()
{
    TrackDesc d;
    d.folder = "valley";
    d.description = "Loamster Valley MX";
    LandDesc& L = d.land;
    L.tile_bits = 8;
    L.spacing = 2;
    L.seed = 1101;
    L.base = 30;
    L.noise_amp = 5;
    L.noise_scale = 170;
    L.hills = {{800, 240, 95, 26}, {300, 520, 120, 6}, {130, 620, 90, 10}};
    L.rim_height = 45;
    L.rim_start = 0.72;
    L.grade_half_width = 28;
    L.shoulder = 11;
    L.max_bank = 0.36;

    // Lap, counter-clockwise on the map (north up). Widths in feet.
    d.lap = {
        {520, 770, 28},  // 0  finish straight, northbound
        {520, 620, 28},  // 1
        {522, 480, 30},  // 2  the start joins here
        {500, 395, 36},  // 3  first turn: wide left berm
        {430, 358, 28},  // 4  westbound: tabletop
        {310, 352, 27},  // 5
        {228, 350, 26},  // 6
        {175, 300, 26},  // 7  right berm, northbound: step-up
        {178, 215, 26},  // 8
        {225, 152, 26},  // 9  right berm, eastbound: rhythm section
        {330, 138, 26},  // 10
        {462, 142, 26},  // 11
        {545, 178, 26},  // 12 right berm, southbound
        {560, 250, 26},  // 13
        {620, 292, 26},  // 14 left berm, eastbound: uphill
        {705, 272, 26},  // 15
        {790, 212, 26},  // 16 over the top
        {840, 248, 26},  // 17 right berm, southbound: downhill
        {845, 345, 26},  // 18 whoops
        {828, 462, 26},  // 19
        {790, 548, 26},  // 20
        {740, 600, 26},  // 21 right berm, westbound: double
        {660, 618, 26},  // 22
        {604, 665, 26},  // 23 left berm, southbound: water crossing
        {612, 748, 26},  // 24
        {634, 808, 26},  // 25 left... then right berm westbound
        {577, 846, 26},  // 26
        {522, 830, 27},  // 27 right berm into the finish straight
    };
    d.finish_anchor = 0;
    d.finish_t = 0.75;
    d.join_anchor = 2;
    d.join_t = 0.0;

    d.features = {
        feature_at("tabletop", 4, 0.55, profile_tabletop(13, 5.5, 24, 18)),
        feature_at("stepup", 7, 0.6, profile_stepup(11, 4.5, 6, 7.5, 20, 30)),
        feature_at("rhythm", 10, 0.5, profile_rollers(6, 2.8, 21)),
        feature_at("whoops", 18, 0.5, profile_whoops(10, 2.1, 11)),
        feature_at("double", 21, 0.6, profile_double(12, 5, 10, 5.5, 20)),
        feature_at("water", 23, 0.6, profile_water(30, 0.8), FEATURE_MUD),
        feature_at("kicker table", 1, 0.4, profile_tabletop(10, 3.5, 14, 14)),
    };

    // Start pad west of the finish straight: 32 gates side by side, facing north.
    d.start = {{400, 815, 124}, {400, 755, 124}, {402, 650, 70}, {430, 565, 40}};
    d.gate_slots = 32;
    d.slot_spacing = 3.6;
    d.checkpoint_spacing = 62;
    d.segment_every = 3;

    d.look = SurfaceLook{};
    d.light.sun_azimuth = 2.4;     // south-east
    d.light.sun_elevation = 0.62;
    d.light.sun = {1.0, 0.95, 0.86};
    d.light.ambient = {0.44, 0.46, 0.50};
    d.light.clouds = 0.4;

    d.trees.count = 420;
    d.trees.min_track_distance = 26;
    d.crowd_groups = 9;
    d.banners = 6;
    d.tents = 12;
    d.pits = {250, 700};
    d.cameras = 8;
    d.no_tree_zones = {{290, 720, 90, 0}, {400, 790, 90, 0}};
    return d;
}
