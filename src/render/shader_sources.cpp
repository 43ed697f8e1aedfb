// GLSL 1.10 sources. Models: skinning with up to four bones per vertex (weights in texture set 2,
// bone indices in set 3, tangents in set 1), one directional light, exponential fog. Ground: the
// normal-texture compositor and the per-pixel ground light.
#include "render/shader_sources.h"

namespace {

// HEADER is put in front of every source. MAX_BONE sizes the bone uniform arrays, and
// shader_set_bones uploads at most SHADER_MAX_BONES entries, which is also 10, so the two numbers
// go together.
#define HEADER "#define MAX_BONE 10\n"

// Vertex stage of the model programs; NORMAL_MAP adds the tangent, ENV the reflection vector.
#define MODEL_VERTEX(EXTRA_DECL, EXTRA_BODY)                                                        \
    HEADER                                                                                          \
    "uniform int nbones;\n"                                                                         \
    "uniform vec3 bone_c[MAX_BONE];\n"                                                              \
    "uniform vec3 bone_t[MAX_BONE];\n"                                                              \
    "uniform mat3 bone_r[MAX_BONE];\n"                                                              \
    "varying vec3 normal;\n"                                                                        \
    "varying vec3 eyepos;\n"                                                                        \
    "varying vec3 tangent;\n" EXTRA_DECL                                                            \
    "void main() {\n"                                                                               \
    "  vec4 v = gl_Vertex; vec3 n = gl_Normal; vec3 t = gl_MultiTexCoord1.xyz;\n"                   \
    "  if (nbones > 0) {\n"                                                                         \
    "    vec3 p = vec3(0.0); vec3 nn = vec3(0.0); vec3 tt = vec3(0.0);\n"                           \
    "    for (int k = 0; k < 4; k++) {\n"                                                           \
    "      float w = gl_MultiTexCoord2[k]; int b = int(gl_MultiTexCoord3[k] + 0.5);\n"              \
    "      if (w > 0.0 && b < nbones) {\n"                                                          \
    "        p += w * (bone_r[b] * (v.xyz - bone_c[b]) + bone_t[b]);\n"                             \
    "        nn += w * (bone_r[b] * n); tt += w * (bone_r[b] * t);\n"                               \
    "      }\n"                                                                                     \
    "    }\n"                                                                                       \
    "    v = vec4(p, 1.0); n = nn; t = tt;\n"                                                       \
    "  }\n"                                                                                         \
    "  vec4 e = gl_ModelViewMatrix * v;\n"                                                          \
    "  eyepos = e.xyz / e.w;\n"                                                                     \
    "  normal = gl_NormalMatrix * n;\n"                                                             \
    "  tangent = gl_NormalMatrix * t;\n"                                                            \
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"                                                       \
    "  gl_FrontColor = gl_Color;\n"                                                                 \
    "  gl_Position = gl_ModelViewProjectionMatrix * v;\n" EXTRA_BODY "}\n"

#define FOG                                                                                         \
    "vec3 fog(vec3 c) {\n"                                                                          \
    "  float f = clamp(exp2(-gl_Fog.density * length(eyepos) / log(2.0)), 0.0, 1.0);\n"             \
    "  return mix(gl_Fog.color.rgb, c, f);\n"                                                       \
    "}\n"

// The light position's xyz is normalised and used as a direction, so the light is directional.
// Ambient adds the light's term and the light model's term, with alpha capped at 1. The Phong
// highlight, from the view vector reflected about n, is added only where nl > 0, so faces turned
// away from the light get none. Fog is applied last. The code uses fog() and eyepos, so it must
// follow the fragment head.
#define LIGHT                                                                                       \
    "vec4 light(vec3 n, vec4 texel, vec3 shine, float expo) {\n"                                     \
    "  vec3 l = normalize(gl_LightSource[0].position.xyz);\n"                                       \
    "  float nl = dot(n, l);\n"                                                                     \
    "  vec4 amb = gl_FrontMaterial.ambient * gl_LightSource[0].ambient\n"                           \
    "           + gl_LightModel.ambient * gl_FrontMaterial.ambient;\n"                              \
    "  amb.a = min(amb.a, 1.0);\n"                                                                  \
    "  vec4 c = (amb + gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse * max(nl, 0.0)) * texel;\n" \
    "  if (nl > 0.0) {\n"                                                                           \
    "    vec3 r = reflect(normalize(eyepos), n);\n"                                                 \
    "    c.rgb += pow(max(dot(r, l), 0.0), expo) * shine * gl_LightSource[0].specular.rgb;\n"        \
    "  }\n"                                                                                         \
    "  c.rgb = fog(c.rgb);\n"                                                                       \
    "  return c;\n"                                                                                 \
    "}\n"

