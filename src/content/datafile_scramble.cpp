// Scrambled files: key recovery, the decrypting stream, and the creation used by the packing tool.
#include "content/scramble.h"

#include <gmp.h>
#include <nettle/aes.h>
#include <nettle/sha2.h>

#include <cstring>
#include <string.h>   // explicit_bzero

// Holds the state for reading the cipher blocks that follow the key block. While position is
// inside a block, block holds that block already decoded. Once failed is set, every later read
// returns 0.
struct ScrambledStream {
    FILE* file = nullptr;
    aes256_ctx ctx;
    unsigned char block[16];
    uint32_t position = 0;     // plaintext bytes handed out
    uint32_t length = 0;       // plaintext length
    bool failed = false;       // a block could not be read whole
};

namespace {

const char TAG[] = "enigma";
// The 64-byte header carries the AES-256 key in bytes 0 to 31, the plaintext length as a
// little-endian value at 32 to 35 and the tag at 40 to 45.
constexpr int TAG_OFFSET = 40;
constexpr int LENGTH_OFFSET = 32;

// The modulus and the private exponent are stored masked with a splitmix64 sequence and put together
// only while they are used.
const uint64_t MODULUS_MASKED[8] = {
    0xefc26ad2a596fd26ull, 0xb9188548ee1050fbull, 0x062415d4a755fceaull, 0x78fe8d6a93c2304full,
    0xd9da97e508665459ull, 0x7fb80cc82cf80a65ull, 0xb603dae2071e2f30ull, 0x5cdb17abf3c89070ull};
const uint64_t MODULUS_SEED = 0x4C6F616Dull;
const uint64_t PRIVATE_MASKED[8] = {
    0xb9cec8e6e3cdb990ull, 0x782307c3e108fbd0ull, 0xfbb0950a1f0ebbd6ull, 0xd3b1d2ac2ac203b1ull,
    0x4e377923f0d44295ull, 0xefc7fb42e887abe3ull, 0x0940da700dc97dedull, 0x1623b67d301dbd3aull};
const uint64_t PRIVATE_SEED = 0x73746572ull;

// Adds a fixed increment to the state and mixes it, so the same seed always yields the same
// sequence; assemble relies on this to take the mask off.
uint64_t splitmix_next(uint64_t* state)
{
    *state += 0x9E3779B97F4A7C15ull;
    uint64_t z = *state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Takes the mask off eight words and imports them least significant word first into one 512-bit
// number, then wipes the unmasked words from the stack.
void assemble(mpz_t out, const uint64_t masked[8], uint64_t seed)
{
    uint64_t words[8];
    uint64_t state = seed;
    for (int i = 0; i < 8; i++) words[i] = masked[i] ^ splitmix_next(&state);
    mpz_import(out, 8, -1, sizeof(uint64_t), 0, 0, words);
    explicit_bzero(words, sizeof words);
}

// out = in^exponent mod n, both as 64 little-endian bytes.
void modular_power(const unsigned char in[64], unsigned char out[64], bool private_exponent)
{
    mpz_t base, exponent, modulus, result;
    mpz_inits(base, exponent, modulus, result, nullptr);
    mpz_import(base, 64, -1, 1, 0, 0, in);
    assemble(modulus, MODULUS_MASKED, MODULUS_SEED);
    // Creating a file uses the private exponent and opening one uses 65537, so scram_open recovers
    // the header that scramble_buffer packed.
    if (private_exponent)
        assemble(exponent, PRIVATE_MASKED, PRIVATE_SEED);
    else
        mpz_set_ui(exponent, (1ul << 16) | 1ul);
    mpz_powm(result, base, exponent, modulus);
    // mpz_export writes only the significant bytes, so the memset supplies the high zeros: a
    // 3-byte result fills out[0..2] and leaves out[3..63] at zero.
    memset(out, 0, 64);
    size_t count = 0;
    if (mpz_sizeinbase(result, 256) <= 64) mpz_export(out, &count, -1, 1, 0, 0, result);
    mpz_clears(base, exponent, modulus, result, nullptr);
}

uint32_t get_le32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// XORs a block's plaintext offset, little-endian, into its first four bytes, so identical 16-byte
// runs at different offsets encrypt to different blocks.
void xor_offset(unsigned char* block, uint32_t offset)
{
    block[0] ^= offset & 0xFF;
    block[1] ^= (offset >> 8) & 0xFF;
    block[2] ^= (offset >> 16) & 0xFF;
    block[3] ^= offset >> 24;
}

void decode_blocks(ScrambledStream* s, unsigned char* data, size_t blocks, uint32_t offset)
{
    // Decrypts every block in place in one call, then removes each offset; offset is the position
    // of the first block, so block k had offset + 16k applied when it was written.
    aes256_decrypt(&s->ctx, blocks * 16, data, data);
    for (size_t k = 0; k < blocks; k++) xor_offset(data + 16 * k, offset + uint32_t(16 * k));
}

// Deterministic filler: SHA-256 of the data's digest and a counter, 32 bytes at a time.
struct Filler {
    unsigned char digest[SHA256_DIGEST_SIZE];
    unsigned char pool[SHA256_DIGEST_SIZE];
    // digest must be set before the first next(); used starts full so that the first call hashes
    // counter 0.
    uint32_t counter = 0;
    size_t used = SHA256_DIGEST_SIZE;

    unsigned char next()
    {
        // Each 32-byte pool is SHA-256 of the digest followed by the counter as four little-endian
        // bytes, so the same input data always gives the same filler.
        if (used == sizeof pool) {
            sha256_ctx ctx;
            sha256_init(&ctx);
            sha256_update(&ctx, sizeof digest, digest);
            unsigned char c[4] = {uint8_t(counter), uint8_t(counter >> 8), uint8_t(counter >> 16),
                                  uint8_t(counter >> 24)};
            sha256_update(&ctx, 4, c);
            sha256_digest(&ctx, sizeof pool, pool);
            counter++;
            used = 0;
        }
        return pool[used++];
    }
};

}  // namespace

// Reads the key block and raises it to 65537 to recover the header, which must carry the tag and a
// length other than 0xFFFFFFFF. The file is left at the first cipher block and is not closed here
// when opening fails.
ScrambledStream* scram_open(FILE* file)
{
    unsigned char key_block[SCRAMBLE_KEY_BLOCK_BYTES];
    if (fread(key_block, 1, sizeof key_block, file) != sizeof key_block) {
        perror("fread error");
        return nullptr;
    }
    unsigned char header[64];
    modular_power(key_block, header, false);
    uint32_t length = get_le32(header + LENGTH_OFFSET);
    if (memcmp(header + TAG_OFFSET, TAG, 6) != 0 || length == 0xFFFFFFFFu) {
        explicit_bzero(header, sizeof header);
        return nullptr;
    }
    ScrambledStream* s = new ScrambledStream;
    s->file = file;
    s->length = length;
    // The key schedule is built from the header's first 32 bytes, then the header is wiped so only
    // the schedule remains.
    aes256_set_decrypt_key(&s->ctx, header);
    explicit_bzero(header, sizeof header);
    return s;
}

size_t scram_read(ScrambledStream* s, void* buf, size_t count)
{
    unsigned char* out = static_cast<unsigned char*>(buf);
    size_t total = 0;
    while (count > 0 && s->position < s->length && !s->failed) {
        uint32_t left = s->length - s->position;
        size_t in_block = s->position % 16;
        // Fast path at a block boundary. With position 32, count 40 and length 100, two blocks (32
        // bytes) go straight into out; the next pass takes the remaining 8 bytes through block.
        if (in_block == 0 && count >= 16 && left >= 16) {
            // Whole aligned blocks go straight into the caller's buffer.
            size_t blocks = count / 16;
            if (blocks > left / 16) blocks = left / 16;
            size_t got = fread(out, 16, blocks, s->file);
            decode_blocks(s, out, got, s->position);
            s->position += uint32_t(got * 16);
            out += got * 16;
            total += got * 16;
            count -= got * 16;
            // After a short fread, the whole blocks that did arrive are still decoded and handed
            // out before failed stops all further reads.
            if (got < blocks) s->failed = true;
            continue;
        }
        // A new block is read only at a boundary; a read that starts mid-block reuses the block
        // decoded earlier.
        if (in_block == 0) {
            if (fread(s->block, 1, 16, s->file) != 16) {
                s->failed = true;
                break;
            }
            decode_blocks(s, s->block, 1, s->position);
        }
        size_t take = 16 - in_block;
        if (take > count) take = count;
        // The last block ends in filler, which left keeps back: with length 20, only 4 bytes of
        // the second block are handed out.
        if (take > left) take = left;
        memcpy(out, s->block + in_block, take);
        s->position += uint32_t(take);
        out += take;
        total += take;
        count -= take;
    }
    return total;
}

void scram_close(ScrambledStream* s)
{
    if (!s) return;
    // Wipes the key schedule and the decoded block before freeing; the FILE is left open for its
    // owner.
    explicit_bzero(&s->ctx, sizeof s->ctx);
    explicit_bzero(s->block, sizeof s->block);
    delete s;
}

int scramble_buffer(const void* data, size_t size, std::vector<unsigned char>* out)
{
    if (size > SCRAMBLE_MAX_LENGTH) return 0;
    const unsigned char* in = static_cast<const unsigned char*>(data);
    Filler filler;
    sha256_ctx sha;
    sha256_init(&sha);
    sha256_update(&sha, size, in);
    // The filler is seeded from the data's own hash, so the key and the padding depend only on the
    // data and the same input always packs to the same bytes.
    sha256_digest(&sha, sizeof filler.digest, filler.digest);

    unsigned char header[64];
    for (int i = 0; i < 64; i++) header[i] = filler.next();
    header[LENGTH_OFFSET] = uint8_t(size);
    header[LENGTH_OFFSET + 1] = uint8_t(size >> 8);
    header[LENGTH_OFFSET + 2] = uint8_t(size >> 16);
    header[LENGTH_OFFSET + 3] = uint8_t(size >> 24);
    memcpy(header + TAG_OFFSET, TAG, 6);
    header[63] = 0;   // keeps the header below the modulus

    // Rounds up to whole blocks: 20 bytes need 2 blocks, and the second is padded with 12 filler
    // bytes. The output holds the key block followed by the cipher blocks.
    size_t blocks = (size + 15) / 16;
    out->assign(SCRAMBLE_KEY_BLOCK_BYTES + blocks * 16, 0);
    // The key block is the header raised to the private exponent; scram_open raises it to 65537 to
    // get the header back.
    modular_power(header, out->data(), true);

    aes256_ctx ctx;
    aes256_set_encrypt_key(&ctx, header);
    for (size_t k = 0; k < blocks; k++) {
        unsigned char block[16];
        for (size_t i = 0; i < 16; i++) block[i] = 16 * k + i < size ? in[16 * k + i] : filler.next();
        xor_offset(block, uint32_t(16 * k));
        aes256_encrypt(&ctx, 16, out->data() + SCRAMBLE_KEY_BLOCK_BYTES + 16 * k, block);
    }
    explicit_bzero(&ctx, sizeof ctx);
    explicit_bzero(header, sizeof header);
    return 1;
}

int scramble_file(const char* in_path, const char* out_path)
{
    FILE* in = fopen(in_path, "rb");
    if (!in) return 0;
    std::vector<unsigned char> plain;
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, in)) > 0) plain.insert(plain.end(), chunk, chunk + got);
    // fread returns 0 both at end of file and on error, so ferror tells the two apart.
    bool read_ok = !ferror(in);
    fclose(in);
    std::vector<unsigned char> scrambled;
    if (!read_ok || !scramble_buffer(plain.data(), plain.size(), &scrambled)) return 0;
    FILE* out = fopen(out_path, "wb");
    if (!out) return 0;
    bool ok = fwrite(scrambled.data(), 1, scrambled.size(), out) == scrambled.size();
    // fclose can report a final flush that failed, so its result counts towards ok; an output file
    // that was not written whole is removed.
    ok = (fclose(out) == 0) && ok;
    if (!ok) remove(out_path);
    return ok ? 1 : 0;
}
