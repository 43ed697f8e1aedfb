// "timing_gates": starting-gate slots, checkpoints and the two lap sequences.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "common/intern.h"
#include "common/maths.h"
#include "content/datafile.h"
#include "content/track.h"
#include "content/track_objects.h"

namespace {

// These model, texture and shape names apply when a slot line gives none, and gates_save leaves
// out names that match them.
const char* const DEFAULT_GATE_FILES[3] = {"@startgate.jm", "@startgate.ppm", "@startgate.shp"};

void add_slot(float x, float h, float z, float angle, const char* names[3])
{
    TimingData& t = track_objects.timing;
    // A slot beyond MAX_GATE_SLOTS is dropped without notice, and its line still counts as read.
    if (t.slot_count >= MAX_GATE_SLOTS) return;
    angle = wrap_angle(angle);
    StartSlot& s = t.slots[t.slot_count++];
    s.x = x;
    s.h = h;
    s.z = z;
    s.angle = angle;
    // The gate stands 3 units behind the rider's slot.
    s.statue = statue_add(x - 3 * std::sin(angle), h, z - 3 * std::cos(angle), angle, names[0], names[1], names[2]);
}

bool is_blank(const char* line)
{
    while (isspace(static_cast<unsigned char>(*line))) line++;
    // Empty lines and lines of nothing but white space both count as blank.
    return *line == 0;
}

// One slot line; false when it holds fewer than four numbers.
bool read_slot_line(const char* line)
{
    float x, h, z, angle;
    char names[3][1024];
    // n counts the fields converted: 4 means position and angle only, and 5 to 7 give that many of
    // the three names, in order. A heading word gives n 0, and an empty line gives EOF.
    int n = sscanf(line, " [ %f %f %f ] %f %1023s %1023s %1023s", &x, &h, &z, &angle, names[0], names[1], names[2]);
    if (n < 4) return false;
    const char* files[3];
    // Names that are given go through intern_string, and missing ones fall back to the defaults:
    // with n = 5, only the model name comes from the line.
    for (int i = 0; i < 3; i++) files[i] = (n >= 5 + i) ? intern_string(names[i]) : DEFAULT_GATE_FILES[i];
    add_slot(x, h, z, angle, files);
    return true;
}

// Slot lines up to the first that holds fewer than four numbers. When that line starts with the next
// section's heading ("checkpoints:" ...), the heading is returned in next_word (64 bytes), else "".
void read_slots(DataFile* f, char* next_word)
{
    next_word[0] = 0;
    char line[4096];
    // The rest of the heading's own line may already hold a slot.
    if (data_gets(line, sizeof line, f) && !is_blank(line) && !read_slot_line(line)) {
        // A non-blank remainder that isn't a slot is taken as the next heading.
        sscanf(line, " %63s", next_word);
        return;
    }
    // A blank line also ends the section; next_word then stays empty, so gates_load stops there.
    while (data_gets(line, sizeof line, f)) {
        if (!read_slot_line(line)) {
            sscanf(line, " %63s", next_word);
            return;
        }
    }
}

void read_checkpoints(DataFile* f)
{
    TimingData& t = track_objects.timing;
    // Stops at MAX_CHECKPOINTS or at the first entry without all seven numbers; the trailing space
    // in the format skips white space before the next entry.
    while (t.checkpoint_count < MAX_CHECKPOINTS) {
        Checkpoint c;
        if (data_scanf(f, "%f [ %f %f %f ] [ %f %f %f ] ", &c.radius, &c.position[0], &c.position[1], &c.position[2],
                       &c.direction[0], &c.direction[1], &c.direction[2]) != 7)
            return;
        t.checkpoints[t.checkpoint_count++] = c;
    }
}

void read_lap(DataFile* f, int* entries, int* count)
{
    int v;
    while (*count < MAX_LAP_ENTRIES && data_scanf(f, " %d", &v) == 1) entries[(*count)++] = v;
}

// Negative entries become 0 and the index part is clamped to the last checkpoint; the marker stays.
void normalise_lap(int* entries, int count, int checkpoints)
{
    // An entry of LAP_MARKER or more keeps one marker. With 5 checkpoints, an entry of 9 (when
    // below LAP_MARKER) becomes 4, and -2 becomes 0; with no checkpoints, every index becomes 0.
    for (int i = 0; i < count; i++) {
        int e = entries[i] < 0 ? 0 : entries[i];
        int index = e % LAP_MARKER;
        if (index > checkpoints - 1) index = checkpoints > 0 ? checkpoints - 1 : 0;
        entries[i] = (e >= LAP_MARKER ? LAP_MARKER : 0) + index;
    }
}

}  // namespace

