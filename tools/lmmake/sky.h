// Sky pictures: the five faces of the sky box (north, east, south, west, up) and the angular
// environment map for chrome, painted from one sky model (gradient, sun disk and glow, clouds, the
// distant land below the horizon).
#pragma once

#include "picture.h"
#include "track_desc.h"

struct SkyModel {
    const LightDesc* light;
    double sun[3];    // unit vector towards the sun
    uint32_t seed;
};

Rgb sky_colour(const SkyModel& m, double dx, double dy, double dz);
// Face 0..4 = north, east, south, west, up, as the sky box maps them.
Pic sky_face(const SkyModel& m, int face, int size);
Pic sky_environment(const SkyModel& m, int size);
