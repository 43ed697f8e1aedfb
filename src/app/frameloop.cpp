#include "app/frameloop.h"

#include "platform/window.h"

double game_clock = 0;

void frame_loop_run(const FrameLoopStart*)
{
    if (!padl_window_exists()) return;
}
