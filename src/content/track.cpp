#include "content/track.h"

#include <cstdio>

Track track;

const char* track_file_name(char* buf, int size, const char* folder, const char* file)
{
    snprintf(buf, size, "@%s/%s", folder, file);
    return buf;
}

float track_ground_height(float, float) { return 0; }
