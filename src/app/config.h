// The configuration file "@config": settings, key bindings and bike setup. Not built yet: reading
// and writing do nothing and the settings keep their defaults.
#pragma once

void config_read();
void config_write();
// Derives the advanced stability values from the stability setting.
void config_apply_stability_preset();
// Loads a graphics preset ("Compatibility", ...) into the graphics settings.
void config_load_graphics_preset(const char* name);
