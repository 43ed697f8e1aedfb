/*
 * Records a race into a demo file and plays demo files back into the state histories of replayed
 * riders. Recording writes a text header of race settings and rider identities. It then appends
 * linked blocks: rider snapshots, messages, the erosion mode and erosion packets, each stamped
 * with the race step. Playback parses the header, hands its riders to slots through
 * demo_take_rider, and then reads ahead of the race clock on each call to read_demo_ahead. Only
 * one recording and one playback exist at a time, held in the file-level writer and reader.
 * demo_seek moves the reader backwards or forwards and resets its progress.
 */
#include "race/demo.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/alloc.h"
#include "common/log.h"
#include "content/datafile.h"
#include "content/track.h"
#include "physics/bike.h"
#include "physics/erosion.h"
#include "race/gates.h"
#include "race/online.h"
#include "race/race_clock.h"
#include "race/race_hooks.h"
#include "race/race_setup.h"
#include "race/riders.h"
#include "race/snapshot.h"
#include "race/state_history.h"
#include "race/world_tick.h"

// When set, forward skips in version 4 and 5 demos re-simulate step by step instead of seeking to
// a row.
bool demo_accurate_skip = false;
// Clamped to 0..MAX_BACKUPS when a recording starts; it is the number of default backups rotated.
int demo_backups = 0;

