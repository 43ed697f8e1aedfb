// The gzip and scrambled layers, and the reading operations over them.
#include "data_fixture.h"

namespace {

// Returns the fixed 10-byte gzip header (magic bytes, deflate method, the given flag byte, zero
// time, extra flags 0, OS 3) followed by the optional header fields given in extra.
std::string gzip_header(unsigned char flags, const std::string& extra = "")
{
    std::string h = {'\x1f', '\x8b', '\x08', char(flags), 0, 0, 0, 0, 0, '\x03'};
    return h + extra;
}

// Reads with a mix of operations so every path through the layers is taken.
std::string read_mixed(DataFile* f)
{
    std::string out;
    for (int i = 0; i < 3; i++) {
        int c = data_getc(f);
        if (c < 0) return out;
        out.push_back(char(c));
    }
    int peeked = data_peekc(f);
    if (peeked < 0) return out;
    char buf[4000];
    // The sizes mix small reads with reads up to the full 4000-byte buffer.
    size_t sizes[] = {5, 40, 16, 3, 1000, 4000};
    for (int round = 0;; round++) {
        size_t got = data_read(buf, sizes[round % 6], f);
        if (got == 0) break;
        out.append(buf, got);
    }
    return out;
}

}  // namespace

using DataGzip = DataFolderTest;
using DataScrambled = DataFolderTest;
using DataReading = DataFolderTest;

TEST_F(DataGzip, HeaderFieldsAreSkipped)
{
    // Eight arbitrary bytes stand where the CRC and length trailer go, and the payload must still
    // read back whole.
    const std::string body = raw_deflate("payload after the header") + "TRAILER!";
    // Flag 4 takes a two-byte little-endian length then that many bytes, 8 and 16 take
    // zero-terminated strings, and 2 takes a two-byte header check. "all" gives them in that
    // order: extra, name, comment, check.
    const std::pair<const char*, std::string> valid[] = {
        {"plain", gzip_header(0)},
        {"extra", gzip_header(4, std::string("\x05\x00xxxxx", 7))},
        {"name", gzip_header(8, std::string("name.txt\0", 9))},
        {"comment", gzip_header(16, std::string("a comment\0", 10))},
        {"header check", gzip_header(2, "cc")},
        {"all", gzip_header(2 | 4 | 8 | 16, std::string("\x02\x00xxn\0c\0hh", 10))},
    };
    for (const auto& [what, header] : valid) {
        std::string bytes = header + body;
        // true selects the gzip layer and false leaves the scrambled layer off.
        DataFile* f = data_open_memory(bytes.data(), bytes.size(), true, false);
        ASSERT_NE(f, nullptr) << what;
        EXPECT_EQ(read_mixed(f), "payload after the header") << what;
        data_close(f);
    }
}

TEST_F(DataGzip, BadHeadersFailToOpen)
{
    const std::string body = raw_deflate("x");
    // 32 is a reserved flag bit, and 255 includes it. The extra length 0xff is longer than the
    // remaining bytes, and the header check has one of its two bytes.
    const std::pair<const char*, std::string> invalid[] = {
        {"empty", ""},
        {"short", gzip_header(0).substr(0, 6)},
        {"magic", "\x1f\x8c" + gzip_header(0).substr(2) + body},
        {"method", gzip_header(0).replace(2, 1, "\x07") + body},
        {"flags 32", gzip_header(32) + body},
        {"flags 255", gzip_header(255) + body},
        {"name never ends", gzip_header(8, "endless name")},
        {"extra longer than data", gzip_header(4, std::string("\xff\x00xx", 4))},
        {"header check cut", gzip_header(2, "c")},
    };
    for (const auto& [what, bytes] : invalid) {
        DataFile* f = data_open_memory(bytes.data(), bytes.size(), true, false);
        EXPECT_EQ(f, nullptr) << what;
        data_close(f);
    }
    // A loose .gz file that holds no gzip stream makes the name unreadable.
    write(game + "bad.txt.gz", "not compressed at all");
    EXPECT_FALSE(read_data("@bad.txt"));
}

