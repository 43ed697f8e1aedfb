// The views the frame loop selects: each builds its camera and draws the scene (and the trackside
// view its race ticker).
#pragma once

struct Camera;

// First person through the watched rider's eyes. With print_orientation each frame prints the race
// time, the eye and the body's x and z axes on standard output.
void view_rider(int slot, int width, int height, bool print_orientation);
// A camera at eye looking at target (the chase view).
void view_look_at(const float eye[3], const float target[3], float fov, int width, int height);
// The key-frame camera when one is recorded and active, else trackside camera `selected` (the free
// camera when none is selected); a selected trackside camera shows the race ticker. True when it did.
bool view_track_camera(int selected, int width, int height);

// The race ticker over the trackside view at time clock (seconds of game time), in overlay units of
// 40 to the view's height; usable_width = 40 * hw / hh.
void race_ticker_draw(double clock, float usable_width);
