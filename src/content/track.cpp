/*
 * Loads a track folder into the global track and track_objects, and unloads or describes it.
 * track_load unloads any previous track and advances the texture and model generations before
 * anything is loaded. It then loads lighting, terrain, gates, flaggers, billboards, statues, the
 * map texture and cameras in that order, feeding selected files into a digest that becomes
 * track.hash. Statue shapes are placed after the statues load and freed before track_objects on
 * unload. track_save_info writes the folder, lap and gate counts and the hash of the loaded track.
 */
#include "content/track.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/log.h"
#include "content/tracklist.h"
#include "common/intern.h"
#include "content/datafile.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/terrain.h"
#include "content/texture.h"
#include "content/track_objects.h"

Track track;

namespace {

Terrain loaded_terrain;

// Feeds the decoded contents of a data file into the digest; a missing file adds nothing.
void digest_file(DigestState* s, const char* name)
{
    DataFile* f = data_open(name, "rb");
    if (!f) return;
    char block[1024];
    size_t n;
    while ((n = data_read(block, sizeof block, f)) > 0) digest_update(s, block, n);
    data_close(f);
}

void digest_track_file(DigestState* s, const char* folder, const char* file)
{
    // 1100 bytes hold "@", folder, "/" and file; snprintf in track_file_name cuts longer names.
    char name[1100];
    digest_file(s, track_file_name(name, sizeof name, folder, file));
}

void log_texture_memory(const char* after)
{
    // The counter is reset only by texture_generation_advance, so each report is the total since
    // the load began, not per object kind.
    if (log_debug_level >= 1)
        log_printf("%lu bytes texture memory used after %s creation\n",
                   static_cast<unsigned long>(texture_memory_used()), after);
}

// Places every statue's shape where the statue stands, for the collision tests.
void place_statue_shapes()
{
    for (Statue& s : track_objects.statues) {
        if (!s.shape) continue;
        // The 3x3 orientation is copied into rows of four, leaving the fourth column zero; the
        // position goes separately.
        double rotation[12] = {};
        for (int r = 0; r < 3; r++)
            for (int c = 0; c < 3; c++) rotation[r * 4 + c] = s.orientation[r * 3 + c];
        double position[3] = {s.x, s.y, s.z};
        shape_place(s.shape, rotation, position);
    }
}

// Each distinct shape file once, in statue order (the starting gates come first).
void digest_statue_shapes(DigestState* s)
{
    std::vector<const char*> seen;
    for (const Statue& st : track_objects.statues) {
        // Empty names and the name "null" mean no shape.
        if (!st.shape_name || !*st.shape_name || strcmp(st.shape_name, "null") == 0) continue;
        bool again = false;
        for (const char* name : seen) again |= name == st.shape_name;   // interned: one pointer per text
        if (again) continue;
        seen.push_back(st.shape_name);
        digest_file(s, st.shape_name);
    }
}

void free_statue_shapes()
{
    for (Statue& s : track_objects.statues) {
        shape_free(s.shape);
        // Cleared so a later unload or placement sees no shape.
        s.shape = nullptr;
    }
}

}  // namespace

const char* track_file_name(char* buf, int size, const char* folder, const char* file)
{
    snprintf(buf, size, "@%s/%s", folder, file);
    return buf;
}

float track_ground_height(float x, float z) { return track.terrain ? terrain_height_at(track.terrain, x, z) : 0; }

int track_load(const char* folder)
{
    if (track.folder) track_unload();
    // Advanced before any load, so assets this track shares with the previous one are reused and
    // counted, and the rest become stale.
    texture_generation_advance();
    model_generation_advance();

    int listed = track_list_find(folder);
    track.folder = intern_string(folder);
    track.display_name = listed >= 0 ? track_list[listed].long_name : track.folder;

    track_objects_reset();
    DigestState digest;
    digest_init(&digest);
    load_progress_begin("Scanning");
    // The digest depends on file order: these files, then timing_gates, statues, and finally the
    // statue shape files.
    for (const char* file : {"terrain.hf", "terrain.png", "texturelist", "tilemap", "tileinfo"})
        digest_track_file(&digest, folder, file);
    if (log_debug_level >= 1) log_printf("Loading '@%s'\n", folder);

    lighting_load(folder);
    bool shader_lighting = false;
    int method = terrain_hooks.choose_method ? terrain_hooks.choose_method(&shader_lighting) : TERRAIN_METHOD_DIRECT;
    if (!terrain_load(&loaded_terrain, folder, method, shader_lighting)) {
        track_objects_free();
        // On terrain failure the track is reset and 0 returned; the generations stay advanced.
        track = Track{};
        return 0;
    }
    track.terrain = &loaded_terrain;
    const Lighting& light = track_objects.lighting;
    terrain_set_light(track.terrain, light.sun_vector, light.sun_colour, light.ambient);
    log_texture_memory("hf");

    digest_track_file(&digest, folder, "timing_gates");
    gates_load(folder);
    roost_billboards_create();

    load_progress_begin("Loading flaggers");
    flaggers_load(folder);
    log_texture_memory("flagger");
    // Marks where entries added after the flaggers begin in the billboard and statue lists.
    track_objects.own_billboards_from = static_cast<int>(track_objects.billboards.size());
    track_objects.own_statues_from = static_cast<int>(track_objects.statues.size());

    load_progress_begin("Loading billboards");
    billboards_load(folder);
    log_texture_memory("billboard");

    digest_track_file(&digest, folder, "statues");
    load_progress_begin("Loading statues");
    statues_load(folder);
    log_texture_memory("statue");

    load_progress_begin("Loading map");
    char name[1100];
    // 0 when the track has no map.png.
    track.map_texture = texture_load(track_file_name(name, sizeof name, folder, "map.png"));

    // Needs the statues loaded; the shape files are digested after, in statue order.
    place_statue_shapes();

    digest_statue_shapes(&digest);
    track.hash = digest_final(&digest);

    cameras_load(folder);
    return 1;
}

void track_unload()
{
    if (!track.folder) return;
    log_printf("Deallocating track\n");
    // Shapes are freed while the statues still exist, before track_objects_free.
    free_statue_shapes();
    track_objects_free();
    if (track.terrain) terrain_free(track.terrain);
    track = Track{};
    log_printf("Finished deallocating track\n");
}

int track_save_info()
{
    if (!track.folder) return 0;
    std::string name = std::string("@") + track.folder + ".trackinfo";
    DataFile* f = data_open(name.c_str(), "wb");
    if (!f) return 0;
    int listed = track_list_find(track.folder);
    const TimingData& t = track_objects.timing;
    data_printf(f, "dir=%s\n", track.folder);
    data_printf(f, "longname=%s\n", listed >= 0 ? track_list[listed].long_name : track.folder);
    data_printf(f, "firstlap=%d\n", t.first_lap_count);
    data_printf(f, "normallap=%d\n", t.normal_lap_count);
    data_printf(f, "gatecount=%d\n", t.slot_count);
    data_printf(f, "hash=");
    // Each hash byte is written as two lowercase hex digits.
    for (uint8_t b : track.hash.bytes) data_printf(f, "%02x", b);
    data_printf(f, "\n");
    data_close(f);
    show_messagef("Track info saved to %s.trackinfo", track.folder);
    return 1;
}
