// Riders: the skinned body ("rider_body.jm", ".jm" version 2 with the nine bones of the rider
// skeleton, built in the skeleton's rest pose: upright, arms stretched sideways), the first-person
// body ("rider_body_fp.jm": no head or neck, the arms only from the elbows out so they stay out of
// the view), the helmet ("rider_head.jm", placed at the head point), the skinned number plate on the
// rider's back ("rider_plate.jm") and the gear pictures "rider_body.png" and "rider_head.png" with
// the alternatives "-alt1" to "-alt3".
#pragma once

#include <string>

#include "output.h"

void riders_write(Output* out, const std::string& archive);
