// Points series: every ".series" data file lists events (motos) on tracks with points tables; events
// are grouped into rounds and the standings add up round points. Each series keeps its results in a
// standings file in the user folder. Entering an event starts its race with a lineup built from the
// previous event's results; the race's end (or the player leaving it) records the result.
#pragma once

#include <string>
#include <vector>

#include "common/sim.h"

struct DataFile;
struct SetupValues;

constexpr int SERIES_FILE_POINTS = 40;             // points values per table in the file; the rest are 0
constexpr int SERIES_MAX_ROBOTS = MAX_RIDERS - 1;  // the player takes the last place of the field

// One event (moto).
struct SeriesEvent {
    std::string name;
    std::string track;                 // track directory (data name without '@')
    int minutes = 0;                   // time limit, 0 for a race on laps only
    int laps = 0;                      // laps, or the extra laps of a timed race
    int moto_points[MAX_RIDERS] = {};  // points for finishing position 0, 1, 2 ...
    int round_points[MAX_RIDERS] = {}; // first value non-zero: the event ends a round; points per round rank
    std::vector<int> results;          // R + 1 finishing positions (robots in series order, then the player); R: not placed
    std::vector<int> round_rank;       // R + 1 ranks in the round this event ends
};

struct Series {
    std::string name;                  // title
    std::string file;                  // data name of the ".series" file, without '@'
    std::string standings;             // data name of its standings file: "@" + file + "_standings"
    int robot_count = 0;               // R: riders besides the player
    int skill = 0;                     // Skill
    std::vector<int> numbers;          // R race numbers of the robots (taken from the roster by number)
    std::vector<SeriesEvent> events;
    int completed = 0;                 // events with results, 0 .. events.size()
};

// The event whose race is running, if any: its result is recorded when the race ends.
struct ActiveEvent {
    int series = -1;
    int event = -1;
};

// Everything the series keep from start-up to shutdown.
struct SeriesState {
    std::vector<Series> list;
    ActiveEvent active;
    // Called after a result was recorded (the game logs the standings); null: nothing.
    void (*recorded)(int series) = nullptr;
};
extern SeriesState series_state;

// Loading. series_load_all reads every ".series" data file and its standings (a damaged file is left
// out with a log line); series_free_all forgets them and the active event.
void series_load_all(int debug_level);
void series_free_all();
int series_count();
// Reads one ".series" file into out; false with the reason in why when it is damaged or names a track
// that is not installed. data_name is the file's data name without '@'.
bool series_read(DataFile* f, const char* data_name, Series* out, std::string* why);
// Reads the standings (one line per completed event) into s; returns the completed count.
int series_read_standings(DataFile* f, Series* s);
// Replaces the standings file with the completed events; 1 when every byte reached it (else the old
// file stays as it was).
int series_write_standings(const Series& s);

// Lookups for the command line and the menus. A series is found by title (ignoring letter case) or by
// its file: data name with or without '@', the file name, or the file name without ".series".
int series_find(const char* name_or_file);
// The next event to run, or null when every event is completed.
const SeriesEvent* series_next_event(int series);
int series_completed(int series);

// Rounds: events first .. last, where last ends a round or is the series' last event.
struct SeriesRound {
    int first;
    int last;
};
std::vector<SeriesRound> series_rounds(const Series& s);
// Recomputes the round ranks of every completed event that ends a round.
void series_round_ranks(Series* s);

// The lineup of the next event: the first puts robot i at gate i (code 1000 + number) and the player
// at gate R; later events give gates by the previous event's result, the last finisher first.
void series_lineup(const Series& s, int codes[MAX_RIDERS]);
// Start the next event's race (track, lineup, length and skill of the series); the race set-up's
// result, 0 when every event is completed. Entering makes the event active, so its result counts;
// practising does not. record: a demo of the race; setup: the player's bike setup (null: the bike's
// own). The caller closes the menus and disconnects first.
int series_enter_event(int series, bool record, const SetupValues* setup = nullptr);
int series_practice_event(int series, bool record, const SetupValues* setup = nullptr);
// Starts the series again: completed = 0, and the standings file is emptied.
void series_reset_points(int series);

// Records the active event's result from the final classification when the race is over, else from the
// race order as it stands; then clears the active event. Race end, race set-up and tear-down call it.
void series_record_result();
// Tear-down's name for it.
void series_update_at_exit();

// The standings as a table: title, column headers ("No.", "Total", "Rd 1" ...) and one row per rider,
// sorted by total (higher first), equal totals by the better rank in the latest completed round.
struct StandingsRow {
    std::vector<std::string> cells;    // race number, total, one cell per round
    bool player = false;               // the player's row (shown in his colour)
    long long total = 0;
};
struct StandingsTable {
    std::string title;
    std::vector<std::string> headers;
    std::vector<StandingsRow> rows;
};
// player_number is what the player's row shows as his race number.
void series_standings(const Series& s, int player_number, StandingsTable* out);
// The standings as aligned text lines in the log (the player's row marked with '*').
void series_log_standings(const Series& s, int player_number);
