// "cameras": trackside cameras and which gate each one covers.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "content/datafile.h"
#include "content/track.h"
#include "content/track_objects.h"

void cameras_load(const char* folder)
{
    char name[1100];
    DataFile* f = data_open(track_file_name(name, sizeof name, folder, "cameras"), "rb");
    if (!f) return;
    // fov and autofovsize apply only to the next addcamera, which then resets them to 90 and 0.
    float fov = 90, autofov = 0;
    char line[1024];
    while (data_gets(line, sizeof line, f)) {
        float a, b, c;
        // The patterns are tried in order, and a negative value is taken as its size.
        if (sscanf(line, "fov %f", &a) == 1) {
            fov = std::fabs(a);
        } else if (sscanf(line, "autofovsize %f", &a) == 1) {
            autofov = std::fabs(a);
        } else if (strncmp(line, "gate", 4) == 0 && (line[4] == ' ' || line[4] == '\t')) {
            int camera = static_cast<int>(track_objects.cameras.size());
            const char* p = line + 4;
            for (;;) {
                char* end;
                long gate = strtol(p, &end, 10);
                if (end == p || gate < 0 || gate > 255) break;
                track_objects.camera_for_gate[gate] = camera;
                p = end;
            }
        } else if (sscanf(line, "addcamera %f %f %f", &a, &b, &c) == 3) {
            TrackCamera cam{};
            cam.x = a;
            cam.h = b;
            cam.z = c;
            // The camera's height is given above the ground and stored as a world y.
            cam.y = track_ground_height(a, c) + b;
            cam.fov = fov;
            cam.autofov_size = autofov;
            track_objects.cameras.push_back(cam);
            fov = 90;
            autofov = 0;
        }
    }
    data_close(f);
    if (log_debug_level >= 1) log_printf("%d cameras found\n", static_cast<int>(track_objects.cameras.size()));
}
