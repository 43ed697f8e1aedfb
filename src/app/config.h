// The configuration file "@config" and the bike setup block: the record of every setting (file key,
// kind, menu label, limits, choice names), reading and writing them as text, the stability preset
// applied to the settings and the four graphics presets.
#pragma once

#include <string>
#include <vector>

struct DataFile;

enum SettingKind {
    SETTING_INTEGER,    // int, "%d", not clamped
    SETTING_NUMBER,     // double, "%f", clamped to min..max
    SETTING_NUMBER_F,   // the same, stored as float (the bike setup values)
    SETTING_CHOICE,     // int index into names; a text that names none leaves it unchanged
    SETTING_CHOICE_B,   // the same, stored as bool (No, Yes)
    SETTING_TEXT,       // characters, cut to max_length
    SETTING_BINDING,    // a BindingSetting
};

// One setting. value points into the settings record; names is null for integers, numbers, texts and
// bindings, and for the choices whose list start-up builds (list is then the vector to use).
struct SettingRecord {
    const char* key;
    SettingKind kind;
    const char* label;
    void* value;
    double step, min, max;                       // numbers
    const char* const* names;                    // choices with a fixed list
    int count;
    const std::vector<std::string>* list;        // choices whose list start-up fills
    int max_length;                              // texts, without the terminating zero
};

// The configuration settings (not the bike setup block) in the file's order, then the ones only read.
const SettingRecord* config_settings(int* count);
// The bike setup settings in the block's order ("bike" .. "rider_mass_distribution").
const SettingRecord* setup_settings(int* count);
// The record of a key of either table; null when there is none.
const SettingRecord* setting_find(const char* key);

// Reads one value into the setting by its kind; false when the text does not convert or names no choice
// (the setting is then unchanged).
bool setting_read(const SettingRecord& s, const char* text);
// The names a choice offers, and name i of them.
int choice_count(const SettingRecord& s);
const char* choice_name(const SettingRecord& s, int i);
// The value as the file writes it ("%d", "%f", the chosen name, the text, the binding text).
std::string setting_text(const SettingRecord& s);

// Reads "@config" when it exists: key=value lines; bike setup keys go to setup_read_line; unknown
// keys and unreadable values are skipped and leave the setting unchanged.
void config_read();
// Reads a configuration from any data name (config_read reads "@config"); false when it can't be opened.
bool config_read_file(const char* name);
// The lines of an open file, as config_read reads them.
void config_read_stream(DataFile* f);
// Writes "@config" in the file's order, atomically: a temporary file is written and renamed over the
// old one, so a failed write leaves the previous configuration as it was (the log says why).
void config_write();
bool config_write_file(const char* name);

// One line of the bike setup block; false when key is not a bike setup key.
bool setup_read_line(const char* key, const char* value);
// The bike setup block.
void setup_write(DataFile* f);
// A bike setup file: key=value lines of bike setup keys. False, with the settings left as they were,
// when a line is anything else or its value does not read.
bool setup_read_stream(DataFile* f);

// The stability preset of the bike setup settings: the fifteen advanced values from stability.
void config_apply_stability_preset();
// Loads a graphics preset: "Compatibility", "High FPS", "Normal" or "High Detail"; false for another name.
bool config_load_graphics_preset(const char* name);
// "Current Settings: <column>" when the twelve graphics settings equal a column (a later one wins),
// else "Current Settings: Custom".
const char* graphics_preset_name();
