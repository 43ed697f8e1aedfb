/*
 * Loads and holds the waveform tables that engine sounds play. table_read parses a SOUNDTABLE file
 * into a row-major grid of cells and reads each waveform it names through waveform_get.
 * waveform_get turns raw 16-bit little-endian samples into floats and caches them by path, so
 * tables naming the same file share one copy. sound_table_get looks a name up in the process-wide
 * list, trying an exact match and then one that ignores case, and reads and appends the table only
 * when it is missing. The two built-in tables are generated into static arrays on first request
 * and read no files.
 */
#include "sound/sound_table.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/alloc.h"
#include "common/log.h"
#include "content/datafile.h"

namespace {

// One cached file. Its samples come from alloc_or_die and are freed only by sample_cache_free.
// Table cells point at them without owning them.
struct CachedWaveform {
    std::string path;
    float* samples;
    int32_t count;
};

// Process-wide: the loaded tables (never freed before shutdown) and the waveform cache. The lists
// themselves live as long as the process, so what a tool leaves loaded at exit is still held, not lost.
std::vector<SoundTable*>& tables = *new std::vector<SoundTable*>;
std::vector<CachedWaveform>& sample_cache = *new std::vector<CachedWaveform>;

// The built-in waveforms, cells and tables. made is set at the end of builtin_make, so the
// generation runs once.
struct BuiltIn {
    bool made = false;
    float four_full[BUILTIN_WAVEFORM_SAMPLES], four_quiet[BUILTIN_WAVEFORM_SAMPLES];
    float two_full[BUILTIN_WAVEFORM_SAMPLES], two_quiet[BUILTIN_WAVEFORM_SAMPLES];
    SoundCell four_cells[2], two_cells[2];
    SoundTable four, two;
};
BuiltIn builtin;

// x runs from 0 to 1 over the 1024 samples. The four-stroke wave is half of |sin(3πx + 0.5246)| -
// 0.5, lying in -0.25..0.25, plus a burst sin(16πx)(1 - 4x) that decays to nothing by x = 0.25.
// The two-stroke wave is only the burst sin(8πx)(1 - 4x); at x = 0.0625 that is sin(π/2) × 0.75 =
// 0.75. The quiet copies are a quarter of the full ones.
void builtin_make()
{
    if (builtin.made) return;
    const float pi = float(M_PI);
    for (int n = 0; n < BUILTIN_WAVEFORM_SAMPLES; n++) {
        float x = float(n) / 1023.0f;
        float four = 0.5f * (std::fabs(std::sin(3 * pi * x + 0.5246f)) - 0.5f);
        float two = 0;
        if (x < 0.25f) {
            four += std::sin(16 * pi * x) * (1 - 4 * x);
            two = std::sin(8 * pi * x) * (1 - 4 * x);
        }
        builtin.four_full[n] = four;
        builtin.four_quiet[n] = 0.25f * four;
        builtin.two_full[n] = two;
        builtin.two_quiet[n] = 0.25f * two;
    }
    // Each built-in table is one row of two one-cycle cells without a remap, both at rpm key 0:
    // the quiet waveform at load key 0 and the full one at load key 1.
    auto cells = [](SoundCell* c, const float* quiet, const float* full) {
        c[0] = SoundCell{quiet, BUILTIN_WAVEFORM_SAMPLES, 1, nullptr, 0, 0, 0};
        c[1] = SoundCell{full, BUILTIN_WAVEFORM_SAMPLES, 1, nullptr, 0, 0, 1};
    };
    cells(builtin.four_cells, builtin.four_quiet, builtin.four_full);
    cells(builtin.two_cells, builtin.two_quiet, builtin.two_full);
    snprintf(builtin.four.name, sizeof builtin.four.name, "default_four_stroke");
    builtin.four.rows = 1;
    builtin.four.columns = 2;
    builtin.four.cells = builtin.four_cells;
    snprintf(builtin.two.name, sizeof builtin.two.name, "default_two_stroke");
    builtin.two.rows = 1;
    builtin.two.columns = 2;
    builtin.two.cells = builtin.two_cells;
    builtin.made = true;
}

// The waveform of a path from the cache, reading it on first use. False when the file cannot be
// opened, holds no samples or more than a voice can address.
bool waveform_get(const char* path, const float** samples, int32_t* count)
{
    // Lookup is a linear scan comparing exact path strings.
    for (const CachedWaveform& w : sample_cache)
        if (w.path == path) {
            *samples = w.samples;
            *count = w.count;
            return true;
        }
    DataFile* f = data_open(path, "rb");
    if (!f) return false;
    std::vector<float> read;
    unsigned char buffer[4096];
    bool too_long = false;
    size_t got;
    // Chunks can be odd-sized, so the low byte of a sample that is split across two reads is kept
    // here until the next chunk supplies the high byte.
    int carry = -1;   // a byte left over from the previous chunk
    while ((got = data_read(buffer, sizeof buffer, f)) > 0 && !too_long) {
        size_t i = 0;
        if (carry >= 0) {
            // The cast through int16_t restores the sign. Dividing by 32768 gives -1.0..just under
            // 1.0; for example, the bytes 0x00 0x80 give -32768, which becomes -1.0.
            read.push_back(float(int16_t(uint16_t(carry | (buffer[0] << 8)))) / 32768.0f);
            carry = -1;
            i = 1;
        }
        for (; i + 1 < got; i += 2) read.push_back(float(int16_t(uint16_t(buffer[i] | (buffer[i + 1] << 8)))) / 32768.0f);
        // A last odd byte at the end of the file is never paired and is dropped.
        if (i < got) carry = buffer[i];
        // The limit is 2^21 samples. Shifted left by the voice's 10 phase bits, that gives 2^31,
        // which still fits a uint32_t.
        too_long = read.size() > size_t(WAVEFORM_MAX_SAMPLES);
    }
    data_close(f);
    // Failed files are not cached, so each later request opens and reads them again.
    if (read.empty() || too_long) return false;
    // Each entry's samples live in their own allocation, so a reallocation of the vector never
    // moves the pointers that cells hold.
    if (sample_cache.capacity() == 0) sample_cache.reserve(16);
    CachedWaveform w;
    w.path = path;
    w.count = int32_t(read.size());
    w.samples = static_cast<float*>(alloc_or_die(read.size() * sizeof(float)));
    memcpy(w.samples, read.data(), read.size() * sizeof(float));
    sample_cache.push_back(w);
    *samples = w.samples;
    *count = w.count;
    return true;
}

// Frees each cell's remap, then the cells, then the table. Cells that a failed read never reached
// still hold the null remap left by table_read's memset.
void table_free(SoundTable* t)
{
    if (!t) return;
    if (t->cells)
        for (int32_t i = 0; i < t->rows * t->columns; i++) free_bytes(t->cells[i].remap);
    free_bytes(t->cells);
    free_bytes(t);
}

// scanf's %f accepts "nan" and "inf", so a key can parse and still not be finite. Such a key
// rejects the whole table.
bool finite_keys(const SoundCell* cells, int32_t count)
{
    for (int32_t i = 0; i < count; i++)
        if (!std::isfinite(cells[i].rpm_key) || !std::isfinite(cells[i].load_key)) return false;
    return true;
}

// Reads one table file; null after its message.
SoundTable* table_read(const char* name)
{
    DataFile* f = data_open(name, "rb");
    if (!f) return nullptr;
    int rows = 0, columns = 0;
    bool header = data_scanf(f, " SOUNDTABLE %d %d", &rows, &columns) == 2;
    // rows × columns is computed in 64 bits, so a huge header cannot overflow before it is
    // compared with 4096 cells.
    if (!header || rows < 1 || columns < 1 || int64_t(rows) * columns > SOUND_TABLE_MAX_CELLS) {
        // No table can be played without a cell; a huge grid is not a table either.
        if (header) show_messagef("Bad SOUNDTABLE header in '%.512s'", name);
        data_close(f);
        return nullptr;
    }
    auto* t = static_cast<SoundTable*>(alloc_or_die(sizeof(SoundTable)));
    *t = SoundTable{};
    snprintf(t->name, sizeof t->name, "%s", name);
    t->rows = rows;
    t->columns = columns;
    t->cells = static_cast<SoundCell*>(alloc_or_die(sizeof(SoundCell) * size_t(rows) * size_t(columns)));
    memset(t->cells, 0, sizeof(SoundCell) * size_t(rows) * size_t(columns));
    // All rpm keys are read first, then all load keys. Their ascending order is not checked here.
    std::vector<float> rpm_keys(static_cast<size_t>(rows)), load_keys(static_cast<size_t>(columns));
    bool ok = true;
    for (float& k : rpm_keys) ok = ok && data_scanf(f, "%f", &k) == 1;
    for (float& k : load_keys) ok = ok && data_scanf(f, "%f", &k) == 1;
    if (!ok) show_messagef("Error reading the keys of '%.512s'", name);
    // 1024 bytes match the %1023s width plus its terminator. Being static, the buffer is shared by
    // every call.
    static char path[1024];
    for (int r = 0; ok && r < rows; r++)
        for (int c = 0; ok && c < columns; c++) {
            SoundCell& cell = t->cells[r * columns + c];
            cell.rpm_key = rpm_keys[size_t(r)];
            cell.load_key = load_keys[size_t(c)];
            std::vector<int32_t> remap;
            int entry;
            // Integers are read until -1. A failed read, or more than WAVEFORM_MAX_SAMPLES
            // entries, ends the whole table.
            while ((ok = data_scanf(f, "%d", &entry) == 1) && entry != -1) {
                if (remap.size() >= size_t(WAVEFORM_MAX_SAMPLES)) {
                    ok = false;
                    break;
                }
                remap.push_back(entry);
            }
            if (!ok) {
                show_messagef("(%d, %d) Bad remap entry", r, c);
                break;
            }
            float cycles = 0;
            path[0] = 0;
            // The cycle count must be at least 1 and below the limit, and the waveform must load
            // and hold at least as many samples as cycles. A fractional count is truncated, so 2.7
            // becomes 2.
            if (data_scanf(f, "%f %1023s", &cycles, path) != 2 || !(cycles >= 1 && cycles < float(WAVEFORM_MAX_SAMPLES)) ||
                !waveform_get(path, &cell.samples, &cell.sample_count) || cell.sample_count < int32_t(cycles)) {
                show_messagef("(%d, %d) Error reading '%.512s'", r, c, path);
                ok = false;
                break;
            }
            cell.cycles = int32_t(cycles);
            if (!remap.empty()) {
                cell.remap_count = int32_t(remap.size());
                cell.remap = static_cast<int32_t*>(alloc_or_die(remap.size() * sizeof(int32_t)));
                // Folds every entry into 0..cycles-1. With 3 cycles, -1 becomes ((-1 % 3) + 3) % 3
                // = 2, and 7 becomes 1.
                for (size_t i = 0; i < remap.size(); i++) cell.remap[i] = ((remap[i] % cell.cycles) + cell.cycles) % cell.cycles;
            }
        }
    data_close(f);
    if (ok && !finite_keys(t->cells, rows * columns)) {
        show_messagef("Error reading the keys of '%.512s'", name);
        ok = false;
    }
    if (!ok) {
        table_free(t);
        return nullptr;
    }
    return t;
}

}  // namespace

