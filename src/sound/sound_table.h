// Waveform tables of the engine sounds: a grid of cells by engine speed (rows) and load (columns),
// each cell a waveform of one or more recorded firing cycles. Tables are read from SOUNDTABLE files,
// kept in one process-wide list by name and shared by every engine; the waveform files they name are
// read once into a process-wide sample cache. Two built-in tables need no files at all.
//
// SOUNDTABLE file (white-space separated tokens):
//   SOUNDTABLE rows columns
//   rows rpm keys (ascending), columns load keys (ascending)
//   rows x columns cells, row-major: remap integers ending with -1, cycle count, waveform path
// A waveform file is raw signed 16-bit little-endian mono at 44100 Hz, no header.
#pragma once

#include <cstdint>

struct SoundCell {
    const float* samples;    // full scale +-1.0; owned by the sample cache or the built-in waveforms
    int32_t sample_count;
    int32_t cycles;          // recorded firing cycles, at least 1
    int32_t* remap;          // order in which recorded cycles are played, or null
    int32_t remap_count;
    float rpm_key;
    float load_key;
};

struct SoundTable {
    char name[1024];
    int32_t rows, columns;
    SoundCell* cells;        // rows x columns, row-major
};

constexpr int32_t SOUND_TABLE_MAX_CELLS = 4096;
constexpr int32_t WAVEFORM_MAX_SAMPLES = 1 << 21;   // keeps a voice's phase inside 32 bits
constexpr int32_t BUILTIN_WAVEFORM_SAMPLES = 1024;

// The built-in tables "default_four_stroke" and "default_two_stroke" (made on first use).
const SoundTable* sound_table_four_stroke();
const SoundTable* sound_table_two_stroke();

// The table of that name, loading the file through the data-file layer when it is not loaded yet.
// Null on failure, after "(%d, %d) Bad remap entry" or "(%d, %d) Error reading '%.512s'" (or a
// message about the header) through the game's messages.
const SoundTable* sound_table_get(const char* name);
// A loaded table of that name (a name that differs only in letter case is taken with a warning).
const SoundTable* sound_table_find(const char* name);

// Shutdown: every loaded table, then the waveform cache. Engine sounds must be gone first.
void sound_tables_free();
void sample_cache_free();
// How many waveform files the cache holds (tests).
int sample_cache_count();