namespace {

// Marks first_step as unset; steps read from blocks are never negative, so no real step equals it.
constexpr int NO_STEP = INT_MIN;
constexpr int MAX_BACKUPS = 100;
// A rider number keeps at most this many characters; copy_field gets one more byte for the
// terminator.
constexpr int NUMBER_CHARS = 3;

// State of the single recording; an empty file pointer means nothing is being recorded.
struct DemoWriter {
    DataFile* file = nullptr;
    std::string recording;     // the data name being written
    std::string final_name;    // "namedemo": renamed to "@demos/" + this when finished
    // Payload size of the last block written, XORed into the next block's link field.
    uint32_t previous_size = 0;
    // Restored into erosion_hooks.publish by demo_finish_recording.
    void (*chained_publish)(const uint8_t*, int) = nullptr;   // the erosion hook before recording
};

// State of the single playback; reset whole by forget_reader.
struct DemoReader {
    DataFile* file = nullptr;
    char name[DEMO_LINE_SIZE] = "";
    DemoHeader header{};
    // Byte offset of the next version 6 block header, starting at header.length.
    int64_t block_position = 0;
    // Payload size of the last block read: it decodes the next link and lets demo_seek walk
    // backwards.
    uint32_t previous_size = 0;
    int first_step = NO_STEP;
    // Time trial only: added to every demo step to move it onto the running race's clock.
    int step_offset = 0;
    // The demo step reached so far; read_blocks and read_rows stop once it runs far enough ahead
    // of race_step.
    int next_step = 1;
    int last_block_step = 0;      // block steps never go back
    int last_entry_step = -1;     // the newest snapshot read
    int64_t erosion_done = -1;    // byte position of the last erosion packet applied (rewinds skip them)
    int taken = 0;                // demo riders given to slots
    // Demo ordinal to rider slot; MAX_RIDERS means no slot, set for all entries on open.
    int rider_map[MAX_RIDERS];
    bool stopped = false;         // end of file, or an incomplete or damaged block
    bool told = false;            // the reason was logged
};

DemoWriter writer;
DemoReader reader;

// ---- little-endian fields ----

uint32_t get_u32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// Low byte first: 0x01020304 is stored as 04 03 02 01, the order get_u32 reads back.
void put_u32(uint8_t* p, uint32_t v)
{
    for (int k = 0; k < 4; k++) p[k] = uint8_t(v >> (8 * k));
}

// ---- header ----

bool why(char* out, int size, const char* format, const char* a = "", int n = 0)
{
    // Callers that only need n pass "%.0s" first, which consumes a and prints nothing.
    if (out && size > 0) snprintf(out, size_t(size), format, a, n);
    // Always false, so callers can return why(...) as their failure value.
    return false;
}

// One header line without its line feed; false when it does not end in one.
bool header_line(DataFile* f, char* line, int64_t* length)
{
    if (!data_gets(line, DEMO_LINE_SIZE, f)) return false;
    size_t n = strlen(line);
    *length += int64_t(n);
    if (n == 0 || line[n - 1] != '\n') return false;
    line[n - 1] = 0;
    return true;
}

// Truncates to size - 1 bytes and terminates: "1234" with size 4 becomes "123".
void copy_field(char* out, int size, const char* from, size_t n)
{
    n = std::min(n, size_t(size - 1));
    memcpy(out, from, n);
    out[n] = 0;
}

// "model|rider|bike|wheel|head": split at the first four bars; the fifth field ends at any further bar.
void split_identity(const char* line, RiderIdentity* id)
{
    // The first field gets the bike model name, as write_header writes it there.
    char* fields[5] = {id->bike, id->rider_texture, id->bike_texture, id->wheel_texture, id->head_texture};
    const char* p = line;
    // Stops when no text is left, so "a|b" fills only the first two fields and leaves the rest as
    // they were (zeroed by the header's allocation).
    for (int k = 0; k < 5 && p; k++) {
        const char* bar = strchr(p, '|');
        size_t n = bar ? size_t(bar - p) : strlen(p);
        copy_field(fields[k], RIDER_TEXT_SIZE, p, n);
        p = bar ? bar + 1 : nullptr;
    }
}

// ---- blocks ----

enum BlockStatus { BLOCK_OK, BLOCK_END, BLOCK_TRUNCATED, BLOCK_DAMAGED };

// A decoded block header: payload size, race step and type byte.
struct Block {
    uint32_t size;
    int step;
    int type;
};

// Forward moves in gzip or scrambled files read and discard bytes; plain files and backward moves
// use data_seek.
bool move_to(DataFile* f, int64_t position)
{
    // Nothing to do when already at position with a negative pushback.
    if (f->position == position && f->pushback < 0) return true;
    if (position > f->position && (f->gzip || f->scrambled)) {
        uint8_t scratch[1024];
        while (f->position < position) {
            size_t want = size_t(std::min<int64_t>(int64_t(sizeof scratch), position - f->position));
            if (data_read(scratch, want, f) != want) return false;
        }
        return true;
    }
    return data_seek(f, position) != 0;
}

// The block header at position; its payload follows.
BlockStatus next_block(DataFile* f, int64_t position, uint32_t previous_size, int last_step, Block* out, char* reason, int reason_size)
{
    // A position that cannot be reached reads as the end of the stream.
    if (!move_to(f, position)) return BLOCK_END;
    uint8_t head[DEMO_BLOCK_HEADER];
    size_t got = data_read(head, sizeof head, f);
    // No bytes at all is a clean end; a partial header is truncation.
    if (got == 0) return BLOCK_END;
    if (got < sizeof head) {
        snprintf(reason, size_t(reason_size), "an incomplete block at byte %lld", (long long)position);
        return BLOCK_TRUNCATED;
    }
    // The link XORs two sizes: after a 44-byte block, a stored 116 decodes to 116 ^ 44 = 88.
    out->size = get_u32(head) ^ previous_size;
    out->step = int(get_u32(head + 4));
    out->type = head[8];
    // A wrong link shows up as an oversized payload; steps must also be non-negative and never
    // fall below the previous block's.
    if (out->size > DEMO_BLOCK_MAX || out->step < 0 || out->step < last_step) {
        snprintf(reason, size_t(reason_size), "a damaged block at byte %lld (size %u, step %d)", (long long)position,
                 unsigned(out->size), out->step);
        return BLOCK_DAMAGED;
    }
    return BLOCK_OK;
}

// Reads up to DEMO_TEXT_MAX bytes of a payload into text (terminated); whether all of it was read.
bool read_text(DataFile* f, uint32_t size, char* text, size_t* got)
{
    // Longer payloads are read only in part; callers reposition by block_position, so the unread
    // rest is skipped.
    size_t want = std::min<size_t>(size, DEMO_TEXT_MAX);
    *got = data_read(text, want, f);
    text[*got] = 0;
    // True only when the payload fit and was read in full.
    return *got == size;
}

// ---- playback ----

void stop_reading(const char* reason)
{
    // Set on every call, while told keeps the log to one line per playback.
    reader.stopped = true;
    if (reader.told) return;
    reader.told = true;
    if (reason) log_printf("Demo '%s' has %s; playback ends at its last good block (step %d)\n", reader.name, reason,
                           reader.last_entry_step);
    else log_printf("Demo '%s' ends at step %d\n", reader.name, reader.last_entry_step);
}

void add_entry(int ordinal, int step, const RiderSnapshot& s)
{
    // Ordinals never given a slot map to MAX_RIDERS and are dropped.
    int slot = ordinal < MAX_RIDERS ? reader.rider_map[ordinal] : MAX_RIDERS;
    // Counts dropped riders too, so demo_playback_over waits for the newest step read.
    reader.last_entry_step = std::max(reader.last_entry_step, step);
    if (slot >= 0 && slot < MAX_RIDERS) add_state_to_history(slot, s, step);
}

// A states block: false when it ends early or holds what no writer writes.
bool read_states(const Block& b, char* reason, int reason_size)
{
    DataFile* f = reader.file;
    // A payload that is not whole entries is left unread; read_blocks still advances past it from
    // the block header.
    if (b.size % DEMO_ENTRY_SIZE != 0) return true;   // skipped whole: the next block is read from its own place
    // The first states block fixes the clock. In time trial the race keeps its step: race_step 100
    // and block step 16 give offset 84. Otherwise the race jumps to the block's step.
    if (reader.first_step == NO_STEP) {
        reader.first_step = b.step;
        if (race.time_trial_mode) reader.step_offset = race.race_step - b.step;
        else race.race_step = b.step;
    }
    for (uint32_t k = 0; k < b.size / DEMO_ENTRY_SIZE; k++) {
        uint8_t e[DEMO_ENTRY_SIZE];
        if (data_read(e, sizeof e, f) != sizeof e) {
            snprintf(reason, size_t(reason_size), "an incomplete block at byte %lld", (long long)reader.block_position);
            return false;
        }
        int ordinal = e[0], step = int(get_u32(e + 1));
        // Entries cannot name a rider beyond the header's count or a step later than the block's
        // own, since the writer only flushes steps up to the current one.
        if (ordinal >= reader.header.rider_count || step < 0 || step > b.step) {
            snprintf(reason, size_t(reason_size), "a damaged block at byte %lld (rider %d, step %d)", (long long)reader.block_position,
                     ordinal, step);
            return false;
        }
        RiderSnapshot s;
        memcpy(s.bytes, e + 5, SNAPSHOT_SIZE);
        add_entry(ordinal, step + reader.step_offset, s);
    }
    return true;
}

// Handles at most 128 blocks per call, and stops earlier once the stream is more than
// DEMO_READ_AHEAD steps ahead.
void read_blocks()
{
    DataFile* f = reader.file;
    char reason[160];
    for (int n = 0; n < 128 && !reader.stopped; n++) {
        // With race_step 100, next_step 170 and a read-ahead of 64, 100 < 106, so nothing more is
        // read yet.
        if (race.race_step < reader.next_step - DEMO_READ_AHEAD) return;
        Block b;
        BlockStatus status = next_block(f, reader.block_position, reader.previous_size, reader.last_block_step, &b, reason, sizeof reason);
        if (status != BLOCK_OK) {
            // A clean end stops without a reason; truncation and damage log theirs.
            stop_reading(status == BLOCK_END ? nullptr : reason);
            return;
        }
        char text[DEMO_TEXT_MAX + 1];
        size_t got = 0;
        bool whole;
        switch (b.type) {
            case DEMO_STATES:
                if (!read_states(b, reason, sizeof reason)) {
                    stop_reading(reason);
                    return;
                }
                break;
            case DEMO_MESSAGE:
                // Shown even when cut to DEMO_TEXT_MAX bytes.
                read_text(f, b.size, text, &got);
                show_message(text);
                break;
            case DEMO_ERODE: {
                int mode;
                // Only a payload read whole and parsed changes the mode; negative modes become 0.
                if (read_text(f, b.size, text, &got) && sscanf(text, "erode %d", &mode) == 1) race.erosion_amount = std::max(0, mode);
                break;
            }
            case DEMO_EROSION:
                whole = read_text(f, b.size, text, &got);
                // After a rewind, blocks at or before erosion_done come around again; only later
                // packets are dug, so no packet is applied twice.
                if (whole && reader.block_position > reader.erosion_done) {
                    erosion_enqueue(track.terrain, reinterpret_cast<const uint8_t*>(text), int(got));
                    reader.erosion_done = reader.block_position;
                }
                break;
            default:
                break;
        }
        // Updated for every block type, keeping the link chain and the step order check in step
        // with the file.
        reader.previous_size = b.size;
        reader.last_block_step = b.step;
        // Advances by the declared size whatever was read, so skipped and truncated payloads do
        // not shift the next header.
        reader.block_position += DEMO_BLOCK_HEADER + int64_t(b.size);
        // Before the first states block, next_step stays put.
        if (reader.first_step != NO_STEP) reader.next_step = b.step + reader.step_offset;
    }
}

// Version 4 rows use the shorter snapshot record.
int record_size() { return reader.header.version == 4 ? SNAPSHOT_V4_SIZE : SNAPSHOT_SIZE; }

// Versions 4 and 5: one row of snapshots per step, to the replayed riders in slot order.
void read_rows()
{
    // Old demos are read at most DEMO_ROW_READ_AHEAD rows ahead of the race.
    if (race.race_step < reader.next_step - DEMO_ROW_READ_AHEAD) return;
    // Rows carry no step, so the first row read is taken as the current race step.
    if (reader.first_step == NO_STEP) {
        reader.next_step = race.race_step;
        reader.first_step = race.race_step;
    }
    // The k-th record of a row goes to the k-th replayed slot in slot order; records beyond the
    // replayed riders are read and dropped.
    int slots[MAX_RIDERS], count = 0;
    for (int i = 0; i < MAX_RIDERS; i++)
        if (rider_table[i].bike && rider_table[i].kind == RIDER_REPLAYED) slots[count++] = i;
    int size = record_size();
    while (!reader.stopped && reader.next_step <= race.race_step + DEMO_ROW_READ_AHEAD) {
        for (int k = 0; k < reader.header.rider_count; k++) {
            RiderSnapshot s{};
            if (data_read(s.bytes, size_t(size), reader.file) != size_t(size)) {
                // A short read at the start of a row is a clean end; a short read inside a row is
                // an incomplete row.
                stop_reading(k > 0 ? "an incomplete row" : nullptr);
                return;
            }
            reader.last_entry_step = std::max(reader.last_entry_step, reader.next_step);
            if (k < count) add_state_to_history(slots[k], s, reader.next_step);
        }
        reader.next_step++;
    }
}

// Also restores history_version, which playback sets to the demo's version.
void forget_reader()
{
    if (reader.file) data_close(reader.file);
    demo_header_free(&reader.header);
    reader = DemoReader{};
    history_version = SNAPSHOT_VERSION;
}

// ---- recording ----

// Whether a rider goes into the recording (header, histories, blocks).
bool recorded(const Rider& r)
{
    if (!r.bike) return false;
    if (!net.connected) return r.kind == RIDER_HUMAN || r.kind == RIDER_ROBOT;
    if (net.race_slot < MAX_RIDERS) return true;
    return r.kind == RIDER_REPLAYED || r.kind == RIDER_ROBOT;
}

void write_block_header(uint32_t size, int type)
{
    uint8_t head[DEMO_BLOCK_HEADER];
    // The link carries this size XOR the previous one, starting from 0 for the first block.
    put_u32(head, size ^ writer.previous_size);
    put_u32(head + 4, uint32_t(race.race_step));
    head[8] = uint8_t(type);
    data_write(head, sizeof head, writer.file);
    // Kept for the next header's link.
    writer.previous_size = size;
}

void write_block(int type, const void* payload, uint32_t size)
{
    if (!writer.file) return;
    write_block_header(size, type);
    data_write(payload, size, writer.file);
    // Flushed after each block, so the file holds every finished block.
    data_flush(writer.file);
}

// Erosion packets of the recorded race go into the demo, then on as before.
void publish_and_record(const uint8_t* packet, int length)
{
    // Online the server's echo is what is dug and recorded, in the order everyone digs it.
    if (!net.connected) demo_write_erosion(packet, length);
    // Without an earlier hook, the packet is dug here directly.
    if (writer.chained_publish) writer.chained_publish(packet, length);
    else erosion_enqueue(track.terrain, packet, length);
}

void write_header()
{
    // Counted first, so the header's rider count matches the identity lines that follow.
    int count = 0;
    for (const Rider& r : rider_table)
        if (recorded(r)) count++;
    data_printf(writer.file, "LM%02d %d %d %d %d\n", DEMO_VERSION, count, race.race_minutes_steps, race.race_laps, race.gate_drop_step);
    data_printf(writer.file, "%s\n", track.folder ? track.folder : "");
    for (const Rider& r : rider_table) {
        if (!recorded(r)) continue;
        const RiderIdentity& id = r.identity;
        data_printf(writer.file, "%s|%s|%s|%s|%s\n%s\n%s\n\n", r.bike->info.name, id.rider_texture, id.bike_texture,
                    id.wheel_texture, id.head_texture, id.number, id.name);
    }
}

// The header, the race's erosion mode, and the erosion packets from now on.
bool begin_recording(DataFile* f)
{
    // A failed open arrives as null and records nothing.
    if (!f) return false;
    writer.file = f;
    writer.previous_size = 0;
    write_header();
    // The previous hook is kept for chaining and for demo_finish_recording to restore.
    writer.chained_publish = erosion_hooks.publish;
    erosion_hooks.publish = publish_and_record;
    // The erosion mode becomes the first block; playback sets erosion_amount to 0 until it reads
    // this block.
    demo_write_erode(race.erosion_amount);
    return true;
}

// For example, 3 gives "@demos/default03.lmdemo".
std::string backup_name(int i)
{
    char name[64];
    snprintf(name, sizeof name, "@demos/default%02d.lmdemo", i);
    return name;
}

}  // namespace

