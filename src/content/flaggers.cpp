// "flaggers": the start flagger, the lap flagger and the gate flaggers, each drawn through a billboard.
#include <algorithm>

#include "content/datafile.h"
#include "content/texture.h"
#include "content/track.h"
#include "content/track_objects.h"

namespace {

// Reads count texture names; the first also makes the flagger's billboard. false at the end of input.
bool read_textures(DataFile* f, unsigned* ids, int count, const float pos[3], float size, float aspect, int* billboard)
{
    char name[1024];
    for (int i = 0; i < count; i++) {
        // The leading space skips white space, and %1023s keeps the name within the buffer.
        if (data_scanf(f, " %1023s", name) != 1) return false;
        if (i == 0) {
            *billboard = billboard_add(pos[0], pos[1], pos[2], size, aspect, name);
            ids[0] = track_objects.billboards[*billboard].texture;
        } else {
            ids[i] = texture_load(name);
        }
    }
    return true;
}

}  // namespace

void flaggers_load(const char* folder)
{
    char name[1100];
    DataFile* f = data_open(track_file_name(name, sizeof name, folder, "flaggers"), "rb");
    if (!f) return;

    StartFlagger& s = track_objects.start_flagger;
    // The start flagger needs two bracketed points plus size, aspect and walk duration; with fewer
    // than 9 values nothing more of the file is read.
    if (data_scanf(f, " [ %f %f %f ] [ %f %f %f ] %f %f %f ", &s.a[0], &s.a[1], &s.a[2], &s.b[0], &s.b[1], &s.b[2], &s.size,
                   &s.aspect, &s.walk_duration) == 9) {
        // Each section is read only when the one before it is complete: the lap flagger needs all
        // five start textures, and the gate flaggers need the lap flagger.
        s.present = read_textures(f, s.textures, 5, s.a, s.size, s.aspect, &s.billboard);
        LapFlagger& l = track_objects.lap_flagger;
        if (s.present && data_scanf(f, " [ %f %f %f ] %f %f ", &l.position[0], &l.position[1], &l.position[2], &l.size,
                                    &l.aspect) == 5) {
            l.present = read_textures(f, l.textures, 4, l.position, l.size, l.aspect, &l.billboard);
            // checkpoint_count is read here, so timing_gates must be loaded first for the clamp to
            // use it.
            int last_gate = track_objects.timing.checkpoint_count - 1;
            while (l.present) {
                GateFlagger g{};
                if (data_scanf(f, " [ %f %f %f ] %f %f %d %d %d %d", &g.position[0], &g.position[1], &g.position[2], &g.size,
                               &g.aspect, &g.gates[0], &g.gates[1], &g.gates[2], &g.gates[3]) != 9)
                    break;
                // Clamps to -1 .. last checkpoint: with 5 checkpoints, 7 becomes 4 and -3 becomes
                // -1; with no checkpoints every gate becomes -1.
                for (int& gate : g.gates) gate = std::clamp(gate, -1, std::max(last_gate, -1));
                // A gate flagger is added only when both of its textures were read; otherwise
                // reading stops.
                if (!read_textures(f, g.textures, 2, g.position, g.size, g.aspect, &g.billboard)) break;
                track_objects.gate_flaggers.push_back(g);
            }
        }
    }
    data_close(f);
}
