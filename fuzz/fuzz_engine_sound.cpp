// Fuzzes the engine-sound readers: the input is a ".braap" description, a SOUNDTABLE file "t" and a
// waveform file "w", separated by zero bytes (files in a scratch folder that is the working folder,
// so a table may name "w", "t" or anything else). The description is read, the table is loaded, and
// the engine is then synthesised at a few speeds and loads: every read must stay inside its data
// and every sample written must be a number within the ring's clamp.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "content/datafile.h"
#include "sound/braap.h"
#include "sound/engine_sound.h"

namespace {

EngineSound* engine = nullptr;

void write_file(const char* name, const uint8_t* data, size_t size)
{
    FILE* f = fopen(name, "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

void check_ring(const EngineSound& es)
{
    for (float s : es.history)
        if (!(s >= -16 && s <= 16)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char dir[] = "/tmp/fuzz_engine_soundXXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) abort();
    engine = static_cast<EngineSound*>(calloc(1, sizeof(EngineSound)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* end = data + size;
    const uint8_t* first = static_cast<const uint8_t*>(memchr(data, 0, size));
    const uint8_t* braap_end = first ? first : end;
    const uint8_t* table = first ? first + 1 : end;
    const uint8_t* second = static_cast<const uint8_t*>(memchr(table, 0, size_t(end - table)));
    const uint8_t* table_end = second ? second : end;
    const uint8_t* wave = second ? second + 1 : end;
    write_file("t", table, size_t(table_end - table));
    write_file("w", wave, size_t(end - wave));

    // The table on its own, then the description (which may name it again, or another file).
    const SoundTable* direct = sound_table_get("t");
    EngineSound& es = *engine;
    es = EngineSound{};
    es.desc = engine_sound_builtin("250f");
    DataFile* f = data_open_memory(data, size_t(braap_end - data), false, false);
    if (f) {
        braap_read(f, &es.desc);
        data_close(f);
    }
    if (direct && (size & 1)) es.desc.table = direct;
    if (es.desc.bias_count <= 0) es.desc.bias_count = 1;
    if (es.desc.scale_count <= 0) es.desc.scale_count = 1;
    if (es.desc.bias_count > CYCLE_OFFSETS || es.desc.scale_count > CYCLE_OFFSETS) abort();
    const SoundCell& c0 = es.desc.table->cells[0];
    for (EngineVoice& v : es.voice) v = EngineVoice{c0.samples, c0.sample_count, 0, 0, 0};
    es.firing_hz = 10;
    es.prev_rpm = 1000;
    es.write_pos = 11025;
    es.firing_phase = (1 << 24) - 1;   // the first firing (and its table look-up) comes at once
    const float speeds[] = {0, 900, 6000, 15000, 1e9f, -5000};
    const float torques[] = {-50, 0, 3, 40, 1e9f, -1e9f};
    for (int i = 0; i < 6; i++) engine_sound_synthesise(&es, speeds[i], torques[5 - i], 600);
    check_ring(es);

    sound_tables_free();
    sample_cache_free();
    return 0;
}
