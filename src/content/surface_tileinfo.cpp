// The "tileinfo" reader: one keyword per line; every "addtile" completes the surface the lines before
// it described. Bad lines are reported and skipped; the load never fails as a whole.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/log.h"
#include "content/datafile.h"
#include "content/surface.h"
#include "content/surface_internal.h"

namespace {

constexpr int LINE_BYTES = 1024;
// Fade values in the file are multiplied by this before being stored as bytes: fade_a=256 stores
// 2.
constexpr float PHYSICS_STEP = 1.0f / 128.0f;

// The member pointer lets one loop set whichever float field the keyword names.
struct ErosionKey {
    const char* key;
    float ErosionParams::*field;
};

const ErosionKey EROSION_KEYS[] = {
    {"erode_depth", &ErosionParams::depth},
    {"erode_lower", &ErosionParams::lower},
    {"erode_upper", &ErosionParams::upper},
    {"erode_displacement", &ErosionParams::displacement},
    {"erode_radius", &ErosionParams::radius},
    {"erode_inner_depth", &ErosionParams::inner_depth},
    {"erode_inner_radius", &ErosionParams::inner_radius},
    {"erode_min_slope", &ErosionParams::min_slope},
    {"erode_max_slope", &ErosionParams::max_slope},
    {"erode_off_speed", &ErosionParams::off_speed},
    {"erode_on_speed", &ErosionParams::on_speed},
    {"erode_slip_lower", &ErosionParams::slip_lower},
    {"erode_slip_upper", &ErosionParams::slip_upper},
    {"erode_slip_base_scale", &ErosionParams::slip_base_scale},
    {"erode_slip_scale", &ErosionParams::slip_scale},
    {"erode_downhill_scale", &ErosionParams::downhill_scale},
};

struct RoostKey {
    const char* key;   // without the '='
    float RoostEntry::*field;
};

// Searched in order by apply_roost_word; only the first entry whose key matches is applied.
const RoostKey ROOST_FLOAT_KEYS[] = {
    {"count", &RoostEntry::count},
    {"dig", &RoostEntry::dig},
    {"slip_threshold", &RoostEntry::slip_threshold},
    {"slow_angle", &RoostEntry::slow_angle},
    {"fast_angle", &RoostEntry::fast_angle},
    {"slow_speed", &RoostEntry::slow_speed},
    {"fast_speed", &RoostEntry::fast_speed},
    {"size", &RoostEntry::size},
    {"grow", &RoostEntry::grow},
    {"drag", &RoostEntry::drag},
    {"vscale", &RoostEntry::vscale},
    {"randomize", &RoostEntry::randomize},
};

// Byte keys: colour r, g, b, a, then the fades (scaled by the physics step).
const char* const ROOST_BYTE_KEYS[] = {"r", "g", "b", "a", "fade_r", "fade_g", "fade_b", "fade_a"};

// The surface being described until the next "addtile".
struct Pending {
    // Collects keyword values until "addtile"; its curve slots keep defaults until
    // complete_surface copies the collected points over them.
    Surface surface;
    // Points are gathered here unsorted, with their counts, so they can be sorted before
    // overwriting the default slots.
    FrictionPoint friction[SURFACE_POINTS];
    int friction_count;
    RollResistPoint roll[SURFACE_POINTS];
    int roll_count;
    // Index of the next free roost slot; at SURFACE_ROOSTS further roost lines are dropped.
    int roost_count;
};

void pending_reset(Pending* p)
{
    // Called after each "addtile", so no value carries over into the next surface.
    p->surface = surface_defaults();
    p->friction_count = 0;
    p->roll_count = 0;
    p->roost_count = 0;
}

// Numbers that cannot be represented in the physics (NaN, infinities) count as unreadable.
bool scan_floats(const char* text, int n, float* out)
{
    // Any n other than 1 or 2 reads three numbers; a short read or any NaN or infinity fails the
    // whole line.
    int got = 0;
    switch (n) {
    case 1: got = sscanf(text, "%f", &out[0]); break;
    case 2: got = sscanf(text, "%f %f", &out[0], &out[1]); break;
    default: got = sscanf(text, "%f %f %f", &out[0], &out[1], &out[2]); break;
    }
    if (got != n) return false;
    for (int i = 0; i < n; i++)
        if (!std::isfinite(out[i])) return false;
    return true;
}

void warn(const char* text) { show_messagef("tileinfo warning: %s\n", text); }

// Splits a roost argument into words: blanks separate, double quotes keep a stretch together.
std::vector<std::string> roost_words(const char* arg)
{
    // `count=5 texture="@my roost.png"` yields "count=5" and "texture=@my roost.png": quotes are
    // dropped, and a bare "" still yields an empty word.
    std::vector<std::string> words;
    std::string word;
    bool in_word = false, quoted = false;
    for (const char* p = arg; *p; p++) {
        char c = *p;
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
            continue;
        }
        if (!quoted && strchr(" \f\n\r\t\b", c)) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
            continue;
        }
        word += c;
        in_word = true;
    }
    if (in_word) words.push_back(word);
    return words;
}