// ---- header ----

int demo_read_header(DataFile* f, DemoHeader* out, char* reason, int reason_size)
{
    *out = DemoHeader{};
    char line[DEMO_LINE_SIZE];
    int64_t length = 0;
    if (!header_line(f, line, &length)) return why(reason, reason_size, "its first line is missing or too long");
    // The drop step keeps DEMO_DEFAULT_DROP_STEP when the line has only four numbers.
    int fields[5] = {0, 0, 0, 0, DEMO_DEFAULT_DROP_STEP};
    int n = sscanf(line, "LM%d %d %d %d %d", &fields[0], &fields[1], &fields[2], &fields[3], &fields[4]);
    // Version, rider count and time limit are required; laps and drop step are optional.
    if (n < 3) return why(reason, reason_size, "no demo header ('%.40s')", line);
    if (fields[0] < 4 || fields[0] > 6) return why(reason, reason_size, "version %.0s%d, which this build cannot play (4 to 6)", "", fields[0]);
    if (fields[1] < 0 || fields[1] > MAX_RIDERS) return why(reason, reason_size, "%.0s%d riders (at most 160 fit)", "", fields[1]);
    out->version = fields[0];
    out->time_limit_steps = std::max(0, fields[2]);
    out->laps = n >= 4 ? fields[3] : 0;
    out->gate_drop_step = fields[4];
    if (!header_line(f, line, &length)) return why(reason, reason_size, "no track line");
    snprintf(out->track, sizeof out->track, "%s", line);
    // At least one identity is allocated, so a zero-rider header still has a riders array.
    out->riders = static_cast<RiderIdentity*>(alloc_zeroed(size_t(std::max(fields[1], 1)), sizeof(RiderIdentity)));
    if (!out->riders) fatal_out_of_memory();
    for (int i = 0; i < fields[1]; i++) {
        RiderIdentity& id = out->riders[i];
        // Every failure frees the riders and returns 0 through why.
        if (!header_line(f, line, &length)) return demo_header_free(out), why(reason, reason_size, "an incomplete rider %.0s%d", "", i + 1);
        split_identity(line, &id);
        if (!header_line(f, line, &length)) return demo_header_free(out), why(reason, reason_size, "an incomplete rider %.0s%d", "", i + 1);
        copy_field(id.number, NUMBER_CHARS + 1, line, strlen(line));
        // Versions 4 and 5 end each rider after its number line.
        if (out->version < 6) continue;
        if (!header_line(f, line, &length)) return demo_header_free(out), why(reason, reason_size, "an incomplete rider %.0s%d", "", i + 1);
        copy_field(id.name, RIDER_TEXT_SIZE, line, strlen(line));
        // Lines after the name are skipped up to the empty line that ends the rider.
        for (;;) {
            if (!header_line(f, line, &length)) return demo_header_free(out), why(reason, reason_size, "an incomplete rider %.0s%d", "", i + 1);
            if (!line[0]) break;
        }
    }
    // Set only when the whole header has parsed.
    out->rider_count = fields[1];
    out->length = length;
    return 1;
}

