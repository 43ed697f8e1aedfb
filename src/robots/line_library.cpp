// The line table, its "ct03" file and the load / save cycle of race set-up.
#include "robots/line_library.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/alloc.h"
#include "common/log.h"
#include "content/datafile.h"
#include "content/track.h"
#include "content/track_objects.h"

LineLibrary line_library;
bool line_learning = false;

namespace {

// Limits kept by line_normalise on sums of ticks and counts of runs.
constexpr int MAX_SUM = 100000000;
constexpr int MAX_COUNT = 65535;
// At most 17 halving rounds run, and whatever still exceeds a limit afterwards is clamped.
constexpr int NORMALISE_ROUNDS = 17;
constexpr int MAX_FILE_POINTS = 1 << 20;   // a line longer than this is not a recording of ours

// Ids are only ever pre-incremented from 0, so a live line never has id 0, which line_by_id treats
// as none.
int next_line_id = 0;

// Indexed by skill 0..2.
const char* const SKILL_FILES[] = {"lines_novice", "lines_amateur", "lines_expert"};

// Requires segments to be allocated for prefix + loop.
void reset_slots()
{
    LineLibrary& L = line_library;
    for (int s = 0; s < L.prefix + L.loop; s++)
        for (RobotLine& line : L.segments[s].lines) line_reset(&line);
}

// Segment gates among count lap entries.
int segment_gates(const int* entries, int count)
{
    int n = 0;
    for (int i = 0; i < count; i++) n += entries[i] < LAP_MARKER;
    return n;
}

}  // namespace

// Skills out of range clamp to novice or expert.
const char* line_library_file_name(int skill) { return SKILL_FILES[std::clamp(skill, 0, 2)]; }

// Keeps last_picked and sets all four times to NO_TIME. Every other field becomes zero, id
// included, so line_by_id no longer finds the slot.
void line_reset(RobotLine* line)
{
    free_bytes(line->points);
    int picked = line->last_picked;
    *line = RobotLine{};
    line->last_picked = picked;
    line->rec_time1 = line->rec_time2 = NO_TIME;
    line->best_time1 = line->best_time2 = NO_TIME;
}

// The reset first frees any previous points. At least one point's worth is allocated, so a zero
// count still gets a buffer.
void line_set(RobotLine* line, const LinePoint* points, int count, int time1, int time2)
{
    line_reset(line);
    line->points = static_cast<LinePoint*>(alloc_or_die(sizeof(LinePoint) * std::max(count, 1)));
    memcpy(line->points, points, sizeof(LinePoint) * count);
    line->point_count = count;
    line->rec_time1 = time1;
    line->rec_time2 = time2;
    // Statistics start at zero, so the new line is untested.
    line->id = ++next_line_id;
}

// Any previous table is freed first. Negative sizes count as 0, and with no segments nothing is
// allocated and segments stays null.
void line_library_allocate(int prefix, int loop)
{
    line_library_free();
    LineLibrary& L = line_library;
    L.prefix = std::max(prefix, 0);
    L.loop = std::max(loop, 0);
    int n = L.prefix + L.loop;
    if (n == 0) return;
    L.segments = static_cast<LineSegment*>(alloc_or_die(sizeof(LineSegment) * n));
    // Zeroing first makes the points pointers that reset_slots hands to free_bytes start null.
    memset(L.segments, 0, sizeof(LineSegment) * n);
    reset_slots();
    // Plans start all 0, meaning no line is chosen.
    for (int*& plan : L.plans) {
        plan = static_cast<int*>(alloc_or_die(sizeof(int) * n));
        memset(plan, 0, sizeof(int) * n);
    }
}

void line_library_free()
{
    LineLibrary& L = line_library;
    if (L.segments) {
        for (int s = 0; s < L.prefix + L.loop; s++)
            for (RobotLine& line : L.segments[s].lines) free_bytes(line.points);
        free_bytes(L.segments);
    }
    for (int*& plan : L.plans) free_bytes(plan);
    // Leaves every field zero: segments and plans null, loaded false.
    L = LineLibrary{};
}

