// Telemetry rows: one rider's state as a CSV line, the columns lmride writes and the game's
// "--telemetry" file shares. The game's file is written beside its name and replaced in one step when
// it is complete (data_open_replace), so a reader never sees half a file.
#pragma once

#include <cstdio>

struct Bike;
struct DataFile;

extern const char* const TELEMETRY_HEADER;   // without the line feed

// The rider's state the CSV rows show (and the live datagrams share), at race time t.
struct TelemetrySample {
    double t;
    double position[3];          // ft, world
    double speed_mph, rpm;
    int gear;                    // 1..6
    double lean_deg, steer_deg;
    double fork, shock;          // suspension travel
    bool crashed;
    int crash_count;
    bool front_contact, rear_contact;
    int gates;                   // timing gates passed
    double rear_slip;            // ft/s the rear tyre slides at its contact (0 off the ground)
    int lap, place;              // the lap being ridden (from 1); place in the race order (0: none)
};
void telemetry_sample(double t, const Bike* bike, TelemetrySample* out);

// One row for the bike, its first column t.
void telemetry_format_row(char* out, size_t size, double t, const Bike* bike);
void telemetry_write_row(FILE* out, double t, const Bike* bike);

// The game's telemetry file: opened by name ("<name>.tmp" until closed), one row per step.
bool telemetry_open(const char* name);
bool telemetry_is_open();
void telemetry_row(double t, const Bike* bike);
// Finishes the file and moves it over the name; false (with a log line) when writing failed.
bool telemetry_close();
