// Fuzzes the gzip layer: the header parser, then inflating whatever follows, either straight from
// memory or through the scrambled layer (the input is scrambled first, so its key block is valid).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "content/datafile.h"
#include "content/datafile_internal.h"
#include "content/scramble.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    bool through_scrambled = data[0] & 1;
    data++;
    size--;
    // The layer looks for the header in its first 16 KiB of input.
    size_t first = size < DATA_GZIP_IN_BYTES ? size : DATA_GZIP_IN_BYTES;
    long header = gzip_header_length(data, first);
    if (header > long(first)) abort();

    std::vector<unsigned char> scrambled;
    DataFile* f;
    if (through_scrambled) {
        if (!scramble_buffer(data, size, &scrambled)) return 0;
        f = data_open_memory(scrambled.data(), scrambled.size(), true, true);
    } else {
        f = data_open_memory(data, size, true, false);
    }
    if ((f != nullptr) != (header >= 0)) abort();   // opening succeeds exactly for a valid header
    if (!f) return 0;
    char buf[700];
    size_t total = 0, got;
    while ((got = data_read(buf, sizeof buf, f)) > 0 && total < (64u << 20)) total += got;
    if (data_getc(f) != -1 && total < (64u << 20)) abort();
    data_close(f);
    return 0;
}
