// PNG reading and writing through libpng over the data-file layer.
//
// libpng reports errors by longjmp. Every function that calls setjmp below holds only trivially
// destructible locals and calls nothing but libpng between setjmp and its return, so a longjmp never
// skips a destructor; vectors and strings are handled by the callers outside the protected calls.
#include <png.h>

#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "content/datafile.h"
#include "content/image.h"

namespace {

// Limits the bytes taken from the ".info" side file to 1 MiB.
constexpr size_t INFO_FILE_MAX = 1 << 20;

// The state shared with libpng's callbacks; trivially destructible on purpose.
struct PngJob {
    png_structp png = nullptr;
    png_infop info = nullptr;
    png_infop end_info = nullptr;
    DataFile* file = nullptr;
    // Filled by job_error before it longjmps, and read by png_decode for its log message.
    char error[200] = {};
};

// Selects the transformations: 8-bit RGB or RGBA for Rgb8, or a single grey channel for Gray16.
enum class PngWant { Rgb8, Gray16 };

// What the first protected phase learned about the picture.
struct PngShape {
    int width = 0;
    int height = 0;
    int channels = 0;
    int bit_depth = 0;        // of the rows libpng will deliver
    // Measured after the transformations, so it matches the rows libpng actually delivers.
    size_t row_bytes = 0;
    bool not_grey = false;    // Gray16 asked for a colour picture
};

// Records the message in the PngJob passed at creation, then longjmps to the setjmp of the running
// phase; it never returns.
void job_error(png_structp png, png_const_charp message)
{
    PngJob* job = static_cast<PngJob*>(png_get_error_ptr(png));
    snprintf(job->error, sizeof job->error, "%s", message ? message : "unknown error");
    png_longjmp(png, 1);
}

// Warnings are discarded.
void job_warning(png_structp, png_const_charp) {}

void job_read(png_structp png, png_bytep data, size_t length)
{
    PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
    // A short read becomes a libpng error, which ends the phase through job_error.
    if (data_read(data, length, job->file) != length) png_error(png, "unexpected end of data");
}

void job_write(png_structp png, png_bytep data, size_t length)
{
    PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
    if (data_write(data, length, job->file) != length) png_error(png, "write failed");
}

void job_flush(png_structp png)
{
    PngJob* job = static_cast<PngJob*>(png_get_io_ptr(png));
    // The flush result is ignored here; png_encode checks data_flush after writing.
    data_flush(job->file);
}

// Phase 1: header and transformations. Protected by setjmp; trivial locals only.
bool read_header(PngJob* job, PngWant want, PngShape* shape)
{
    // setjmp returns nonzero when job_error jumps back, and the phase then reports failure.
    if (setjmp(png_jmpbuf(job->png))) return false;
    // Makes png_read_info itself reject sides larger than IMAGE_MAX_SIDE.
    png_set_user_limits(job->png, IMAGE_MAX_SIDE, IMAGE_MAX_SIDE);
    png_read_info(job->png, job->info);
    png_uint_32 width = png_get_image_width(job->png, job->info);
    png_uint_32 height = png_get_image_height(job->png, job->info);
    int color = png_get_color_type(job->png, job->info);
    int depth = png_get_bit_depth(job->png, job->info);
    if (!image_size_ok(width, height)) png_error(job->png, "picture too large");
    if (want == PngWant::Rgb8) {
        // Palette, low-depth and transparency data expand to 8-bit samples, 16-bit samples scale
        // to 8, and grey becomes RGB. The result is 3 or 4 channels.
        png_set_expand(job->png);
        png_set_scale_16(job->png);
        png_set_gray_to_rgb(job->png);
    } else {
        if (color != PNG_COLOR_TYPE_GRAY && color != PNG_COLOR_TYPE_GRAY_ALPHA) {
            // Returns without a libpng error; png_decode sees not_grey and logs its own message.
            shape->not_grey = true;
            return false;
        }
        if (depth < 8) png_set_expand_gray_1_2_4_to_8(job->png);
        if (color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_strip_alpha(job->png);
        // PNG stores 16-bit samples big-endian. Swapping on little-endian hosts delivers native
        // order, which png_read_gray16 copies directly.
        if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(job->png);
    }
    // Lets png_read_image deliver interlaced pictures as complete rows.
    png_set_interlace_handling(job->png);
    // Must follow every png_set_ transformation so that channels, depth and row bytes reflect
    // them.
    png_read_update_info(job->png, job->info);
    shape->width = int(width);
    shape->height = int(height);
    shape->channels = png_get_channels(job->png, job->info);
    shape->bit_depth = png_get_bit_depth(job->png, job->info);
    shape->row_bytes = png_get_rowbytes(job->png, job->info);
    return true;
}

// Phase 2: the pixels and the chunks after them.
bool read_rows(PngJob* job, png_bytep* rows)
{
    // The jump buffer is armed again because read_header's frame has returned, and a longjmp into
    // it would be undefined.
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_read_image(job->png, rows);
    // Reads the chunks after the image data into end_info, so text stored there is also available.
    png_read_end(job->png, job->end_info);
    return true;
}

bool write_rows(PngJob* job, int width, int height, int depth, int color, const uint8_t* pixels,
                size_t row_bytes, bool bottom_up)
{
    if (setjmp(png_jmpbuf(job->png))) return false;
    png_set_IHDR(job->png, job->info, png_uint_32(width), png_uint_32(height), depth, color, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(job->png, job->info);
    // Set after png_write_info and before the rows, so every 16-bit row is written big-endian.
    if (depth == 16 && std::endian::native == std::endian::little) png_set_swap(job->png);
    for (int y = 0; y < height; y++) {
        // With bottom_up, the first PNG row comes from the last buffer row; for height 3, y=0
        // writes source row 2.
        int source = bottom_up ? height - 1 - y : y;
        png_write_row(job->png, pixels + size_t(source) * row_bytes);
    }
    png_write_end(job->png, job->info);
    return true;
}

// Appends each text chunk followed by a newline; an entry with no text adds only the newline. A
// zero text_length falls back to strlen.
void append_texts(png_structp png, png_infop info, std::string* out)
{
    png_textp text = nullptr;
    int count = 0;
    if (!info || !png_get_text(png, info, &text, &count)) return;
    for (int i = 0; i < count; i++) {
        if (text[i].text) out->append(text[i].text, text[i].text_length ? text[i].text_length : strlen(text[i].text));
        out->push_back('\n');
    }
}

// Reads a PNG into rows of shape.row_bytes bytes; the caller's buffer is sized after phase 1.
bool png_decode(DataFile* f, const char* name, PngWant want, std::vector<uint8_t>* pixels, PngShape* shape,
                std::string* info)
{
    PngJob job;
    job.file = f;
    job.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &job, job_error, job_warning);
    if (!job.png) return false;
    job.info = png_create_info_struct(job.png);
    job.end_info = png_create_info_struct(job.png);
    bool ok = false;
    // A failed info allocation leaves ok false with an empty error, which is logged as "out of
    // memory".
    if (job.info && job.end_info) {
        png_set_read_fn(job.png, &job, job_read);
        ok = read_header(&job, want, shape);
        if (ok) {
            // The vectors are resized here, outside the setjmp-protected phases, so no longjmp can
            // skip their destructors.
            pixels->resize(shape->row_bytes * size_t(shape->height));
            std::vector<png_bytep> rows(size_t(shape->height));
            for (int y = 0; y < shape->height; y++) rows[size_t(y)] = pixels->data() + size_t(y) * shape->row_bytes;
            ok = read_rows(&job, rows.data());
        }
        if (ok && info) {
            append_texts(job.png, job.info, info);
            // Collects text chunks from both before and after the image.
            append_texts(job.png, job.end_info, info);
        }
    }
    if (!ok) {
        pixels->clear();
        if (shape->not_grey) log_printf("'%.900s' is not a grey PNG\n", name);
        else log_printf("PNG error in '%.900s': %s\n", name, job.error[0] ? job.error : "out of memory");
    }
    // Null is passed for info structs that were never created.
    png_destroy_read_struct(&job.png, job.info ? &job.info : nullptr, job.end_info ? &job.end_info : nullptr);
    return ok;
}

bool png_encode(const char* name, int width, int height, int depth, int color, const uint8_t* pixels,
                size_t row_bytes, bool bottom_up)
{
    if (!pixels || !image_size_ok(width, height)) {
        log_printf("Can't write '%.900s'\n", name);
        return false;
    }
    DataFile* f = data_open(name, "wb");
    if (!f) {
        log_printf("Can't write '%.900s'\n", name);
        return false;
    }
    PngJob job;
    job.file = f;
    job.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &job, job_error, job_warning);
    bool ok = false;
    if (job.png) {
        job.info = png_create_info_struct(job.png);
        if (job.info) {
            png_set_write_fn(job.png, &job, job_write, job_flush);
            ok = write_rows(&job, width, height, depth, color, pixels, row_bytes, bottom_up);
        }
        png_destroy_write_struct(&job.png, job.info ? &job.info : nullptr);
    }
    // A failed final flush fails the whole write even when libpng succeeded.
    if (data_flush(f) != 0) ok = false;
    data_close(f);
    if (!ok) log_printf("Can't write '%.900s'\n", name);
    return ok;
}

} // namespace

