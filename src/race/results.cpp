// The final classification and "@results.txt"; the time trial's laps, attempts and ghost.
#include "race/results.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/log.h"
#include "content/datafile.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "race/demo.h"
#include "race/gate_sequence.h"
#include "race/gates.h"
#include "race/race_clock.h"
#include "race/race_setup.h"
#include "race/riders.h"
#include "race/series.h"
#include "race/state_history.h"

FinalClassification final_classification;
TimeTrial time_trial;

namespace {

// Appends printf text to a bounded buffer; counts what it would need when the buffer is full.
struct TextOut {
    char* out;
    int size;
    int used;
};

void put(TextOut* t, const char* format, ...) __attribute__((format(printf, 2, 3)));
void put(TextOut* t, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int room = t->used < t->size ? t->size - t->used : 0;
    int n = vsnprintf(room > 0 ? t->out + t->used : nullptr, size_t(room), format, ap);
    va_end(ap);
    if (n > 0) t->used += n;
}

// Whole milliseconds of a span of steps, truncated.
long span_ms(int steps) { return long(double(steps) * SIM_STEP * 1000.0); }

void put_time(TextOut* t, int steps)
{
    long ms = span_ms(steps);
    put(t, "%3ld:%02ld.%03ld", ms / 60000, ms / 1000 % 60, ms % 1000);
}

// Race step of the latest timed position the rider has passed; 0 when none.
int last_passed_time(const Bike* bike)
{
    for (int g = bike->gate_progress - 1; g >= 0; g--) {
        int t = gate_time(bike, g);
        if (t >= 0) return t;
    }
    return 0;
}

bool classified_before(const FinalEntry& a, const FinalEntry& b)
{
    if (a.gate_progress != b.gate_progress) return a.gate_progress > b.gate_progress;
    if (a.final_time != b.final_time) return a.final_time < b.final_time;
    return a.rider < b.rider;
}

const char* track_folder() { return track.folder ? track.folder : ""; }

// "@<track>/<file>" of the loaded track.
std::string track_data_name(const char* file) { return std::string("@") + track_folder() + "/" + file; }

// Copies one data file onto another byte for byte; the target is replaced only when every byte was
// written, so a full disk keeps the old fast lap.
bool copy_data_file(const std::string& from, const std::string& to)
{
    DataFile* in = data_open(from.c_str(), "rb");
    if (!in) return false;
    DataFile* out = data_open_replace(to.c_str());
    if (!out) {
        data_close(in);
        return false;
    }
    char buffer[16384];
    size_t n;
    while ((n = data_read(buffer, sizeof buffer, in)) > 0) data_write(buffer, n, out);
    data_close(in);
    return data_commit(out, to.c_str()) == 1;
}

bool data_exists(const std::string& name)
{
    DataFile* f = data_open(name.c_str(), "rb");
    if (!f) return false;
    data_close(f);
    return true;
}

// The time of the lap from position A - 1 to A + B - 1 when every position of it has a time; else 0.
int timed_lap(const Bike* bike)
{
    const TimingData& t = track_objects.timing;
    if (!bike || !t.valid) return 0;
    int from = t.first_lap_count - 1, to = t.first_lap_count + t.normal_lap_count - 1;
    if (from < 0) return 0;
    for (int g = from; g <= to; g++)
        if (gate_time(bike, g) < 0) return 0;
    return gate_time(bike, to) - gate_time(bike, from);
}

void lower_best_lap(int steps)
{
    if (steps > 0 && (time_trial.best_lap == 0 || steps < time_trial.best_lap)) time_trial.best_lap = steps;
}

int lap_start_position() { return std::max(track_objects.timing.first_lap_count - 1, 0); }

// Whether an attempt is being recorded into "lastlap.lmdemo" (a turnover only promotes what it saw
// recorded, never a file an earlier run left behind).
bool attempt_recording = false;

}  // namespace

void results_clear() { final_classification.count = 0; }

void results_finish()
{
    FinalClassification& c = final_classification;
    c.count = 0;
    // Every rider's penalty is measured against the field as it finished, before any laps are taken.
    double penalties[MAX_RIDERS] = {};
    for (int i = 0; i < MAX_RIDERS; i++)
        if (const Bike* bike = rider_table[i].bike) penalties[i] = cutting_penalty(bike);
    for (int i = 0; i < MAX_RIDERS; i++) {
        Bike* bike = rider_table[i].bike;
        if (!bike) continue;
        FinalEntry& e = c.entries[c.count++];
        e.rider = i;
        int laps_taken = 0;
        double remaining = cutting_penalty_take_laps(bike, penalties[i], &laps_taken);
        e.gate_progress = bike->gate_progress;
        e.penalty = int(remaining);
        e.laps_taken = laps_taken;
        int last = last_passed_time(bike);
        e.final_time = last > 0 ? last + e.penalty : 0;
    }
    std::sort(c.entries, c.entries + c.count, classified_before);

    if (c.count > 0 && rider_is_finished(rider_table[c.entries[0].rider].bike)) {
        static char text[MAX_RIDERS * 4096];
        int n = results_text(text, sizeof text, long(time(nullptr)));
        DataFile* f = data_open_replace("@results.txt");
        if (f) {
            data_write(text, size_t(std::min(n, int(sizeof text) - 1)), f);
            data_commit(f, "@results.txt");
        }
    }
    race.results_frozen = true;
    series_record_result();
}

