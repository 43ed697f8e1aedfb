#include "series.h"

#include <vector>

namespace {

constexpr int FILE_POINTS = 40;   // values per points table in a ".series" file

struct EventDesc {
    const char* name;
    const char* track;
    int minutes, laps;
    bool ends_round;
};

struct SeriesDesc {
    const char* file;
    const char* title;
    const char* skill;
    std::vector<int> numbers;         // robots' race numbers, all in the roster (20-99)
    std::vector<int> moto_points;     // per finishing position; the rest of the table is 0
    std::vector<int> round_points;    // per round rank, on each round's last event
    std::vector<EventDesc> events;
};

// Outdoor nationals: moto points 25-22-20-18-16 down to 1 for 20th; the overall of the two motos
// scores double.
SeriesDesc nationals()
{
    SeriesDesc s;
    s.file = "series/nationals.series";
    s.title = "Loamster Valley Nationals";
    s.skill = "Amateur";
    s.numbers = {21, 24, 27, 33, 38, 41, 44, 47, 52, 55, 58, 62, 66, 69, 73, 77, 84, 91, 96};
    s.moto_points = {25, 22, 20, 18, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    for (int p : s.moto_points) s.round_points.push_back(2 * p);
    s.events = {
        {"Round 1 Moto 1", "valley", 0, 4, false},  {"Round 1 Moto 2", "valley", 0, 4, true},
        {"Round 2 Moto 1", "testpad", 0, 5, false}, {"Round 2 Moto 2", "testpad", 0, 5, true},
        {"Round 3 Moto 1", "valley", 10, 1, false}, {"Round 3 Moto 2", "valley", 10, 1, true},
    };
    return s;
}

// Stadium series: one main event a round, but for a triple-crown round of three short mains; the
// points run 26-23-21-19-18 down to 1 for 22nd.
SeriesDesc supercross()
{
    SeriesDesc s;
    s.file = "series/supercross.series";
    s.title = "Loamster Arena Supercross";
    s.skill = "Expert";
    s.numbers = {20, 23, 26, 29, 31, 35, 39, 40, 43, 46, 50, 54, 59, 61, 65, 70, 75, 79, 80, 88, 95};
    s.moto_points = {26, 23, 21, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    s.round_points = s.moto_points;
    s.events = {
        {"Round 1 Main Event", "arena", 0, 8, true},
        {"Round 2 Main Event", "arena", 0, 8, true},
        {"Round 3 Triple Crown Race 1", "arena", 0, 4, false},
        {"Round 3 Triple Crown Race 2", "arena", 0, 4, false},
        {"Round 3 Triple Crown Race 3", "arena", 0, 4, true},
        {"Round 4 Main Event", "arena", 6, 1, true},
    };
    return s;
}

// FILE_POINTS values on one line, the table's then zeros.
std::string points_line(const std::vector<int>& points)
{
    std::string line;
    for (int k = 0; k < FILE_POINTS; k++) {
        line += std::to_string(k < int(points.size()) ? points[size_t(k)] : 0);
        line += k + 1 < FILE_POINTS ? " " : "\n";
    }
    return line;
}

std::string series_text(const SeriesDesc& s)
{
    std::string t = "\"" + std::string(s.title) + "\"\n";
    t += std::to_string(s.numbers.size()) + " " + s.skill + "\n";
    for (size_t i = 0; i < s.numbers.size(); i++) t += std::to_string(s.numbers[i]) + (i + 1 < s.numbers.size() ? " " : "\n");
    t += std::to_string(s.events.size()) + "\n";
    for (const EventDesc& e : s.events) {
        t += "\n\"" + std::string(e.name) + "\" " + e.track + " " + std::to_string(e.minutes) + " " + std::to_string(e.laps) + "\n";
        t += points_line(s.moto_points);
        t += points_line(e.ends_round ? s.round_points : std::vector<int>{});
    }
    return t;
}

}  // namespace

void series_write(Output* out, const std::string& archive)
{
    for (const SeriesDesc& s : {nationals(), supercross()}) out_add_text(out, archive, s.file, series_text(s));
}
