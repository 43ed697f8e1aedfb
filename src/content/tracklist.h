// The installed tracks and demos, found by walking the data file list.
#pragma once

#include <vector>

struct TrackEntry {
    char* directory;   // the track folder's data name without "@"
    char* long_name;   // first line of its "desc", or the directory
};

struct DemoEntry {
    char* name;        // "demos/....lmdemo"
    char* display;     // between the last '/' and the last '.'
};

extern std::vector<TrackEntry> track_list;
extern std::vector<DemoEntry> demo_list;

// Builds track_list, sorted by long name ignoring letter case; each track is listed once.
void track_list_build(int debug_level);
void track_list_free();
// Index of the track with exactly this directory, or -1.
int track_list_find(const char* directory);

void demo_list_build(int debug_level);
void demo_list_free();