// Example: with prefix 2 and loop 5, running segment 9 folds to 2 + (9 - 2) % 5 = 4.
int line_segment_index(int s)
{
    const LineLibrary& L = line_library;
    if (!L.segments || s < 0) return -1;
    if (s < L.prefix) return s;
    if (L.loop == 0) return -1;
    return L.prefix + (s - L.prefix) % L.loop;
}

LineSegment* line_segment(int s)
{
    int i = line_segment_index(s);
    return i < 0 ? nullptr : &line_library.segments[i];
}

// Empty slots never match, even if an id lingers.
RobotLine* line_by_id(int s, int id)
{
    LineSegment* seg = line_segment(s);
    if (!seg || id == 0) return nullptr;
    for (RobotLine& line : seg->lines)
        if (line.id == id && line.point_count > 0) return &line;
    return nullptr;
}

// Each round halves successes and scales both sums to match, which keeps sum / successes. It also
// halves failures. Sums stay unhalved when successes is 1. Example: 70000 successes with sum_time2
// 140000000 become 35000 with 70000000.
void line_normalise(RobotLine* l)
{
    for (int round = 0; round < NORMALISE_ROUNDS && (l->sum_time2 > MAX_SUM || l->successes > MAX_COUNT || l->failures > MAX_COUNT);
         round++) {
        int h = l->successes / 2;
        if (h != 0) {
            // Dividing before multiplying keeps the product within int, at the cost of the
            // remainder.
            l->sum_time1 = l->sum_time1 / l->successes * h;
            l->sum_time2 = l->sum_time2 / l->successes * h;
            l->successes = h;
        }
        l->failures /= 2;
    }
    l->sum_time1 = std::min(l->sum_time1, MAX_SUM);
    l->sum_time2 = std::min(l->sum_time2, MAX_SUM);
    l->successes = std::min(l->successes, MAX_COUNT);
    l->failures = std::min(l->failures, MAX_COUNT);
}

// Reads "ct03 N", then for each segment a line count. Each line has nine integers (point count,
// recording times, successes, best times, sums, failures) followed by that many "[x y z] speed
// lean" points.
int line_library_read(DataFile* f)
{
    LineLibrary& L = line_library;
    // Slots are emptied even when the header then fails, so a rejected file leaves the table
    // empty.
    reset_slots();
    int n = L.prefix + L.loop;
    int count = -1;
    // A count that differs from the track's segments was written for other timing, so none of it
    // is used.
    if (data_scanf(f, "ct03 %d ", &count) != 1 || count != n || n == 0) {
        log_debug(1, "lines: not a library of %d segments\n", n);
        return 0;
    }
    int loaded = 0;
    GrowList<LinePoint> points{};
    growlist_create(&points);
    for (int s = 0; s < n; s++) {
        int lines = 0;
        // A missing or negative line count ends reading, and the segments read so far stay.
        if (data_scanf(f, " %d ", &lines) != 1 || lines < 0) break;
        int slot = 0;
        bool stop = false;
        for (int i = 0; i < lines && !stop; i++) {
            int v[9];
            // The break leaves the line loop, and stop then ends the segment loop too.
            if (data_scanf(f, " %d %d %d %d %d %d %d %d %d ", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8]) != 9) {
                stop = true;
                break;
            }
            growlist_clear(&points);
            // Point counts outside 1..2^20 are refused before any point is read.
            bool good = v[0] > 0 && v[0] <= MAX_FILE_POINTS;
            for (int p = 0; good && p < v[0]; p++) {
                LinePoint q;
                if (data_scanf(f, " [ %f %f %f ] %f %f ", &q.x, &q.y, &q.z, &q.speed, &q.lean) != 5) good = false;
                else growlist_push(&points, q);
            }
            if (!good) {
                // The header read but its points did not: the rest of the segment is unreadable.
                stop = true;
                break;
            }
            // Lines past a segment's 45 slots are still read, which keeps the stream in step, but
            // they are not stored.
            if (slot >= LINES_PER_SEGMENT) continue;   // read and discarded
            RobotLine& line = L.segments[s].lines[slot++];
            // line_set gives the line a new id and the recording times. The stored statistics then
            // overwrite the fresh zeros, with negative counts and sums clamped to 0.
            line_set(&line, points.items, points.count, v[1], v[2]);
            line.successes = std::max(v[3], 0);
            line.best_time1 = v[4];
            line.best_time2 = v[5];
            line.sum_time1 = std::max(v[6], 0);
            line.sum_time2 = std::max(v[7], 0);
            line.failures = std::max(v[8], 0);
            line_normalise(&line);
            loaded++;
        }
        log_debug(1, "%d: %d\n", s, slot);
        if (stop) break;
    }
    growlist_free(&points);
    return loaded;
}

