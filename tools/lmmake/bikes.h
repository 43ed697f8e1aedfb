// Bikes: per engine class the frame, fork, swingarm and number-plate models (with two distance
// levels, "_lod5" and "_lod7"), per model base name a copy of its class's models and three paints
// ("<base>.png", "-alt1", "-alt2") whose info text gives the number-plate colours, and the shared
// wheels ("front_wheel.jm", "rear_wheel.jm", "wheels.png" and its two alternatives). Every part is
// built in the bike frame around the bodies of the bike table and moved into its body's own frame,
// so the drawn bike matches the simulated one at rest.
#pragma once

#include <string>
#include <vector>

#include "output.h"

// A model base name ("yz250f" for "yz250f(2017)") and the engine class whose meshes it uses.
struct BikeBase {
    std::string base;
    std::string engine_class;
};
// Every base name of the bike table, in table order, without repeats.
std::vector<BikeBase> bike_bases();

// Switch distances of the level files written next to every bike, wheel and rider model.
constexpr int LOD_NEAR = 5;   // "_lod5": from 32 ft
constexpr int LOD_FAR = 7;    // "_lod7": from 128 ft

void bikes_write(Output* out, const std::string& archive);

// Everything of the bikes, riders, collision shapes, head-up display and fonts: bikes, riders and
// shapes into "bikes", the pictures of the display and the fonts into "hud". False (after a message
// on stderr) when a font cannot be loaded.
bool bike_content_write(Output* out);
