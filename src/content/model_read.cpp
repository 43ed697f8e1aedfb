// The ".jm" reader: version 0 (one chunk, no header word) and versions 1 and 2 ("JM1", "JM2" with
// bone weights), then tangents and texture density.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "common/log.h"
#include "content/datafile.h"
#include "content/model.h"

namespace {

// Triangles whose squared cross product falls below 2^-80 are dropped. For example, edges (1,0,0)
// and (0,1e-30,0) give a squared length of 1e-60, which is far below the limit.
constexpr double DEGENERATE_LIMIT = 0x1p-80;   // squared length of the edge cross product
// Caps the up-front reservations so that a huge count in the file allocates nothing large before
// data arrives. A count of 1,000,000 reserves 4096*3 position floats and lets the vector grow from
// there.
constexpr int RESERVE_LIMIT = 4096;           // entries reserved ahead of reading; the rest grows

// Consumes whitespace but leaves the first other character unread. Returns that character, or a
// negative value at end of data.
int peek_past_space(DataFile* f)
{
    int c = data_peekc(f);
    while (c >= 0 && isspace(c)) {
        data_getc(f);
        c = data_peekc(f);
    }
    return c;
}

// Both counts must lie in 0..the model maximum. Otherwise the sizes are logged and the caller
// stops reading.
bool counts_in_range(int vertices, int triangles, const char* name)
{
    if (vertices >= 0 && vertices <= MODEL_MAX_VERTICES && triangles >= 0 && triangles <= MODEL_MAX_TRIANGLES)
        return true;
    log_printf("Error: bad chunk size in %.900s (%d vertices, %d triangles)\n", name, vertices, triangles);
    return false;
}

// Files a positive weight into the slot holding the smallest weight so far. When all four slots are
// taken, the smallest influence gives way only to a weight at least as large.
void add_weight(float weight, int bone, float slots[4], int16_t bones[4], bool* overflow)
{
    int s = 0;
    for (int j = 1; j < 4; j++)
        if (slots[j] < slots[s]) s = j;
    // A positive smallest slot means all four are occupied. For slots {0.5,0.3,0.2,0.1}, a weight
    // of 0.15 replaces the 0.1, while a weight of 0.05 only sets overflow.
    if (slots[s] > 0) {
        *overflow = true;
        if (weight < slots[s]) return;
    }
    slots[s] = weight;
    bones[s] = int16_t(bone);
}

// Reads V vertices (with B weights each when B > 0). False when the data ends or a number is bad.
bool read_vertices(DataFile* f, ModelChunk* c, int count, int bone_count, const char* name)
{
    // Reservations are bounded by RESERVE_LIMIT. The vectors still grow to the full count as
    // vertices are read.
    size_t reserve = size_t(std::min(count, RESERVE_LIMIT));
    c->positions.reserve(reserve * 3);
    c->normals.reserve(reserve * 3);
    c->uvs.reserve(reserve * 2);
    if (bone_count > 0) {
        c->weights.reserve(reserve * 4);
        c->bones.reserve(reserve * 4);
    }
    bool warned = false;
    for (int i = 0; i < count; i++) {
        float v[8];
        // Each vertex takes eight floats: position (3), normal (3) and texture u, v.
        if (data_scanf(f, "%f %f %f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7]) != 8)
            return false;
        c->positions.insert(c->positions.end(), v, v + 3);
        c->normals.insert(c->normals.end(), v + 3, v + 6);
        c->uvs.push_back(v[6]);
        // v is flipped, so a file value of 0.25 is stored as 0.75.
        c->uvs.push_back(1.0f - v[7]);
        if (bone_count <= 0) continue;
        // Unused slots keep weight 0 and bone 0, and they stay that way unless a positive weight
        // claims them.
        float slots[4] = {0, 0, 0, 0};
        int16_t bones[4] = {0, 0, 0, 0};
        bool overflow = false;
        for (int b = 0; b < bone_count; b++) {
            float w;
            if (data_scanf(f, "%f", &w) != 1) return false;
            // b is the weight's column, which is the bone index. Zero and negative weights are
            // skipped.
            if (w > 0) add_weight(w, b, slots, bones, &overflow);
        }
        // The warning is given once per chunk, however many vertices overflow.
        if (overflow && !warned) {
            log_printf("Warning: vertex with more than 4 bone influences in '%.900s'\n", name);
            warned = true;
        }
        float sum = slots[0] + slots[1] + slots[2] + slots[3];
        for (int j = 0; j < 4; j++) {
            // Kept weights are scaled to sum to 1; for example, {0.6,0.3,0,0} becomes
            // {0.667,0.333,0,0}. With no positive weight, or an infinite sum, all four slots get
            // 0.25.
            c->weights.push_back(sum > 0 && std::isfinite(sum) ? slots[j] / sum : 0.25f);
            c->bones.push_back(bones[j]);
        }
    }
    // vertex_count is set only after all vertices are read, and read_triangles uses it as the
    // index bound.
    c->vertex_count = count;
    return true;
}

// Reads T triangles, keeping those with valid indices and a non-degenerate shape.
bool read_triangles(DataFile* f, ModelChunk* c, int count, int* dropped)
{
    c->triangles.reserve(size_t(std::min(count, RESERVE_LIMIT)) * 3);
    // positions is not appended to below, so this pointer stays valid for the whole loop.
    const float* p = c->positions.data();
    int n = c->vertex_count;
    for (int t = 0; t < count; t++) {
        int idx[3];
        if (data_scanf(f, "%d %d %d", &idx[0], &idx[1], &idx[2]) != 3) return false;
        // An out-of-range index drops only that triangle and does not fail the read.
        if (idx[0] < 0 || idx[0] >= n || idx[1] < 0 || idx[1] >= n || idx[2] < 0 || idx[2] >= n) {
            (*dropped)++;
            continue;
        }
        const float* a = p + 3 * idx[0];
        const float* b = p + 3 * idx[1];
        const float* d = p + 3 * idx[2];
        // Edges and the cross product are formed in double, so small float differences keep their
        // precision.
        double e1[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
        double e2[3] = {double(d[0]) - a[0], double(d[1]) - a[1], double(d[2]) - a[2]};
        double x = e1[1] * e2[2] - e1[2] * e2[1];
        double y = e1[2] * e2[0] - e1[0] * e2[2];
        double z = e1[0] * e2[1] - e1[1] * e2[0];
        if (!(x * x + y * y + z * z >= DEGENERATE_LIMIT)) {   // also drops triangles with NaN corners
            (*dropped)++;
            continue;
        }
        for (int k = 0; k < 3; k++) c->triangles.push_back(uint32_t(idx[k]));
    }
    // Counts only the kept triangles, so it can be smaller than count.
    c->triangle_count = int(c->triangles.size() / 3);
    return true;
}

bool read_chunk_body(DataFile* f, ModelChunk* c, int vertices, int triangles, int bone_count, const char* name,
                     int* dropped)
{
    // Triangles are read only if every vertex was read.
    return read_vertices(f, c, vertices, bone_count, name) && read_triangles(f, c, triangles, dropped);
}

// Everything derived from the read data.
void finish_model(Model* m)
{
    for (ModelChunk& c : m->chunks) {
        // Tangents are computed before the rest copies below, so rest_tangents receives them.
        model_compute_tangents(&c);
        if (c.shininess == MODEL_CHROME) {
            m->has_chrome = true;
            // Chrome chunks get two environment coordinates per vertex, both starting at 0.5.
            c.env_uvs.assign(size_t(c.vertex_count) * 2, 0.5f);
        }
        if (!c.weights.empty()) {
            m->skinned = true;
            // Only chunks with weights keep rest copies. Any one such chunk marks the whole model
            // as skinned.
            c.rest_positions = c.positions;
            c.rest_normals = c.normals;
            c.rest_tangents = c.tangents;
        }
    }
    m->texture_density = model_texture_density(m);
}

// Length is computed in double and must exceed 1e-12 and be finite. The fallback crosses the axis
// of the normal's smallest magnitude with the normal; for normal (0,0,1) the x axis is chosen and
// v becomes (0,-1,0).
void normalise3(float* v, const float* fallback_normal)
{
    double l = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    if (l > 1e-12 && std::isfinite(l)) {
        for (int k = 0; k < 3; k++) v[k] = float(v[k] / l);
        return;
    }
    // No usable direction: any unit vector perpendicular to the normal (x when there is none).
    const float* n = fallback_normal;
    float ax[3] = {0, 0, 0};
    float m0 = std::fabs(n[0]), m1 = std::fabs(n[1]), m2 = std::fabs(n[2]);
    ax[(m0 <= m1 && m0 <= m2) ? 0 : (m1 <= m2 ? 1 : 2)] = 1;
    float t[3] = {ax[1] * n[2] - ax[2] * n[1], ax[2] * n[0] - ax[0] * n[2], ax[0] * n[1] - ax[1] * n[0]};
    l = std::sqrt(double(t[0]) * t[0] + double(t[1]) * t[1] + double(t[2]) * t[2]);
    if (l > 1e-12 && std::isfinite(l)) {
        for (int k = 0; k < 3; k++) v[k] = float(t[k] / l);
    } else {
        v[0] = 1;
        v[1] = v[2] = 0;
    }
}

}  // namespace

// Per vertex from the triangles' texture-coordinate gradients (the direction of increasing u),
// made perpendicular to the vertex normal.
void model_compute_tangents(ModelChunk* c)
{
    // Resets to one zero tangent per vertex before accumulating.
    size_t n = size_t(c->vertex_count);
    c->tangents.assign(n * 3, 0.0f);
    const float* p = c->positions.data();
    const float* uv = c->uvs.data();
    // t + 2 < size visits whole triples only, so a trailing partial triple is ignored.
    for (size_t t = 0; t + 2 < c->triangles.size(); t += 3) {
        uint32_t i0 = c->triangles[t], i1 = c->triangles[t + 1], i2 = c->triangles[t + 2];
        double e1[3], e2[3];
        for (int k = 0; k < 3; k++) {
            e1[k] = double(p[3 * i1 + k]) - p[3 * i0 + k];
            e2[k] = double(p[3 * i2 + k]) - p[3 * i0 + k];
        }
        double du1 = double(uv[2 * i1]) - uv[2 * i0], dv1 = double(uv[2 * i1 + 1]) - uv[2 * i0 + 1];
        double du2 = double(uv[2 * i2]) - uv[2 * i0], dv2 = double(uv[2 * i2 + 1]) - uv[2 * i0 + 1];
        // The tangent is (e1*dv2 - e2*dv1)/det. For e1=(1,0,0), e2=(0,1,0) with uv steps (1,0) and
        // (0,1), det is 1 and the tangent is (1,0,0).
        double det = du1 * dv2 - du2 * dv1;
        if (!(std::fabs(det) > 1e-20)) continue;   // no texture gradient on this triangle
        double r = 1.0 / det;
        for (int k = 0; k < 3; k++) {
            float d = float((e1[k] * dv2 - e2[k] * dv1) * r);
            if (!std::isfinite(d)) d = 0;
            // Each triangle adds its unweighted direction to all three corners, so a shared vertex
            // sums its neighbours' directions.
            c->tangents[3 * i0 + k] += d;
            c->tangents[3 * i1 + k] += d;
            c->tangents[3 * i2 + k] += d;
        }
    }
    for (size_t i = 0; i < n; i++) {
        float* t = &c->tangents[3 * i];
        const float* nv = &c->normals[3 * i];
        float dot = t[0] * nv[0] + t[1] * nv[1] + t[2] * nv[2];
        float nn = nv[0] * nv[0] + nv[1] * nv[1] + nv[2] * nv[2];
        if (nn > 0 && std::isfinite(nn))
            for (int k = 0; k < 3; k++) t[k] -= nv[k] * dot / nn;
        // A vertex whose sum is zero gets a perpendicular fallback direction instead.
        normalise3(t, nv);
    }
}

// Returns the largest |du| or |dv| per unit of edge length over all triangle edges. An edge of
// length 2 with du 0.5 contributes 0.25. With no qualifying edge the result is 0.
double model_texture_density(const Model* m)
{
    double density = 0;
    for (const ModelChunk& c : m->chunks) {
        const float* p = c.positions.data();
        const float* uv = c.uvs.data();
        for (size_t t = 0; t + 2 < c.triangles.size(); t += 3) {
            for (int e = 0; e < 3; e++) {
                uint32_t a = c.triangles[t + size_t(e)], b = c.triangles[t + size_t((e + 1) % 3)];
                double dx = double(p[3 * b]) - p[3 * a], dy = double(p[3 * b + 1]) - p[3 * a + 1];
                double dz = double(p[3 * b + 2]) - p[3 * a + 2];
                double length = std::sqrt(dx * dx + dy * dy + dz * dz);
                // Edges shorter than 0.0625 are skipped so tiny edges do not inflate the maximum.
                // The negated test also skips NaN lengths.
                if (!(length >= 0.0625) || !std::isfinite(length)) continue;
                double du = std::fabs(double(uv[2 * b]) - uv[2 * a]) / length;
                double dv = std::fabs(double(uv[2 * b + 1]) - uv[2 * a + 1]) / length;
                if (du > density && std::isfinite(du)) density = du;
                if (dv > density && std::isfinite(dv)) density = dv;
            }
        }
    }
    return density;
}

// Returns a new Model owned by the caller, or null for a null file or a bad version 0 body or
// header. In versions 1 and 2 a bad or truncated chunk ends the list but keeps the earlier chunks,
// so a model may have zero chunks.
Model* model_read(DataFile* f, const char* name)
{
    if (!f) return nullptr;
    if (!name) name = "";
    Model* m = new Model;
    m->name = name;
    int dropped = 0;
    // Peeking leaves the 'J' in place for the "JM%d" scan below.
    int c = peek_past_space(f);
    if (c != 'J') {
        // Version 0: one chunk without a header word.
        int vertices, triangles;
        ModelChunk chunk;
        if (data_scanf(f, "%d %d", &vertices, &triangles) != 2 || !counts_in_range(vertices, triangles, name) ||
            !read_chunk_body(f, &chunk, vertices, triangles, 0, name, &dropped)) {
            log_printf("Error: can't read model %.900s\n", name);
            delete m;
            return nullptr;
        }
        m->chunks.push_back(std::move(chunk));
    } else {
        int version = -1;
        if (data_scanf(f, "JM%d", &version) != 1 || (version != 1 && version != 2)) {
            log_printf("Error: can't read model %.900s (unknown version)\n", name);
            delete m;
            return nullptr;
        }
        if (version == 2) {
            char word[1024];
            // %1023s keeps the word within the 1024-byte buffer.
            if (data_scanf(f, "%d %1023s", &m->bone_count, word) != 2 || m->bone_count < 0 ||
                m->bone_count > MODEL_MAX_BONES) {
                log_printf("Error: can't read model %.900s (bad bone count)\n", name);
                delete m;
                return nullptr;
            }
            m->bone_word = word;
        }
        for (;;) {
            ModelChunk chunk;
            int vertices, triangles;
            // Each chunk header holds shininess, reflectivity, an RGB colour, then the vertex and
            // triangle counts. A header that fails to scan ends the chunk list normally.
            if (data_scanf(f, "%f %f %f %f %f %d %d", &chunk.shininess, &chunk.reflectivity, &chunk.colour[0],
                           &chunk.colour[1], &chunk.colour[2], &vertices, &triangles) != 7)
                break;
            // Reflectivity is kept only for a negative shininess; other values, including NaN, set
            // it to 1.
            if (!(chunk.shininess < 0)) chunk.reflectivity = 1;
            // Drops are counted per chunk and added only for chunks that are kept.
            int chunk_dropped = 0;
            if (!counts_in_range(vertices, triangles, name)) break;
            if (!read_chunk_body(f, &chunk, vertices, triangles, m->bone_count, name, &chunk_dropped)) {
                // The number of chunks kept so far equals the index of the failing chunk.
                log_printf("Warning: truncated chunk %d in %.900s\n", int(m->chunks.size()), name);
                break;
            }
            dropped += chunk_dropped;
            m->chunks.push_back(std::move(chunk));
        }
    }
    if (dropped > 0) log_printf("%d degenerate triangles deleted in %.100s\n", dropped, name);
    // Runs for every successful read, including models with zero chunks.
    finish_model(m);
    return m;
}

Model* model_load(const char* name)
{
    // The file is closed whether or not the read succeeds.
    DataFile* f = data_open(name, "rb");
    if (!f) return nullptr;
    Model* m = model_read(f, name);
    data_close(f);
    return m;
}
