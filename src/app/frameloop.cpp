#include "app/frameloop.h"

#include "platform/window.h"

void frame_loop_run(const FrameLoopStart*)
{
    if (!padl_window_exists()) return;
}
