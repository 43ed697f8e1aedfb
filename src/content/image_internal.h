// Internals of the image readers shared with the texture manager, which reads the first word of a
// file itself and then hands the rest to the matching reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "content/image.h"

struct DataFile;

// Skips white space and reads one word of at most size - 1 characters; false at the end of the data.
bool image_read_word(DataFile* f, char* word, size_t size);
// v * 255 / max, at most 255.
uint8_t image_scale_sample(int64_t v, int max);

// Readers continuing after the magic word (which they check and report as a header error).
bool image_read_ppm_body(DataFile* f, const char* magic, Image* out);
bool image_read_pgm_body(DataFile* f, const char* magic, Image* out);
bool image_read_jimage_body(DataFile* f, const char* magic, Image* out);
