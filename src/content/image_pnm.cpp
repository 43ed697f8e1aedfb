// PPM, PGM and the predictive raw format (J6/J7).
#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/log.h"
#include "content/datafile.h"
#include "content/image.h"
#include "content/image_internal.h"

namespace {

// 1 MiB: the first read step of read_exact and the cap on up-front reservations.
constexpr size_t READ_CHUNK = size_t(1) << 20;

// White space and '#' comment lines, then a decimal number; -1 when there is none. Values beyond
// 10^12 stop growing: they are refused as dimensions anyway.
int64_t read_header_number(DataFile* f)
{
    data_skip_comments(f);
    int c = data_peekc(f);
    if (c < '0' || c > '9') return -1;
    int64_t value = 0;
    while ((c = data_peekc(f)) >= '0' && c <= '9') {
        data_getc(f);
        // Digits past the cap are still consumed, so the number ends where the digits end and
        // int64 cannot overflow. Such values also fail the 65535 sample-maximum check.
        if (value < 1000000000000) value = value * 10 + (c - '0');
    }
    return value;
}

// The single white-space byte that ends a header.
bool read_header_end(DataFile* f)
{
    int c = data_getc(f);
    // Exactly one byte is consumed, so binary data whose first byte has a white-space value is not
    // swallowed. A negative value (end of data) fails.
    return c >= 0 && isspace(c);
}

// Reads count bytes into out, growing the buffer as data arrives so that a header claiming a huge
// picture over a short file costs no more memory than the file holds.
bool read_exact(DataFile* f, std::vector<uint8_t>* out, size_t count)
{
    out->clear();
    size_t done = 0;
    while (done < count) {
        // The step is at least READ_CHUNK and at least what has been read so far, so the buffer
        // roughly doubles: 1 MiB, 1 MiB, 2 MiB, 4 MiB, and so on, capped by what remains.
        size_t step = std::min(count - done, std::max(READ_CHUNK, done));
        out->resize(done + step);
        size_t got = data_read(out->data() + done, step, f);
        done += got;
        // On a short read the partial data is discarded and the caller gets an empty buffer.
        if (got < step) {
            out->clear();
            return false;
        }
    }
    return true;
}

// Decimal samples separated by white space (comment lines allowed between them).
bool read_text_samples(DataFile* f, std::vector<uint8_t>* out, size_t count, int max)
{
    out->clear();
    // Text samples are appended one at a time, so the reservation is capped; a huge claimed count
    // over a short file fails at the first missing number.
    out->reserve(std::min(count, READ_CHUNK));
    for (size_t i = 0; i < count; i++) {
        int64_t v = read_header_number(f);
        if (v < 0) {
            out->clear();
            return false;
        }
        out->push_back(image_scale_sample(v, max));
    }
    return true;
}

// Shared body of PPM and PGM after the magic word.
bool pnm_read_body(DataFile* f, bool raw, int channels, const char* kind, Image* out)
{
    int64_t width = read_header_number(f);
    // Each number is read only when the one before succeeded; a -1 carries through to the combined
    // check.
    int64_t height = width < 0 ? -1 : read_header_number(f);
    int64_t max = height < 0 ? -1 : read_header_number(f);
    // The dimensions and sample range are checked before any pixel memory is allocated.
    if (width < 0 || height < 0 || max < 1 || max > 65535 || !image_size_ok(width, height) || !read_header_end(f)) {
        log_printf("Can't get %s dimensions\n", kind);
        return false;
    }
    size_t count = size_t(width) * size_t(height) * size_t(channels);
    bool ok;
    if (!raw) {
        ok = read_text_samples(f, &out->pixels, count, int(max));
    } else if (max < 256) {
        ok = read_exact(f, &out->pixels, count);
        // Samples are rescaled only when max is not 255; with max 15, 15 becomes 255 and 7 becomes
        // 1785 / 15 = 119.
        if (ok && max != 255)
            for (uint8_t& v : out->pixels) v = image_scale_sample(v, int(max));
    } else {
        // Samples above 255 take two bytes, most significant first.
        std::vector<uint8_t> wide;
        ok = read_exact(f, &wide, count * 2);
        if (ok) {
            out->pixels.resize(count);
            // With max 1023, the bytes 2 and 0 make 512, which scales to 130560 / 1023 = 127.
            for (size_t i = 0; i < count; i++) out->pixels[i] = image_scale_sample(wide[2 * i] << 8 | wide[2 * i + 1], int(max));
        }
    }
    if (!ok) {
        log_printf("Truncated %s data\n", kind);
        return false;
    }
    // Size and channel count are set only after all samples have been read, so a failed read
    // leaves them untouched.
    out->width = int(width);
    out->height = int(height);
    out->channels = channels;
    return true;
}

template <bool (*Body)(DataFile*, const char*, Image*)>
bool read_named(const char* name, Image* out)
{
    *out = Image{};
    DataFile* f = data_open(name, "rb");
    if (!f) return false;
    char word[16];
    // An empty magic word fails every body's magic check, so a file with no word is reported as a
    // header error.
    if (!image_read_word(f, word, sizeof word)) word[0] = 0;
    bool ok = Body(f, word, out);
    data_close(f);
    if (!ok) *out = Image{};
    return ok;
}

bool ppm_body(DataFile* f, const char* word, Image* out) { return image_read_ppm_body(f, word, out); }
bool pgm_body(DataFile* f, const char* word, Image* out) { return image_read_pgm_body(f, word, out); }
bool jimage_body(DataFile* f, const char* word, Image* out) { return image_read_jimage_body(f, word, out); }

} // namespace