// mapped_normal makes the tangent orthogonal to the normal, builds the bitangent as n×t and turns
// map bytes from 0..1 into -1..1. A texel (0.5, 0.5, 1.0) gives m = (0,0,1), so the vertex normal
// is kept. shaders_build binds tex, nmap and smap to units 0, 1 and 2.
#define MODEL_FRAGMENT_HEAD                                                                         \
    HEADER                                                                                          \
    "uniform sampler2D tex;\n"                                                                      \
    "uniform sampler2D nmap;\n"                                                                     \
    "uniform sampler2D smap;\n"                                                                     \
    "varying vec3 normal;\n"                                                                        \
    "varying vec3 eyepos;\n"                                                                        \
    "varying vec3 tangent;\n" FOG                                                                   \
    "vec3 mapped_normal() {\n"                                                                      \
    "  vec3 n = normalize(normal); vec3 t = normalize(tangent - n * dot(n, tangent));\n"            \
    "  vec3 b = cross(n, t);\n"                                                                     \
    "  vec3 m = texture2D(nmap, gl_TexCoord[0].st).xyz * 2.0 - 1.0;\n"                              \
    "  return normalize(m.x * t + m.y * b + m.z * n);\n"                                            \
    "}\n"

// All five model programs share this vertex stage. With nbones 0 the vertex passes unchanged.
// Otherwise each of four weights (set 2) and bone indices (set 3, rounded by +0.5) adds
// w*(bone_r*(v-bone_c)+bone_t), skipping zero weights and indices at or above nbones. The weights
// are not renormalised: (0.5, 0.5) on bones 0 and 1 gives the midpoint of the two moved positions,
// while weights summing to 0.8 pull the vertex towards the origin.
const char* const model_vertex = MODEL_VERTEX("", "");

// Uses the interpolated vertex normal and the material's own specular colour and shininess.
const char* const lit_fragment = MODEL_FRAGMENT_HEAD LIGHT
    "void main() {\n"
    "  gl_FragColor = light(normalize(normal), texture2D(tex, gl_TexCoord[0].st),\n"
    "                       gl_FrontMaterial.specular.rgb, gl_FrontMaterial.shininess);\n"
    "}\n";

const char* const norm_lit_fragment = MODEL_FRAGMENT_HEAD LIGHT
    "void main() {\n"
    "  gl_FragColor = light(mapped_normal(), texture2D(tex, gl_TexCoord[0].st),\n"
    "                       gl_FrontMaterial.specular.rgb, gl_FrontMaterial.shininess);\n"
    "}\n";

// The specular colour comes from smap rgb and the exponent from its alpha. Alpha 0.5 gives 64.125.
// Only byte 255 (128.125) reaches 127.875 and falls back to the material shininess, since byte 254
// gives about 127.6.
const char* const norm_spec_lit_fragment = MODEL_FRAGMENT_HEAD LIGHT
    "void main() {\n"
    "  vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "  float expo = s.a * 128.0 + 0.125;\n"
    "  if (expo >= 127.875) expo = gl_FrontMaterial.shininess;\n"
    "  gl_FragColor = light(mapped_normal(), texture2D(tex, gl_TexCoord[0].st), s.rgb, expo);\n"
    "}\n";

// The reflected view vector, turned by envmat, is mapped to an angular layout. The horizontal
// direction is scaled by the angle from +y over 2π and centred at 0.5. Straight up (h has length
// 0) gives (0.5, 0.5). (1,0,0) gives acos 0 = π/2, so uv = (0.75, 0.5). Straight down reaches
// radius 0.5. There is no light or fog; the texel is only multiplied by the vertex colour.
#define ENV_FRAGMENT(NORMAL)                                                                        \
    MODEL_FRAGMENT_HEAD                                                                             \
    "uniform mat3 envmat;\n"                                                                        \
    "void main() {\n"                                                                               \
    "  vec3 r = reflect(normalize(eyepos), " NORMAL ");\n"                                          \
    "  vec3 v = normalize(envmat * r);\n"                                                           \
    "  vec2 h = v.xz; float len = length(h);\n"                                                     \
    "  h = len > 0.0 ? h / len : vec2(0.0);\n"                                                      \
    "  vec2 uv = h * acos(clamp(v.y, -1.0, 1.0)) / 6.2831853 + 0.5;\n"                              \
    "  gl_FragColor = texture2D(tex, uv) * gl_Color;\n"                                             \
    "}\n"

// NORMAL is pasted as text: the vertex normal here, the normal-mapped one for norm_env.
const char* const env_fragment = ENV_FRAGMENT("normalize(normal)");
const char* const norm_env_fragment = ENV_FRAGMENT("mapped_normal()");

// Texture matrix 1, set by bind_base_normals, turns area coordinates (-1..1) into coordinates of
// the base normal texture. The divide by w allows for a projective matrix.
const char* const terrain_normals_vertex = HEADER
    "varying vec2 basecoord;\n"
    "void main() {\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  vec4 q = gl_TextureMatrix[1] * gl_Vertex;\n"
    "  basecoord = q.xy / q.w;\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "}\n";

