// libFuzzer target: the PPM, PGM and predictive raw readers over arbitrary bytes, and the mipmap
// chain of whatever they accept.
#include <cstddef>
#include <cstdint>

#include "content/datafile.h"
#include "content/image.h"
#include "content/image_mip.h"

namespace {

using Reader = bool (*)(DataFile*, Image*);

void run(Reader reader, const uint8_t* data, size_t size)
{
    DataFile* f = data_open_memory(data, size, false, false);
    if (!f) return;
    Image img;
    if (reader(f, &img)) {
        if (img.pixels.size() != size_t(img.width) * size_t(img.height) * size_t(img.channels)) __builtin_trap();
        if (img.channels != 1 && int64_t(img.width) * img.height <= 4096) image_build_chain(&img, true);
    }
    data_close(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    run(ppm_read_file, data, size);
    run(pgm_read_file, data, size);
    run(jimage_read_file, data, size);
    return 0;
}