// Nulls riders, so a second call frees nothing.
void demo_header_free(DemoHeader* h)
{
    if (h->riders) free_bytes(h->riders);
    h->riders = nullptr;
    h->rider_count = 0;
}

int demo_scan(const char* name, DemoHeader* header, DemoScan* scan)
{
    DataFile* f = data_open(name, "rb");
    if (!f) {
        *header = DemoHeader{};
        *scan = DemoScan{};
        // Header and scan are zeroed first, so the caller sees empty results with the reason.
        snprintf(scan->why, sizeof scan->why, "it cannot be opened");
        return 0;
    }
    return demo_scan_file(f, header, scan);
}

int demo_scan_file(DataFile* f, DemoHeader* header, DemoScan* scan)
{
    *scan = DemoScan{};
    // -1 stands for no snapshot seen.
    scan->first_step = scan->last_step = -1;
    if (!demo_read_header(f, header, scan->why, sizeof scan->why)) {
        data_close(f);
        return 0;
    }
    auto seen = [&](int step) {
        scan->state_entries++;
        if (scan->first_step < 0 || step < scan->first_step) scan->first_step = step;
        scan->last_step = std::max(scan->last_step, step);
    };
    // Versions 4 and 5 are walked row by row: each complete row counts as a block, and its index
    // is its step.
    if (header->version < 6) {
        // A zero-rider header still reads one record per row.
        int size = (header->version == 4 ? SNAPSHOT_V4_SIZE : SNAPSHOT_SIZE) * std::max(1, header->rider_count);
        // Large enough for the longest row, MAX_RIDERS full snapshots.
        uint8_t row[SNAPSHOT_SIZE * MAX_RIDERS];
        for (;;) {
            size_t got = data_read(row, size_t(size), f);
            if (got < size_t(size)) {
                if (got > 0) {
                    scan->damaged = true;
                    snprintf(scan->why, sizeof scan->why, "an incomplete row");
                }
                break;
            }
            seen(scan->blocks++);
        }
        data_close(f);
        return 1;
    }
    int64_t position = header->length;
    uint32_t previous = 0;
    int last = 0;
    for (;;) {
        Block b;
        BlockStatus status = next_block(f, position, previous, last, &b, scan->why, sizeof scan->why);
        if (status != BLOCK_OK) {
            scan->damaged = status != BLOCK_END;
            break;
        }
        // Oddly sized states blocks are not inspected, as playback skips them too.
        if (b.type == DEMO_STATES && b.size % DEMO_ENTRY_SIZE == 0) {
            bool good = true;
            for (uint32_t k = 0; k < b.size / DEMO_ENTRY_SIZE && good; k++) {
                uint8_t e[DEMO_ENTRY_SIZE];
                int step = -1;
                // A failed read leaves step at -1, which fails the check below.
                if (data_read(e, sizeof e, f) == sizeof e) step = int(get_u32(e + 1));
                good = step >= 0 && step <= b.step && e[0] < header->rider_count;
                if (good) seen(step);
            }
            if (!good) {
                scan->damaged = true;
                snprintf(scan->why, sizeof scan->why, "a damaged or incomplete block at byte %lld", (long long)position);
                break;
            }
        }
        scan->blocks++;
        previous = b.size;
        last = b.step;
        position += DEMO_BLOCK_HEADER + int64_t(b.size);
    }
    data_close(f);
    return 1;
}

