// One point of a recorded racing line: where the frame was, how fast and how far it leaned.
#pragma once

struct LinePoint {
    float x, y, z;    // frame body position, world feet
    float speed;      // ft/s; negative when neither wheel touched the ground
    float lean;       // frame lean angle, radians
};
static_assert(sizeof(LinePoint) == 20, "line points are 20-byte records");
