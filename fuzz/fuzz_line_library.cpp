// Fuzzes the line library reader: the input is read as a "ct03" file into a table of a few segments.
// Every line kept must have points and counts within their limits; the table must then prune, plan
// and cost its planning window without trouble.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "content/datafile.h"
#include "robots/line_library.h"

namespace {

void check_table()
{
    const LineLibrary& L = line_library;
    for (int s = 0; s < L.prefix + L.loop; s++) {
        for (const RobotLine& l : L.segments[s].lines) {
            if (l.point_count < 0 || (l.point_count > 0 && !l.points)) abort();
            if (l.successes < 0 || l.successes > 65535 || l.failures < 0 || l.failures > 65535) abort();
            if (l.sum_time1 < 0 || l.sum_time1 > 100000000 || l.sum_time2 < 0 || l.sum_time2 > 100000000) abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    line_library_allocate(2, 3);
    if (DataFile* f = data_open_memory(data, size, false, false)) {
        line_library_read(f);
        data_close(f);
    }
    check_table();
    line_library_analyse();
    line_library_plan();
    int cost[LINES_PER_SEGMENT][LINES_PER_SEGMENT];
    line_window_cost(1, WINDOW_SEGMENTS, 2, cost, nullptr);
    line_library_free();
    return 0;
}
