// Internals of the data-file layer shared by its source files, the packing tools and the fuzz targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "content/datafile.h"

constexpr int64_t DATA_LIMIT_MAX = 0x7FFFFFFF;   // limit of data that is not an archive member
constexpr int DATA_ARCHIVE_LINE_BYTES = 1024;    // buffer for one archive header line
constexpr size_t DATA_GZIP_IN_BYTES = 16384;
constexpr size_t DATA_GZIP_OUT_BYTES = 1024;

// One member as listed in an archive header.
struct DataArchiveMember {
    std::string name;      // runs of '/' collapsed
    int64_t offset = 0;    // from the start of the archive file
    int64_t size = 0;
};

// Reads an archive header from the start of f. Returns 1 and the members in header order, or 0 when
// the header is invalid (members is then empty).
int data_archive_parse(DataFile* f, std::vector<DataArchiveMember>* members);

// Wraps an open stream (taken over; closed on failure) positioned at the data. size is the stored
// byte count of the data (archive member size) or negative when unknown. Sets up the gzip and
// scrambled layers as asked; null when a layer cannot be set up.
DataFile* data_wrap_stream(FILE* file, long base, int64_t size, bool gzip, bool scrambled);

// Bytes of decoded data below the DataFile's own bookkeeping (no pushback, no limit).
size_t data_layer_read(DataFile* f, void* buf, size_t count);

// Gzip layer (datafile_gzip.cpp).
// Length of the gzip header at the start of p, or -1 when it is not a valid header within n bytes.
long gzip_header_length(const unsigned char* p, size_t n);
// Reads the header through the layer below f (scrambled stream or container, at most in_limit bytes
// in all) and starts the inflater. Null on failure.
DataInflate* gzip_begin(DataFile* f, int64_t in_limit);
size_t gzip_read(DataFile* f, void* buf, size_t count);
void gzip_end(DataInflate* z);
// Compresses data as a gzip stream with modification time 0 (same bytes every run). 1 on success.
int gzip_buffer(const void* data, size_t size, std::vector<unsigned char>* out);

// Helpers for paths.
std::string data_normalise_folder(const std::string& path);   // '\' to '/', runs of '/' collapsed, ends in '/'
std::string data_collapse_slashes(const std::string& name);
void data_make_folders(const char* path);                      // every folder before a '/', errors ignored
