// Demo files: a race recorded as a text header and a stream of blocks (rider snapshots every 16 steps,
// messages, erosion), played back by streaming half a second ahead of the race clock into the
// replayed riders' state histories, rewound and skipped.
//
// Header (version 6 written; 4, 5 and 6 read):
//   "LM06 riders time_limit_steps laps gate_drop_step\n", the track's directory, then per rider
//   "model|rider|bike paint|wheel|head\n", its number, its name and an empty line (versions 4 and 5:
//   no name, no empty line).
// Version 6 blocks: link (u32: payload size XOR the previous block's, the first XORs 0), race step
// (i32), type (u8), payload. Type 1: 44-byte entries (ordinal u8, step i32, snapshot); 2: a message;
// 3: "erode %d"; 5: one erosion packet; other types are skipped. Versions 4 and 5 hold one row per
// step instead: a 26- or 39-byte snapshot per rider.
#pragma once

#include <cstdint>

#include "common/sim.h"

struct DataFile;
struct RiderIdentity;

constexpr int DEMO_VERSION = 6;
constexpr int DEMO_LINE_SIZE = 1024;
constexpr int DEMO_ENTRY_SIZE = 44;
constexpr int DEMO_BLOCK_HEADER = 9;
constexpr int DEMO_TEXT_MAX = 1023;                        // message, erode and erosion payloads read
constexpr uint32_t DEMO_BLOCK_MAX = 1u << 20;             // a larger payload is a damaged link
constexpr int DEMO_DEFAULT_DROP_STEP = 1792;              // 14 s, when a header names none
constexpr int DEMO_READ_AHEAD = 64;                       // steps (version 6)
constexpr int DEMO_ROW_READ_AHEAD = 8;                    // steps (versions 4 and 5)

enum DemoBlockType : int { DEMO_STATES = 1, DEMO_MESSAGE = 2, DEMO_ERODE = 3, DEMO_EROSION = 5 };

// A demo's header as read.
struct DemoHeader {
    int version;
    int rider_count;
    int time_limit_steps, laps, gate_drop_step;
    char track[DEMO_LINE_SIZE];
    RiderIdentity* riders;   // rider_count identities, owned by the header (demo_header_free)
    int64_t length;          // bytes of the text header: where the stream starts
};

// Reads the header from the start of f. 1 on success; 0 with the reason in why.
int demo_read_header(DataFile* f, DemoHeader* out, char* why, int why_size);
void demo_header_free(DemoHeader* h);

// What a walk over the whole stream finds (lmdemo info).
struct DemoScan {
    int blocks;          // good blocks (version 6) or complete rows (4, 5)
    int state_entries;
    int first_step, last_step;   // of the snapshots; -1 when none
    bool damaged;        // the stream ends in an incomplete or damaged block
    char why[256];       // what ended it, when damaged
};
// Walks a demo file. 1 on success (a damaged stream still scans up to its last good block); 0 when
// the file or its header cannot be read (why says which).
int demo_scan(const char* name, DemoHeader* header, DemoScan* scan);
// The same over an open file, which it closes.
int demo_scan_file(DataFile* f, DemoHeader* header, DemoScan* scan);

// ---- Playback ----

// Opens a demo for playback; on success writes its track directory into track (size bytes) and returns
// 1. Failures are logged with the reason, which also goes into reason (reason_size bytes) when given; 0.
int demo_open_playback(const char* name, char* track, int size, char* reason = nullptr, int reason_size = 0);
// The same for an open file (named name in messages), which the reader then owns (closed on failure).
int demo_open_playback_file(DataFile* f, const char* name, char* track, int size, char* reason = nullptr,
                            int reason_size = 0);
// Opens the demo and sets up its race as the playback menu does: every slot from the demo, nothing
// recorded, the header's race. 1 when it plays; 0 when the demo or its track does not open (logged).
int demo_play(const char* name);
// Closes the demo being played, if any.
void demo_close_playback();
bool demo_playing();
// The header of the demo being played (null when none).
const DemoHeader* demo_playback_header();
// Riders of the demo being played (0 when none is open).
int demo_rider_count();
// The next demo rider for an empty slot during playback: its identity; the slot is remembered for the
// demo reader. False when the demo has no more riders.
bool demo_take_rider(int slot, RiderIdentity* out);
// The slot demo rider ordinal rides in (MAX_RIDERS when none).
int demo_rider_slot(int ordinal);
// Race set-up of a playback: the header's time limit, laps and drop step replace the race's.
void demo_apply_race_parameters();
// The reader has stopped (end of the file, an incomplete or a damaged block) and the race is past
// the last snapshot read.
bool demo_playback_over();
// The largest snapshot step read so far (-1 before any).
int demo_last_step();

// Rewind (seconds < 0) or skip: only while a demo plays, none records and every rider is replayed.
void demo_seek(double seconds);
// "--accurate-skip": rewinds and skips of old demos re-simulate too.
extern bool demo_accurate_skip;

// ---- Recording ----

// Starts a new demo: "@demos/default.lmdemo" after rotating the backups (time trial: the track's
// "lastlap.lmdemo"). Nothing is recorded when it cannot be created.
void demo_start_recording();
// Starts recording into the named file (data name or path) with the riders present now; 0 when it
// cannot be created (logged).
int demo_record_to(const char* name);
// Closes the demo being recorded, if any, and gives it the name set with demo_set_name.
void demo_finish_recording();
// The console's "namedemo": the recording under way is renamed to "@demos/" + name when it is finished.
// 0 when nothing is recorded (or in time trial), -1 for a name too long (over 1016 characters) or
// one that is not a plain file name; 1 when set. ".lmdemo" is added unless the name ends so.
int demo_set_name(const char* name);
// The name set for the recording, empty when none.
const char* demo_pending_name();
bool demo_recording();
// Backups of the standard recording kept (0..100); the configuration's "demo_backups".
extern int demo_backups;

// Blocks written at once with the current race step (messages, the erosion mode, erosion packets).
void demo_write_message(const char* text);
void demo_write_erode(int mode);
void demo_write_erosion(const uint8_t* packet, int length);

// Every step: snapshots of the simulated riders into their histories every 4 steps and a states
// block every 16 (force: now, whatever the step); then reading ahead in the demo being played.
void record_history(bool force);
void read_demo_ahead();
