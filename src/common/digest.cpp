/*
 * Wraps nettle's RIPEMD-160 behind a fixed-size opaque state. A caller runs init, then any number
 * of updates, then final, which yields the 20 bytes. digest_of runs those three steps on one
 * buffer, and digest_hex spells a digest out in hexadecimal.
 */
#include "common/digest.h"

#include <nettle/ripemd160.h>

// The build stops if nettle's context outgrows the 128 bytes DigestState reserves, because ctx_of
// reinterprets that storage as the context.
static_assert(sizeof(ripemd160_ctx) <= sizeof(DigestState::ctx), "digest state too small");

static ripemd160_ctx* ctx_of(DigestState* s) { return reinterpret_cast<ripemd160_ctx*>(s->ctx); }

void digest_init(DigestState* s) { ripemd160_init(ctx_of(s)); }

void digest_update(DigestState* s, const void* data, size_t size)
{
    ripemd160_update(ctx_of(s), size, static_cast<const uint8_t*>(data));
}

Digest digest_final(DigestState* s)
{
    Digest d;
    ripemd160_digest(ctx_of(s), DIGEST_SIZE, d.bytes);
    return d;
}

Digest digest_of(const void* data, size_t size)
{
    DigestState s;
    digest_init(&s);
    digest_update(&s, data, size);
    return digest_final(&s);
}

void digest_hex(const Digest& d, char out[2 * DIGEST_SIZE + 1])
{
    static const char hex[] = "0123456789abcdef";
    for (int i = 0; i < DIGEST_SIZE; i++) {
        // The high nibble comes first, so the byte 0xa7 gives 'a' and then '7'.
        out[2 * i] = hex[d.bytes[i] >> 4];
        out[2 * i + 1] = hex[d.bytes[i] & 15];
    }
    out[2 * DIGEST_SIZE] = 0;
}