// ---- playback ----

int demo_open_playback(const char* name, char* track_out, int size, char* reason_out, int reason_size)
{
    // Closes any demo playing before a new one opens.
    forget_reader();
    std::string chosen = name ? name : "";
    // The default is the track's fast lap in time trial, otherwise the standard recording.
    if (chosen.empty())
        chosen = race.time_trial_mode && track.folder ? std::string("@") + track.folder + "/fastlap.lmdemo" : "@demos/default.lmdemo";
    DataFile* f = data_open(chosen.c_str(), "rb");
    if (!f) {
        log_printf("Can't play demo '%s': it cannot be opened\n", chosen.c_str());
        if (reason_out && reason_size > 0) snprintf(reason_out, size_t(reason_size), "it cannot be opened");
        return 0;
    }
    return demo_open_playback_file(f, chosen.c_str(), track_out, size, reason_out, reason_size);
}

int demo_open_playback_file(DataFile* f, const char* name, char* track_out, int size, char* reason_out, int reason_size)
{
    // Needed here as well, since callers may open a file directly.
    forget_reader();
    std::string chosen = name;
    char reason[256];
    if (!demo_read_header(f, &reader.header, reason, sizeof reason)) {
        log_printf("Can't play demo '%s': %s\n", chosen.c_str(), reason);
        if (reason_out && reason_size > 0) snprintf(reason_out, size_t(reason_size), "%s", reason);
        data_close(f);
        // The reader is reset after a failure, so demo_playing is false.
        reader = DemoReader{};
        return 0;
    }
    reader.file = f;
    snprintf(reader.name, sizeof reader.name, "%s", chosen.c_str());
    reader.block_position = reader.header.length;
    // No ordinal has a slot until demo_take_rider hands it one.
    for (int& slot : reader.rider_map) slot = MAX_RIDERS;
    // Histories decode snapshots in the demo's version.
    history_version = reader.header.version;
    if (track_out && size > 0) snprintf(track_out, size_t(size), "%s", reader.header.track);
    log_printf("Playing demo '%s' (version %d, %d riders, track %s)\n", reader.name, reader.header.version, reader.header.rider_count,
               reader.header.track);
    return 1;
}

