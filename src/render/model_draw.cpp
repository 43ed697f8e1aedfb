// Model drawing: level choice, CPU skinning, lit and environment passes with vertex arrays.
#include "render/model_draw.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

#include "common/maths.h"
#include "content/model.h"
#include "render/gl_caps.h"
#include "render/render_settings.h"

// Accumulated by draw_chunk and environment_pass, even when there is no GL context; nothing here
// resets it.
ModelDrawStats model_draw_stats;

namespace {

// Multiplies a row-major 3 x 3 matrix by a vector.
void rotate(const float r[9], const float v[3], float out[3])
{
    for (int k = 0; k < 3; k++) out[k] = r[3 * k] * v[0] + r[3 * k + 1] * v[1] + r[3 * k + 2] * v[2];
}

// Blends up to four bone influences per vertex from the rest data. Positions are divided by the
// total weight, so weights need not sum to 1; for example, two influences of 0.3 each give their
// average. Normals and tangents are renormalised instead.
void skin_chunk(ModelChunk& c, const ModelBones* bones)
{
    // With null bones, count is 0, so every vertex falls back to its rest pose.
    int count = bones ? std::min(bones->count, MODEL_DRAW_MAX_BONES) : 0;
    for (int i = 0; i < c.vertex_count; i++) {
        const float* rp = &c.rest_positions[3 * size_t(i)];
        const float* rn = &c.rest_normals[3 * size_t(i)];
        const float* rt = &c.rest_tangents[3 * size_t(i)];
        float p[3] = {0, 0, 0}, n[3] = {0, 0, 0}, t[3] = {0, 0, 0};
        float total = 0;
        for (int j = 0; j < 4; j++) {
            float w = c.weights[4 * size_t(i) + size_t(j)];
            int b = c.bones[4 * size_t(i) + size_t(j)];
            // The negated test also rejects NaN weights; bones at or past count are skipped.
            if (!(w > 0) || b < 0 || b >= count) continue;
            // Rotates about the bone's centre, then the translation is added when summing.
            float local[3] = {rp[0] - bones->centre[b][0], rp[1] - bones->centre[b][1], rp[2] - bones->centre[b][2]};
            float moved[3], turned_n[3], turned_t[3];
            rotate(bones->rotation[b], local, moved);
            rotate(bones->rotation[b], rn, turned_n);
            rotate(bones->rotation[b], rt, turned_t);
            for (int k = 0; k < 3; k++) {
                p[k] += w * (moved[k] + bones->translation[b][k]);
                n[k] += w * turned_n[k];
                t[k] += w * turned_t[k];
            }
            total += w;
        }
        float* dp = &c.positions[3 * size_t(i)];
        float* dn = &c.normals[3 * size_t(i)];
        float* dt = &c.tangents[3 * size_t(i)];
        if (total > 0) {
            for (int k = 0; k < 3; k++) {
                dp[k] = p[k] / total;
                dn[k] = n[k];
                dt[k] = t[k];
            }
            normalise3(dn);
            normalise3(dt);
        } else {   // no usable bone: the rest pose
            // With no accepted influence, the vertex keeps its rest pose, so its position is never
            // divided by zero.
            for (int k = 0; k < 3; k++) {
                dp[k] = rp[k];
                dn[k] = rn[k];
                dt[k] = rt[k];
            }
        }
    }
}

// Draws a chunk's triangles with the given texture coordinates, either in immediate mode or from
// client arrays, depending on the vertex_arrays setting.
void draw_arrays(const ModelChunk& c, const float* uvs)
{
    if (!render_settings.vertex_arrays) {
        glBegin(GL_TRIANGLES);
        for (uint32_t index : c.triangles) {
            glNormal3fv(&c.normals[3 * size_t(index)]);
            glTexCoord2fv(&uvs[2 * size_t(index)]);
            glVertex3fv(&c.positions[3 * size_t(index)]);
        }
        glEnd();
        return;
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, c.positions.data());
    glNormalPointer(GL_FLOAT, 0, c.normals.data());
    glTexCoordPointer(2, GL_FLOAT, 0, uvs);
    glDrawElements(GL_TRIANGLES, GLsizei(c.triangles.size()), GL_UNSIGNED_INT, c.triangles.data());
    // Client arrays are switched off again so that later drawing does not read this chunk's
    // pointers.
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Counts the chunk in the statistics before checking for a context. The first draw of a rigid
// chunk compiles it into a display list, which is reused afterwards. The list captures the
// positions at compile time, so it only suits chunks without weights; skinned chunks are drawn
// from their arrays every time.
void draw_chunk(ModelChunk& c, bool rigid)
{
    model_draw_stats.vertices += c.vertex_count;
    model_draw_stats.triangles += c.triangle_count;
    if (!gl_caps.context || c.triangles.empty()) return;
    model_draw_stats.draw_calls++;
    if (rigid && !c.display_list) {
        c.display_list = glGenLists(1);
        // If glGenLists returns 0, no list is recorded and the chunk is drawn directly on every
        // call.
        if (c.display_list) {
            glNewList(c.display_list, GL_COMPILE);
            draw_arrays(c, c.uvs.data());
            glEndList();
        }
    }
    if (rigid && c.display_list)
        glCallList(c.display_list);
    else
        draw_arrays(c, c.uvs.data());
}

// Draws the chunks in order up to the first chrome chunk. Self-coloured chunks are lit only by an
// ambient term set to their colour, with diffuse and specular black. Other chunks take their
// colour as the specular colour.
void lit_pass(Model* m)
{
    static const float black[4] = {0, 0, 0, 1};
    static const float white[4] = {1, 1, 1, 1};
    for (ModelChunk& c : m->chunks) {
        if (c.shininess == MODEL_CHROME) break;   // chrome chunks come last and belong to the environment pass
        bool rigid = c.weights.empty();
        if (c.shininess == MODEL_SELF_COLOURED) {
            // These zero defaults are only read back when a context exists, because both the save
            // and the restore are guarded by the same test.
            float light_ambient[4] = {0, 0, 0, 1}, global_ambient[4] = {0, 0, 0, 1};
            float colour[4] = {c.colour[0], c.colour[1], c.colour[2], 1};
            if (gl_caps.context) {
                glGetLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
                glGetFloatv(GL_LIGHT_MODEL_AMBIENT, global_ambient);
                glLightModelfv(GL_LIGHT_MODEL_AMBIENT, black);
                glLightfv(GL_LIGHT0, GL_AMBIENT, colour);
                glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, black);
                glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, black);
                glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 1);
            }
            draw_chunk(c, rigid);
            if (gl_caps.context) {
                // Restores the saved ambient values; the diffuse colour is reset to opaque white
                // rather than read back.
                glLightfv(GL_LIGHT0, GL_AMBIENT, light_ambient);
                glLightModelfv(GL_LIGHT_MODEL_AMBIENT, global_ambient);
                glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
            }
            continue;
        }
        if (gl_caps.context) {
            float specular[4] = {c.colour[0], c.colour[1], c.colour[2], 1};
            glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, specular);
            // Keeps the shininess between 0.125 and 128.
            glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::clamp(c.shininess, 0.125f, 128.0f));
        }
        draw_chunk(c, rigid);
    }
}