// The mirror of line_library_read. Only slots with points are written, and the count before them
// counts just those. Empty slots vanish, and the lines close up when read back.
bool line_library_print(DataFile* f)
{
    const LineLibrary& L = line_library;
    int n = L.prefix + L.loop;
    bool ok = data_printf(f, "ct03 %d\n", n) >= 0;
    for (int s = 0; s < n && ok; s++) {
        const LineSegment& seg = L.segments[s];
        int lines = 0;
        for (const RobotLine& line : seg.lines) lines += line.point_count > 0;
        ok = data_printf(f, "%d\n", lines) >= 0;
        for (const RobotLine& l : seg.lines) {
            // After a failed write the remaining lines are skipped, and the outer loop then stops.
            if (l.point_count <= 0 || !ok) continue;
            ok = data_printf(f, "%d %d %d %d %d %d %d %d %d\n", l.point_count, l.rec_time1, l.rec_time2, l.successes, l.best_time1,
                             l.best_time2, l.sum_time1, l.sum_time2, l.failures) >= 0;
            for (int p = 0; p < l.point_count && ok; p++) {
                const LinePoint& q = l.points[p];
                ok = data_printf(f, "[%f %f %f] %f %f\n", q.x, q.y, q.z, q.speed, q.lean) >= 0;
            }
        }
    }
    return ok;
}

// Writing back needs both a loaded library and learning switched on.
bool line_library_in_use() { return line_library.loaded && line_learning; }

// Writes a replacement file that data_commit puts in place of the old one.
bool line_library_write()
{
    if (!line_library.loaded || !line_library.segments) return false;
    DataFile* f = data_open_replace(line_library.file);
    if (!f) return false;
    bool printed = line_library_print(f);
    if (!printed) {
        // A short write: the commit sees the error and leaves the old file in place.
        data_commit(f, line_library.file);
        return false;
    }
    return data_commit(f, line_library.file) != 0;
}

// Empties every slot and plan but keeps the table's size and file name. loaded false stops any
// write back.
void line_library_clear()
{
    LineLibrary& L = line_library;
    if (L.segments) reset_slots();
    for (int s = 0; s < PLAN_TYPES; s++)
        if (L.plans[s]) memset(L.plans[s], 0, sizeof(int) * (L.prefix + L.loop));
    L.loaded = false;
}

// Sizes the table from the segment gates of the first and normal laps, reallocating only when
// those counts changed. It then builds the file name from the track folder and skill, reads the
// file if it opens, and prunes and plans whatever the table holds.
void line_library_load(int skill)
{
    const TimingData& t = track_objects.timing;
    int prefix = t.valid ? segment_gates(t.first_lap, t.first_lap_count) : 0;
    int loop = t.valid ? segment_gates(t.normal_lap, t.normal_lap_count) : 0;
    LineLibrary& L = line_library;
    if (!L.segments || L.prefix != prefix || L.loop != loop) line_library_allocate(prefix, loop);
    else reset_slots();
    L.skill = std::clamp(skill, 0, 2);
    L.loaded = false;
    // With no track folder or no segments, loaded stays false, so nothing is read or written.
    if (!track.folder || prefix + loop == 0) return;
    snprintf(L.file, sizeof L.file, "@%s/%s", track.folder, line_library_file_name(L.skill));
    L.loaded = true;   // written back at the next reset while learning, even when the file is new
    // A missing file leaves every slot empty for learning to fill.
    if (DataFile* f = data_open(L.file, "rb")) {
        line_library_read(f);
        data_close(f);
    }
    line_library_analyse();
    line_library_plan();
}
