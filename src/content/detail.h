// How much detail the content caches keep: texture levels dropped, compression, model distances and
// whether normal and specular maps are loaded. Start-up derives these from the settings and the
// command line; the caches read them when they load.
#pragma once

struct DetailSettings {
    int texture_compression = 1;        // 0 never, 1 where a picture asks for it, 2 always
    int model_levels_dropped = 1;       // halvings of model and bike pictures
    int ground_levels_dropped = 1;      // halvings of ground pictures
    double model_lod_scale = 1.0;       // distances of the model levels of detail
    double model_lod_bias = 0;
    bool shader_lighting = false;       // shader programs light the scene: normal and specular maps are used
};

extern DetailSettings detail_settings;
