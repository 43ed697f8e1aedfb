// Fuzzes the scanf-style reader. The input's first line (up to 64 bytes) is the format, the rest the
// data. Every conversion gets a buffer larger than the data, so any format with at most eight
// directives is safe to pass.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "content/datafile.h"

namespace {
constexpr size_t MAX_DATA = 4000;
alignas(16) char destinations[8][MAX_DATA + 64];
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const uint8_t* end_of_format = static_cast<const uint8_t*>(memchr(data, '\n', size < 64 ? size : 64));
    if (!end_of_format) return 0;
    std::string format(reinterpret_cast<const char*>(data), size_t(end_of_format - data));
    if (format.find('\0') != std::string::npos) return 0;
    size_t percents = 0;
    for (char c : format) percents += c == '%';
    if (percents > 8) return 0;
    const uint8_t* text = end_of_format + 1;
    size_t length = size - size_t(text - data);
    if (length > MAX_DATA) return 0;

    DataFile* f = data_open_memory(text, length, false, false);
    if (!f) return 0;
    char* d[8];
    for (int i = 0; i < 8; i++) d[i] = destinations[i];
    int n = data_scanf(f, format.c_str(), d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    if (n < -1 || n > 8) __builtin_trap();
    data_close(f);

    f = data_open_memory(text, length, false, false);
    if (!f) return 0;
    for (int i = 0; i < 4; i++) {
        data_skip_comments(f);
        data_read_int(f);
    }
    data_close(f);
    return 0;
}
