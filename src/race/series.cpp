/*
 * Reads points-series files and their saved standings, and turns a series' progress into race
 * lineups and standings tables. series_load_all finds every ".series" data file, parses it with
 * series_read, reads its standings and derives round ranks. Starting an event builds the lineup
 * from the previous results and calls race_setup; entering also marks the event active.
 * series_record_result consumes that mark, places the riders, advances completed, recomputes round
 * ranks and rewrites the standings. Places are stored zero-based, with robot_count meaning
 * unplaced, and the player sits at index robot_count after the robots.
 */
#include "race/series.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "common/log.h"
#include "content/datafile.h"
#include "content/tracklist.h"
#include "physics/bike.h"
#include "race/gates.h"
#include "race/race_clock.h"
#include "race/race_setup.h"
#include "race/results.h"
#include "race/riders.h"

SeriesState series_state;

namespace {

const char* const SKILL_NAMES[] = {"Novice", "Amateur", "Expert"};
constexpr int TEXT_MAX = 1023;             // longest title, event name or track directory
constexpr int RACE_NUMBER_MAX = 9999;      // a race number must fit the number plate
constexpr int MINUTES_MAX = 999;
constexpr int LAPS_MAX = 999;
constexpr size_t STANDINGS_LINE_MAX = 16384;   // far more than 160 numbers take
// series_data_name tries each of these after ".series" and strips only the suffix, so
// "a.series.gz" gives "a.series".
const char* const FILE_SUFFIXES[] = {"", ".gz", ".scram", ".gz.scram"};

std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...)
{
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

// Exact, case-sensitive match against SKILL_NAMES, whose order follows the Skill values; any other
// word, such as "expert" in lower case, gives SKILL_EXPERT.
int skill_index(const char* name)
{
    for (int i = 0; i < 3; i++)
        if (strcmp(name, SKILL_NAMES[i]) == 0) return i;
    return SKILL_EXPERT;
}

// A title, event name or track: a text in double quotes, or else one word.
bool read_text(DataFile* f, std::string* out)
{
    data_scanf(f, " ");
    if (data_peekc(f) != '"') {
        char word[TEXT_MAX + 1];
        if (data_scanf(f, "%1023s", word) != 1) return false;
        *out = word;
        return true;
    }
    data_getc(f);
    std::string text;
    for (int c; (c = data_getc(f)) != '"';) {
        // End of file before the closing quote, or more than TEXT_MAX characters, fails; an empty
        // quoted text is accepted.
        if (c < 0 || text.size() >= size_t(TEXT_MAX)) return false;
        text += char(c);
    }
    *out = text;
    return true;
}

bool read_int(DataFile* f, int* v) { return data_scanf(f, "%d", v) == 1; }

// Only the first round-points entry decides: zero there means the event awards moto points only
// and the round goes on.
bool ends_round(const SeriesEvent& e) { return e.round_points[0] != 0; }

// The series data name of a data file's name: without the layers' suffixes, when it ends in ".series".
bool series_data_name(const char* name, std::string* out)
{
    size_t n = strlen(name);
    for (const char* layer : FILE_SUFFIXES) {
        std::string tail = std::string(".series") + layer;
        // n must exceed the tail, so a name with no stem is skipped. Example: "ladder.series.gz"
        // matches the 10-character tail and keeps 16 - 3 = 13 characters.
        if (n > tail.size() && strcmp(name + n - tail.size(), tail.c_str()) == 0) {
            out->assign(name, n - strlen(layer));
            return true;
        }
    }
    return false;
}

// One line of at most limit characters without its line feed; false at the end of the file or when the
// line is longer.
bool read_line(DataFile* f, std::string* line, size_t limit)
{
    // A final line without a line feed still counts, and an empty line in the middle gives true
    // with line empty; only end of file with nothing read gives false.
    line->clear();
    int c;
    while ((c = data_getc(f)) >= 0 && c != '\n') {
        if (line->size() >= limit) return false;
        line->push_back(char(c));
    }
    return c == '\n' || !line->empty();
}

// The numbers of one standings line: exactly count values, each 1 .. count.
bool parse_standings_line(const std::string& line, int count, std::vector<int>* out)
{
    out->clear();
    const char* p = line.c_str();
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r') p++;
        if (!*p) break;
        char* end;
        errno = 0;
        long v = strtol(p, &end, 10);
        // Fails on a non-number, an overflow, a value outside 1..count or more than count values;
        // with count 3, "2 1 3\r" gives {2, 1, 3} and "2 1" fails the final check.
        if (end == p || errno || v < 1 || v > count || int(out->size()) == count) return false;
        out->push_back(int(v));
        p = end;
    }
    return int(out->size()) == count;
}

