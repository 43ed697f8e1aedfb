// Fuzzes the model (".jm") and collision-shape (".shp") readers with the same bytes, plus the
// derived data a model carries (tangents, density, export, skinning).
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "content/datafile.h"
#include "content/model.h"
#include "content/shape.h"
#include "render/model_draw.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DataFile* f = data_open_memory(data, size, false, false);
    Model* m = model_read(f, "fuzz.jm");
    data_close(f);
    if (m) {
        ModelBones bones;
        // Two bones are used, but every slot up to MODEL_DRAW_MAX_BONES is filled so that any bone
        // index a model names reads set values.
        bones.count = 2;
        for (int b = 0; b < MODEL_DRAW_MAX_BONES; b++)
            for (int k = 0; k < 9; k++) {
                // Indices 0, 4 and 8 are the diagonal of a 3x3 matrix, so each rotation is the
                // identity.
                bones.rotation[b][k] = k % 4 == 0 ? 1.0f : 0.0f;
                if (k < 3) bones.centre[b][k] = bones.translation[b][k] = 0.5f;
            }
        model_skin(m, &bones);
        ModelView view{{3, 2, 1}, {0, 0, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1}};
        model_env_coords(m, &view);
        model_draw(m, &view, &bones, MODEL_PASS_LIT);
        model_draw(m, &view, &bones, MODEL_PASS_ENVIRONMENT);
        // fmemopen keeps the export in this static 64 KiB buffer rather than on disk; writes past
        // its end fail instead of growing it.
        static char sink[1 << 16];
        FILE* file = fmemopen(sink, sizeof sink, "w");
        if (file) {
            DataFile out{};
            out.file = file;
            model_export_pov(m, &out, "fuzz");
            fclose(file);
        }
        model_free(m);
    }
    // The first memory file is already closed, so the shape reader gets a fresh one over the same
    // bytes.
    f = data_open_memory(data, size, false, false);
    ShapeData* d = shape_read(f, "fuzz.shp");
    data_close(f);
    if (d) {
        Shape* s = shape_instance(d);
        // Rows of four values, whose first three columns form an identity.
        const double r[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        const double p[3] = {1, 2, 3};
        shape_place(s, r, p);
        double c[3], radius;
        for (int i = 0; i <= s->count; i++) shape_sphere(s, i, c, &radius);
        shape_free(s);
        shape_data_free(d);
    }
    return 0;
}
