// Demo files: recording and playback.
#pragma once

// Opens a demo for playback; on success writes its track directory into track (size bytes) and returns 1.
int demo_open_playback(const char* name, char* track, int size);
