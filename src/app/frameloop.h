// The frame loop: paces drawing against fixed simulation steps until a quit is requested.
#pragma once

#include "common/sim.h"   // game_clock

struct FrameLoopStart {
    int frame_width, frame_height;
    bool menu_open;
};

// Runs until the quit flag is set. Without a window there is nothing to draw or read: it returns at once.
void frame_loop_run(const FrameLoopStart* start);