TEST_F(DataGzip, LargeDataCrossesBuffersLooseAndInArchive)
{
    const std::string text = noise(70000, 7) + std::string(50000, 'a') + noise(30001, 9);
    const std::string packed = gz(text);
    // The compressed input is larger than the layer's input buffer, so reading needs at least one
    // refill.
    ASSERT_GT(packed.size(), DATA_GZIP_IN_BYTES);
    write(user + "big.bin.gz", packed);
    // Members before and after the gzip member check that the member's start and end limits hold
    // while its input buffer is refilled.
    write(game + "g.saf", archive({{"first.bin", "12345"}, {"inner.bin.gz", packed}, {"after.bin", "tail"}}));
    DataFile* f = data_open("@big.bin", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_mixed(f), text);
    EXPECT_EQ(data_getc(f), -1);
    data_close(f);
    EXPECT_EQ(read_data("@inner.bin").value_or(""), text);
}

TEST_F(DataGzip, DamagedStreamsEndWithoutHanging)
{
    // Noise does not compress, so it is stored, while the repeated words give real compressed
    // blocks.
    const std::string text = noise(60000, 3);   // incompressible: stored blocks
    std::string words;
    for (int i = 0; i < 4000; i++) words += "mud rut berm whoop " + std::to_string(i * 7919 % 1000) + "\n";
    const std::string packed = gz(text), packed_words = gz(words);
    std::string flipped = packed_words;
    // Every 397th byte from offset 30 is XORed with 0x5A.
    for (size_t i = 30; i < flipped.size(); i += 397) flipped[i] = char(flipped[i] ^ 0x5A);
    struct Case {
        const char* what;
        std::string bytes;
        size_t original;
        // shorter marks cut streams, which must return fewer bytes than the original; for changed
        // bytes only a clean end is required.
        bool shorter;
    };
    const Case damaged[] = {
        {"cut in half", packed.substr(0, packed.size() / 2), text.size(), true},
        {"compressed cut in half", packed_words.substr(0, packed_words.size() / 2), words.size(), true},
        {"header only", packed.substr(0, 10), text.size(), true},
        {"bytes changed", flipped, words.size(), false},
        {"garbage body", packed.substr(0, 10) + noise(5000, 11), text.size(), false},
    };
    for (const Case& c : damaged) {
        DataFile* f = data_open_memory(c.bytes.data(), c.bytes.size(), true, false);
        ASSERT_NE(f, nullptr) << c.what;
        std::string got = read_mixed(f);
        if (c.shorter) {
            EXPECT_LT(got.size(), c.original) << c.what;
        }
        // Each damaged stream must reach an end state instead of hanging.
        EXPECT_EQ(data_getc(f), -1) << c.what;
        data_close(f);
    }
    // A member size that cuts the stream short: no byte of the next member is taken as input.
    write(game + "c.saf", archive({{"cut.bin.gz", packed.substr(0, packed.size() / 3)}, {"next", packed}}));
    auto cut = read_data("@cut.bin");
    ASSERT_TRUE(cut);
    EXPECT_LT(cut->size(), text.size() / 2);
    EXPECT_EQ(*cut, text.substr(0, cut->size()));
}

TEST_F(DataScrambled, RoundTripAtBlockBoundaries)
{
    // The sizes sit on both sides of 16- and 32-byte boundaries.
    for (size_t size : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 1000u, 70001u}) {
        const std::string text = noise(size, uint32_t(size));
        const std::string s = scram(text);
        // The output is a 64-byte header plus the text rounded up to 16-byte blocks; for example
        // 17 bytes give 64 + 32 = 96, and 0 bytes give 64.
        ASSERT_EQ(s.size(), 64 + (size + 15) / 16 * 16);
        if (size >= 32) {
            // The first 32 plain bytes must not appear anywhere in the output.
            EXPECT_EQ(s.find(text.substr(0, 32)), std::string::npos);
        }
        EXPECT_EQ(scram(text), s) << "same input, same bytes";
        DataFile* f = data_open_memory(s.data(), s.size(), false, true);
        ASSERT_NE(f, nullptr) << size;
        EXPECT_EQ(data_is_scrambled(f), 1);
        EXPECT_EQ(read_mixed(f), text) << size;
        EXPECT_EQ(data_getc(f), -1);
        data_close(f);
    }
    // Different inputs give different 64-byte headers.
    EXPECT_NE(scram("a").substr(0, 64), scram("b").substr(0, 64));
}

