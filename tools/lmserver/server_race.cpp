// The server's race rules: gate reports into gate times, the race order, the chequered flag, the time
// limit, the race-over rule and the results text. The same rules as the game's offline race, applied
// to the times the clients report instead of a simulated world. There is no cutting penalty here.
#include <algorithm>
#include <cstdio>

#include "server.h"

namespace {

bool has_timing(const Server* s)
{
    return s->track.lap_gates > 0 && s->track.first_lap_gates > 0;
}

bool is_lap_end(const Server* s, int g)
{
    int n = g + 1 - s->track.first_lap_gates;
    return has_timing(s) && n >= 0 && n % s->track.lap_gates == 0;
}

// The position of the finish gate of lap (>= 1); 0 for lap 0.
int lap_finish_position(const Server* s, int lap)
{
    if (lap <= 0) return 0;
    return s->track.first_lap_gates - 1 + s->track.lap_gates * (lap - 1);
}

int gate_time(const Racer& r, int g)
{
    return g >= 0 && g < int(r.gate_times.size()) ? r.gate_times[size_t(g)] : -1;
}

int last_passed_time(const Racer& r)
{
    for (int g = int(r.gate_times.size()) - 1; g >= 0; g--)
        if (r.gate_times[size_t(g)] >= 0) return r.gate_times[size_t(g)];
    return 0;
}

int lap_time(const Server* s, const Racer& r, int lap)
{
    if (lap < 1) return 0;
    int end = gate_time(r, lap_finish_position(s, lap));
    int start = lap == 1 ? int(s->race.drop_tick) : gate_time(r, lap_finish_position(s, lap - 1));
    return end < 0 || start < 0 ? 0 : end - start;
}

int best_lap(const Server* s, const Racer& r)
{
    int best = 0, best_time = 0;
    for (int lap = 2; lap <= race_completed_laps(s, r); lap++) {
        int t = lap_time(s, r, lap);
        if (t > 0 && (best == 0 || t < best_time)) best = lap, best_time = t;
    }
    return best;
}

// Lap and finish rule after a racer's progress completed a lap.
void lap_rule(Server* s, int rider)
{
    Racer& r = s->race.racers[rider];
    if (r.finished) return;
    std::vector<int> order = race_order(s);
    int f = lap_finish_position(s, s->race.laps_to_finish);
    int leader_progress = order.empty() ? 0 : int(s->race.racers[order[0]].gate_times.size());
    if (leader_progress <= f && race_completed_laps(s, r) < s->race.laps_to_finish) return;
    r.finished = true;
}

void append_time(std::string* out, int ticks)
{
    long ms = ticks < 0 ? 0 : long(ticks) * 1000 / 128;
    char text[64];
    snprintf(text, sizeof text, "%3ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
    *out += text;
}

}  // namespace

// Whether the racer took the flag behind the leader: the leader has passed the finish, and the racer
// has completed a lap since the leader did (sets the flag).
static bool finished_behind(Server* s, int rider, int leader_rider)
{
    Racer& r = s->race.racers[rider];
    if (r.finished) return true;
    int f = lap_finish_position(s, s->race.laps_to_finish);
    const Racer& leader = s->race.racers[leader_rider];
    if (!has_timing(s) || int(leader.gate_times.size()) <= f) return false;
    int laps = race_completed_laps(s, r);
    if (laps == 0 || gate_time(r, lap_finish_position(s, laps)) < gate_time(leader, f)) return false;
    r.finished = true;
    return true;
}

int race_completed_laps(const Server* s, const Racer& r)
{
    int p = int(r.gate_times.size());
    if (!has_timing(s) || p < s->track.first_lap_gates) return 0;
    return (p - s->track.first_lap_gates) / s->track.lap_gates + 1;
}

bool race_gate_report(Server* s, int rider, int32_t g, int32_t tick)
{
    if (rider < 0 || rider >= MAX_RIDERS || !has_timing(s) || s->race.over) return false;
    Racer& r = s->race.racers[rider];
    int progress = int(r.gate_times.size());
    // Gate progress only grows, by the passed gate and at most two skipped ones before it.
    if (!r.present || r.left || g < progress || g > progress + 2 || g >= SERVER_GATES_MAX) return false;
    if (s->race.tick < s->race.drop_tick) return false;
    // The client's clock follows the server's: a tick before the drop, before the rider's previous
    // gate or well ahead of the server is taken as the nearest plausible one.
    int32_t low = std::max(int32_t(s->race.drop_tick), int32_t(last_passed_time(r)));
    int32_t high = int32_t(s->race.tick) + 128;
    tick = std::clamp(tick, low, std::max(low, high));
    while (int(r.gate_times.size()) < g) r.gate_times.push_back(-1);
    r.gate_times.push_back(tick);
    if (is_lap_end(s, g)) lap_rule(s, rider);
    return true;
}

std::vector<int> race_order(const Server* s)
{
    std::vector<int> order;
    for (int i = 0; i < MAX_RIDERS; i++)
        if (s->race.racers[i].present) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [s](int a, int b) {
        const Racer& x = s->race.racers[a];
        const Racer& y = s->race.racers[b];
        if (x.gate_times.size() != y.gate_times.size()) return x.gate_times.size() > y.gate_times.size();
        int tx = last_passed_time(x), ty = last_passed_time(y);
        if (tx != ty) return tx < ty;
        return a < b;
    });
    return order;
}