int results_text(char* out, int size, long date)
{
    TextOut t{out, size, 0};
    if (size > 0) out[0] = 0;
    put(&t, "Time=%.2f|Laps=%d|Track=%s|Date=%ld\r\n", race.race_minutes_steps * SIM_STEP, race.race_laps, track_folder(), date);
    put(&t, "%4s | %12s | %4s | %10s | %4s | %10s\r\n", "No.", "Bike", "Laps", "Total Time", "BLap", "Best Time");
    const FinalClassification& c = final_classification;
    auto finished = [](const FinalEntry& e) {
        Bike* bike = rider_table[e.rider].bike;
        return bike && rider_is_finished(bike);
    };
    for (int i = 0; i < c.count; i++) {
        const FinalEntry& e = c.entries[i];
        if (!finished(e)) continue;
        const Bike* bike = rider_table[e.rider].bike;
        put(&t, "%4s | %12s | %4d | ", bike->number, rider_table[e.rider].identity.bike, completed_laps(bike));
        put_time(&t, e.final_time - race.gate_drop_step);
        int lap = best_lap(bike);
        put(&t, " | %4d | ", lap);
        put_time(&t, lap > 0 ? lap_time_steps(bike, lap) : 0);
        put(&t, "\r\n");
    }
    for (int i = 0; i < c.count; i++) {
        const FinalEntry& e = c.entries[i];
        if (!finished(e)) continue;
        const Bike* bike = rider_table[e.rider].bike;
        put(&t, "\r\n%d\r\n", e.gate_progress);
        for (int g = 0; g < e.gate_progress; g++) {
            int time = gate_time(bike, g);
            if (time < 0) put(&t, "%8d", -1);
            else put(&t, "%8.3f", (time - race.gate_drop_step) * SIM_STEP);
            put(&t, gate_is_lap_end(g) || g == e.gate_progress - 1 ? "\r\n" : " ");
        }
    }
    return t.used;
}

void results_update()
{
    // Online the server decides the race; the standings follow the race order it reports.
    race_order_update();
}

void time_trial_clear_last_lap()
{
    time_trial.last_lap = 0;
    attempt_recording = false;
}

void time_trial_reset()
{
    time_trial = TimeTrial{};
    attempt_recording = false;
}

void time_trial_ghost_lap()
{
    if (!race.time_trial_mode) return;
    lower_best_lap(timed_lap(rider_table[1].bike));
}

void time_trial_lap_turnover()
{
    Bike* player = rider_table[0].bike;
    if (!race.time_trial_mode || !player) return;
    // 1. The ghost goes; the attempt is closed.
    int player_count = player->gate_progress;
    int ghost_count = rider_table[1].bike ? rider_table[1].bike->gate_progress : 0;
    demo_close_playback();
    record_history(true);
    bool recorded = attempt_recording && demo_recording();
    demo_finish_recording();
    attempt_recording = false;
    for (int i = 1; i < MAX_RIDERS; i++) rider_remove(i);

    // 2. The lap's time.
    int d = track_objects.timing.valid ? timed_lap(player) : 0;
    time_trial.last_lap = d;
    if (d > 0) time_trial.laps++;
    lower_best_lap(d);

    // 3. A first recorded lap, or one that beat the ghost to the line, becomes the fast lap.
    std::string fast = track_data_name("fastlap.lmdemo"), last = track_data_name("lastlap.lmdemo");
    if (recorded && (!data_exists(fast) || (player_count > ghost_count && d > 0))) {
        if (copy_data_file(last, fast)) log_printf("New fast lap saved\n");
        else log_printf("Can't save the fast lap '%s'\n", fast.c_str());
    }

    // 4. The fast lap rides again as the ghost, from the lap line.
    char folder[DEMO_LINE_SIZE];
    if (demo_open_playback(fast.c_str(), folder, sizeof folder)) {
        race_add_demo_riders(1);
        for (int i = 1; i < MAX_RIDERS; i++)
            if (Bike* ghost = rider_table[i].bike) set_gate_progress(ghost, lap_start_position());
    }

    // 5. The player starts the next attempt at the lap line.
    set_gate_progress(player, lap_start_position());
    gate_progress_step(player);
    demo_start_recording();
    attempt_recording = demo_recording();
    record_history(true);
    race_order_update();
}
