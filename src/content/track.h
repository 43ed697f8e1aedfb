// The loaded track: its folder, terrain, object tables and content hash, and the load sequence.
#pragma once

#include "common/digest.h"

struct Terrain;

struct Track {
    const char* folder;       // data name of the folder without "@" (interned), null when none
    const char* display_name;
    Terrain* terrain;
    Digest hash;              // over what affects riding and timing
    unsigned map_texture;     // "map.png" for the track map overlay, 0 when none
};

extern Track track;

// Ground height under (x, z) of the loaded track; 0 when no terrain is loaded.
float track_ground_height(float x, float z);
// "@" + folder + "/" + file into buf.
const char* track_file_name(char* buf, int size, const char* folder, const char* file);

// Loads the folder's files in their fixed order; 1 on success, 0 when the terrain cannot be loaded.
int track_load(const char* folder);
void track_unload();
// Writes "@<folder>.trackinfo"; 0 when no track is loaded or the file cannot be written.
int track_save_info();

// Loading-screen stage messages.
void load_progress_begin(const char* stage);
void load_progress_tick();
void load_progress_done();
