// Telemetry rows: one rider's state as a CSV line, the columns lmride writes and the game's
// "--telemetry" file shares. The game's file is written beside its name and replaced in one step when
// it is complete (data_open_replace), so a reader never sees half a file.
#pragma once

#include <cstdio>

struct Bike;
struct DataFile;

extern const char* const TELEMETRY_HEADER;   // without the line feed
// One row for the bike, its first column t.
void telemetry_format_row(char* out, size_t size, double t, const Bike* bike);
void telemetry_write_row(FILE* out, double t, const Bike* bike);

// The game's telemetry file: opened by name ("<name>.tmp" until closed), one row per step.
bool telemetry_open(const char* name);
bool telemetry_is_open();
void telemetry_row(double t, const Bike* bike);
// Finishes the file and moves it over the name; false (with a log line) when writing failed.
bool telemetry_close();