int demo_play(const char* name)
{
    char track_dir[DEMO_LINE_SIZE];
    if (!demo_open_playback(name, track_dir, sizeof track_dir)) return 0;
    // An empty lineup; the riders come from the demo through demo_take_rider.
    static const int EMPTY[MAX_RIDERS] = {};
    RaceStart start;
    start.track = track_dir;
    start.lineup = EMPTY;
    start.playback = true;
    start.laps = 1000;
    return race_setup(&start);
}

void demo_close_playback() { forget_reader(); }

bool demo_playing() { return reader.file != nullptr; }

const DemoHeader* demo_playback_header() { return reader.file ? &reader.header : nullptr; }

int demo_rider_count() { return reader.file ? reader.header.rider_count : 0; }

// Riders are handed out in header order: the n-th successful call gets ordinal n.
bool demo_take_rider(int slot, RiderIdentity* out)
{
    if (!reader.file || reader.taken >= reader.header.rider_count || slot < 0 || slot >= MAX_RIDERS) return false;
    *out = reader.header.riders[reader.taken];
    reader.rider_map[reader.taken++] = slot;
    return true;
}

int demo_rider_slot(int ordinal)
{
    // Only ordinals already handed out have a slot.
    if (!reader.file || ordinal < 0 || ordinal >= std::min(reader.taken, MAX_RIDERS)) return MAX_RIDERS;
    return reader.rider_map[ordinal];
}

