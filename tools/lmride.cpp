// lmride: sets up a race on a track with local riders driven by a scripted input file, runs it as fast
// as it can and records the first rider.
//
//   lmride --track DIR [--bike MODEL] [--config FILE | --as-built] [--setup FILE]
//          [--gate N | --at X,Z,HEADING] [--riders K] [--drop SECONDS] [--laps N] [--minutes M]
//          [--erode AMOUNT] [--threads N] --inputs FILE --seconds S [--csv OUT|-] [--every N] [--record DEMO]
//          [--time-trial] [--pilot [--centreline FILE]] [--robots N] [--skill novice|amateur|expert] [--learn | --nolearn] [--debug | --super-debug]
//
// DIR is a data name without "@". K riders (default 1) stand at consecutive gates from gate N
// (default 1), all driven by the same inputs. --at puts them on the ground at (X, Z) instead, facing
// HEADING (feet and radians as the track's gates give them: the bike rides towards -sin, -cos), the
// further riders 5 feet apart to its right. --drop fixes the gate drop time (default: drawn, 13 to
// 15 s). The riders start with a new player's bike setup (the configuration's defaults), or the
// configuration FILE's (--config), or the bike as assembled (--as-built); --setup then reads single
// bike setup keys ("key=value" lines) on top. The inputs are CSV with the header
// t,steer,throttle,front_brake,rear_brake,shift,clutch,dab,back_up,lean; each row holds from race
// time t (seconds from the race's first step) on. Every N steps (default 16) one CSV row of the first
// rider goes to OUT; at the end one line of key=value pairs goes to standard output (to standard
// error when OUT is "-", standard output then holding the CSV). --laps and
// --minutes set the race (default: the settings' race length); --erode sets the erosion amount as the
// game's option does (default 0: the ground never changes). --pilot drives the riders with the pilot
// instead of a script (the course from --centreline, the content generator's "--centreline" text, else
// from the generator beside lmride); --robots adds N robots after the riders (--riders 0: robots only)
// riding the line library of --skill; --learn writes the library back when the ride ends. Without
// --seconds such a ride lasts until everybody has finished (at most an hour). With robots, one line per
// rider and a "race ..." line (finished, lapped, the winner's and the median lap, crashes per lap) come
// before the summary. --debug logs the line
// library's and the robots' diagnostics (to PADL_LOGFILE). --threads sets the physics threads (default: one per processor core; the
// summary's threads= says how many). --record writes the ride as a demo file (every rider, a states
// block every 16 steps) that the game and lmdemo play back. --time-trial rides the track's time trial
// instead of a race: the rider alone from three gates before the lap line against the ghost of the
// fastest lap (the user folder's "fastlap.lmdemo"), each lap recorded; without --seconds it ends after
// --laps timed laps, and the summary adds time_trial_laps=, time_trial_best= and time_trial_last= (s).
// Bad arguments
// and unreadable files: a message on standard error and exit status 1.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <string>
#include <vector>

#include "common/clock.h"
#include "common/maths.h"
#include "content/datafile.h"
#include "app/attach.h"
#include "app/config.h"
#include "app/messages.h"
#include "common/log.h"
#include "app/settings.h"
#include "app/telemetry.h"
#include "content/model.h"
#include "content/shape.h"
#include "content/terrain.h"
#include "content/texture.h"
#include "content/track.h"
#include "content/track_objects.h"
#include "physics/bike.h"
#include "physics/bike_step.h"
#include "physics/controls.h"
#include "physics/crash.h"
#include "physics/engine.h"
#include "physics/physics_threads.h"
#include "physics/primitives.h"
#include "physics/statue_buckets.h"
#include "physics/world.h"
#include "race/demo.h"
#include "race/gates.h"
#include "race/race_clock.h"
#include "race/race_setup.h"
#include "race/results.h"
#include "race/riders.h"
#include "race/world_tick.h"
#include "robots/line_library.h"
#include "robots/pilot.h"
#include "race_tool.h"

