/*
 * Checks digest_of against known RIPEMD-160 vectors, checks that text fed in pieces through
 * digest_init, digest_update and digest_final hashes the same as the whole, and checks that
 * Mt19937 matches the standard generator.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "common/digest.h"
#include "common/random.h"

namespace {

std::string hex_of(const char* text)
{
    char out[41];
    // out takes 40 hex characters plus the terminator.
    digest_hex(digest_of(text, strlen(text)), out);
    return out;
}

TEST(Digest, KnownRipemd160Vectors)
{
    EXPECT_EQ(hex_of(""), "9c1185a5c5e9fc54612808977ee8f548b2258d31");
    EXPECT_EQ(hex_of("abc"), "8eb208f7e05d987a9b044a8e98c6b087f15a0bfc");
    EXPECT_EQ(hex_of("message digest"), "5d0689ef49d2fae572b881b123a85ffa21595f36");
}

TEST(Digest, IncrementalEqualsWhole)
{
    const char* text = "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
    DigestState s;
    digest_init(&s);
    // Eleven 7-byte pieces and a last one of 3 cover the 80 bytes, so pieces straddle the 64-byte
    // block boundary.
    for (size_t i = 0; i < strlen(text); i += 7) digest_update(&s, text + i, std::min<size_t>(7, strlen(text) - i));
    char a[41], b[41];
    digest_hex(digest_final(&s), a);
    digest_hex(digest_of(text, strlen(text)), b);
    EXPECT_STREQ(a, b);
    EXPECT_STREQ(a, "9b752e45573d4b39f4dbd3323cab82bf63326bfb");
}

TEST(Random, IsMt19937)
{
    Mt19937 r(5489u);
    for (int i = 0; i < 9999; i++) r();
    EXPECT_EQ(r(), 4123659995u);   // the generator's published 10000th output
}

}  // namespace
