// Fuzzes the points-series reader and the standings reader. The input is a ".series" file, optionally
// followed by a NUL byte and a standings file. Whatever they hold, a series that reads has its counts
// within limits, its results and round ranks in range, round ranks that give every rank once, and a
// standings table with one row per rider and one cell per column.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "content/datafile.h"
#include "content/tracklist.h"
#include "race/series.h"

namespace {

char valley[] = "valley", testpad[] = "testpad", arena[] = "arena";

void check(const Series& s)
{
    int robots = s.robot_count;
    if (robots < 0 || robots > SERIES_MAX_ROBOTS || int(s.numbers.size()) != robots) abort();
    if (s.events.empty() || s.completed < 0 || s.completed > int(s.events.size())) abort();
    std::vector<SeriesRound> rounds = series_rounds(s);
    for (int k = 0; k < s.completed; k++) {
        const SeriesEvent& e = s.events[size_t(k)];
        std::vector<int> seen(size_t(robots + 1));
        for (int i = 0; i <= robots; i++) {
            if (e.results[size_t(i)] < 0 || e.results[size_t(i)] > robots) abort();
            if (e.round_points[0] == 0) continue;
            int rank = e.round_rank[size_t(i)];
            if (rank < 0 || rank > robots || seen[size_t(rank)]++) abort();
        }
    }
    StandingsTable t;
    series_standings(s, 7, &t);
    if (int(t.rows.size()) != robots + 1 || t.headers.size() != rounds.size() + 2) abort();
    for (size_t i = 0; i < t.rows.size(); i++) {
        if (t.rows[i].cells.size() != t.headers.size()) abort();
        if (i > 0 && t.rows[i].total > t.rows[i - 1].total) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (track_list.empty()) track_list = {{valley, valley}, {testpad, testpad}, {arena, arena}};
    const uint8_t* nul = static_cast<const uint8_t*>(memchr(data, 0, size));
    size_t series_size = nul ? size_t(nul - data) : size;
    DataFile* f = data_open_memory(data, series_size, false, false);
    if (!f) return 0;
    Series s;
    std::string why;
    bool ok = series_read(f, "series/fuzz.series", &s, &why);
    data_close(f);
    if (!ok) {
        if (why.empty()) abort();
        return 0;
    }
    if (nul) {
        DataFile* g = data_open_memory(nul + 1, size - series_size - 1, false, false);
        if (!g) return 0;
        series_read_standings(g, &s);
        data_close(g);
    }
    series_round_ranks(&s);
    check(s);
    return 0;
}