void demo_apply_race_parameters()
{
    if (!reader.file) return;
    race.race_minutes_steps = reader.header.time_limit_steps;
    race.race_laps = reader.header.laps;
    race.gate_drop_step = reader.header.gate_drop_step;
    race.erosion_amount = 0;   // until the demo sets its erosion mode
}

// Waits for both the reader stopping and the race passing the newest snapshot, so buffered states
// finish replaying.
bool demo_playback_over() { return reader.file && reader.stopped && race.race_step > reader.last_entry_step; }

int demo_last_step() { return reader.file ? reader.last_entry_step : -1; }

void read_demo_ahead()
{
    if (!reader.file) return;
    // Version 6 uses linked blocks; 4 and 5 use fixed rows.
    if (reader.header.version == 6) read_blocks();
    else read_rows();
}

void demo_seek(double seconds)
{
    // Seeks only during playback, with no recording, while every rider with a bike is replayed.
    if (!reader.file || writer.file) return;
    for (const Rider& r : rider_table)
        if (r.bike && r.kind != RIDER_REPLAYED) return;
    // Forward skips on version 6 always re-simulate, so erosion and gates play out as recorded.
    if (seconds > 0 && (reader.header.version == 6 || demo_accurate_skip)) {
        int target = int(race.race_step + seconds / SIM_STEP);
        void (*roost)() = race_hooks.roost_emit;
        // Restored after the loop.
        race_hooks.roost_emit = nullptr;   // no dirt while skipping
        while (race.race_step < target) world_tick();
        race_hooks.roost_emit = roost;
        return;
    }
    // Target step minus one, never below 0.
    int c = std::max(0, int(race.race_step + seconds / SIM_STEP - 1));
    DataFile* f = reader.file;
    if (reader.header.version == 6) {
        int64_t position = reader.block_position;
        uint32_t previous = reader.previous_size;
        int last_step = INT_MAX;
        // Walks backwards through the links. At a position, previous holds the size of the block
        // before it, so that block starts previous + 9 bytes back. Its stored link XOR previous
        // gives the size of the block before it in turn.
        while (position > reader.header.length) {
            int64_t start = position - (int64_t(previous) + DEMO_BLOCK_HEADER);
            uint8_t head[8];
            // Only link and step are read; the type byte is not needed.
            if (start < reader.header.length || !move_to(f, start) || data_read(head, sizeof head, f) != sizeof head) break;
            previous ^= get_u32(head);
            position = start;
            last_step = int(get_u32(head + 4));
            // Stops at the first block early enough for a full read-ahead before c, or at the
            // stream start.
            if (last_step <= std::max(0, c - DEMO_READ_AHEAD)) break;
        }
        reader.block_position = position;
        reader.previous_size = previous;
        // Lets the step order check accept the blocks read again; 0 at the stream start.
        reader.last_block_step = position > reader.header.length ? std::max(0, last_step) : 0;
    } else {
        // Rows have a fixed size: header length 300, c 10, two riders and 39-byte records give 300
        // + 10 * 2 * 39 = 1080.
        int64_t at = reader.header.length + int64_t(c) * reader.header.rider_count * record_size();
        if (!data_seek(f, at)) return;
    }
    reader.next_step = c;
    reader.stopped = false;
    reader.told = false;
    reader.last_entry_step = -1;
    // On a rewind, gate times after c (and negative ones) are dropped, gate progress is reset, and
    // frozen results reopen.
    if (c < race.race_step) {
        bool dropped = false;
        for (const Rider& r : rider_table) {
            Bike* bike = r.bike;
            if (!bike) continue;
            GrowList<int>& times = bike->gate_times;
            int before = times.count;
            while (times.count > 0 && (times[times.count - 1] > c || times[times.count - 1] < 0)) times.count--;
            if (times.count != before) {
                set_gate_progress(bike, times.count);
                dropped = true;
            }
        }
        if (dropped) race.results_frozen = false;
        race_order_update();
    }
    race.race_step = c;
    // Old histories are cleared so only states read from the new position remain.
    history_clear();
    read_demo_ahead();
    world_tick();
}

// ---- recording ----

