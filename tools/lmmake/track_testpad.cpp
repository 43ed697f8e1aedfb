// "Loamster Test Pad": a flat proving ground. Every riding area lies on flat ground at height 10 ft:
//   loop     an oval road 30 ft wide with timing gates, ridden anticlockwise (start pad at x 330)
//   strip    acceleration and braking: a straight 60 ft wide from (120, 600) to (900, 600), eastbound
//   ramps    a straight 40 ft wide along z = 720 with three kickers (15, 22 and 30 degrees) at
//            x = 250, 450 and 650, each followed by a flat run-out
//   bumps    a straight 30 ft wide along z = 830 from x = 120: ten 1 ft bumps, then ten 2 ft bumps
//   circle   a circle of radius 100 ft round (800, 880), 30 ft wide, banked at 20 degrees
//   wall     a run-up 30 ft wide along z = 940 from x = 120, ending at a concrete crash wall at x = 585
// The exact centrelines are printed by "lmmake --centreline testpad".
#include "track_desc.h"

TrackDesc track_testpad()
{
    TrackDesc d;
    d.folder = "testpad";
    d.description = "Loamster Test Pad";
    LandDesc& L = d.land;
    L.tile_bits = 8;
    L.spacing = 2;
    L.seed = 3303;
    L.base = 10;
    L.noise_amp = 0;
    L.rim_height = 14;
    L.rim_start = 0.9;
    L.floor = true;
    L.floor_x0 = 60;
    L.floor_x1 = 964;
    L.floor_z0 = 60;
    L.floor_z1 = 990;
    L.grade_half_width = 20;
    L.shoulder = 6;
    L.max_bank = 0;   // the loop is flat; only the circle is banked

    d.lap = {
        {250, 410, 30}, {512, 415, 30}, {770, 410, 30}, {880, 330, 30}, {880, 200, 30},
        {770, 115, 30}, {512, 110, 30}, {250, 115, 30}, {145, 200, 30}, {145, 330, 30},
    };
    d.finish_anchor = 0;
    d.finish_t = 0.35;
    d.join_anchor = 0;
    d.join_t = 0.75;
    d.start = {{330, 535, 40}, {330, 475, 40}, {345, 445, 34}};
    d.gate_slots = 8;
    d.slot_spacing = 3.6;
    d.checkpoint_spacing = 80;
    d.segment_every = 3;

    auto area = [](const char* name, std::vector<ControlPoint> controls, bool closed) {
        TrackDesc::Area a;
        a.name = name;
        a.controls = std::move(controls);
        a.closed = closed;
        return a;
    };
    d.areas.push_back(area("strip", {{120, 600, 60}, {510, 600, 60}, {900, 600, 60}}, false));
    TrackDesc::Area ramps = area("ramps", {{120, 720, 40}, {510, 720, 40}, {900, 720, 40}}, false);
    // Kickers measured from the lane start (x = 120): faces of 15, 22 and 30 degrees.
    ramps.features = {
        {"kicker15", 130 - 11.2, profile_kicker(11.2, 3, 3)},
        {"kicker22", 330 - 11.1, profile_kicker(11.1, 4.5, 4)},
        {"kicker30", 530 - 10.4, profile_kicker(10.4, 6, 5)},
    };
    d.areas.push_back(ramps);
    TrackDesc::Area bumps = area("bumps", {{120, 830, 30}, {400, 830, 30}, {660, 830, 30}}, false);
    bumps.features = {{"bumps1", 60, profile_rollers(10, 1, 12)}, {"bumps2", 220, profile_rollers(10, 2, 16)}};
    d.areas.push_back(bumps);
    TrackDesc::Area circle = area("circle", {}, true);
    // Twelve points on the circle (every 30 degrees); the spline through them stays within inches of it.
    const double CX[12] = {900, 886.6, 850, 800, 750, 713.4, 700, 713.4, 750, 800, 850, 886.6};
    const double CZ[12] = {880, 930, 966.6, 980, 966.6, 930, 880, 830, 793.4, 780, 793.4, 830};
    for (int k = 0; k < 12; k++) circle.controls.push_back({CX[k], CZ[k], 30});
    circle.fixed_bank = 0.349066;
    d.areas.push_back(circle);
    d.areas.push_back(area("wall", {{120, 940, 30}, {350, 940, 30}, {575, 940, 30}}, false));
    d.props = {{PROP_RAMPWALL, 588, 940, 1.5707963}};
    d.hay_on_berms = false;

    d.light.sun_azimuth = 3.0;
    d.light.sun_elevation = 0.85;
    d.light.clouds = 0.15;
    d.trees.count = 120;
    d.trees.min_track_distance = 40;
    d.cameras = 6;
    d.tents = 4;
    d.pits = {200, 500};
    d.banners = 4;
    d.no_tree_zones = {{330, 500, 60, 0}};
    return d;
}
