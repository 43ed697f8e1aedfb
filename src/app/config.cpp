#include "app/config.h"

// The file format and the presets come with the configuration module; the defaults stand until then.
void config_read() {}
void config_write() {}
void config_apply_stability_preset() {}
void config_load_graphics_preset(const char*) {}
