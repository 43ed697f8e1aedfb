// Scrambled files: a 64-byte key block, then AES-256 blocks. The key block is a 512-bit number c
// (little-endian); c^e mod n gives the header: bytes 0-31 the AES key, 32-35 the plaintext length
// (little-endian), 40-45 "enigma". Block k decrypts to plaintext bytes 16k..16k+15 after its first
// four bytes are xor-ed with the little-endian value 16k. This hides content from casual viewing;
// it is not meant as protection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

constexpr size_t SCRAMBLE_KEY_BLOCK_BYTES = 64;
constexpr uint32_t SCRAMBLE_MAX_LENGTH = 0xFFFFFFFEu;

struct ScrambledStream;

// Reads the key block at the stream's current position and recovers the key. Null on failure: a key
// block that cannot be read whole is reported through perror("fread error"); a wrong tag or an
// invalid length fails silently. The stream stays owned by the caller.
ScrambledStream* scram_open(FILE* file);
// Plaintext bytes; short at the plaintext length or when a block cannot be read whole.
size_t scram_read(ScrambledStream* s, void* buf, size_t count);
// Overwrites the key material with zeros and frees the stream (the file is not closed).
void scram_close(ScrambledStream* s);

// Creates the scrambled form of data. The AES key and the filler bytes are derived from the data's
// SHA-256 digest, so the same input always gives the same output. 0 when data is too long.
int scramble_buffer(const void* data, size_t size, std::vector<unsigned char>* out);
// Reads in_path and writes its scrambled form to out_path. 1 on success; 0 with errno-style message
// left to the caller otherwise.
int scramble_file(const char* in_path, const char* out_path);
