// RIPEMD-160, the program's one digest: track contents, height samples, shape files, password proof.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int DIGEST_SIZE = 20;

struct Digest {
    uint8_t bytes[DIGEST_SIZE];
};

// Incremental digest; the state is opaque storage for nettle's context.
struct DigestState {
    alignas(8) unsigned char ctx[128];
};

void digest_init(DigestState* s);
void digest_update(DigestState* s, const void* data, size_t size);
Digest digest_final(DigestState* s);
Digest digest_of(const void* data, size_t size);
// 40 lower-case hexadecimal digits and a terminating zero.
void digest_hex(const Digest& d, char out[2 * DIGEST_SIZE + 1]);
