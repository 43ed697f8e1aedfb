// Export of a model as a POV-Ray scene object: one "mesh2" per chunk inside a "union".
#include "content/datafile.h"
#include "content/model.h"

namespace {

// Writes one POV-Ray vector list: the block name and count, then count entries, each opened by a
// comma and newline. Entries have three floats when size is 3 and two otherwise. Writing stops at
// the first failed print, and the function then returns false.
bool write_vectors(DataFile* out, const char* block, const float* v, int count, int size)
{
    bool ok = data_printf(out, "    %s { %d", block, count) >= 0;
    for (int i = 0; i < count && ok; i++) {
        const float* e = v + size_t(i) * size_t(size);
        ok = size == 3 ? data_printf(out, ",\n      <%.9g, %.9g, %.9g>", e[0], e[1], e[2]) >= 0
                       : data_printf(out, ",\n      <%.9g, %.9g>", e[0], e[1]) >= 0;
    }
    return ok && data_printf(out, "\n    }\n") >= 0;
}

}  // namespace

// Returns 0 only when every print and the final flush succeed, and -1 for a null model or output
// or for any failure. With a declare_name, the union is wrapped in a #declare so a scene can refer
// to it by that name.
int model_export_pov(const Model* m, DataFile* out, const char* declare_name)
{
    if (!m || !out) return -1;
    bool ok = declare_name ? data_printf(out, "#declare %s = union {\n", declare_name) >= 0
                           : data_printf(out, "union {\n") >= 0;
    for (const ModelChunk& c : m->chunks) {
        if (!ok) break;
        ok = data_printf(out, "  mesh2 {\n") >= 0 &&
             write_vectors(out, "vertex_vectors", c.positions.data(), c.vertex_count, 3) &&
             write_vectors(out, "normal_vectors", c.normals.data(), c.vertex_count, 3) &&
             write_vectors(out, "uv_vectors", c.uvs.data(), c.vertex_count, 2) &&
             data_printf(out, "    face_indices { %d", c.triangle_count) >= 0;
        for (int t = 0; t < c.triangle_count && ok; t++) {
            // Triangles are stored as consecutive index triples, and face_indices refer to the
            // vertex_vectors of the same chunk.
            const uint32_t* f = &c.triangles[size_t(t) * 3];
            ok = data_printf(out, ",\n      <%u, %u, %u>", f[0], f[1], f[2]) >= 0;
        }
        ok = ok && data_printf(out, "\n    }\n  }\n") >= 0;
    }
    ok = ok && data_printf(out, "}\n") >= 0;
    // The flush is checked too, so buffered data that fails to reach the file still makes the
    // export fail.
    return ok && data_flush(out) == 0 ? 0 : -1;
}