TEST_F(DataScrambled, DamagedFilesFailOrEndCleanly)
{
    const std::string text = noise(100, 5);
    const std::string s = scram(text);

    // 40 bytes are shorter than the 64-byte header, so the open fails and reports "fread error" on
    // stderr.
    std::string short_key = s.substr(0, 40);
    testing::internal::CaptureStderr();
    EXPECT_EQ(data_open_memory(short_key.data(), short_key.size(), false, true), nullptr);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("fread error"), std::string::npos);

    // A single flipped bit at the first, a middle or the last header byte makes the open fail.
    for (size_t at : {0u, 31u, 63u}) {
        std::string bad_key = s;
        bad_key[at] = char(bad_key[at] ^ 1);
        EXPECT_EQ(data_open_memory(bad_key.data(), bad_key.size(), false, true), nullptr) << at;
    }
    std::string random_key = noise(64, 1) + s.substr(64);
    EXPECT_EQ(data_open_memory(random_key.data(), random_key.size(), false, true), nullptr);

    // Ciphertext cut inside the fourth block: three whole blocks come out.
    std::string cut = s.substr(0, 64 + 16 * 3 + 5);
    DataFile* f = data_open_memory(cut.data(), cut.size(), false, true);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(read_mixed(f), text.substr(0, 48));
    data_close(f);

    // Scrambled data that is not a gzip stream inside.
    write(game + "x.txt.gz.scram", scram("plain text"));
    EXPECT_FALSE(read_data("@x.txt"));
}

TEST_F(DataReading, PushbackAndLimitWithRead)
{
    // The second member follows directly, so the read below shows where the first member's limit
    // stops.
    write(game + "a.saf", archive({{"abc", "abc"}, {"rest", "defgh"}}));
    DataFile* f = data_open("@abc", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(data_peekc(f), 'a');
    EXPECT_EQ(data_peekc(f), 'a');
    char buf[16];
    // The read returns the peeked 'a' first and stops at the 3-byte member end, not at 16.
    ASSERT_EQ(data_read(buf, sizeof buf, f), 3u);
    EXPECT_EQ(std::string(buf, 3), "abc");
    EXPECT_EQ(data_peekc(f), -1);
    data_close(f);
}

TEST_F(DataReading, GetsAtLineBufferLimits)
{
    // A 1024-byte buffer holds 1023 characters and the terminator, so 1022 characters plus the
    // line feed fit, while 1023 characters leave the line feed for the next call.
    const std::string fits(1022, 'a'), too_long(1023, 'b');
    const std::string text = fits + "\n" + too_long + "\nlast";
    DataFile* f = data_open_memory(text.data(), text.size(), false, false);
    char line[1024];
    ASSERT_NE(data_gets(line, sizeof line, f), nullptr);
    EXPECT_EQ(std::string(line), fits + "\n");
    ASSERT_NE(data_gets(line, sizeof line, f), nullptr);
    EXPECT_EQ(std::string(line), too_long);   // 1023 characters fill the buffer, the line feed waits
    ASSERT_NE(data_gets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "\n");
    ASSERT_NE(data_gets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "last");
    // At the end, data_gets returns null and leaves the buffer holding an empty string.
    EXPECT_EQ(data_gets(line, sizeof line, f), nullptr);
    EXPECT_STREQ(line, "");
    data_close(f);
}
