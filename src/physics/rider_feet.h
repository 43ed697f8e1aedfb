// Where the rider's feet are: on the pegs, put down for a dab, or flying with a crash; and the two-bone
// limb solver the feet and the drawn skeleton share.
#pragma once

struct Bike;

// The middle joint (elbow or knee) of a limb from root to end with segment lengths a and b, bent
// towards the hint. An end out of reach is not moved: the limb stops short of it.
void two_bone_ik(const float root[3], const float end[3], float a, float b, const float hint[3], float joint[3]);

struct RiderFeet {
    float left[3], right[3];   // world
    float left_weight, right_weight;   // how far each foot has left its peg (0 on the peg)
};
void rider_feet(const Bike* bike, RiderFeet* out);
