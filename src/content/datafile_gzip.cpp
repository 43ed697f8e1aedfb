// The gzip layer: our own header parser, then zlib's raw inflater. The trailer is never checked.
#include <zlib.h>

#include <cstring>

#include "content/datafile_internal.h"
#include "content/scramble.h"

struct DataInflate {
    z_stream zs;
    unsigned char in[DATA_GZIP_IN_BYTES];
    unsigned char out[DATA_GZIP_OUT_BYTES];
    unsigned char* read = nullptr;   // next byte to hand out
    unsigned char* end = nullptr;    // end of the decompressed bytes in out
    int64_t in_left = 0;             // compressed bytes that may still be read from below
    bool ended = false;
};

namespace {

// Compressed input from the layer below: the scrambled stream or the container.
size_t read_below(DataFile* f, DataInflate* z)
{
    size_t want = sizeof z->in;
    if (z->in_left < int64_t(want)) want = size_t(z->in_left);
    if (want == 0) return 0;
    size_t got;
    if (f->scrambled)
        got = scram_read(f->scram, z->in, want);
    else
        got = fread(z->in, 1, want, f->file);
    z->in_left -= int64_t(got);
    return got;
}

bool refill(DataFile* f, DataInflate* z)
{
    z->read = z->end = z->out;
    z->zs.next_out = z->out;
    z->zs.avail_out = sizeof z->out;
    while (z->zs.avail_out > 0) {
        if (z->zs.avail_in == 0) {
            size_t got = read_below(f, z);
            if (got == 0) break;
            z->zs.next_in = z->in;
            z->zs.avail_in = uInt(got);
        }
        uInt in_before = z->zs.avail_in, out_before = z->zs.avail_out;
        int ret = inflate(&z->zs, Z_NO_FLUSH);
        bool stuck = z->zs.avail_in == in_before && z->zs.avail_out == out_before;
        if (ret != Z_OK || stuck) {   // end of stream, corrupt data or no way forward
            z->ended = true;
            break;
        }
    }
    z->end = z->out + (sizeof z->out - z->zs.avail_out);
    if (z->end == z->out) z->ended = true;
    return z->end > z->read;
}

}  // namespace

// Header: 1F 8B, method 8, flags below 32, six bytes of time/extra flags/system, then the optional
// extra field, name, comment and header check.
long gzip_header_length(const unsigned char* p, size_t n)
{
    if (n < 10 || p[0] != 0x1F || p[1] != 0x8B || p[2] != 8 || p[3] >= 32) return -1;
    unsigned flags = p[3];
    size_t at = 10;
    if (flags & 4) {
        if (n - at < 2) return -1;
        size_t extra = size_t(p[at]) | size_t(p[at + 1]) << 8;
        at += 2;
        if (n - at < extra) return -1;
        at += extra;
    }
    for (unsigned flag : {8u, 16u}) {
        if (!(flags & flag)) continue;
        const void* zero = memchr(p + at, 0, n - at);
        if (!zero) return -1;
        at = size_t(static_cast<const unsigned char*>(zero) - p) + 1;
    }
    if (flags & 2) {
        if (n - at < 2) return -1;
        at += 2;
    }
    return long(at);
}

DataInflate* gzip_begin(DataFile* f, int64_t in_limit)
{
    DataInflate* z = new DataInflate;
    memset(&z->zs, 0, sizeof z->zs);
    z->read = z->end = z->out;
    z->in_left = in_limit;
    size_t got = read_below(f, z);
    long header = gzip_header_length(z->in, got);
    if (header < 0 || inflateInit2(&z->zs, -15) != Z_OK) {
        delete z;
        return nullptr;
    }
    z->zs.next_in = z->in + header;
    z->zs.avail_in = uInt(got - size_t(header));
    return z;
}

size_t gzip_read(DataFile* f, void* buf, size_t count)
{
    DataInflate* z = f->inflate;
    unsigned char* out = static_cast<unsigned char*>(buf);
    size_t total = 0;
    while (total < count) {
        if (z->read == z->end && (z->ended || !refill(f, z))) break;
        size_t take = size_t(z->end - z->read);
        if (take > count - total) take = count - total;
        memcpy(out + total, z->read, take);
        z->read += take;
        total += take;
    }
    return total;
}

void gzip_end(DataInflate* z)
{
    if (!z) return;
    inflateEnd(&z->zs);
    delete z;
}

int gzip_buffer(const void* data, size_t size, std::vector<unsigned char>* out)
{
    if (size > 0x7FFFFFFFu) return 0;
    z_stream zs;
    memset(&zs, 0, sizeof zs);
    // 15 + 16: a gzip wrapper; zlib writes modification time 0 and no name, so output is stable.
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return 0;
    out->assign(deflateBound(&zs, uLong(size)) + 32, 0);
    zs.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    zs.avail_in = uInt(size);
    zs.next_out = out->data();
    zs.avail_out = uInt(out->size());
    int ret = deflate(&zs, Z_FINISH);
    out->resize(zs.total_out);
    deflateEnd(&zs);
    return ret == Z_STREAM_END ? 1 : 0;
}
