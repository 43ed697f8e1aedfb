/*
 * Reads ".braap" engine descriptions into an EngineSoundDesc and finds which file to open for a
 * sound. braap_find tries file names derived from the sound name, then falls back to the engine
 * class's default. braap_read first sets a dry pipe, then reads the file line by line, cuts
 * comments, and passes each line to read_line, which applies one directive. Fields no directive
 * sets keep the values d had on entry.
 */
#include "sound/braap.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/log.h"
#include "content/datafile.h"

namespace {

// The read buffer is LINE_SIZE + 2 bytes.
constexpr int LINE_SIZE = 1024;
// Classes are compared exactly with strcmp, so "250f" and "250" pick different defaults.
const char* const CLASSES_WITH_DEFAULTS[] = {"50", "125", "250f", "250", "450f"};

// The first word of a line is exactly word (followed by white space or the end); returns what follows.
const char* first_word(const char* line, const char* word)
{
    while (isspace(static_cast<unsigned char>(*line))) line++;
    // The word must be followed by white space or the end of the line, so "biased" does not match
    // "bias".
    size_t n = strlen(word);
    if (strncmp(line, word, n) != 0) return nullptr;
    char next = line[n];
    if (next != 0 && !isspace(static_cast<unsigned char>(next))) return nullptr;
    return line + n;
}

// Numbers one after another until one fails to convert or 100 have been read.
int read_numbers(const char* text, float* out)
{
    // strtof skips leading white space and stops at the first text that is not a number, so the
    // count may be 0.
    int count = 0;
    while (count < CYCLE_OFFSETS) {
        char* end;
        float v = strtof(text, &end);
        if (end == text) break;
        out[count++] = v;
        text = end;
    }
    return count;
}

void read_line(const char* line, EngineSoundDesc* d)
{
    // These defaults fill the values a pipe line leaves out, so "pipe 3" sets only the length. A
    // "pipe" line with no number converts nothing and falls through to the other tests.
    float length = 5.0f, spread = 0.9182072f, gain = -0.85f, value;
    int first = 0, last = 15;
    if (sscanf(line, "pipe %f %f %f %d %d", &length, &spread, &gain, &first, &last) >= 1) {
        engine_sound_configure_pipe(d, length, spread, gain, first, last);
        return;
    }
    if (sscanf(line, "minrpm %f", &value) == 1) d->min_rpm = value;
    else if (sscanf(line, "lowtorque %f", &value) == 1) d->low_torque = value;
    else if (sscanf(line, "hightorque %f", &value) == 1) d->high_torque = value;
    else if (const char* rest = first_word(line, "bias")) d->bias_count = read_numbers(rest, d->bias);
    else if (const char* rest2 = first_word(line, "scale")) d->scale_count = read_numbers(rest2, d->scale);
    else if (const char* rest3 = first_word(line, "soundtable")) {
        while (isspace(static_cast<unsigned char>(*rest3))) rest3++;
        // Trailing white space, including the newline, is trimmed from the table name.
        std::string name = rest3;
        while (!name.empty() && isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
        const SoundTable* t = sound_table_get(name.c_str());
        if (t) d->table = t;
        else show_messagef("Error reading '%.512s'", name.c_str());
    }
}

}  // namespace

void braap_read(DataFile* f, EngineSoundDesc* d)
{
    // Length 1, spread 1 and gain 0 give every tap zero gain.
    engine_sound_configure_pipe(d, 1.0f, 1.0f, 0.0f, 0, 15);   // no "pipe" line: a dry sound
    char line[LINE_SIZE + 2];
    while (data_gets(line, sizeof line, f)) {
        size_t n = strlen(line);
        // A line with no final newline means either that the buffer filled or that this is the
        // file's last line. In the last-line case data_getc hits the end at once.
        if (n > 0 && line[n - 1] != '\n') {
            // Longer than a line may be: the rest of it is skipped.
            int c;
            while ((c = data_getc(f)) >= 0 && c != '\n') {}
        }
        // Cutting at the first '#' also drops anything written after it.
        if (char* hash = strchr(line, '#')) *hash = 0;
        read_line(line, d);
    }
}

DataFile* braap_find(const char* sound_name, const char* engine_class)
{
    if (sound_name && *sound_name) {
        std::string name = sound_name;
        // For example, "sounds/yz250f-blue.png" tries "sounds/yz250f-blue.braap" and then
        // "sounds/yz250f.braap". Dashes before the last slash are never cut, and a name without a
        // dot in its file part goes straight to the class default.
        size_t slash = name.rfind('/');
        size_t start = slash == std::string::npos ? 0 : slash + 1;
        size_t dot = name.rfind('.');
        if (dot != std::string::npos && dot >= start) {
            name = name.substr(0, dot) + ".braap";
            for (;;) {
                if (DataFile* f = data_open(name.c_str(), "rb")) return f;
                size_t dash = name.rfind('-');
                if (dash == std::string::npos || dash < start) break;
                name = name.substr(0, dash) + ".braap";
            }
        }
    }
    if (!engine_class) return nullptr;
    for (const char* c : CLASSES_WITH_DEFAULTS)
        if (strcmp(c, engine_class) == 0) {
            char name[32];
            // For example, class "250f" opens "@default250f.braap".
            snprintf(name, sizeof name, "@default%s.braap", c);
            return data_open(name, "rb");
        }
    return nullptr;
}
