// The data-file layer: every content and user file is opened here by data name ("@name" is relative
// to the data folders, the user folder first; anything else is an ordinary path). It hides where a
// file lives (user folder, game data folder, inside a ".saf" archive), gzip compression and
// scrambling, and offers the scanf-style reader that every text format uses.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct ScrambledStream;
struct DataInflate;

// One open file, owned by the caller from data_open to data_close.
struct DataFile {
    FILE* file = nullptr;
    long base = 0;                 // offset of the data inside its container
    int64_t limit = 0;             // decoded bytes that may be read
    int64_t position = 0;          // decoded bytes consumed so far
    int pushback = -1;             // one character read ahead by data_peekc, or -1
    bool gzip = false;
    bool scrambled = false;
    DataInflate* inflate = nullptr;     // gzip layer state when gzip is set
    ScrambledStream* scram = nullptr;   // decryption layer when scrambled is set
};

// Folders and index.
const char* data_folder(int index);          // null outside 0..count-1; folder 0 is the user folder
int data_folder_count();
// The user folder ("<XDG data home>/Loamster/"), or null when the environment names none.
const char* data_user_folder();
// Tools of the build tree live in build/tools: without LM_HOME they read the game folder beside them
// (build/game) when it holds the game data, installed ones the installed data (../share/loamster).
void data_use_build_game_folder();
// The game data folder of an executable in exe_folder: that folder when the game data is there, else
// exe_folder/../share/loamster when it is there (an installed game), else exe_folder.
std::string data_installed_folder(const std::string& exe_folder);
// Creates every folder along path (each prefix that ends before a '/'); errors are ignored.
void data_make_folders(const char* path);
DataFile* data_open(const char* name, const char* mode);
void data_close(DataFile* f);
const char* const* data_file_list();         // null-terminated, distinct names in index order
int data_describe_entry(int index, char* buf, size_t size);
int data_rename(const char* from, const char* to);
// Atomic replacement of a written file: data_open_replace opens "<name>.tmp" for writing; data_commit
// closes it and, when every byte reached the file, renames it over name (1). Otherwise it removes the
// temporary file, leaves name as it was and returns 0. A crash in between leaves name untouched too.
DataFile* data_open_replace(const char* name);
int data_commit(DataFile* f, const char* name);
void data_open_home_folder();
void data_shutdown();
// A read-only DataFile over size bytes at data (which must outlive it), with the gzip and scrambled
// layers as asked; null when a layer cannot be set up. Used by tests and fuzzing.
DataFile* data_open_memory(const void* data, size_t size, bool gzip, bool scrambled);

// Reading.
int data_getc(DataFile* f);
int data_peekc(DataFile* f);
char* data_gets(char* buf, int size, DataFile* f);
size_t data_read(void* buf, size_t count, DataFile* f);
int data_scanf(DataFile* f, const char* format, ...);
int data_vscanf(DataFile* f, const char* format, va_list ap);
int data_read_int(DataFile* f);              // INT32_MIN when no integer could be read
void data_skip_comments(DataFile* f);
int data_seek(DataFile* f, int64_t position);
int data_is_scrambled(const DataFile* f);

// Writing goes straight to the underlying stream.
int data_putc(int c, DataFile* f);
int data_puts(const char* s, DataFile* f);
size_t data_write(const void* buf, size_t count, DataFile* f);
int data_printf(DataFile* f, const char* format, ...) __attribute__((format(printf, 2, 3)));
int data_flush(DataFile* f);