int lap_timed_count(const int* entries, int count)
{
    int timed = 0;
    // Counts only the entries without the marker, that is, those below LAP_MARKER.
    for (int i = 0; i < count; i++) timed += entries[i] < LAP_MARKER;
    return timed;
}

int gates_load(const char* folder)
{
    TimingData& t = track_objects.timing;
    // Everything is reset before the file is opened, so a missing file leaves timing empty and not
    // valid, and the result is 0.
    t.slot_count = t.checkpoint_count = t.first_lap_count = t.normal_lap_count = 0;
    t.valid = false;
    char name[1100];
    DataFile* f = data_open(track_file_name(name, sizeof name, folder, "timing_gates"), "rb");
    if (!f) return 0;

    char word[64];
    bool have_word = data_scanf(f, " %63s", word) == 1;
    // Each heading word selects a reader. The starting-gate reader consumes whole lines, so it
    // hands the next heading back through word, and no new word is read for it.
    while (have_word) {
        if (strcmp(word, "startinggate:") == 0) {
            read_slots(f, word);
            have_word = word[0] != 0;
            continue;
        }
        if (strcmp(word, "checkpoints:") == 0)
            read_checkpoints(f);
        else if (strcmp(word, "firstlap:") == 0)
            read_lap(f, t.first_lap, &t.first_lap_count);
        else if (strcmp(word, "normallap:") == 0)
            read_lap(f, t.normal_lap, &t.normal_lap_count);
        else {
            // An unknown word stops parsing; the sections already read are kept, and the load
            // still returns 1.
            log_printf("Warning: unknown section '%.900s' in timing_gates\n", word);
            break;
        }
        have_word = data_scanf(f, " %63s", word) == 1;
    }
    data_close(f);

    // Normalising needs the final checkpoint count, so it runs only after the whole file is read,
    // whatever order the sections came in.
    normalise_lap(t.first_lap, t.first_lap_count, t.checkpoint_count);
    normalise_lap(t.normal_lap, t.normal_lap_count, t.checkpoint_count);
    // Valid requires at least one checkpoint and at least one unmarked entry in each lap sequence.
    t.valid = t.checkpoint_count > 0 && lap_timed_count(t.first_lap, t.first_lap_count) > 0 &&
              lap_timed_count(t.normal_lap, t.normal_lap_count) > 0;
    if (log_debug_level >= 1)
        log_printf("Found %d timing gates, first lap has %d gates, normal lap has %d\n", t.checkpoint_count,
                   t.first_lap_count, t.normal_lap_count);
    return 1;
}

int gates_save(const char* folder)
{
    char name[1100];
    DataFile* f = data_open(track_file_name(name, sizeof name, folder, "timing_gates"), "wb");
    if (!f) {
        show_message("Can't open 'timing_gates'\n");
        return 0;
    }
    const TimingData& t = track_objects.timing;
    data_printf(f, "startinggate:\n");
    for (int i = 0; i < t.slot_count; i++) {
        const StartSlot& s = t.slots[i];
        data_printf(f, "[%f %f %f]", s.x, s.h, s.z);
        data_printf(f, " %f", s.angle);
        // The names are written only when they differ from the defaults, so reading the file back
        // gives the same statue files.
        const Statue& st = track_objects.statues[s.statue];
        if (strcmp(st.model_name, DEFAULT_GATE_FILES[0]) == 0 && strcmp(st.texture_name, DEFAULT_GATE_FILES[1]) == 0 &&
            strcmp(st.shape_name, DEFAULT_GATE_FILES[2]) == 0)
            data_printf(f, "\n");
        else
            data_printf(f, " %s %s %s\n", st.model_name, st.texture_name, st.shape_name);
    }
    data_printf(f, "checkpoints:\n");
    for (int i = 0; i < t.checkpoint_count; i++) {
        const Checkpoint& c = t.checkpoints[i];
        data_printf(f, "%f ", c.radius);
        data_printf(f, "[%f %f %f]", c.position[0], c.position[1], c.position[2]);
        data_printf(f, " ");
        data_printf(f, "[%f %f %f]\n", c.direction[0], c.direction[1], c.direction[2]);
    }
    data_printf(f, "firstlap:\n");
    // Entries are written as they were after normalising, markers included, with each sequence on
    // a line of its own.
    for (int i = 0; i < t.first_lap_count; i++) data_printf(f, "%d ", t.first_lap[i]);
    data_printf(f, "\nnormallap:\n");
    for (int i = 0; i < t.normal_lap_count; i++) data_printf(f, "%d ", t.normal_lap[i]);
    data_printf(f, "\n");
    data_close(f);
    return 1;
}