const SoundTable* sound_table_four_stroke()
{
    builtin_make();
    return &builtin.four;
}

const SoundTable* sound_table_two_stroke()
{
    builtin_make();
    return &builtin.two;
}

// Exact names win over names that differ only in case. When two tables match only by case, the
// first loaded is returned.
const SoundTable* sound_table_find(const char* name)
{
    for (const SoundTable* t : tables)
        if (strcmp(t->name, name) == 0) return t;
    for (const SoundTable* t : tables)
        if (strcasecmp(t->name, name) == 0) {
            log_printf("Warning: case mismatch on '%.900s'\n", name);
            return t;
        }
    return nullptr;
}

// Failed reads are not remembered, so a bad name is read again, and its message shown again, on
// every call.
const SoundTable* sound_table_get(const char* name)
{
    if (const SoundTable* t = sound_table_find(name)) return t;
    SoundTable* t = table_read(name);
    if (t) tables.push_back(t);
    return t;
}

// This releases the table structures and remaps only; the samples that cells point into stay in
// the cache until sample_cache_free.
void sound_tables_free()
{
    for (SoundTable* t : tables) table_free(t);
    tables.clear();
    tables.shrink_to_fit();
}

void sample_cache_free()
{
    for (CachedWaveform& w : sample_cache) {
        free_bytes(w.samples);
    }
    sample_cache.clear();
    sample_cache.shrink_to_fit();
}

int sample_cache_count() { return int(sample_cache.size()); }
