/*
 * Holds the single table of placed objects for the loaded track and empties it between tracks. A
 * reset clears each list and the timing block, sets every gate's camera to -1 and puts the
 * lighting back to its defaults, but never touches the fog colour. Freeing does the same and also
 * releases the vectors' storage. The fog colour is set to white only once, when the global is
 * built at program start, so later tracks inherit whatever the previous one left.
 */
#include "content/track_objects.h"

#include <cstring>

namespace {

// The fog colour persists from one track to the next; white at program start.
TrackObjects initial_objects()
{
    // Value-initialising zeroes every table and count before the fog colour is filled in.
    TrackObjects t{};
    for (float& c : t.lighting.fog_colour) c = 1;
    return t;
}

void lighting_defaults(Lighting* l)
{
    // Each of the three equal components is 1/sqrt(3), so the default sun vector has length 1 (3 ×
    // 0.57735² ≈ 1).
    const float s = 0.57735026f;   // (1, 1, 1) normalised
    l->sun_vector[0] = l->sun_vector[1] = l->sun_vector[2] = s;
    for (int i = 0; i < 3; i++) {
        l->sun_colour[i] = 1;
        l->ambient[i] = 0.5f;
        l->global_ambient[i] = 0.2f;
    }
    l->near_plane = 0.25f;
    l->far_plane = 5000;
    l->dynamic_lighting = false;
    // A sky face of 0 means its texture has not been loaded.
    memset(l->sky, 0, sizeof l->sky);
    l->environment = 0;
    l->fog_density = 0;
    l->flares.clear();
}

}  // namespace

TrackObjects track_objects = initial_objects();

void track_objects_reset()
{
    track_objects.billboards.clear();
    track_objects.statues.clear();
    // The timing block is plain arrays and counts, so zeroing it empties every list and also
    // leaves valid false until gates are loaded again.
    memset(&track_objects.timing, 0, sizeof track_objects.timing);
    track_objects.start_flagger = StartFlagger{};
    track_objects.lap_flagger = LapFlagger{};
    track_objects.gate_flaggers.clear();
    track_objects.cameras.clear();
    // All 256 entries start at -1, so no gate has a camera until cameras are loaded.
    for (int& c : track_objects.camera_for_gate) c = -1;
    lighting_defaults(&track_objects.lighting);
    track_objects.own_billboards_from = 0;
    track_objects.own_statues_from = 0;
}

void track_objects_free()
{
    track_objects_reset();
    // clear() keeps capacity, so each vector is shrunk here to hand its memory back.
    track_objects.billboards.shrink_to_fit();
    track_objects.statues.shrink_to_fit();
    track_objects.gate_flaggers.shrink_to_fit();
    track_objects.cameras.shrink_to_fit();
    track_objects.lighting.flares.shrink_to_fit();
}
