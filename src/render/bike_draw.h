// Drawing a bike and its rider: one rigid model per body, the rider's skinned body posed every frame
// from the bodies by two-bone IK (hands on the grips, feet on the pegs or the ground), the head turned
// towards the way the rider travels, and the number plates. Drawing never changes the physics pose.
#pragma once

struct Bike;
struct ModelBones;

// 0: a rider seen from outside; 1: first person with the rider hidden; 2: first person with the
// first-person body model.
enum BikeDrawMode { BIKE_DRAW_OUTSIDE = 0, BIKE_DRAW_FP_HIDDEN = 1, BIKE_DRAW_FP_BODY = 2 };

// The rider body's pose before the lean-back near the bars, to be put back after drawing.
struct RiderTiltSaved {
    bool tilted;
    double position[3];
    double rotation[12];   // ODE's 3 x 4 layout
};
// Leans the rider body back when its shoulders come within 1.25 of the grips (in the bike's centre
// plane), keeping the hip point where it is. saved receives what rider_tilt_restore puts back.
void rider_tilt(Bike* bike, RiderTiltSaved* saved);
void rider_tilt_restore(Bike* bike, const RiderTiltSaved* saved);

// The nine bones of the rider's skeleton for the bike's current bodies (world coordinates), with the
// limb joints: elbows[2], knees[2] (left, right) when the pointers are given.
void rider_pose_skeleton(const Bike* bike, ModelBones* bones, float elbows[2][3], float knees[2][3]);

// Where the head model sits and how it is turned (row-major 3 x 3): the rider body's orientation
// turned about its up axis towards the direction of travel, at most 0.6 rad.
void rider_head_placement(const Bike* bike, float position[3], float rotation[9]);

// Draws the bike in the mode, the level of detail chosen for camera; opacity is the material's
// diffuse alpha (1: opaque). env_texture: the track's reflection picture (0: no reflection pass).
void bike_draw(Bike* bike, int mode, const float camera[3], float opacity, unsigned env_texture);
