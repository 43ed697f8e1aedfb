// The program entry: start-up in its fixed order, the frame loop, and shutdown in reverse.
#pragma once

#include <vector>

constexpr const char* LOAMSTER_VERSION = "2017-12-22-1375 snapshot";
// A data folder holds the game data when this file is in it (loose or in an archive).
constexpr const char* GAME_DATA_MARKER = "@loamster.data";

struct VideoMode {
    char name[32];
    int width, height;
};
extern std::vector<VideoMode> video_mode_list;

// Runs the whole program and returns its exit status.
int loamster_main(int argc, char** argv);
