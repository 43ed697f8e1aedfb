// ".braap" engine descriptions: text, one directive per line, "#" comments, unknown lines ignored.
//   pipe L S G FIRST LAST      pipe taps (missing values: 5.0 0.9182072 -0.85 0 15); lines combine
//   minrpm R | lowtorque T | hightorque T
//   bias V...  | scale V...    cyclic engine-speed offsets / multipliers, up to 100 values
//   soundtable NAME            the waveform table (see sound_table.h)
// Found by sound name: NAME.png tries NAME.braap, then with each trailing "-part" dropped; else the
// class default "@default<class>.braap".
#pragma once

#include "sound/engine_sound.h"

struct DataFile;

// Reads a description over d; a table that does not load is reported ("Error reading '%.512s'") and
// the table stays as it was.
void braap_read(DataFile* f, EngineSoundDesc* d);
// Opens the description for a sound name (null: none) and class; null when there is none.
DataFile* braap_find(const char* sound_name, const char* engine_class);