// The detail normal (xzy, x negated) is turned by the screen direction of its texture coordinate,
// then set into the frame of the base normal; the horizontal part is held to 126/128.
const char* const terrain_normals_fragment = HEADER
    "uniform sampler2D tex;\n"
    "uniform sampler2D base;\n"
    "varying vec2 basecoord;\n"
    "void main() {\n"
    "  vec4 dt = texture2D(tex, gl_TexCoord[0].st);\n"
    "  vec3 d = dt.xzy * 2.0 - 1.0; d.x = -d.x;\n"
    "  vec2 dir = dFdx(gl_TexCoord[0].st); float dl = length(dir);\n"
    "  dir = dl > 0.0 ? dir / dl : vec2(1.0, 0.0);\n"
    "  d.xz = vec2(dir.x * d.x - dir.y * d.z, dir.y * d.x + dir.x * d.z);\n"
    "  vec4 b = texture2D(base, basecoord);\n"
    "  vec3 n = vec3(b.r * 2.0 - 1.0, 0.0, b.b * 2.0 - 1.0);\n"
    "  n.y = sqrt(max(1.0 - n.x * n.x - n.z * n.z, 0.0));\n"
    "  vec3 t = normalize(vec3(n.y, -n.x, 0.0));\n"
    "  vec3 s = cross(t, n);\n"
    "  vec3 r = normalize(d.x * t + d.y * n + d.z * s);\n"
    "  float hl = length(r.xz);\n"
    "  if (hl > 126.0 / 128.0) r.xz *= (126.0 / 128.0) / hl;\n"
    "  vec3 o = (r + 1.0) * 0.5;\n"
    "  gl_FragColor = vec4(o.x, b.g, o.z, dt.a);\n"
    "}\n";

// The eye position feeds fog and the specular reflection, and no normal is passed. The fragment
// stage rebuilds the normal: r and b give x and z in -1..1, y = sqrt(1-x²-z²), so r = b = 0.5 is
// straight up. Green scales both diffuse and specular, s.r is the specular strength and
// s.g*128+0.125 the exponent. Alpha is always 1.
const char* const terrain_vertex = HEADER
    "varying vec3 eyepos;\n"
    "void main() {\n"
    "  vec4 e = gl_ModelViewMatrix * gl_Vertex;\n"
    "  eyepos = e.xyz / e.w;\n"
    "  gl_TexCoord[0] = gl_MultiTexCoord0;\n"
    "  gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;\n"
    "}\n";

// The ground's vertices are world coordinates, so the normal matrix turns a world normal into the eye.
const char* const terrain_fragment = HEADER
    "uniform sampler2D tex;\n"
    "uniform sampler2D nmap;\n"
    "uniform sampler2D smap;\n"
    "varying vec3 eyepos;\n" FOG
    "void main() {\n"
    "  vec4 m = texture2D(nmap, gl_TexCoord[0].st);\n"
    "  vec3 w = vec3(m.r * 2.0 - 1.0, 0.0, m.b * 2.0 - 1.0);\n"
    "  w.y = sqrt(max(1.0 - w.x * w.x - w.z * w.z, 0.0));\n"
    "  float lit = m.g;\n"
    "  vec3 n = normalize(gl_NormalMatrix * w);\n"
    "  vec3 l = normalize(gl_LightSource[0].position.xyz);\n"
    "  vec4 c = gl_FrontMaterial.ambient * gl_LightSource[0].ambient\n"
    "         + gl_FrontMaterial.diffuse * gl_LightSource[0].diffuse * max(dot(n, l), 0.0) * lit;\n"
    "  c *= texture2D(tex, gl_TexCoord[0].st);\n"
    "  vec4 s = texture2D(smap, gl_TexCoord[0].st);\n"
    "  vec3 r = reflect(normalize(eyepos), n);\n"
    "  c.rgb += s.r * gl_LightSource[0].specular.rgb * pow(max(dot(r, l), 0.0), s.g * 128.0 + 0.125) * lit;\n"
    "  gl_FragColor = vec4(fog(c.rgb), 1.0);\n"
    "}\n";

}  // namespace

// The slot numbers follow the ShaderSlot enum and the NAMES table. Slot 0 (fixed) and any
// out-of-range slot get null sources; build_slot asks only for 1..7.
ShaderSource shader_source(int slot)
{
    switch (slot) {
    case 1: return {model_vertex, lit_fragment};
    case 2: return {model_vertex, env_fragment};
    case 3: return {model_vertex, norm_lit_fragment};
    case 4: return {model_vertex, norm_env_fragment};
    case 5: return {model_vertex, norm_spec_lit_fragment};
    case 6: return {terrain_normals_vertex, terrain_normals_fragment};
    case 7: return {terrain_vertex, terrain_fragment};
    default: return {nullptr, nullptr};
    }
}