bool image_size_ok(int64_t width, int64_t height)
{
    // All arithmetic is in int64_t, so the product of two sides that each pass IMAGE_MAX_SIDE is
    // computed without overflow.
    return width >= 1 && height >= 1 && width <= IMAGE_MAX_SIDE && height <= IMAGE_MAX_SIDE &&
           width * height <= IMAGE_MAX_PIXELS;
}

uint8_t image_scale_sample(int64_t v, int max)
{
    if (max == 255) return uint8_t(std::min<int64_t>(v, 255));
    // Samples above max are capped at 255 after scaling; v = 300 with max 100 gives 765, which is
    // capped to 255.
    return uint8_t(std::min<int64_t>(v * 255 / max, 255));
}

bool image_read_word(DataFile* f, char* word, size_t size)
{
    int c = data_peekc(f);
    while (c >= 0 && isspace(c)) {
        data_getc(f);
        c = data_peekc(f);
    }
    size_t n = 0;
    // n + 1 < size keeps room for the terminator. A longer word is cut at size - 1 characters, and
    // its rest stays in the stream.
    while (c >= 0 && !isspace(c) && n + 1 < size) {
        word[n++] = char(c);
        data_getc(f);
        c = data_peekc(f);
    }
    word[n] = 0;
    return n > 0;
}

bool image_read_ppm_body(DataFile* f, const char* magic, Image* out)
{
    if (strcmp(magic, "P6") != 0 && strcmp(magic, "P3") != 0) {
        log_printf("Can't parse PPM header\n");
        return false;
    }
    // After a match, magic is exactly two characters, so magic[1] selects raw ('6') or text ('3')
    // samples.
    return pnm_read_body(f, magic[1] == '6', 3, "PPM", out);
}

bool image_read_pgm_body(DataFile* f, const char* magic, Image* out)
{
    if (strcmp(magic, "P5") != 0 && strcmp(magic, "P2") != 0) {
        log_printf("Can't parse PGM header\n");
        return false;
    }
    return pnm_read_body(f, magic[1] == '5', 1, "PGM", out);
}

bool image_read_jimage_body(DataFile* f, const char* magic, Image* out)
{
    if (strcmp(magic, "J6") != 0 && strcmp(magic, "J7") != 0) {
        log_printf("Can't parse J6/J7 header\n");
        return false;
    }
    // J6 carries three channels and J7 four.
    int channels = magic[1] == '6' ? 3 : 4;
    int64_t width = read_header_number(f);
    int64_t height = width < 0 ? -1 : read_header_number(f);
    if (width < 0 || height < 0 || !image_size_ok(width, height) || !read_header_end(f)) {
        log_printf("Can't get J6/J7 dimensions\n");
        return false;
    }
    size_t row_bytes = size_t(width) * size_t(channels);
    std::vector<uint8_t>& px = out->pixels;
    px.clear();
    // Rows are grown one at a time, so a short file fails at the first incomplete row without
    // allocating the full claimed size.
    px.reserve(std::min(row_bytes * size_t(height), READ_CHUNK));
    for (int64_t y = 0; y < height; y++) {
        size_t row = size_t(y) * row_bytes;
        px.resize(row + row_bytes);
        if (data_read(px.data() + row, row_bytes, f) != row_bytes) {
            px.clear();
            log_printf("Truncated J6/J7 data\n");
            return false;
        }
        // Each byte is added to the prediction from the decoded neighbours.
        uint8_t* cur = px.data() + row;
        const uint8_t* up = y > 0 ? cur - row_bytes : nullptr;
        for (size_t i = 0; i < row_bytes; i++) {
            int predict;
            // The first row predicts from the left neighbour, with 0 for its first pixel. Later
            // rows use the pixel above for the first pixel and otherwise up + left - up-left,
            // clamped to 0..255; for 100, 120 and 90 the prediction is 130, and a stored 5 decodes
            // to 135.
            if (!up) predict = i >= size_t(channels) ? cur[i - channels] : 0;
            else if (i < size_t(channels)) predict = up[i];
            else predict = std::clamp(up[i] + cur[i - channels] - up[i - channels], 0, 255);
            // The sum wraps modulo 256 through the uint8_t conversion; 250 plus a prediction of 10
            // gives 4.
            cur[i] = uint8_t(cur[i] + predict);
        }
    }
    out->width = int(width);
    out->height = int(height);
    out->channels = channels;
    return true;
}

bool ppm_read(const char* name, Image* out) { return read_named<ppm_body>(name, out); }
bool pgm_read(const char* name, Image* out) { return read_named<pgm_body>(name, out); }
bool jimage_read(const char* name, Image* out) { return read_named<jimage_body>(name, out); }

// Same flow as read_named on a file the caller already opened. f is not closed here, and out is
// not reset again after a failure.
bool ppm_read_file(DataFile* f, Image* out)
{
    *out = Image{};
    char word[16];
    if (!image_read_word(f, word, sizeof word)) word[0] = 0;
    return image_read_ppm_body(f, word, out);
}

bool pgm_read_file(DataFile* f, Image* out)
{
    *out = Image{};
    char word[16];
    if (!image_read_word(f, word, sizeof word)) word[0] = 0;
    return image_read_pgm_body(f, word, out);
}

bool jimage_read_file(DataFile* f, Image* out)
{
    *out = Image{};
    char word[16];
    if (!image_read_word(f, word, sizeof word)) word[0] = 0;
    return image_read_jimage_body(f, word, out);
}
