// The placed objects shared by all tracks: the starting gate (hinged at its model origin so the gate
// animation tips it forward), hay bales, tuff blocks, tents, stadium walls and stands, towers, banner
// boards and the proving ground's crash wall; each a ".jm" model with its picture and, where riders
// can hit it, a ".shp" collision shape.
#pragma once

#include <string>

#include "output.h"
#include "track_desc.h"

struct PropInfo {
    const char* model;     // data names
    const char* texture;
    const char* shape;     // "null" when it cannot be hit
    double hx, hz;         // half footprint (model x and z) for shadows and spacing
    double height;         // top above the ground
    double density;        // share of sunlight it blocks
};

PropInfo prop_info(PropKind kind);
// Writes every prop's model, picture and shape, and the starting gate's "@startgate.*" files.
void props_write(Output* out, const std::string& archive);

// The starting gate's geometry: the tilt the gate animation applies and how far ahead of the hinge the plate stands.
constexpr double GATE_TILT = 0.5890486;     // rotation about the model's x axis at full tilt
constexpr double GATE_REACH = 1.9;          // from the hinge forward to the plate (feet)
