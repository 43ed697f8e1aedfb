// The chase camera of the frame loop and the ground rule it keeps to.
#pragma once

struct Terrain;
struct GroundCamera;

// Camera settings the configuration stores (their defaults until it does).
struct CameraSettings {
    bool rigid_camera = false;          // "Rigid 3rd person camera"
    float third_person_distance = 10;
    float third_person_height = 5;
};
extern CameraSettings camera_settings;

// The mean height of the samples whose grid points lie within r of (x, z): full weight inside r, a
// weight falling linearly to 0 over one grid spacing outside it.
float ground_average_height(const Terrain* t, float x, float z, float r);

struct ChaseCamera {
    float target[3];     // the chase centre on the watched bike
    float position[3];
};
// The chase view's camera for the watched rider; false when it has no bike.
bool chase_camera(ChaseCamera* out);

// The camera of a view (rider, chase, trackside; the editor's is the chase camera) for drawing the
// ground; false when the view has nothing to look from.
bool view_ground_camera(int view_mode, GroundCamera* out);
