// The frame's background until the views draw: the fixed GL state of start-up and a cleared frame.
#pragma once

// Start-up's fixed state: clear colour (0.196078, 0.6, 0.8, 0), back-face culling, pack and unpack
// alignment 1, and flat shading when asked.
void render_fixed_state(bool flat_shading);
// Sets the viewport to the frame and clears its colour and depth.
void render_clear_frame(int width, int height);
// Waits until the driver has drawn everything asked so far ("--glfinish").
void render_finish();
