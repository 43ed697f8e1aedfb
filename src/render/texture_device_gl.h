// The texture and model caches' device on the current OpenGL context.
#pragma once

// Fills the texture device from gl_caps (call after gl_caps_init with a current context).
void texture_device_attach();
// Back to the headless device (the context is going).
void texture_device_detach();
