// Reading and writing an open data file: the pushback character, the member limit and the decoding
// layers on input; output goes straight to the underlying stream.
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "content/datafile.h"
#include "content/datafile_internal.h"

// ---- Reading ----

int data_getc(DataFile* f)
{
    // A byte parked by data_peekc comes back first without touching position, because data_getc
    // already counted it when it was first read.
    if (f->pushback >= 0) {
        int c = f->pushback;
        f->pushback = -1;
        return c;
    }
    // position counts bytes handed out since the data's start and limit is where the data ends, so
    // once they meet every read returns -1, just as at end of file.
    if (f->position >= f->limit) return -1;
    int c;
    // Plain data is read straight from the stream; gzip or scrambled data goes through the
    // decoding layers one byte at a time.
    if (!f->gzip && !f->scrambled) {
        c = getc(f->file);
    } else {
        unsigned char byte;
        c = data_layer_read(f, &byte, 1) == 1 ? byte : -1;
    }
    if (c >= 0) f->position++;
    return c;
}

int data_peekc(DataFile* f)
{
    // The peeked value is parked in pushback so the next data_getc or data_read returns it; a -1
    // at the end is parked too, and it is ignored because only non-negative pushback counts.
    int c = data_getc(f);
    f->pushback = c;
    return c;
}

char* data_gets(char* buf, int size, DataFile* f)
{
    if (size <= 0) return nullptr;
    int n = 0;
    // Stops after a line feed, which is kept in buf, or once size - 1 bytes are stored: size 4
    // with input "abcdef" gives "abc". Returns null only when no byte was read.
    while (n < size - 1) {
        int c = data_getc(f);
        if (c < 0) break;
        buf[n++] = char(c);
        if (c == '\n') break;
    }
    buf[n] = 0;
    return n > 0 ? buf : nullptr;
}

size_t data_read(void* buf, size_t count, DataFile* f)
{
    unsigned char* out = static_cast<unsigned char*>(buf);
    size_t total = 0;
    if (count > 0 && f->pushback >= 0) {
        out[total++] = static_cast<unsigned char>(f->pushback);
        f->pushback = -1;
    }
    // left covers only bytes still below, since the pushback byte was counted when it was peeked.
    int64_t left = f->limit - f->position;
    if (left <= 0 || total == count) return total;
    size_t want = count - total;
    if (uint64_t(want) > uint64_t(left)) want = size_t(left);
    size_t got = data_layer_read(f, out + total, want);
    f->position += int64_t(got);
    return total + got;
}

int data_read_int(DataFile* f)
{
    int value = 0;
    // INT32_MIN is the result whenever no integer could be parsed.
    return data_scanf(f, "%d", &value) == 1 ? value : INT32_MIN;
}

void data_skip_comments(DataFile* f)
{
    // White space, and while a '#' comes next, the rest of that line.
    for (;;) {
        int c = data_peekc(f);
        while (c >= 0 && isspace(c)) {
            data_getc(f);
            c = data_peekc(f);
        }
        if (c != '#') return;
        while (c >= 0 && c != '\n') {
            data_getc(f);
            c = data_peekc(f);
        }
    }
}

int data_seek(DataFile* f, int64_t position)
{
    // Only undecoded data can seek, because the gzip and scrambled layers read only forward;
    // position is relative to base, the data's start in the file, and must be below limit.
    if (f->gzip || f->scrambled || position < 0 || position >= f->limit) return 0;
    // Dropping pushback first means a byte peeked before the jump is never returned after it, even
    // when fseeko fails.
    f->pushback = -1;
    if (fseeko(f->file, off_t(f->base + position), SEEK_SET) != 0) return 0;
    f->position = position;
    return 1;
}

int data_is_scrambled(const DataFile* f)
{
    return f->scrambled ? 1 : 0;
}

// ---- Writing ----

int data_putc(int c, DataFile* f)
{
    // Writing bypasses pushback, limit, position and the decoding layers; every call goes straight
    // to the stdio stream.
    return fputc(c, f->file);
}

int data_puts(const char* s, DataFile* f)
{
    return fputs(s, f->file);
}

size_t data_write(const void* buf, size_t count, DataFile* f)
{
    return fwrite(buf, 1, count, f->file);
}

int data_printf(DataFile* f, const char* format, ...)
{
    va_list ap;
    va_start(ap, format);
    int n = vfprintf(f->file, format, ap);
    va_end(ap);
    return n;
}

int data_flush(DataFile* f)
{
    return fflush(f->file);
}
