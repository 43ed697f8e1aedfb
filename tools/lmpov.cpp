// lmpov: writes a model of the game data as a POV-Ray scene, with a camera, a light and a floor, so a
// model can be looked at without the game: lmpov @yz250f_frame.jm frame.pov && povray frame.pov
//
//   lmpov MODEL OUT.pov     MODEL is a data name, '@' optional ("rider_body.jm"); OUT.pov an ordinary path
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "content/datafile.h"
#include "content/model.h"

namespace {

// The model's bounding box, to aim the camera.
void bounds(const Model* m, float lo[3], float hi[3])
{
    for (int i = 0; i < 3; i++) lo[i] = 1e30f, hi[i] = -1e30f;
    for (const ModelChunk& c : m->chunks)
        for (size_t v = 0; v + 2 < c.positions.size(); v += 3)
            for (int i = 0; i < 3; i++) lo[i] = std::fmin(lo[i], c.positions[v + i]), hi[i] = std::fmax(hi[i], c.positions[v + i]);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        printf("Usage: lmpov MODEL OUT.pov\nWrites the model (a data name, '@' optional, such as \"rider_body.jm\") as a POV-Ray scene.\n");
        return 0;
    }
    if (argc != 3) {
        fprintf(stderr, "Usage: lmpov MODEL OUT.pov\n");
        return 2;
    }
    data_use_build_game_folder();
    // The '@' is optional, as lmcat and lmtrack take names.
    std::string name = argv[1][0] == '@' ? std::string(argv[1]) : "@" + std::string(argv[1]);
    Model* m = model_load(name.c_str());
    if (!m) {
        fprintf(stderr, "lmpov: can't load model '%s'\n", name.c_str());
        return 1;
    }
    DataFile* out = data_open(argv[2], "wb");
    if (!out) {
        fprintf(stderr, "lmpov: can't write '%s'\n", argv[2]);
        model_free(m);
        return 1;
    }
    float lo[3], hi[3];
    bounds(m, lo, hi);
    float c[3], size = 0;
    for (int i = 0; i < 3; i++) c[i] = (lo[i] + hi[i]) / 2, size = std::fmax(size, hi[i] - lo[i]);
    // The game's x runs to the right and -z forward; look at the model from its front right.
    data_printf(out, "camera { location <%f, %f, %f> look_at <%f, %f, %f> right x*4/3 }\n", c[0] + 1.2f * size,
                c[1] + 0.6f * size, c[2] - 1.4f * size, c[0], c[1], c[2]);
    data_printf(out, "light_source { <%f, %f, %f> color rgb 1 }\n", c[0] + 3 * size, c[1] + 5 * size, c[2] - 4 * size);
    data_printf(out, "background { color rgb <0.2, 0.6, 0.8> }\n");
    data_printf(out, "plane { y, %f pigment { color rgb 0.5 } }\n", lo[1]);
    int status = model_export_pov(m, out, "lm_model") == 0 ? 0 : 1;
    data_printf(out, "object { lm_model pigment { color rgb <0.9, 0.9, 0.85> } }\n");
    data_close(out);
    model_free(m);
    if (status) fprintf(stderr, "lmpov: writing '%s' failed\n", argv[2]);
    return status;
}