// Recomputes the reflection coordinates of the whole level, then draws each chrome chunk from
// env_uvs. Display lists are never used here, because env_uvs change with the camera.
void environment_pass(Model* m, const ModelView* view)
{
    if (!render_settings.reflections || !m->has_chrome) return;
    model_env_coords(m, view);
    for (ModelChunk& c : m->chunks) {
        if (c.shininess != MODEL_CHROME) continue;
        model_draw_stats.vertices += c.vertex_count;
        model_draw_stats.triangles += c.triangle_count;
        if (!gl_caps.context || c.triangles.empty()) continue;
        model_draw_stats.draw_calls++;
        // The chunk colour is scaled by its reflectivity.
        glColor4f(c.reflectivity * c.colour[0], c.reflectivity * c.colour[1], c.reflectivity * c.colour[2], 1);
        draw_arrays(c, c.env_uvs.data());
    }
}

}  // namespace

void model_skin(Model* m, const ModelBones* bones)
{
    // Unskinned models are left alone, and only chunks that have weights are rewritten.
    if (!m || !m->skinned) return;
    for (ModelChunk& c : m->chunks)
        if (!c.weights.empty()) skin_chunk(c, bones);
}

// Reflects each chrome vertex's view ray about its normal and maps the reflected direction to a
// point on the reflection texture.
void model_env_coords(Model* m, const ModelView* view)
{
    const double* r = view->rotation;
    for (ModelChunk& c : m->chunks) {
        if (c.shininess != MODEL_CHROME) continue;
        bool rigid = c.weights.empty();
        for (int i = 0; i < c.vertex_count; i++) {
            const float* p = &c.positions[3 * size_t(i)];
            const float* nv = &c.normals[3 * size_t(i)];
            double wp[3], wn[3];
            for (int k = 0; k < 3; k++) {
                // Rigid vertices are taken into world space with the view's rotation and position;
                // skinned vertices are used as they are.
                wp[k] = rigid ? r[3 * k] * p[0] + r[3 * k + 1] * p[1] + r[3 * k + 2] * p[2] + view->position[k] : p[k];
                wn[k] = rigid ? r[3 * k] * nv[0] + r[3 * k + 1] * nv[1] + r[3 * k + 2] * nv[2] : nv[k];
            }
            double d[3] = {wp[0] - view->camera[0], wp[1] - view->camera[1], wp[2] - view->camera[2]};
            double nn = wn[0] * wn[0] + wn[1] * wn[1] + wn[2] * wn[2];
            double dn = d[0] * wn[0] + d[1] * wn[1] + d[2] * wn[2];
            double refl[3];
            // Uses the reflection formula d - 2 (d·n)/(n·n) n, which does not need a unit normal;
            // a zero normal leaves d unreflected.
            for (int k = 0; k < 3; k++) refl[k] = nn > 0 ? d[k] - 2 * dn / nn * wn[k] : d[k];
            double len = length3(refl);
            double horizontal = std::sqrt(refl[0] * refl[0] + refl[2] * refl[2]);
            float* uv = &c.env_uvs[2 * size_t(i)];
            // Zero-length, infinite or purely vertical reflections cannot give a direction in the
            // x-z plane, so they take the texture centre.
            if (!(len > 0) || !(horizontal > 0) || !std::isfinite(len)) {
                uv[0] = uv[1] = 0.5f;
                continue;
            }
            // The angle from +y sets the distance from the centre. For example, refl = (1, 0, 0)
            // gives acos(0) / 2π = 0.25, so uv = (0.75, 0.5); straight down would reach 0.5.
            double radius = std::acos(std::clamp(refl[1] / len, -1.0, 1.0)) / (2 * M_PI);
            uv[0] = float(refl[0] / horizontal * radius + 0.5);
            uv[1] = float(refl[2] / horizontal * radius + 0.5);
        }
    }
}

