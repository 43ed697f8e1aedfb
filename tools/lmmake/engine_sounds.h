// Engine sounds: for every engine class with a default description ("50", "125", "250", "250f",
// "450f") the ".braap" description "default<class>.braap", its SOUNDTABLE "sounds/<class>.table" and
// the waveform cycles "sounds/<class>/r<row>c<column>.raw" (signed 16-bit little-endian, 44100 Hz),
// synthesised here: exhaust pulses with the class's pipe ring and rasp, by engine speed and load.
#pragma once

#include <string>
#include <vector>

#include "output.h"

struct EngineClassSound {
    std::string engine_class;
    bool two_stroke;
    std::vector<double> rpm_keys;
    std::vector<double> load_keys;
};
// The classes and their table grids, in the order they are written.
std::vector<EngineClassSound> engine_class_sounds();

// One recorded cycle of a cell as the table stores it (samples at 44100 Hz, full scale +-1).
std::vector<double> engine_cycle(const EngineClassSound& c, double rpm, double load, int cycle);

void engine_sounds_write(Output* out, const std::string& archive);