// Clears out and info first, then accepts only tightly packed 8-bit RGB or RGBA.
bool png_read_file(DataFile* f, const char* name_for_messages, Image* out, std::string* info)
{
    *out = Image{};
    if (info) info->clear();
    PngShape shape;
    if (!png_decode(f, name_for_messages ? name_for_messages : "", PngWant::Rgb8, &out->pixels, &shape, info))
        return false;
    if ((shape.channels != 3 && shape.channels != 4) || shape.bit_depth != 8 ||
        shape.row_bytes != size_t(shape.width) * size_t(shape.channels)) {
        log_printf("PNG error in '%.900s': unexpected pixel layout\n", name_for_messages ? name_for_messages : "");
        *out = Image{};
        return false;
    }
    out->width = shape.width;
    out->height = shape.height;
    out->channels = shape.channels;
    return true;
}

// On success, and when info is wanted, also appends the text of name + ".info" if that file opens.
bool png_read(const char* name, Image* out, std::string* info)
{
    *out = Image{};
    if (info) info->clear();
    DataFile* f = data_open(name, "rb");
    if (!f) return false;
    bool ok = png_read_file(f, name, out, info);
    data_close(f);
    if (ok && info) {
        std::string info_name = std::string(name) + ".info";
        if (DataFile* extra = data_open(info_name.c_str(), "rb")) {
            char buf[4096];
            size_t got, total = 0;
            // The limit is checked before each 4096-byte read, so the last read can pass
            // INFO_FILE_MAX by less than one buffer.
            while (total < INFO_FILE_MAX && (got = data_read(buf, sizeof buf, extra)) > 0) {
                info->append(buf, got);
                total += got;
            }
            data_close(extra);
        }
    }
    return ok;
}