bool race_rider_finished(Server* s, int rider)
{
    if (s->race.racers[rider].finished) return true;
    std::vector<int> order = race_order(s);
    return !order.empty() && finished_behind(s, rider, order[0]);
}

bool race_check_over(Server* s)
{
    RaceRecord& race = s->race;
    if (race.over || race.tick < race.drop_tick) return false;
    std::vector<int> order = race_order(s);
    // The time limit: the race runs on until the lap under way when the time ran out is completed,
    // then the race's laps more.
    if (race.time_limit > 0 && race.tick >= race.drop_tick + uint32_t(race.time_limit) && !order.empty()) {
        uint32_t expired = race.drop_tick + uint32_t(race.time_limit);
        int leader_laps = race_completed_laps(s, race.racers[order[0]]);
        int lap = std::clamp(leader_laps - 1, 1, std::max(1, race.laps_to_finish));
        for (int guard = 0; guard < 1000; guard++) {
            int earliest = -1;
            for (int i : order) {
                int t = gate_time(race.racers[i], lap_finish_position(s, lap));
                if (t >= 0 && (earliest < 0 || t < earliest)) earliest = t;
            }
            if (earliest < 0) break;
            if (uint32_t(earliest) >= expired) {
                race.laps_to_finish = std::min(race.laps_to_finish, lap + race.laps);
                break;
            }
            race.laps_to_finish = std::max(race.laps_to_finish, lap + race.laps + 1);
            lap++;
        }
    }
    // Over when every racer has finished or is out of it (left, or no state for a while), and
    // someone finished; abandoned when nobody has been in it for long.
    bool anyone_in = false, anyone_finished = false, all_done = true;
    for (int i : order) {
        Racer& r = race.racers[i];
        bool out = r.left || !r.has_state || race.tick - r.last_state_tick >= uint32_t(SERVER_STATE_OUT_TICKS);
        bool finished = finished_behind(s, i, order[0]);
        anyone_finished |= finished;
        anyone_in |= !out;
        if (!finished && !out) all_done = false;
    }
    if (anyone_in) race.all_out_since = 0;
    else if (race.all_out_since == 0) race.all_out_since = race.tick;
    bool abandoned = !anyone_in && race.tick - race.all_out_since >= uint32_t(SERVER_ABANDON_TICKS);
    if ((anyone_finished && all_done) || abandoned) {
        race.over = true;
        return true;
    }
    return false;
}

std::string race_results_text(const Server* s, long date)
{
    const RaceRecord& race = s->race;
    std::string out;
    char line[512];
    snprintf(line, sizeof line, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", race.time_limit * SIM_STEP, race.laps,
             s->track.folder.c_str(), date);
    out += line;
    snprintf(line, sizeof line, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap",
             "Best Time");
    out += line;
    std::vector<int> finished;
    for (int i : race_order(s))
        if (race.racers[i].finished) finished.push_back(i);
    for (int i : finished) {
        const Racer& r = race.racers[i];
        snprintf(line, sizeof line, "%4s | %12s | %4d | ", r.number.c_str(), r.bike.c_str(), race_completed_laps(s, r));
        out += line;
        append_time(&out, last_passed_time(r) - int(race.drop_tick));
        int lap = best_lap(s, r);
        snprintf(line, sizeof line, " | %4d | ", lap);
        out += line;
        append_time(&out, lap > 0 ? lap_time(s, r, lap) : 0);
        out += "\r\n";
    }
    for (int i : finished) {
        const Racer& r = race.racers[i];
        int n = int(r.gate_times.size());
        snprintf(line, sizeof line, "\r\n%d\r\n", n);
        out += line;
        for (int g = 0; g < n; g++) {
            int t = r.gate_times[size_t(g)];
            if (t < 0) snprintf(line, sizeof line, "%8d", -1);
            else snprintf(line, sizeof line, "%8.3f", (t - int(race.drop_tick)) * SIM_STEP);
            out += line;
            out += is_lap_end(s, g) || g == n - 1 ? "\r\n" : " ";
        }
    }
    return out;
}
