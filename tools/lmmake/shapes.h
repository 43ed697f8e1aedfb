// The seven generic collision shapes of every bike: frame, upper fork, lower fork, swingarm, both
// wheels and rider, as sphere sets in each body's own frame. Their bytes are what the physics accepts
// by digest (physics/generic_shapes.cpp), so any change here needs a new accepted digest there.
#pragma once

#include <string>

#include "output.h"

void shapes_write(Output* out, const std::string& archive);
