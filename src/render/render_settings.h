// Render parameters derived from the settings at start-up and overridden by the command line.
#pragma once

struct RenderSettings {
    double terrain_detail = 0.0025;     // 0.125 / ground_detail
    int ground_levels_dropped = 1;
    int ground_texture_size = 128;
    double model_lod_scale = 1.0;
    double model_lod_bias = 0;
    int model_levels_dropped = 1;
    int roost_frequency = 250;
    int texture_compression = 1;
    int reflections = 1;
    bool flat_shading = false;          // "--fugly"
    bool vertex_arrays = true;
    bool draw_render_stats = false;
    bool shader_lighting = false;       // shader programs light the scene: normal and specular maps are used
};

extern RenderSettings render_settings;