void demo_start_recording()
{
    // Finishes any recording under way, restoring the erosion hook.
    demo_finish_recording();
    std::string name;
    if (race.time_trial_mode && track.folder) {
        name = std::string("@") + track.folder + "/lastlap.lmdemo";
    } else {
        // Rotation with 3 backups: 01 becomes 02, 00 becomes 01, then the standard file becomes
        // 00.
        int n = std::clamp(demo_backups, 0, MAX_BACKUPS);
        for (int i = n - 2; i >= 0; i--) data_rename(backup_name(i).c_str(), backup_name(i + 1).c_str());
        if (n > 0) data_rename("@demos/default.lmdemo", backup_name(0).c_str());
        name = "@demos/default.lmdemo";
    }
    // Not recorded when it cannot be created.
    if (begin_recording(data_open(name.c_str(), "wb"))) writer.recording = name;
}

int demo_record_to(const char* name)
{
    demo_finish_recording();
    // A null name fails and is logged.
    if (begin_recording(name ? data_open(name, "wb") : nullptr)) {
        writer.recording = name;
        return 1;
    }
    log_printf("Can't record a demo into '%s'\n", name ? name : "");
    return 0;
}

void demo_finish_recording()
{
    if (!writer.file) return;
    data_close(writer.file);
    // Restores the hook captured by begin_recording.
    erosion_hooks.publish = writer.chained_publish;
    if (!writer.final_name.empty()) {
        std::string to = "@demos/" + writer.final_name;
        if (data_rename(writer.recording.c_str(), to.c_str())) log_printf("Demo saved as '%s'\n", to.c_str());
        else log_printf("Can't rename the demo '%s' to '%s'\n", writer.recording.c_str(), to.c_str());
    }
    // Clears the pending name too.
    writer = DemoWriter{};
}

int demo_set_name(const char* name)
{
    // Time trial recordings keep their fixed name.
    if (!writer.file || race.time_trial_mode) return 0;
    std::string n = name ? name : "";
    // A plain file name in demos/: no folders, nothing hidden.
    if (n.size() > 1016 || n.empty() || n.find('/') != std::string::npos || n[0] == '.') return -1;
    const std::string ending = ".lmdemo";
    // "run" becomes "run.lmdemo"; "run.lmdemo" is kept as it is.
    if (n.size() < ending.size() || n.compare(n.size() - ending.size(), ending.size(), ending) != 0) n += ending;
    writer.final_name = n;
    return 1;
}

const char* demo_pending_name() { return writer.final_name.c_str(); }

bool demo_recording() { return writer.file != nullptr; }

void demo_write_message(const char* text) { write_block(DEMO_MESSAGE, text, uint32_t(strlen(text))); }

void demo_write_erode(int mode)
{
    char text[32];
    int n = snprintf(text, sizeof text, "erode %d", mode);
    write_block(DEMO_ERODE, text, uint32_t(n));
}

void demo_write_erosion(const uint8_t* packet, int length)
{
    // Empty packets write no block.
    if (length > 0) write_block(DEMO_EROSION, packet, uint32_t(length));
}

void record_history(bool force)
{
    if (!writer.file) return;
    int step = race.race_step;
    // Every 4 steps, or when forced, simulated riders get a snapshot in their histories.
    if (force || step % 4 == 0) {
        for (int i = 0; i < MAX_RIDERS; i++) {
            const Rider& r = rider_table[i];
            if (r.bike && (r.kind == RIDER_HUMAN || r.kind == RIDER_ROBOT)) add_state_to_history(i, encode_snapshot(r.bike, track.terrain), step);
        }
    }
    // States blocks are written every 16 steps, or when forced.
    if (!force && step % 16 != 0) return;
    uint32_t n = 0;
    // Total pending entries, needed for the block size before any entry is written.
    for (int i = 0; i < MAX_RIDERS; i++)
        if (recorded(rider_table[i])) n += uint32_t(state_history[i].pending);
    if (n == 0) return;
    write_block_header(n * DEMO_ENTRY_SIZE, DEMO_STATES);
    int ordinal = 0;
    for (int i = 0; i < MAX_RIDERS; i++) {
        if (!recorded(rider_table[i])) continue;
        StateHistory& h = state_history[i];
        // Oldest pending first. With head 5 and pending 3, the indices are 3, 4, 5; with head 1,
        // index -1 wraps to HISTORY_SIZE - 1.
        for (int k = h.pending - 1; k >= 0; k--) {
            int at = ((h.head - k) % HISTORY_SIZE + HISTORY_SIZE) % HISTORY_SIZE;
            uint8_t e[DEMO_ENTRY_SIZE];
            // The ordinal counts recorded riders in table order, matching the header's rider
            // order.
            e[0] = uint8_t(ordinal);
            put_u32(e + 1, uint32_t(h.steps[at]));
            memcpy(e + 5, h.snapshots[at].bytes, SNAPSHOT_SIZE);
            data_write(e, sizeof e, writer.file);
        }
        // Cleared for every recorded rider once its entries are written.
        h.pending = 0;
        ordinal++;
    }
    data_flush(writer.file);
}
