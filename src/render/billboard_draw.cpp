// Billboard ordering (depth keys, radix sort, texture batching) and drawing.
#include "render/billboard_draw.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "content/track_objects.h"
#include "render/gl_caps.h"

namespace {

// Scratch of the sort: entries and their keys, twice (the radix passes scatter back and forth). It
// only grows, so a steady scene allocates nothing per frame.
std::vector<int32_t> scratch_index;
std::vector<uint32_t> scratch_key;

// Least-significant-digit radix sort of 32-bit keys in ascending order, 8 bits per pass; each pass
// is stable. The counts are shifted by one slot, so after the prefix sum count[b] is the first
// slot of bucket b.
void radix_sort(int32_t* index, uint32_t* key, int32_t* index2, uint32_t* key2, int n)
{
    for (int shift = 0; shift < 32; shift += 8) {
        int count[257] = {};
        for (int i = 0; i < n; i++) count[((key[i] >> shift) & 255) + 1]++;
        for (int b = 0; b < 256; b++) count[b + 1] += count[b];
        for (int i = 0; i < n; i++) {
            int slot = count[(key[i] >> shift) & 255]++;
            index2[slot] = index[i];
            key2[slot] = key[i];
        }
        std::swap(index, index2);
        std::swap(key, key2);
    }
    // Four passes: the result is back in the first half.
}

// Gives the unit vector that is horizontal and perpendicular to back's horizontal part; for
// example, back = (0, 0, 1) gives r = (1, 0, 0). Returns false when back is vertical or NaN.
bool horizontal_right(const float back[3], float r[3])
{
    float l = std::hypot(back[0], back[2]);
    if (!(l > 0)) return false;
    r[0] = back[2] / l;
    r[1] = 0;
    r[2] = -back[0] / l;
    return true;
}

float half_width(const Billboard& b) { return b.size * b.aspect * 0.5f; }

}  // namespace

// Keys have 1/1024 resolution. The 2^24 offset keeps keys non-negative for depths above −16384, so
// unsigned key order matches depth order; depth 0 gives 16777216 and depth −1 gives 16776192.
int32_t billboard_depth_key(float depth) { return int32_t(std::floor(double(depth) * 1024 + 16777216.0)); }

// Both billboards' left and right ends are taken in the ground plane relative to the eye. The two
// cross-product signs compare each one's right end against the other's left end, so the result is
// true only when their horizontal spans overlap as seen from the eye.
bool billboards_overlap(const float w[3], float w_half, const float g[3], float g_half, const float eye[3],
                        const float r[3])
{
    auto end = [&](const float p[3], float half, float side, float out[2]) {
        out[0] = p[0] + side * r[0] * half - eye[0];
        out[1] = p[2] + side * r[2] * half - eye[2];
    };
    float lw[2], rw[2], lg[2], rg[2];
    end(w, w_half, -1, lw);
    end(w, w_half, 1, rw);
    end(g, g_half, -1, lg);
    end(g, g_half, 1, rg);
    auto cross = [](const float a[2], const float b[2]) { return a[0] * b[1] - a[1] * b[0]; };
    return cross(rg, lw) < 0 && cross(rw, lg) < 0;
}