// strtod with the check that a finite number was read.
bool read_number(const char* text, double* out)
{
    char* end = nullptr;
    double v = strtod(text, &end);
    // Fails when no number starts the text or it is not finite; trailing characters are ignored,
    // so "3x" reads 3.
    if (end == text || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// The value stored as one byte: converted to an integer, the low byte kept.
bool to_byte(double v, uint8_t* out)
{
    // The range check comes before the int conversion, which is undefined for values outside int.
    if (!(v > -2147483648.0 && v < 2147483648.0)) return false;
    *out = uint8_t(unsigned(int(v)) & 0xFF);
    return true;
}

void apply_roost_word(RoostEntry* r, const std::string& word, std::string* texture)
{
    const char* w = word.c_str();
    const char* eq = strchr(w, '=');
    // A word without '=' has an empty key and value null, and falls through to the
    // unknown-parameter warning.
    std::string key = eq ? std::string(w, size_t(eq - w)) : std::string();
    const char* value = eq ? eq + 1 : nullptr;
    if (eq && key == "texture") {
        *texture = value;
        return;
    }
    double v = 0;
    // Any nonzero number makes the entry a splash; 0 leaves the kind as it was (dirt, from
    // parse_roost).
    if (eq && key == "splash") {
        if (!read_number(value, &v))
            show_messagef("tileinfo warning: bad %s\n", key.c_str());
        else if (v != 0)
            r->kind = ROOST_SPLASH;
        return;
    }
    if (eq) {
        for (const RoostKey& k : ROOST_FLOAT_KEYS) {
            if (key != k.key) continue;
            if (read_number(value, &v))
                r->*k.field = float(v);
            else
                show_messagef("tileinfo warning: bad %s\n", k.key);
            return;
        }
        for (int i = 0; i < 8; i++) {
            if (key != ROOST_BYTE_KEYS[i]) continue;
            uint8_t b = 0;
            // The first four byte keys store colour as given; the four fade keys are scaled by
            // PHYSICS_STEP first.
            if (read_number(value, &v) && to_byte(i < 4 ? v : v * PHYSICS_STEP, &b)) {
                if (i < 4)
                    r->colour[i] = b;
                else
                    r->fade[i - 4] = b;
            } else {
                show_messagef("tileinfo warning: bad %s\n", ROOST_BYTE_KEYS[i]);
            }
            return;
        }
    }
    show_messagef("tileinfo warning: unknown roost parameter '%.40s'\n", w);
}

void parse_roost(Pending* p, const char* arg, const SurfaceLoadOptions& options)
{
    if (p->roost_count >= SURFACE_ROOSTS) {
        warn("too many roost types");
        return;
    }
    // Each roost line starts from fresh defaults, so no parameter carries over from an earlier
    // roost line.
    RoostEntry r = surface_roost_defaults();
    r.kind = ROOST_DIRT;
    std::string texture = "@roost.png";
    for (const std::string& word : roost_words(arg)) apply_roost_word(&r, word, &texture);
    // Loaded once after all words, so the last texture= word wins, and "@roost.png" is used when
    // none is given.
    r.texture = surface_load_roost_texture(texture.c_str(), options);
    p->surface.roost[p->roost_count++] = r;
}

void parse_erode_limit(Pending* p, const char* arg)
{
    ErosionParams& e = p->surface.erosion;
    if (e.limit_count >= SURFACE_ERODE_LIMITS) {
        warn("too many erode limits");
        return;
    }
    float v[3];
    if (!scan_floats(arg, 3, v)) {
        warn("bad erode_limit");
        return;
    }
    // Depths must strictly increase: after depth 0.5, a second row at 0.5 is warned about and
    // dropped.
    if (e.limit_count > 0 && !(v[0] > e.limits[e.limit_count - 1].depth)) {
        warn("erode_limit depth <= prev depth");
        return;
    }
    e.limits[e.limit_count++] = {v[0], v[1], v[2]};
}

// Completes the pending surface: sorted curves, default slots after the given points, default limits.
void complete_surface(SurfaceTable* table, Pending* p)
{
    // Copied first so the pending surface is untouched until pending_reset.
    Surface s = p->surface;
    FrictionPoint* f = p->friction;
    // Exchange sort by ascending speed over the few collected points; equal speeds may swap order.
    for (int i = 0; i < p->friction_count; i++)
        for (int j = i + 1; j < p->friction_count; j++)
            if (f[j].speed < f[i].speed) std::swap(f[i], f[j]);
    RollResistPoint* r = p->roll;
    for (int i = 0; i < p->roll_count; i++)
        for (int j = i + 1; j < p->roll_count; j++)
            if (r[j].speed < r[i].speed) std::swap(r[i], r[j]);
    // Given points overwrite slots from 0; later slots keep the defaults, which read as empty
    // because their speed is 0, while with no points the default slot 0 stays.
    for (int i = 0; i < p->friction_count; i++) s.friction[i] = f[i];
    for (int i = 0; i < p->roll_count; i++) s.roll_resist[i] = r[i];
    // A surface without erode_limit lines gets two rows: depth 0 with scales 1 and 1, and depth 1
    // with scales 0 and 0.
    if (s.erosion.limit_count == 0) {
        s.erosion.limits[0] = {0, 1, 1};
        s.erosion.limits[1] = {1, 0, 0};
        s.erosion.limit_count = 2;
    }
    surface_set_name_key(&s);
    table->items.push_back(s);
}

void parse_line(SurfaceTable* table, Pending* p, char* line, const SurfaceLoadOptions& options)
{
    static const char BLANKS[] = " \t\r\n";
    // The keyword is the first blank-free run; its end is overwritten with a terminator and the
    // argument starts after the following spaces or tabs.
    char* kw = line + strspn(line, BLANKS);
    if (!*kw) return;
    char* kw_end = kw + strcspn(kw, BLANKS);
    char* arg = kw_end;
    if (*arg) {
        *arg++ = 0;
        arg += strspn(arg, " \t");
    }
    // Only the line end is cut off; trailing spaces or tabs before it remain in the argument.
    arg[strcspn(arg, "\r\n")] = 0;

    // The name and key are set before the picture is loaded; a later texture line replaces both.
    if (strcmp(kw, "texture") == 0) {
        surface_set_texture_name(&p->surface, arg);
        surface_load_picture(&p->surface, arg, options);
    } else if (strcmp(kw, "friction") == 0) {
        float v[2];
        // Negative friction is raised to 0 and a speed below SURFACE_MIN_SPEED raised to it, so
        // "friction 0.8 0" stores speed 2^-20 and never an empty slot.
        if (p->friction_count >= SURFACE_POINTS)
            warn("too many friction points");
        else if (!scan_floats(arg, 2, v))
            warn("bad friction parameters");
        else
            p->friction[p->friction_count++] = {v[0] < 0 ? 0 : v[0], v[1] < SURFACE_MIN_SPEED ? SURFACE_MIN_SPEED : v[1]};
    } else if (strcmp(kw, "roll_resist") == 0) {
        float v[3];
        if (p->roll_count >= SURFACE_POINTS)
            warn("too many roll_resist points");
        else if (!scan_floats(arg, 3, v))
            warn("bad roll_resist parameters");
        else
            p->roll[p->roll_count++] = {v[0] < 0 ? 0 : v[0], v[1] < 0 ? 0 : v[1],
                                        v[2] < SURFACE_MIN_SPEED ? SURFACE_MIN_SPEED : v[2]};
    } else if (strcmp(kw, "roost") == 0) {
        parse_roost(p, arg, options);
    } else if (strcmp(kw, "erode_limit") == 0) {
        parse_erode_limit(p, arg);
    } else if (strcmp(kw, "addtile") == 0) {
        complete_surface(table, p);
        pending_reset(p);
    } else {
        // Other keywords are looked up among the erosion keys; the first match sets one field and
        // ends the line.
        for (const ErosionKey& k : EROSION_KEYS) {
            if (strcmp(kw, k.key) != 0) continue;
            float v;
            if (scan_floats(arg, 1, &v))
                p->surface.erosion.*k.field = v;
            else
                show_messagef("tileinfo warning: bad %s\n", k.key);
            return;
        }
        show_messagef("tileinfo warning: Unknown identifier '%.950s'\n", kw);
    }
}

}  // namespace

int surfaces_load_tileinfo(SurfaceTable* table, DataFile* f, const SurfaceLoadOptions& options)
{
    // Once the table holds MAX_SURFACES entries, no further lines are read.
    table->items.reserve(MAX_SURFACES);
    Pending pending;
    pending_reset(&pending);
    char line[LINE_BYTES];
    // Lines after the last "addtile" describe a surface that is never added.
    while (table->count() < MAX_SURFACES && data_gets(line, sizeof line, f)) {
        show_progress("Loading tileinfo");
        parse_line(table, &pending, line, options);
    }
    // Transitions are computed only after all surfaces exist, even if nothing new was read.
    surfaces_compute_transitions(table);
    return 1;
}
