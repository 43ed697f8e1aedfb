// Animated textures (".seq"): reading, the first upload and the frame switching.

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/log.h"
#include "content/datafile.h"
#include "content/image_internal.h"
#include "content/image_mip.h"
#include "content/texture.h"
#include "content/texture_device.h"
#include "content/texture_internal.h"

namespace {

constexpr int64_t FRAME_PIXEL_LIMIT = 65536;
// Header bounds: a sequence of at most 2^20 steps over at most 4096 frames.
constexpr int SEQUENCE_MAX = 1 << 20;
constexpr int FRAMES_MAX = 4096;

// A decimal number after white space; false at the end of the data or on anything else.
bool read_number(DataFile* f, int* out)
{
    int c = data_peekc(f);
    while (c >= 0 && isspace(c)) {
        data_getc(f);
        c = data_peekc(f);
    }
    bool negative = c == '-';
    if (negative) {
        data_getc(f);
        c = data_peekc(f);
    }
    // A lone '-' or any non-digit is refused, but white space and a sign already read stay
    // consumed.
    if (c < '0' || c > '9') return false;
    int64_t v = 0;
    while ((c = data_peekc(f)) >= '0' && c <= '9') {
        data_getc(f);
        // Digits after v reaches 10^9 are still consumed but no longer added, which keeps the
        // accumulation bounded.
        if (v < 1000000000) v = v * 10 + (c - '0');
    }
    *out = int(negative ? -v : v);
    return true;
}

// The PNG name of a frame: the rest of the line after "PNG", or the next line when that is blank.
std::string read_frame_name(DataFile* f)
{
    char line[1024];
    // At most two lines are tried: the rest of the "PNG" line, and if that is only white space,
    // the line after it. So "PNG\nframe1.png" gives "frame1.png".
    for (int tries = 0; tries < 2; tries++) {
        if (!data_gets(line, sizeof line, f)) return {};
        std::string s = line;
        size_t first = 0, last = s.size();
        while (first < last && isspace(static_cast<unsigned char>(s[first]))) first++;
        while (last > first && isspace(static_cast<unsigned char>(s[last - 1]))) last--;
        if (last > first) return s.substr(first, last - first);
    }
    return {};
}

bool read_frame(DataFile* f, int index, Image* frame)
{
    char word[16];
    if (!image_read_word(f, word, sizeof word)) {
        log_printf("EOF while reading .seq\n");
        return false;
    }
    // A J7 frame is read in place by image_read_jimage_body, which is given the word already read.
    if (!strcmp(word, "J7")) {
        if (image_read_jimage_body(f, word, frame)) return true;
        log_printf("EOF while reading .seq\n");
        return false;
    }
    if (!strcmp(word, "PNG")) {
        std::string name = read_frame_name(f);
        if (name.empty()) {
            log_printf("EOF while reading .seq\n");
            return false;
        }
        if (png_read(name.c_str(), frame)) return true;
        log_printf("Can't read %.900s\n", name.c_str());
        return false;
    }
    log_printf("Error reading .seq frame %d\n", index);
    return false;
}

} // namespace

unsigned anim_load(DataFile* f, const char* name, int detail, int flags)
{
    (void)name;
    int length = 0, frame_count = 0, ticks = 0, loop = 0;
    // The header holds four numbers in order: sequence length, frame count, ticks per step and the
    // loop flag.
    if (!read_number(f, &length) || !read_number(f, &frame_count) || !read_number(f, &ticks) ||
        !read_number(f, &loop)) {
        log_printf("EOF while reading .seq\n");
        return 0;
    }
    if (length < 1 || length > SEQUENCE_MAX || frame_count < 1 || frame_count > FRAMES_MAX) {
        log_printf("Bad .seq header\n");
        return 0;
    }
    AnimRecord anim;
    // Ticks of zero or below become 1, so anim_update never divides by zero.
    anim.ticks_per_step = std::max(ticks, 1);
    anim.loop = loop != 0;
    anim.sequence.resize(size_t(length));
    // Each sequence step names a frame by index, and every index is checked against frame_count
    // before any frame is read.
    for (int& entry : anim.sequence) {
        if (!read_number(f, &entry)) {
            log_printf("EOF while reading .seq\n");
            return 0;
        }
        if (entry < 0 || entry >= frame_count) {
            log_printf("Bad frame index %d in .seq\n", entry);
            return 0;
        }
    }
    int width = 0, height = 0, channels = 0;
    for (int i = 0; i < frame_count; i++) {
        Image frame;
        if (!read_frame(f, i, &frame)) return 0;
        // The first frame sets the size and channel count, and every later frame must match both
        // before it is shrunk and kept.
        if (i == 0) {
            width = frame.width;
            height = frame.height;
            channels = frame.channels;
        } else if (frame.width != width || frame.height != height) {
            log_printf("Width/height mismatch reading .seq\n");
            return 0;
        } else if (frame.channels != channels) {
            log_printf("Depth mismatch reading .seq\n");
            return 0;
        }
        // Each frame is shrunk in memory by detail with the 65536 pixel limit before it is stored.
        image_shrink_in_memory(&frame, detail, FRAME_PIXEL_LIMIT);
        anim.frames.push_back(std::move(frame));
    }

    // Frames are replaced level by level later, so the texture is never compressed.
    flags &= ~TEXTURE_COMPRESS;
    // The first sequence entry is uploaded, so current matches what the texture shows and
    // anim_update replaces levels only when the frame changes.
    anim.current = anim.sequence[0];
    const Image& first = anim.frames[size_t(anim.current)];
    anim.id = texture_upload(first.pixels.data(), first.width, first.height, first.channels, flags);
    if (!anim.id) return 0;
    // The record keeps the texture device's context as it was at upload.
    anim.uploaded = texture_device.context;
    texture_state.anims.push_back(std::move(anim));
    // anim was moved into the list, so the id is read back from the stored record.
    return texture_state.anims.back().id;
}

void anim_update(int tick)
{
    for (AnimRecord& a : texture_state.anims) {
        if (a.stopped) continue;
        // Ticks before start count as step 0. For example, start 100, tick 130 and 8 ticks per
        // step give step 3.
        int step = std::max(0, tick - a.start) / a.ticks_per_step;
        int length = int(a.sequence.size());
        // A looping sequence wraps by its length, so with length 4 step 5 shows entry 1; otherwise
        // the last entry is held.
        step = a.loop ? step % length : std::min(step, length - 1);
        int frame = a.sequence[size_t(step)];
        // Pixels are uploaded only when the frame changes.
        if (frame == a.current) continue;
        texture_replace_levels(a, a.frames[size_t(frame)]);
        a.current = frame;
    }
}

void anim_start(unsigned id, int tick)
{
    for (AnimRecord& a : texture_state.anims)
        if (a.id == id) {
            // Every record carrying this id restarts from the given tick.
            a.stopped = false;
            a.start = tick;
        }
}

void anim_stop(unsigned id)
{
    // A stopped record keeps its current frame until anim_start runs.
    for (AnimRecord& a : texture_state.anims)
        if (a.id == id) a.stopped = true;
}
