// The bike paints and the wheel pictures: one 512 x 512 layout shared by every bike model, regions
// that the meshes map their surfaces onto, a colour family per model prefix and three schemes per
// family. The paint's info text names the number-plate colours.
#pragma once

#include <string>
#include <vector>

#include "bikes.h"
#include "mesh.h"
#include "output.h"

enum PaintRegion : int {
    PAINT_GRAPHICS,     // shrouds: colours and stripes
    PAINT_PLASTIC,      // tank, fenders, fork guards
    PAINT_PANEL,        // side panels and the front plate's backing, in the plate background colour
    PAINT_SEAT,
    PAINT_FRAME,
    PAINT_ENGINE,
    PAINT_COVER,        // engine covers, clamps, lugs
    PAINT_HEADER,       // exhaust pipe
    PAINT_SILENCER,
    PAINT_FORK_OUTER,
    PAINT_FORK_INNER,
    PAINT_SWINGARM,
    PAINT_GRILLE,       // radiators
    PAINT_BLACK,        // grips, chain, airbox, bar pad
    PAINT_SPRING,
    PAINT_SHOCK,
    PAINT_METAL,        // pegs, bars, axles
    PAINT_REGIONS
};
UvRect paint_uv(PaintRegion r);

enum WheelRegion : int { WHEEL_TYRE, WHEEL_KNOB, WHEEL_RIM, WHEEL_HUB, WHEEL_SPOKE, WHEEL_DISC, WHEEL_SPROCKET, WHEEL_REGIONS };
UvRect wheel_uv(WheelRegion r);

// Number-plate colours of a paint, 0..1.
struct PlateColours {
    double background[3], foreground[3];
};
// The info text of a paint: "[numberbackground:r,g,b][numberforeground:r,g,b]".
std::string plate_info_text(const PlateColours& c);

// "<base>.png", "<base>-alt1.png", "<base>-alt2.png" for every base, and "wheels.png" with "-alt1",
// "-alt2".
void paints_write(Output* out, const std::string& archive, const std::vector<BikeBase>& bases);