int billboard_order(const Billboard* table, int count, const float eye[3], const float back[3], int lookahead,
                    const int** order)
{
    // The first count slots hold entries and keys, and the second count slots are the radix sort's
    // other buffer. The one extra slot leaves room for the −1 terminator when every billboard is
    // kept.
    if (scratch_index.size() < size_t(2 * count + 1)) {
        scratch_index.resize(size_t(2 * count + 1));
        scratch_key.resize(size_t(2 * count + 1));
    }
    int32_t* index = scratch_index.data();
    uint32_t* key = scratch_key.data();
    const int32_t eye_key = billboard_depth_key(back[0] * eye[0] + back[1] * eye[1] + back[2] * eye[2]);
    int n = 0;
    for (int i = 0; i < count; i++) {
        const Billboard& b = table[i];
        if (!b.texture || b.colour[3] == 0) continue;
        float depth = back[0] * b.x + back[1] * b.y + back[2] * b.z;
        // The first ROOST_BILLBOARDS entries count as deeper along back by their full width.
        if (i < ROOST_BILLBOARDS) depth += b.size * b.aspect;
        int32_t k = billboard_depth_key(depth);
        if (k >= eye_key) continue;   // in the camera's plane or behind it
        index[n] = i;
        key[n] = uint32_t(k);
        n++;
    }
    // Every kept key is below eye_key, so ascending order puts the billboard farthest from the eye
    // first: back to front.
    radix_sort(index, key, index + count, key + count, n);
    index[n] = -1;

    float r[3];
    // Texture batching: a later billboard with the same texture, within lookahead − 1 places, is
    // pulled up to follow entry u. This happens only if no billboard it would jump over overlaps
    // it from the eye, so the visible back-to-front order is kept.
    if (lookahead > 1 && horizontal_right(back, r)) {
        for (int u = 0; u + 1 < n; u++) {
            const Billboard& base = table[index[u]];
            int found = -1;
            for (int j = u + 1; j < n && j < u + lookahead; j++)
                if (table[index[j]].texture == base.texture) {
                    found = j;
                    break;
                }
            // Covers both no match (−1) and a match that is already adjacent.
            if (found <= u + 1) continue;
            const Billboard& w = table[index[found]];
            const float wp[3] = {w.x, w.y, w.z};
            bool blocked = false;
            for (int j = u + 1; j < found && !blocked; j++) {
                const Billboard& g = table[index[j]];
                const float gp[3] = {g.x, g.y, g.z};
                blocked = billboards_overlap(wp, half_width(w), gp, half_width(g), eye, r);
            }
            if (blocked) continue;
            int32_t moving = index[found];
            // Shifts the found − u − 1 skipped entries one place later to open slot u + 1.
            memmove(&index[u + 2], &index[u + 1], sizeof(int32_t) * size_t(found - u - 1));
            index[u + 1] = moving;
        }
    }
    *order = index;
    return n;
}

int billboards_draw(const Billboard* table, int count, const float eye[3], const float back[3], int lookahead,
                    int* texture_changes)
{
    float r[3];
    // With no horizontal right vector there is nothing to face, so nothing is ordered or drawn and
    // 0 is returned.
    if (!horizontal_right(back, r)) return 0;
    const int* order;
    int n = billboard_order(table, count, eye, back, lookahead, &order);
    // Without a GL context the count is still returned, which lets the ordering run headless.
    if (n == 0 || !gl_caps.context) return n;
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // The billboards blend over each other without writing depth, which is why they must arrive in
    // back-to-front order.
    glDepthMask(GL_FALSE);
    unsigned bound = 0;
    bool open = false;
    for (int i = 0; i < n; i++) {
        const Billboard& b = table[order[i]];
        if (b.texture != bound) {
            if (open) glEnd();
            glBindTexture(GL_TEXTURE_2D, b.texture);
            bound = b.texture;
            // Counts every rebind into the caller's counter, which is added to and never reset
            // here. Each run of one texture shares a single glBegin.
            ++*texture_changes;
            glBegin(GL_QUADS);
            open = true;
        }
        float hw = half_width(b), sx = r[0] * hw, sz = r[2] * hw;
        glColor4ub(b.colour[0], b.colour[1], b.colour[2], b.colour[3]);
        glTexCoord2f(0, 1);
        // Each quad stands on its base point: from b.y to b.y + size, spanning half its width
        // either side along r, so it always faces the camera horizontally.
        glVertex3f(b.x - sx, b.y, b.z - sz);
        glTexCoord2f(1, 1);
        glVertex3f(b.x + sx, b.y, b.z + sz);
        glTexCoord2f(1, 0);
        glVertex3f(b.x + sx, b.y + b.size, b.z + sz);
        glTexCoord2f(0, 0);
        glVertex3f(b.x - sx, b.y + b.size, b.z - sz);
    }
    if (open) glEnd();
    glDepthMask(GL_TRUE);
    // Culling is switched on at the end whatever its state was before the call.
    glEnable(GL_CULL_FACE);
    return n;
}