// The riders in the order they take the next event's gates: by the previous event's position from the
// last (not placed first) to the winner; at equal positions the robots in series order, then the player.
std::vector<int> gate_pick_order(const Series& s)
{
    // Only called once completed is at least 1. Sorting by place descending puts unplaced riders
    // and the last first; stable_sort keeps index order at ties. Example: two robots with places
    // {1, 2, 0} give order {1, 0, 2}.
    const std::vector<int>& previous = s.events[size_t(s.completed - 1)].results;
    std::vector<int> order(size_t(s.robot_count + 1));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return previous[size_t(a)] > previous[size_t(b)]; });
    return order;
}

// The gate of the k-th rider to choose. Small fields line up on every second gate from gate 6; larger
// ones from the middle of the gate outwards (10, 9, 11, 8 ... 19, 0), then on from gate 20.
int gate_for(int robot_count, int k)
{
    if (robot_count <= 14) return 6 + 2 * k;
    if (k >= 20) return k;
    int m = (k + 1) / 2;
    // Odd k steps left of gate 10 and even k right: k = 3 gives m = 2 and gate 8, k = 4 gives gate
    // 12, k = 19 gives gate 0.
    return k % 2 ? 10 - m : 10 + m;
}

int slot_code(const Series& s, int rider)
{
    // Indices below robot_count are robots, entered as the roster robot with their race number;
    // index robot_count is the player.
    return rider < s.robot_count ? SLOT_ROSTER_NUMBER + s.numbers[size_t(rider)] : SLOT_HUMAN;
}

Series* series_at(int index)
{
    if (index < 0 || index >= series_count()) return nullptr;
    return &series_state.list[size_t(index)];
}

int start_event(int index, bool record, const SetupValues* setup, bool enter)
{
    // A result still pending from an event left early counts first, so the lineup sees it.
    series_record_result();
    Series* s = series_at(index);
    if (!s || s->completed >= int(s->events.size())) return 0;
    int event = s->completed;
    const SeriesEvent& e = s->events[size_t(event)];
    int codes[MAX_RIDERS];
    series_lineup(*s, codes);
    std::string track = e.track;
    RaceStart start;
    start.track = track.c_str();
    start.lineup = codes;
    start.record = record;
    start.minutes = e.minutes;
    start.laps = e.laps;
    start.skill = s->skill;
    start.setup = setup;
    int ok = race_setup(&start);
    // Only entering marks the event active; a practice race or a failed set-up leaves no result
    // for series_record_result to record.
    if (ok && enter) series_state.active = {index, event};
    return ok;
}

// The rider's place for the result being recorded: the player (placed when the results are frozen or
// he finished without penalty) or the robot whose race number he wears.
void place_rider(const Series& s, int rider, std::vector<int>* results, int* counter)
{
    // Called once per rider in finishing order; counter holds the next place, starting at 0.
    const Rider& r = rider_table[rider];
    int robots = s.robot_count;
    if (r.kind == RIDER_HUMAN) {
        // Only the player's own place: a player wearing a robot's number does not take the robot's.
        if ((*results)[size_t(robots)] != robots || !r.bike) return;
        // Once the results are frozen the player is placed even with a cutting penalty; before
        // that only a finish without penalty counts.
        if (race.results_frozen || (rider_is_finished(r.bike) && cutting_penalty(r.bike) == 0))
            (*results)[size_t(robots)] = (*counter)++;
        return;
    }
    for (int j = 0; j < robots; j++) {
        if ((*results)[size_t(j)] != robots) continue;   // a number listed twice places the next robot
        char text[16];
        // The plate text must equal the plain decimal number: number 7 matches "7" but not "07".
        snprintf(text, sizeof text, "%d", s.numbers[size_t(j)]);
        if (strcmp(r.identity.number, text) == 0) {
            (*results)[size_t(j)] = (*counter)++;
            return;
        }
    }
}

