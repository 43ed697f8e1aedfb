/*
 * Builds the lists of installed tracks and demos from the data file list. A track is any folder
 * holding one of four height field file names. Its folder and the first line of its desc file are
 * copied into new[] strings owned by the entry, and the matching free function deletes them.
 * Tracks appear once per folder and are sorted by long name ignoring case. Demos are the files
 * under demos/ ending in .lmdemo, kept in file list order. Each build frees the previous list
 * first.
 */
#include "content/tracklist.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "common/log.h"
#include "content/datafile.h"

std::vector<TrackEntry> track_list;
std::vector<DemoEntry> demo_list;

namespace {

char* copy_text(const char* s, size_t n)
{
    // Returns a new[] copy of n chars plus a terminator, so s need not be terminated; the caller
    // frees it with delete[].
    char* c = new char[n + 1];
    memcpy(c, s, n);
    c[n] = 0;
    return c;
}

bool ends_with(const char* s, size_t n, const char* tail)
{
    size_t t = strlen(tail);
    // The length check comes first, so memcmp never reads before s when the tail is longer than
    // the name.
    return n >= t && memcmp(s + n - t, tail, t) == 0;
}

// Length of the track folder when the name marks a track's height field, else 0.
size_t track_directory_length(const char* name)
{
    // Example: "tracks/a/terrain.hf.gz" (22 chars) ends with "/terrain.hf.gz" (14), giving 8, the
    // length of "tracks/a"; "/terrain.hf" does not match it because it must be the exact ending.
    static const char* const MARKS[] = {"/terrain.hf", "/terrain.hf.gz", "/terrain.hf.scram", "/terrain.hf.gz.scram"};
    size_t n = strlen(name);
    for (const char* mark : MARKS)
        if (ends_with(name, n, mark)) return n - strlen(mark);
    return 0;
}

// First line of "@<dir>/desc", or the directory when there is none.
char* read_long_name(const char* directory)
{
    std::string path = std::string("@") + directory + "/desc";
    DataFile* f = data_open(path.c_str(), "rb");
    // Without a desc file the directory itself becomes the long name, so every entry still has a
    // sort key.
    if (!f) return copy_text(directory, strlen(directory));
    std::string line;
    // Reading stops at end of file (negative) or at CR or LF; an empty first line gives an empty
    // long name.
    for (int c; (c = data_getc(f)) >= 0 && c != '\r' && c != '\n';) line += static_cast<char>(c);
    data_close(f);
    return copy_text(line.data(), line.size());
}

bool less_ignoring_case(const char* a, const char* b)
{
    for (;; a++, b++) {
        int ca = tolower(static_cast<unsigned char>(*a)), cb = tolower(static_cast<unsigned char>(*b));
        // Stops at the first difference or at a shared end; "ab" against "abc" compares 0 with
        // 'c', so the shorter name sorts first, and equal names give false.
        if (ca != cb || !ca) return ca < cb;
    }
}

}  // namespace

void track_list_build(int debug_level)
{
    track_list_free();
    const char* const* names = data_file_list();
    // The list may be null and ends at a null pointer.
    for (int i = 0; names && names[i]; i++) {
        size_t n = track_directory_length(names[i]);
        if (n == 0) continue;
        char* directory = copy_text(names[i], n);
        // "x/terrain.hf" and "x/terrain.hf.gz" side by side are one track.
        if (track_list_find(directory) >= 0) {
            // The copy is dropped when the folder is already listed.
            delete[] directory;
            continue;
        }
        track_list.push_back({directory, read_long_name(directory)});
    }
    // A stable sort keeps file list order among long names that differ only in letter case.
    std::stable_sort(track_list.begin(), track_list.end(), [](const TrackEntry& a, const TrackEntry& b) {
        return less_ignoring_case(a.long_name, b.long_name);
    });
    if (debug_level >= 1)
        for (const TrackEntry& t : track_list) log_printf("%s -> %s\n", t.directory, t.long_name);
}

void track_list_free()
{
    // Each entry owns both of its strings.
    for (TrackEntry& t : track_list) {
        delete[] t.directory;
        delete[] t.long_name;
    }
    track_list.clear();
    track_list.shrink_to_fit();
}

int track_list_find(const char* directory)
{
    for (size_t i = 0; i < track_list.size(); i++)
        if (strcmp(track_list[i].directory, directory) == 0) return static_cast<int>(i);
    return -1;
}

void demo_list_build(int debug_level)
{
    demo_list_free();
    const char* const* names = data_file_list();
    for (int i = 0; names && names[i]; i++) {
        const char* name = names[i];
        size_t n = strlen(name);
        // The "demos/" prefix guarantees a slash, and the ".lmdemo" ending guarantees that the
        // last dot comes after the last slash.
        if (strncmp(name, "demos/", 6) != 0 || !ends_with(name, n, ".lmdemo")) continue;
        const char* slash = strrchr(name, '/');
        const char* dot = strrchr(name, '.');
        // Example: "demos/x/run.lmdemo" keeps the full path as name and gives display "run", with
        // dot - slash - 1 = 3 chars.
        demo_list.push_back({copy_text(name, n), copy_text(slash + 1, dot - slash - 1)});
        if (debug_level >= 1) log_printf("%s -> %s\n", demo_list.back().name, demo_list.back().display);
    }
}

void demo_list_free()
{
    for (DemoEntry& d : demo_list) {
        delete[] d.name;
        delete[] d.display;
    }
    demo_list.clear();
    demo_list.shrink_to_fit();
}
