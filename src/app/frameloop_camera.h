// The chase camera of the frame loop and the ground rule it keeps to.
#pragma once

struct Bike;
struct Terrain;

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

// The trackside camera of the bike's track section (-1 when its gate has none).
int section_camera(const Bike* bike);
// One step of the trackside view: with auto_camera (or while the watched rider is the local player)
// the camera of the watched rider's track section is chosen and follows the bike, cutting when the
// camera changes; otherwise the selected camera (or the free camera) turns with steer and shift. The
// free camera flies at the frame loop's free-camera speed.
void frame_aim_camera();
// Draws the current view (rider, chase or trackside) into the frame; false for the views that draw
// no world (title, editor) or without a track.
bool frame_draw_view(int width, int height);
// The scene's and the rider view's settings from the configuration and the command line.
void scene_settings_apply();