void model_draw(Model* m, const ModelView* view, const ModelBones* bones, ModelPass pass)
{
    // A null model or view draws nothing.
    if (!m || !view) return;
    double dx = view->camera[0] - view->position[0], dy = view->camera[1] - view->position[1];
    double dz = view->camera[2] - view->position[2];
    // The level is chosen from the model-to-camera distance and is cast to mutable because
    // skinning and display lists write into it.
    Model* level = const_cast<Model*>(model_choose_level(m, std::sqrt(dx * dx + dy * dy + dz * dz)));
    // Skinning runs on every call, so drawing both passes skins the level twice.
    model_skin(level, bones);
    if (pass == MODEL_PASS_LIT)
        lit_pass(level);
    else
        environment_pass(level, view);
}

void model_matrix_push(const ModelView* v)
{
    if (!gl_caps.context) return;
    const double* r = v->rotation;
    // The row-major rotation is laid out in GL's column-major order, so the GL matrix equals the
    // rotation followed by a translation to position.
    const double m[16] = {r[0], r[3], r[6], 0, r[1], r[4], r[7], 0, r[2], r[5], r[8], 0,
                          v->position[0], v->position[1], v->position[2], 1};
    glPushMatrix();
    glMultMatrixd(m);
}

void model_matrix_pop()
{
    if (gl_caps.context) glPopMatrix();
}

float model_radius(const Model* model)
{
    float r2 = 0;
    // Compares squared lengths and takes one square root at the end; a null model gives 0. The
    // bound i + 2 skips a trailing incomplete triple.
    if (model)
        for (const ModelChunk& c : model->chunks)
            for (size_t i = 0; i + 2 < c.positions.size(); i += 3)
                r2 = std::max(r2, c.positions[i] * c.positions[i] + c.positions[i + 1] * c.positions[i + 1] +
                                      c.positions[i + 2] * c.positions[i + 2]);
    return std::sqrt(r2);
}

// Sets the state for a lit pass; it does nothing without a context. alpha goes into both the
// material diffuse and the current colour.
void model_lit_state(float alpha)
{
    if (!gl_caps.context) return;
    const float diffuse[4] = {1, 1, 1, alpha};
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, diffuse);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, alpha);
}