// Places are shown one-based and joined by dashes: stored places 0 and 2 give "1-3".
std::string positions_text(const Series& s, const SeriesRound& round, int rider, int done)
{
    std::string text;
    for (int e = round.first; e < round.first + done; e++) {
        if (e > round.first) text += "-";
        text += std::to_string(s.events[size_t(e)].results[size_t(rider)] + 1);
    }
    return text;
}

}  // namespace

// Builds into a local Series and writes *out only on success, so a failed read leaves out
// untouched; why is optional and gets the reason.
bool series_read(DataFile* f, const char* data_name, Series* out, std::string* why)
{
    Series s;
    s.file = data_name;
    s.standings = "@" + s.file + "_standings";
    auto fail = [why](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    if (!read_text(f, &s.name)) return fail("no title");
    char skill[TEXT_MAX + 1];
    if (data_scanf(f, "%d %1023s", &s.robot_count, skill) != 2) return fail("no robot count and skill");
    if (s.robot_count < 0 || s.robot_count > SERIES_MAX_ROBOTS)
        return fail(format("robot count %d is not 0 to %d", s.robot_count, SERIES_MAX_ROBOTS));
    s.skill = skill_index(skill);
    s.numbers.resize(size_t(s.robot_count));
    for (int& n : s.numbers) {
        if (!read_int(f, &n)) return fail("ends within the robots' race numbers");
        if (n < 0 || n > RACE_NUMBER_MAX) return fail(format("race number %d is not 0 to %d", n, RACE_NUMBER_MAX));
    }
    int count;
    if (!read_int(f, &count)) return fail("no event count");
    if (count < 1) return fail(format("event count %d", count));
    for (int i = 0; i < count; i++) {
        SeriesEvent e;
        if (!read_text(f, &e.name) || !read_text(f, &e.track)) return fail(format("ends within event %d", i + 1));
        // An event whose track is not in the installed track list rejects the whole series.
        if (track_list_find(e.track.c_str()) < 0)
            return fail(format("event \"%.200s\" is on track \"%.200s\", which is not installed", e.name.c_str(), e.track.c_str()));
        if (!read_int(f, &e.minutes) || !read_int(f, &e.laps)) return fail(format("ends within event %d", i + 1));
        // A length of 0 minutes and 0 laps is rejected; 10 minutes and 0 laps is a timed race, 0
        // minutes and 5 laps a race on laps.
        if (e.minutes < 0 || e.minutes > MINUTES_MAX || e.laps < 0 || e.laps > LAPS_MAX || e.minutes + e.laps == 0)
            return fail(format("event \"%.200s\" has a length of %d minutes and %d laps", e.name.c_str(), e.minutes, e.laps));
        for (int k = 0; k < SERIES_FILE_POINTS; k++)
            if (!read_int(f, &e.moto_points[k])) return fail(format("ends within event %d's moto points", i + 1));
        for (int k = 0; k < SERIES_FILE_POINTS; k++)
            if (!read_int(f, &e.round_points[k])) return fail(format("ends within event %d's round points", i + 1));
        e.results.assign(size_t(s.robot_count + 1), s.robot_count);
        e.round_rank.assign(size_t(s.robot_count + 1), s.robot_count);
        s.events.push_back(std::move(e));
    }
    *out = std::move(s);
    return true;
}

// Reads one line per event in order; the first missing or malformed line stops, so completed
// counts only the leading good lines and every later event is reset to unplaced. File values are
// one-based.
int series_read_standings(DataFile* f, Series* s)
{
    int riders = s->robot_count + 1;
    s->completed = 0;
    std::string line;
    std::vector<int> values;
    for (SeriesEvent& e : s->events) {
        if (!read_line(f, &line, STANDINGS_LINE_MAX) || !parse_standings_line(line, riders, &values)) break;
        for (int i = 0; i < riders; i++) e.results[size_t(i)] = values[size_t(i)] - 1;
        s->completed++;
    }
    for (size_t e = size_t(s->completed); e < s->events.size(); e++) s->events[e].results.assign(size_t(riders), s->robot_count);
    return s->completed;
}

int series_write_standings(const Series& s)
{
    const char* name = s.standings.c_str();
    // The old standings file is replaced only when data_commit succeeds.
    DataFile* f = data_open_replace(name);
    if (f) {
        for (int e = 0; e < s.completed; e++) {
            // One line per completed event, each place one-based and followed by a space, which
            // parse_standings_line skips.
            for (int r : s.events[size_t(e)].results) data_printf(f, "%d ", r + 1);
            data_printf(f, "\n");
        }
        if (data_commit(f, name)) return 1;
    }
    log_printf("Can't write the standings \"%s\"; the old file is kept\n", name);
    return 0;
}

void series_load_all(int debug_level)
{
    // Clears the list first, so a reload replaces rather than adds.
    series_free_all();
    const char* const* names = data_file_list();
    for (int i = 0; names && names[i]; i++) {
        std::string file;
        if (!series_data_name(names[i], &file)) continue;
        bool listed = false;   // "x.series" and "x.series.gz" side by side are one series
        // Compared without case on the data name with ".series" kept, so whichever layer the list
        // names first is the one loaded.
        for (const Series& s : series_state.list) listed = listed || strcasecmp(s.file.c_str(), file.c_str()) == 0;
        if (listed) continue;
        DataFile* f = data_open(("@" + file).c_str(), "rb");
        if (!f) {
            log_printf("Can't open series \"%s\"\n", file.c_str());
            continue;
        }
        Series s;
        std::string why;
        bool ok = series_read(f, file.c_str(), &s, &why);
        data_close(f);
        if (!ok) {
            log_printf("Series \"%s\" left out: %s\n", file.c_str(), why.c_str());
            continue;
        }
        // The standings file is optional; without it the series keeps what series_read set.
        if (DataFile* g = data_open(s.standings.c_str(), "rb")) {
            series_read_standings(g, &s);
            data_close(g);
        }
        series_round_ranks(&s);
        if (debug_level >= 1) {
            log_printf("series %s (%s)\n", s.name.c_str(), s.file.c_str());
            for (const SeriesEvent& e : s.events) log_printf("  event %s (%s)\n", e.name.c_str(), e.track.c_str());
        }
        series_state.list.push_back(std::move(s));
    }
}

void series_free_all()
{
    series_state.list.clear();
    series_state.list.shrink_to_fit();
    series_state.active = {};
}

int series_count() { return int(series_state.list.size()); }

int series_find(const char* name_or_file)
{
    if (!name_or_file) return -1;
    // The title is compared without case against the argument as given; the data name, its last
    // path part and that part without ".series" are compared exactly against the argument without
    // a leading "@". Example: "sub/ladder.series" is found by "@sub/ladder.series",
    // "ladder.series" or "ladder".
    std::string wanted = name_or_file[0] == '@' ? name_or_file + 1 : name_or_file;
    for (int i = 0; i < series_count(); i++) {
        const Series& s = series_state.list[size_t(i)];
        size_t slash = s.file.rfind('/');
        std::string base = slash == std::string::npos ? s.file : s.file.substr(slash + 1);
        std::string stem = base.substr(0, base.size() - strlen(".series"));
        if (strcasecmp(s.name.c_str(), name_or_file) == 0 || wanted == s.file || wanted == base || wanted == stem) return i;
    }
    return -1;
}

const SeriesEvent* series_next_event(int series)
{
    const Series* s = series_at(series);
    if (!s || s->completed >= int(s->events.size())) return nullptr;
    return &s->events[size_t(s->completed)];
}

int series_completed(int series)
{
    const Series* s = series_at(series);
    return s ? s->completed : 0;
}

std::vector<SeriesRound> series_rounds(const Series& s)
{
    std::vector<SeriesRound> rounds;
    // A round closes at each event with round points and at the last event regardless. Example:
    // five events with round points on events 1 and 3 give rounds {0, 1}, {2, 3}, {4, 4}.
    int first = 0, count = int(s.events.size());
    for (int e = 0; e < count; e++)
        if (ends_round(s.events[size_t(e)]) || e == count - 1) {
            rounds.push_back({first, e});
            first = e + 1;
        }
    return rounds;
}

void series_round_ranks(Series* s)
{
    int riders = s->robot_count + 1;
    // Sums of moto points since the last round ended: every rider starts each round even.
    std::vector<long long> sum(size_t(riders), 0);
    std::vector<char> ranked(static_cast<size_t>(riders));
    for (SeriesEvent& e : s->events) e.round_rank.assign(size_t(riders), s->robot_count);
    for (int k = 0; k < s->completed && k < int(s->events.size()); k++) {
        SeriesEvent& e = s->events[size_t(k)];
        for (int i = 0; i < riders; i++) sum[size_t(i)] += e.moto_points[std::clamp(e.results[size_t(i)], 0, MAX_RIDERS - 1)];
        if (!ends_round(e)) continue;
        std::fill(ranked.begin(), ranked.end(), 0);
        for (int rank = 0; rank < riders; rank++) {
            int best = -1;
            for (int i = 0; i < riders; i++) {
                if (ranked[size_t(i)]) continue;
                // Highest sum first; at equal sums the better place in the closing event wins,
                // then the lower index, since ties do not replace best. Example: sums 50 and 50
                // with places 1 and 0 rank the second rider 0.
                if (best < 0 || sum[size_t(i)] > sum[size_t(best)] ||
                    (sum[size_t(i)] == sum[size_t(best)] && e.results[size_t(i)] < e.results[size_t(best)]))
                    best = i;
            }
            ranked[size_t(best)] = 1;
            e.round_rank[size_t(best)] = rank;
        }
        std::fill(sum.begin(), sum.end(), 0);
    }
}

void series_lineup(const Series& s, int codes[MAX_RIDERS])
{
    std::fill(codes, codes + MAX_RIDERS, SLOT_EMPTY);
    int riders = s.robot_count + 1;
    // Before the first event, or with completed out of range, the riders take slots 0 to
    // robot_count in index order, the player last.
    if (s.completed <= 0 || s.completed > int(s.events.size())) {
        for (int i = 0; i < riders; i++) codes[i] = slot_code(s, i);
        return;
    }
    std::vector<int> order = gate_pick_order(s);
    // Afterwards the k-th rider in pick order takes gate_for's k-th gate; every other slot stays
    // empty.
    for (int k = 0; k < riders; k++) codes[gate_for(s.robot_count, k)] = slot_code(s, order[size_t(k)]);
}

int series_enter_event(int series, bool record, const SetupValues* setup) { return start_event(series, record, setup, true); }

int series_practice_event(int series, bool record, const SetupValues* setup) { return start_event(series, record, setup, false); }

void series_reset_points(int series)
{
    Series* s = series_at(series);
    if (!s) return;
    s->completed = 0;
    for (SeriesEvent& e : s->events) e.results.assign(size_t(s->robot_count + 1), s->robot_count);
    series_round_ranks(s);
    // Written now, so a restart does not bring the old standings back.
    series_write_standings(*s);
}

void series_record_result()
{
    // The active mark is taken and cleared first, so a second call records nothing.
    ActiveEvent active = series_state.active;
    series_state.active = {};
    Series* s = series_at(active.series);
    // The event must still be the next one, so a mark left over after the series moved on or was
    // reset is dropped.
    if (!s || active.event != s->completed || active.event >= int(s->events.size())) return;
    SeriesEvent& e = s->events[size_t(active.event)];
    e.results.assign(size_t(s->robot_count + 1), s->robot_count);
    int counter = 0;
    // Frozen results are placed in final-classification order; a race left early uses the live
    // race order.
    if (race.results_frozen) {
        for (int i = 0; i < final_classification.count; i++) place_rider(*s, final_classification.entries[i].rider, &e.results, &counter);
    } else {
        for (int i = 0; i < race_order_count(); i++) place_rider(*s, race_order_at(i).rider, &e.results, &counter);
    }
    s->completed++;
    series_round_ranks(s);
    series_write_standings(*s);
    if (series_state.recorded) series_state.recorded(active.series);
}

void series_update_at_exit() { series_record_result(); }

void series_standings(const Series& s, int player_number, StandingsTable* out)
{
    int riders = s.robot_count + 1;
    out->title = s.completed < int(s.events.size()) ? format("Next Event: %.900s", s.events[size_t(s.completed)].name.c_str())
                                                     : format("%.900s Final Standings", s.name.c_str());
    std::vector<SeriesRound> rounds = series_rounds(s);
    out->headers = {"No.", "Total"};
    for (size_t k = 0; k < rounds.size(); k++) out->headers.push_back(format("Rd %d", int(k + 1)));

    // The latest round with points whose events are all done decides between equal totals.
    int decider = -1;
    for (const SeriesRound& r : rounds)
        if (r.last < s.completed && ends_round(s.events[size_t(r.last)])) decider = r.last;

    out->rows.assign(size_t(riders), StandingsRow{});
    std::vector<int> tie_rank(size_t(riders), 0);
    for (int i = 0; i < riders; i++) {
        StandingsRow& row = out->rows[size_t(i)];
        row.player = i == s.robot_count;
        row.cells.push_back(std::to_string(row.player ? player_number : s.numbers[size_t(i)]));
        row.cells.push_back("");
        for (const SeriesRound& r : rounds) {
            // Events of the round completed so far: round {2, 4} with completed 3 gives done 1.
            int done = std::clamp(s.completed - r.first, 0, r.last - r.first + 1);
            std::string places = positions_text(s, r, i, done);
            const SeriesEvent& last = s.events[size_t(r.last)];
            if (done == 0) {
                row.cells.push_back("");
            } else if (done <= r.last - r.first) {
                row.cells.push_back("- (" + places + "-)");
            } else if (!ends_round(last)) {
                row.cells.push_back("- (" + places + ")");   // the series' last events award no round points
            } else {
                // A finished round with points adds them to the total and shows them first: rank 0
                // with round_points[0] of 25 gives "25 (1-3)".
                int points = last.round_points[std::clamp(last.round_rank[size_t(i)], 0, MAX_RIDERS - 1)];
                row.total += points;
                row.cells.push_back(std::to_string(points) + " (" + places + ")");
            }
        }
        row.cells[1] = std::to_string(row.total);
        if (decider >= 0) tie_rank[size_t(i)] = s.events[size_t(decider)].round_rank[size_t(i)];
    }
    std::vector<int> order(static_cast<size_t>(riders));
    std::iota(order.begin(), order.end(), 0);
    // Higher total first; at equal totals the better rank in the deciding round, then index order
    // through stable_sort, robots before the player.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const StandingsRow &ra = out->rows[size_t(a)], &rb = out->rows[size_t(b)];
        if (ra.total != rb.total) return ra.total > rb.total;
        return tie_rank[size_t(a)] < tie_rank[size_t(b)];
    });
    std::vector<StandingsRow> sorted;
    sorted.reserve(size_t(riders));
    for (int i : order) sorted.push_back(std::move(out->rows[size_t(i)]));
    out->rows = std::move(sorted);
}

void series_log_standings(const Series& s, int player_number)
{
    StandingsTable t;
    series_standings(s, player_number, &t);
    std::vector<size_t> width(t.headers.size());
    for (size_t c = 0; c < t.headers.size(); c++) width[c] = t.headers[c].size();
    for (const StandingsRow& row : t.rows)
        for (size_t c = 0; c < row.cells.size() && c < width.size(); c++) width[c] = std::max(width[c], row.cells[c].size());
    auto line = [&](const char* mark, const std::vector<std::string>& cells) {
        std::string text = mark;
        for (size_t c = 0; c < cells.size() && c < width.size(); c++) {
            std::string cell = cells[c];
            // Cells are padded to their column's widest header or cell and joined by two spaces;
            // trailing blanks are trimmed and the player's row carries "* ".
            cell.resize(width[c], ' ');
            text += (c ? "  " : "") + cell;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        log_printf("%s\n", text.c_str());
    };
    log_printf("%s\n", t.title.c_str());
    line("  ", t.headers);
    for (const StandingsRow& row : t.rows) line(row.player ? "* " : "  ", row.cells);
}
