// Render parameters derived from the settings at start-up and overridden by the command line (the
// content caches' own detail is in content/detail.h).
#pragma once

struct RenderSettings {
    double terrain_detail = 0.0025;     // 0.125 / ground_detail
    int ground_texture_size = 128;
    int roost_frequency = 250;
    int reflections = 1;
    bool flat_shading = false;          // "--fugly"
    bool vertex_arrays = true;
    bool draw_render_stats = false;
    int terrain_method = 2;             // "Terrain Rendering Method": Software, Hardware/Copy, Hardware/Direct,
                                        // Shaders/Copy, Shaders/Direct
    bool ground_mipmaps = true;         // "Enable Ground Mipmaps" and the driver can
    bool shader_lighting = false;       // the shader programs are built and used
};

extern RenderSettings render_settings;