namespace {

const char* const INPUT_HEADER = "t,steer,throttle,front_brake,rear_brake,shift,clutch,dab,back_up,lean";
constexpr int INPUT_COLUMNS = 10;

struct Options {
    const char* track = nullptr;
    const char* bike = nullptr;
    const char* setup = nullptr;
    const char* config = nullptr;
    bool as_built = false;
    const char* inputs = nullptr;
    const char* csv = nullptr;
    const char* record = nullptr;
    long gate = 1, riders = 1, every = 16;
    double drop = -1, seconds = -1;
    long laps = -1;
    double minutes = -1, erode = 0;
    int threads = 0;   // 0: one per processor core
    bool at_given = false, gate_given = false;
    double at[3] = {};   // x, z, heading
    bool pilot = false;
    bool time_trial = false;
    const char* centreline = nullptr;
    long robots = 0;
    int skill = -1;      // -1: the settings' robot skill
    int learn = -1;      // -1: off
};

const char* const SKILL_NAMES[3] = {"novice", "amateur", "expert"};
constexpr double LONGEST_RACE = 3600;   // s of race a ride without --seconds may last

constexpr float AT_SPACING = 5;   // ft between riders placed with --at

struct InputRow {
    double t;
    Controls c;
};

void usage(FILE* out)
{
    fprintf(out,
            "Usage: lmride --track DIR [--bike MODEL] [--config FILE | --as-built] [--setup FILE]\n"
            "              [--gate N | --at X,Z,HEADING] [--riders K] [--drop SECONDS] [--laps N] [--minutes M]\n"
            "              [--erode AMOUNT] [--threads N] --inputs FILE --seconds S [--csv OUT|-] [--every N] [--record DEMO]\n"
            "              [--time-trial] [--pilot [--centreline FILE]] [--robots N] [--skill novice|amateur|expert] [--learn | --nolearn] [--debug | --super-debug]\n");
}

bool parse_long(const char* text, long* out)
{
    errno = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (end == text || *end || errno == ERANGE) return false;
    *out = v;
    return true;
}

bool parse_double(const char* text, double* out)
{
    errno = 0;
    char* end = nullptr;
    double v = strtod(text, &end);
    while (end && (*end == ' ' || *end == '\t')) end++;
    if (end == text || *end || errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// "X,Z,HEADING": three finite numbers separated by commas.
bool parse_at(const char* text, double out[3])
{
    std::string s(text);
    size_t pos = 0;
    for (int k = 0; k < 3; k++) {
        size_t comma = s.find(',', pos);
        if ((k < 2) != (comma != std::string::npos)) return false;
        std::string cell = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        if (!parse_double(cell.c_str(), &out[k]) || std::fabs(out[k]) > 1e6) return false;
        pos = comma + 1;
    }
    return true;
}

bool fail(const char* format, const char* a = "", const char* b = "")
{
    fputs("lmride: ", stderr);
    fprintf(stderr, format, a, b);
    fputc('\n', stderr);
    return false;
}

bool parse_options(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; i++) {
        const char* name = argv[i];
        if (strcmp(name, "--help") == 0) {
            usage(stdout);
            exit(0);
        }
        if (strcmp(name, "--as-built") == 0) {
            o->as_built = true;
            continue;
        }
        if (strcmp(name, "--debug") == 0 || strcmp(name, "--super-debug") == 0) {
            log_debug_level = name[2] == 's' ? 2 : 1;
            continue;
        }
        if (strcmp(name, "--time-trial") == 0) {
            o->time_trial = true;
            continue;
        }
        if (strcmp(name, "--pilot") == 0 || strcmp(name, "--learn") == 0 || strcmp(name, "--nolearn") == 0) {
            if (name[2] == 'p') o->pilot = true;
            else o->learn = name[2] == 'l';
            continue;
        }
        if (i + 1 >= argc) return fail(strncmp(name, "--", 2) == 0 ? "%s needs a value" : "unexpected argument '%s'", name);
        const char* value = argv[++i];
        bool ok = true;
        if (strcmp(name, "--track") == 0) o->track = value;
        else if (strcmp(name, "--bike") == 0) o->bike = value;
        else if (strcmp(name, "--setup") == 0) o->setup = value;
        else if (strcmp(name, "--config") == 0) o->config = value;
        else if (strcmp(name, "--inputs") == 0) o->inputs = value;
        else if (strcmp(name, "--csv") == 0) o->csv = value;
        else if (strcmp(name, "--record") == 0) o->record = value;
        else if (strcmp(name, "--gate") == 0) {
            ok = parse_long(value, &o->gate) && o->gate >= 1 && o->gate <= MAX_RIDERS;
            o->gate_given = true;
        } else if (strcmp(name, "--at") == 0) {
            ok = parse_at(value, o->at);
            o->at_given = true;
        }
        else if (strcmp(name, "--riders") == 0) ok = parse_long(value, &o->riders) && o->riders >= 0 && o->riders <= MAX_RIDERS;
        else if (strcmp(name, "--robots") == 0) ok = parse_long(value, &o->robots) && o->robots >= 0 && o->robots <= MAX_RIDERS;
        else if (strcmp(name, "--centreline") == 0) o->centreline = value;
        else if (strcmp(name, "--skill") == 0) {
            o->skill = -1;
            for (int k = 0; k < 3; k++)
                if (strcmp(value, SKILL_NAMES[k]) == 0) o->skill = k;
            ok = o->skill >= 0;
        }
        else if (strcmp(name, "--every") == 0) ok = parse_long(value, &o->every) && o->every >= 1;
        else if (strcmp(name, "--drop") == 0) ok = parse_double(value, &o->drop) && o->drop >= 0 && o->drop <= 1e6;
        else if (strcmp(name, "--laps") == 0) ok = parse_long(value, &o->laps) && o->laps >= 1 && o->laps <= 1000;
        else if (strcmp(name, "--minutes") == 0) ok = parse_double(value, &o->minutes) && o->minutes >= 0 && o->minutes <= 1000;
        else if (strcmp(name, "--erode") == 0) ok = parse_double(value, &o->erode) && o->erode >= 0 && o->erode <= 100;
        else if (strcmp(name, "--threads") == 0) ok = physics_threads_parse(value, &o->threads);
        else if (strcmp(name, "--seconds") == 0) ok = parse_double(value, &o->seconds) && o->seconds > 0 && o->seconds <= 1e6;
        else return fail("unknown option '%s'", name);
        if (!ok && strcmp(name, "--at") == 0) return fail("bad value '%s' for --at: expected X,Z,HEADING (feet, feet, radians)", value);
        if (!ok) return fail("bad value '%s' for %s", value, name);
    }
    if (!o->track) return fail("--track DIR is required");
    bool scripted = !o->pilot && o->riders > 0;
    if (!o->inputs && scripted) return fail("--inputs FILE is required");
    if (o->seconds < 0 && scripted && o->robots == 0) return fail("--seconds S is required");
    if (o->riders + o->robots < 1) return fail("nobody rides: --riders 0 needs --robots");
    if (o->time_trial && (o->riders != 1 || o->robots > 0 || o->gate_given || o->at_given))
        return fail("--time-trial is one rider alone on the course: no --riders, --robots, --gate or --at");
    if (o->riders == 0 && o->at_given) return fail("--at places riders; --riders 0 has none");
    if (o->gate_given && o->at_given) return fail("--gate and --at exclude each other");
    if (o->gate - 1 + o->riders + o->robots > MAX_RIDERS) return fail("--gate, --riders and --robots place riders beyond slot 160");
    if (o->bike && bike_table_index(bike_name_alias(o->bike)) < 0) {
        std::string names;
        for (const BikeInfo& b : bike_table) names += std::string(names.empty() ? "" : " ") + b.name;
        return fail("unknown bike model '%s'; the models are: %s", o->bike, names.c_str());
    }
    return true;
}

std::string trimmed(const char* line)
{
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
    size_t start = s.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : s.substr(start);
}

bool read_inputs(const char* path, std::vector<InputRow>* rows)
{
    FILE* f = fopen(path, "r");
    if (!f) return fail("can't read inputs '%s': %s", path, strerror(errno));
    char line[4096];
    int number = 0;
    bool header = false;
    bool ok = true;
    char where[64];
    while (ok && fgets(line, sizeof line, f)) {
        number++;
        snprintf(where, sizeof where, "%s:%d", path, number);
        std::string s = trimmed(line);
        if (s.empty() || s[0] == '#') continue;
        if (!header) {
            if (s != INPUT_HEADER) ok = fail("%s: expected the header '%s'", where, INPUT_HEADER);
            header = true;
            continue;
        }
        double v[INPUT_COLUMNS];
        int count = 0;
        size_t pos = 0;
        while (ok && pos <= s.size()) {
            size_t comma = s.find(',', pos);
            std::string cell = s.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
            if (count >= INPUT_COLUMNS || !parse_double(trimmed(cell.c_str()).c_str(), &v[count]))
                ok = fail("%s: expected %s numbers", where, "10");
            count++;
            if (comma == std::string::npos) break;
            pos = comma + 1;
        }
        if (!ok) break;
        if (count != INPUT_COLUMNS) {
            ok = fail("%s: expected %s numbers", where, "10");
            break;
        }
        if (v[0] < 0 || (!rows->empty() && v[0] < rows->back().t)) {
            ok = fail("%s: times must start at 0 or later and never go back", where);
            break;
        }
        rows->push_back({v[0], Controls{float(v[1]), float(v[2]), float(v[3]), float(v[4]), float(v[5]), float(v[6]),
                                        float(v[7]), float(v[8]), float(v[9])}});
    }
    if (ok && ferror(f)) ok = fail("can't read inputs '%s': %s", path, strerror(errno));
    if (ok && !header) ok = fail("%s: empty; expected the header '%s'", path, INPUT_HEADER);
    fclose(f);
    return ok;
}

// ---- bike setup ----

// The setup the riders start with: what a new player gets (the configuration's defaults with the
// stability preset), the configuration file given with --config, or the bike as assembled
// (--as-built); then the single "key=value" lines of --setup on top.
bool choose_setup(const Options& o, SetupValues* out)
{
    settings_reset_defaults();
    config_apply_stability_preset();
    if (o.as_built) {
        settings.setup = setup_values_as_built();
    } else if (o.config && !config_read_file(o.config)) {
        return fail("can't read configuration '%s': %s", o.config, strerror(errno));
    }
    if (o.setup) {
        FILE* f = fopen(o.setup, "r");
        if (!f) return fail("can't read setup '%s': %s", o.setup, strerror(errno));
        char line[1024];
        int number = 0;
        bool ok = true;
        while (ok && fgets(line, sizeof line, f)) {
            number++;
            std::string text(line);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            size_t eq = text.find('=');
            if (eq == std::string::npos) continue;
            std::string key = text.substr(0, eq), value = text.substr(eq + 1);
            char where[64];
            snprintf(where, sizeof where, "%s:%d", o.setup, number);
            int count;
            const SettingRecord* records = setup_settings(&count);
            const SettingRecord* r = nullptr;
            for (int k = 0; k < count && !r; k++)
                if (key == records[k].key) r = &records[k];
            if (!r) fprintf(stderr, "lmride: %s: '%s' is not a bike setup key; ignored\n", where, key.c_str());
            else if (!setting_read(*r, value.c_str())) ok = fail("%s: bad value for %s", where, key.c_str());
            else if (key == "stability") config_apply_stability_preset();
        }
        fclose(f);
        if (!ok) return false;
    }
    *out = settings.setup;
    return true;
}

// ---- the ride ----

void write_row(FILE* out, const Bike* b) { telemetry_write_row(out, race.race_step * SIM_STEP, b); }

void print_messages_since(int from)
{
    for (int slot = from; slot != message_ring.write_index; slot = (slot + 1) % MESSAGE_RING_LINES) {
        const char* line = message_ring.lines[slot];
        size_t n = strlen(line);
        while (n > 0 && line[n - 1] == '\n') n--;
        fprintf(stderr, "%.*s\n", int(n), line);
    }
}

// laps=, lap_times= (seconds of each completed lap, "-" when none), best_lap=, position=, finished=,
// penalty= (seconds for cutting).
void print_race_outcome(Bike* b)
{
    int laps = completed_laps(b);
    printf(" laps=%d lap_times=", laps);
    for (int lap = 1; lap <= laps; lap++) printf("%s%.3f", lap > 1 ? "," : "", lap_time_steps(b, lap) * SIM_STEP);
    if (laps == 0) putchar('-');
    int best = best_lap(b);
    if (best > 0) printf(" best_lap=%.3f", lap_time_steps(b, best) * SIM_STEP);
    else printf(" best_lap=-");
    printf(" position=%d finished=%d penalty=%.2f", race_order_position(b->rider) + 1, rider_is_finished(b) ? 1 : 0, cutting_penalty(b) * SIM_STEP);
}

// ground_change= (sum of |height change| over the field times the area of a grid point, cubic feet),
// height_hash_start= and height_hash= (digests of the heights before and after the ride).
void print_ground_change(const Terrain* t, const std::vector<float>& before, const Digest& hash_before)
{
    double change = 0;
    if (t && before.size() == t->heights.size())
        for (size_t i = 0; i < before.size(); i++) change += std::fabs(double(t->heights[i]) - double(before[i]));
    double area = t ? double(t->spacing) * double(t->spacing) : 0;
    char a[2 * DIGEST_SIZE + 1], b[2 * DIGEST_SIZE + 1];
    digest_hex(hash_before, a);
    digest_hex(t ? terrain_current_height_hash(t) : Digest{}, b);
    printf(" ground_change=%.3f height_hash_start=%s height_hash=%s", change * area, a, b);
}

// One line per rider: rider=K kind=human|robot laps= best_lap= finished= crashes= position=.
void print_riders()
{
    for (int i = 0; i < MAX_RIDERS; i++) {
        Bike* b = rider_table[i].bike;
        if (!b) continue;
        int best = best_lap(b);
        char best_text[32] = "-";
        if (best > 0) snprintf(best_text, sizeof best_text, "%.3f", lap_time_steps(b, best) * SIM_STEP);
        printf("rider=%d kind=%s laps=%d best_lap=%s finished=%d crashes=%d position=%d\n", i,
               rider_table[i].kind == RIDER_ROBOT ? "robot" : "human", completed_laps(b), best_text, rider_is_finished(b) ? 1 : 0,
               b->crash_count, race_order_position(i) + 1);
    }
}

// The race at a glance, after the rider lines: race riders= finished= full_laps= (riders who completed the
// winner's laps) lapped= (finished with fewer) winner_lap= (the winner's mean lap, s) median_lap= (median of
// the riders' mean laps) crashes_per_lap= (all crashes over all completed laps). "-" where no lap counts.
void print_race_summary()
{
    std::vector<double> means;
    int riders = 0, finished = 0, most_laps = 0, total_laps = 0, crashes = 0;
    double winner = -1;
    for (int i = 0; i < MAX_RIDERS; i++) {
        Bike* b = rider_table[i].bike;
        if (!b) continue;
        riders++;
        finished += rider_is_finished(b) ? 1 : 0;
        crashes += b->crash_count;
        int laps = completed_laps(b);
        most_laps = std::max(most_laps, laps);
        total_laps += laps;
        if (laps == 0) continue;
        long steps = 0;
        for (int lap = 1; lap <= laps; lap++) steps += lap_time_steps(b, lap);
        double mean = double(steps) * SIM_STEP / laps;
        means.push_back(mean);
        if (race_order_position(i) == 0) winner = mean;
    }
    int full = 0, lapped = 0;
    for (int i = 0; i < MAX_RIDERS; i++) {
        Bike* b = rider_table[i].bike;
        if (!b || !rider_is_finished(b)) continue;
        if (completed_laps(b) == most_laps) full++;
        else lapped++;
    }
    printf("race riders=%d finished=%d full_laps=%d lapped=%d", riders, finished, full, lapped);
    if (winner > 0) printf(" winner_lap=%.3f", winner);
    else printf(" winner_lap=-");
    if (!means.empty()) {
        std::sort(means.begin(), means.end());
        size_t n = means.size();
        printf(" median_lap=%.3f", n % 2 ? means[n / 2] : (means[n / 2 - 1] + means[n / 2]) / 2);
    } else {
        printf(" median_lap=-");
    }
    if (total_laps > 0) printf(" crashes_per_lap=%.3f\n", double(crashes) / total_laps);
    else printf(" crashes_per_lap=-\n");
}

// The generator's centreline of the track: --centreline FILE, else what lmmake beside lmride says.
bool course_text(const Options& o, std::string* out)
{
    std::string command;
    FILE* f = nullptr;
    if (o.centreline) {
        f = fopen(o.centreline, "r");
    } else {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return false;
        self[n] = 0;
        std::string dir(self);
        dir = dir.substr(0, dir.rfind('/') + 1);
        std::string name = o.track[0] == '@' ? o.track + 1 : o.track;
        for (char c : name)
            if (!isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
        command = "'" + dir + "lmmake' --centreline " + name;
        f = popen(command.c_str(), "r");
    }
    if (!f) return false;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, got);
    int status = o.centreline ? fclose(f) : pclose(f);
    return status == 0 && !out->empty();
}

void shut_down() { race_tool_shut_down(); }

// Puts the riders on the ground at --at: the first at (X, Z), the others AT_SPACING apart to its right.
bool place_at(const Options& o, const std::vector<Bike*>& bikes)
{
    const Terrain* t = track.terrain;
    float heading = float(o.at[2]);
    float right_x = std::cos(heading), right_z = -std::sin(heading);   // right of the riding direction
    for (size_t k = 0; k < bikes.size(); k++) {
        double x = o.at[0] + double(k) * AT_SPACING * right_x, z = o.at[1] + double(k) * AT_SPACING * right_z;
        if (!t || !(x >= 0 && x <= t->extent && z >= 0 && z <= t->extent)) {
            fprintf(stderr, "lmride: --at puts rider %zu at x %.1f, z %.1f, outside the track (0 to %.0f feet)\n", k, x, z,
                    t ? double(t->extent) : 0.0);
            return false;
        }
        bike_drop(bikes[k], t, float(x), float(z), heading);
    }
    return true;
}

int ride(const Options& o, const std::vector<InputRow>& inputs, const SetupValues* setup)
{
    if (o.bike) snprintf(settings.bike, sizeof settings.bike, "%s", bike_name_alias(o.bike));
    RaceStart start;
    race_tool_start();
    physics_threads_set(o.threads);

    int first = int(o.gate) - 1;
    static int codes[MAX_RIDERS];
    codes[first] = o.riders > 0 ? SLOT_HUMAN : SLOT_ROBOT;
    for (int k = 0; k < o.robots; k++) codes[first + o.riders + k] = SLOT_ROBOT;
    start.skill = o.skill >= 0 ? o.skill : int(settings.skill);
    if (o.learn >= 0) line_learning = o.learn == 1;
    start.track = o.track[0] == '@' ? o.track + 1 : o.track;
    start.lineup = o.time_trial ? nullptr : codes;
    start.time_trial = o.time_trial;
    start.laps = int(o.laps >= 1 ? o.laps : std::lround(settings.laps));
    start.minutes = o.minutes >= 0 ? o.minutes : settings.minutes;
    race_defaults.erode = int(std::floor(o.erode * 1024));
    start.drop_step = o.drop >= 0 ? int(o.drop / SIM_STEP) : -1;
    start.setup = setup;
    int from = message_ring.write_index;
    if (!race_setup(&start)) {
        print_messages_since(from);
        fail("can't load track '%s'", o.track);
        shut_down();
        return 1;
    }
    int gates = track_objects.timing.slot_count;
    if (gates > 0 && o.gate > gates) {
        fprintf(stderr, "lmride: track '%s' has %d gates; --gate %ld is beyond them\n", o.track, gates, o.gate);
        shut_down();
        return 1;
    }
    std::vector<Bike*> bikes;
    for (int k = 0; k < int(o.riders); k++) {
        int slot = first + k;
        if (k > 0 && !race_add_local_rider(slot)) {
            fprintf(stderr, "lmride: can't build the bike of rider %d\n", k);
            shut_down();
            return 1;
        }
        Bike* b = rider_table[slot].bike;
        if (!b) {
            fprintf(stderr, "lmride: can't build the bike of rider %d\n", k);
            shut_down();
            return 1;
        }
        if (k > 0 && setup) apply_setup(b, *setup);
        bikes.push_back(b);
    }
    if (bikes.empty()) bikes.push_back(rider_table[first].bike);
    if (!bikes[0]) {
        fprintf(stderr, "lmride: can't build the bike of the first robot\n");
        shut_down();
        return 1;
    }
    if (o.at_given && !place_at(o, bikes)) {
        shut_down();
        return 1;
    }

    // The recording starts with every rider in place: its header lists them all.
    if (o.record) {
        if (!demo_record_to(o.record)) {
            fail("can't write the demo '%s'", o.record);
            shut_down();
            return 1;
        }
        record_history(true);
    }

    FILE* csv = nullptr;
    if (o.csv && strcmp(o.csv, "-") == 0) {
        // "--csv -": the rows take standard output and the summary lines move to standard error, so
        // the output can be piped as plain CSV.
        fflush(stdout);
        int out = dup(STDOUT_FILENO);
        csv = out >= 0 ? fdopen(out, "w") : nullptr;
        if (!csv || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            fail("can't write the CSV to standard output: %s", strerror(errno));
            shut_down();
            return 1;
        }
        fprintf(csv, "%s\n", TELEMETRY_HEADER);
        write_row(csv, bikes[0]);
    } else if (o.csv) {
        csv = fopen(o.csv, "w");
        if (!csv) {
            fail("can't write '%s': %s", o.csv, strerror(errno));
            shut_down();
            return 1;
        }
        fprintf(csv, "%s\n", TELEMETRY_HEADER);
        write_row(csv, bikes[0]);
    }

    // The ground as it was before the ride, to measure what the wheels dug.
    const Terrain* ground = track.terrain;
    std::vector<float> heights_before = ground ? ground->heights : std::vector<float>();
    Digest hash_before = ground ? terrain_current_height_hash(ground) : Digest{};

    PilotCourse course{};
    std::vector<Pilot> pilots;
    if (o.pilot && o.riders > 0) {
        std::string text;
        if (!course_text(o, &text) || !pilot_course_read(text.c_str(), track.terrain, &course)) {
            fail("no centreline for the pilot on '%s'", o.track);
            shut_down();
            return 1;
        }
        pilots.resize(bikes.size());
        for (size_t k = 0; k < bikes.size(); k++) pilot_start(&pilots[k], &course, start.skill, unsigned((first + k) * 7 + 1));
    }

    bool until_finished = o.seconds < 0;
    long steps = std::max(1L, long(std::llround((until_finished ? LONGEST_RACE + race.gate_drop_step * SIM_STEP : o.seconds) / SIM_STEP)));
    const Bike* watched = bikes[0];
    const dReal* p = dBodyGetPosition(watched->bodies[BODY_FRAME]);
    double last[3] = {p[0], p[1], p[2]}, distance = 0, max_speed = 0;
    size_t row = 0;
    Controls controls{};
    double begin = steady_seconds();
    for (long i = 0; i < steps; i++) {
        double t = race.race_step * SIM_STEP;
        while (row < inputs.size() && inputs[row].t <= t) controls = inputs[row++].c;
        if (!pilots.empty()) {
            for (size_t k = 0; k < bikes.size(); k++) {
                pilot_control(&pilots[k], bikes[k], race.race_step, race.gate_drop_step, &controls);
                apply_controls(bikes[k], controls);
            }
        } else if (o.riders > 0) {
            for (Bike* b : bikes) apply_controls(b, controls);
        }
        world_tick();
        if (until_finished && (o.time_trial ? time_trial.laps >= start.laps : race.results_frozen)) {
            steps = i + 1;
            break;
        }
        p = dBodyGetPosition(watched->bodies[BODY_FRAME]);
        distance += std::hypot(p[0] - last[0], p[2] - last[2]);
        for (int k = 0; k < 3; k++) last[k] = p[k];
        const dReal* v = dBodyGetLinearVel(watched->bodies[BODY_FRAME]);
        max_speed = std::max(max_speed, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
        if (csv && (i + 1) % o.every == 0) write_row(csv, watched);
    }
    double wall = steady_seconds() - begin;
    int status = 0;
    if (csv && fclose(csv) != 0) {
        fail("can't write '%s': %s", o.csv, strerror(errno));
        status = 1;
    }
    double sim = double(steps) * SIM_STEP;
    print_riders();
    if (o.robots > 0) print_race_summary();
    printf("distance_ft=%.2f max_speed_mph=%.2f crashes=%d gates=%d sim_seconds=%.3f wall_seconds=%.3f realtime_ratio=%.2f threads=%d",
           distance, max_speed / MPH_TO_FTS, watched->crash_count, watched->gate_progress, sim, wall, wall > 0 ? sim / wall : 0.0,
           physics_threads());
    print_race_outcome(bikes[0]);
    if (o.time_trial)
        printf(" time_trial_laps=%d time_trial_best=%.3f time_trial_last=%.3f", time_trial.laps, time_trial.best_lap * SIM_STEP,
               time_trial.last_lap * SIM_STEP);
    print_ground_change(ground, heights_before, hash_before);
    putchar('\n');
    shut_down();
    pilot_course_free(&course);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    app_attach();
    data_use_build_game_folder();
    Options o;
    if (argc < 2) {
        usage(stderr);
        return 1;
    }
    if (!parse_options(argc, argv, &o)) return 1;
    std::vector<InputRow> inputs;
    if (o.inputs && !read_inputs(o.inputs, &inputs)) return 1;
    if (o.as_built && o.config) {
        fail("--as-built and --config exclude each other");
        return 1;
    }
    SetupValues setup;
    if (!choose_setup(o, &setup)) return 1;
    return ride(o, inputs, &setup);
}
