// Small helpers shared by the rider's step items.
#pragma once

#include "common/maths.h"
#include "physics/bike.h"

inline float body_speed(dBodyID body)
{
    return float(length3(dBodyGetLinearVel(body)));
}

// The frame-local seat point: where the rider body sits, relative to the frame body.
inline void seat_local(const BikeInfo& b, float out[3])
{
    for (int k = 0; k < 3; k++) out[k] = b.rider_centre[k] - b.frame_centre[k];
}

inline bool wheel_on_ground(const Bike* bike, int w) { return bike->wheels[w].contact_depth > 0; }

// Feet at the riding pose's points (pegs or dab), with the rider body's velocity there.
void feet_follow_pose(Bike* bike);
