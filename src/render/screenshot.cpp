/*
 * Saves the current frame as a numbered PNG on request. screenshot_request sets a flag that the
 * frame loop reads through screenshot_requested, and screenshot_save then reads the pixels, picks
 * the next number and writes the file. The number is found once per run from the data file list,
 * and after that counter simply goes up by one.
 */
#include "render/screenshot.h"

#include <GL/gl.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/log.h"
#include "content/datafile.h"
#include "content/image.h"

namespace {

int counter = 0;       // the last number written; 0 before the first screenshot
bool requested = false;

}  // namespace

int screenshot_first_number(const char* const* names)
{
    long largest = 0;
    const char* prefix = "screenshot";
    const size_t n = strlen(prefix);
    for (const char* const* p = names; p && *p; p++) {
        const char* name = *p;
        if (*name == '@') name++;
        if (strncmp(name, prefix, n) != 0 || name[n] < '0' || name[n] > '9') continue;
        long v = strtol(name + n, nullptr, 10);
        if (v > largest && v < INT_MAX) largest = v;
    }
    return int(largest) + 1;
}

void screenshot_request() { requested = true; }

bool screenshot_requested() { return requested; }

int screenshot_save(int width, int height)
{
    requested = false;
    if (width < 1 || height < 1) return 0;
    // The first save scans the existing names: screenshot004.png and screenshot012.png give 13.
    // Each later save adds one.
    counter = counter == 0 ? screenshot_first_number(data_file_list()) : counter + 1;
    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 3);
    // Rows are packed with no padding, so width*3 bytes per row fit the vector for any width.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    char name[80], shown[64];
    snprintf(shown, sizeof shown, "screenshot%03d.png", counter);
    snprintf(name, sizeof name, "@%s", shown);
    if (!png_write_rgb(name, pixels.data(), width, height)) {
        show_messagef("Can't write \"%s\"", shown);
        return 0;
    }
    show_messagef("Saved \"%s\"", shown);
    return counter;
}

void screenshot_reset()
{
    counter = 0;
    requested = false;
}