bool png_read_gray16(const char* name, Image16* out)
{
    *out = Image16{};
    DataFile* f = data_open(name, "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    PngShape shape;
    bool ok = png_decode(f, name, PngWant::Gray16, &bytes, &shape, nullptr);
    data_close(f);
    if (!ok) return false;
    size_t count = size_t(shape.width) * size_t(shape.height);
    // Requires one tightly packed channel: the total bytes must equal width*height*(bit_depth/8).
    if (shape.channels != 1 || shape.row_bytes * size_t(shape.height) != count * size_t(shape.bit_depth / 8)) {
        log_printf("PNG error in '%.900s': unexpected pixel layout\n", name);
        return false;
    }
    out->samples.resize(count);
    // The rows are already in native order because of png_set_swap in read_header.
    if (shape.bit_depth == 16) memcpy(out->samples.data(), bytes.data(), count * 2);
    else
        for (size_t i = 0; i < count; i++) out->samples[i] = uint16_t(bytes[i] * 257);
    out->width = shape.width;
    out->height = shape.height;
    return true;
}

bool png_write_rgb(const char* name, const uint8_t* bottom_up_rgb, int width, int height)
{
    // The buffer's last row becomes the top row of the PNG.
    return png_encode(name, width, height, 8, PNG_COLOR_TYPE_RGB, bottom_up_rgb, size_t(width) * 3, true);
}

bool png_write_gray16(const char* name, const uint16_t* samples, int width, int height)
{
    // Samples are in native order; write_rows swaps them to big-endian on little-endian hosts.
    return png_encode(name, width, height, 16, PNG_COLOR_TYPE_GRAY, reinterpret_cast<const uint8_t*>(samples),
                      size_t(width) * 2, false);
}
