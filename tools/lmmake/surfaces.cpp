// Surfaces: the tileinfo table (grip, rolling resistance, roost and erosion per surface), the tile map
// from the ground classes, and the ground pictures with their normal ("_tnorm") and specular
// ("_tspec") companions. Transition pictures between two materials are named "<a>-<b>-<mask>.png":
// the four mask digits are the tile's corners in the order (low x, low z), (high x, low z),
// (low x, high z), (high x, high z), a 1 showing material b there. Picture columns run along +x and
// rows along +z.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "build.h"
#include "fmath.h"
#include "noise.h"
#include "pictures.h"

namespace {

constexpr int TILE_PIXELS = 64;
constexpr int TNORM_PIXELS = 64;
constexpr int TSPEC_PIXELS = 32;

const char* const CLASS_NAME[GROUND_CLASSES] = {"grass", "dirt", "loose", "mud"};

// One texel of a material: colour, relief height (feet, for normals) and specular strength/exponent.
struct Texel {
    Rgb c;
    double h;
    double specular, shine;
};

// Materials are functions over one tile (u, v in 0..1), repeating with period 1 so neighbouring
// tiles of one surface meet without a seam.
Texel material(GroundClass cls, int variant, double u, double v, const SurfaceLook& look, uint32_t seed)
{
    uint32_t s = seed + uint32_t(cls) * 1000u + uint32_t(variant) * 97u;
    Texel t{};
    switch (cls) {
    case GROUND_GRASS: {
        double n1 = tile_fbm(u * 2, v * 2, 2, 4, 0.55, s);
        double n2 = tile_fbm(u * 16, v * 16, 16, 2, 0.5, s + 1);
        double clump = tile_cells(u * 10, v * 10, 10, s + 2);
        t.c = rgb_lerp(look.grass_dark, look.grass, fm::clamp(0.55 + 0.6 * n1 + 0.35 * n2, 0, 1));
        t.c = rgb_scale(t.c, 0.92 + 0.14 * fm::clamp(clump, 0, 1));
        double bare = tile_fbm(u * 3, v * 3, 3, 3, 0.5, s + 3);
        if (variant == 1) bare += 0.2;
        if (variant == 2) t.c = rgb_lerp(t.c, Rgb{t.c.r * 1.1, t.c.g * 1.08, t.c.b * 0.8}, 0.5);
        if (bare > 0.35) t.c = rgb_lerp(t.c, look.dirt_dark, fm::clamp((bare - 0.35) * 3, 0, 0.7));
        t.h = 0.03 * n2 + 0.02 * clump;
        t.specular = 0.12;
        t.shine = 0.12;
        break;
    }
    case GROUND_DIRT: {
        double n1 = tile_fbm(u * 2, v * 2, 2, 4, 0.5, s);
        double n2 = tile_fbm(u * 24, v * 24, 24, 2, 0.5, s + 1);
        t.c = rgb_lerp(look.dirt_dark, look.dirt, fm::clamp(0.55 + 0.5 * n1 + 0.25 * n2, 0, 1));
        t.h = 0.02 * n1 + 0.01 * n2;
        // Pebbles.
        double pebble = tile_cells(u * 9, v * 9, 9, s + 2);
        double size = variant == 1 ? 0.16 : 0.11;
        if (pebble < size) {
            double k = 1 - pebble / size;
            t.c = rgb_lerp(t.c, rgb_scale(look.stone, 0.8 + 0.3 * hash_unit(int(u * 9), int(v * 9), s)), fm::smoothstep(k * 3));
            t.h += 0.04 * k;
        }
        if (variant == 2) {
            // Knobby tyre prints: two bands of short bars, as after a few laps.
            for (double centre : {0.3, 0.72}) {
                double d = std::fabs(u + 0.08 * tile_noise(v * 2, 0.5, 2, s + 5) - centre);
                if (d < 0.07) {
                    double bars = 0.5 + 0.5 * fm::sin(v * fm::TWO_PI * 18);
                    double k = (1 - d / 0.07) * (bars > 0.6 ? 1 : 0.4);
                    t.c = rgb_lerp(t.c, look.dirt_dark, 0.35 * k);
                    t.h -= 0.02 * k;
                }
            }
        }
        t.specular = 0.08;
        t.shine = 0.1;
        break;
    }
    case GROUND_LOOSE: {
        double n1 = tile_fbm(u * 2, v * 2, 2, 3, 0.5, s);
        double clod = tile_cells(u * 12, v * 12, 12, s + 2);
        double fine = tile_fbm(u * 32, v * 32, 32, 2, 0.5, s + 1);
        double k = fm::clamp(1 - clod * 1.6, 0, 1);
        t.c = rgb_lerp(look.loose_dark, look.loose, fm::clamp(0.35 + 0.5 * k + 0.3 * n1 + 0.2 * fine, 0, 1));
        t.h = 0.06 * k + 0.01 * fine;
        t.specular = 0.06;
        t.shine = 0.08;
        break;
    }
    case GROUND_MUD:
    default: {
        double n1 = tile_fbm(u * 2, v * 2, 2, 4, 0.5, s);
        double n2 = tile_fbm(u * 20, v * 20, 20, 2, 0.5, s + 1);
        t.c = rgb_lerp(look.mud_dark, look.mud, fm::clamp(0.5 + 0.6 * n1 + 0.2 * n2, 0, 1));
        t.h = 0.02 * n1 + 0.01 * n2;
        t.specular = 0.45;
        t.shine = 0.35;
        if (n1 < -0.15) {
            // Standing water: darker, smooth and glossy.
            double w = fm::clamp((-0.15 - n1) * 6, 0, 1);
            t.c = rgb_lerp(t.c, Rgb{0.20, 0.19, 0.17}, 0.7 * w);
            t.h = fm::lerp(t.h, -0.02, w);
            t.specular = fm::lerp(t.specular, 0.9, w);
            t.shine = fm::lerp(t.shine, 0.7, w);
        }
        break;
    }
    }
    return t;
}

// A surface of the table: a material, or a transition between two materials with a corner mask.
struct SurfaceDef {
    std::string picture;    // file name inside the track folder
    GroundClass a, b;       // b == a for plain surfaces
    int mask;               // bits 3..0: corners 1..4 show b
    int variant;            // alternative picture of a plain surface
    GroundClass physics;    // whose grip and erosion it has
};

struct ClassPhysics {
    const char* lines;
};

// Grip by the tyre's sliding speed. On dirt the knobs bite harder as a spinning tyre digs in, so grip
// rises with the slide: full throttle gives a short burst of wheelspin and then drive, and a tyre that
// has hooked up slides at a walking pace or less. Loose dirt starts lower and digs deeper; grass tears
// and mud smears, so their grip falls once the tyre spins.
//
// Roost: a tyre that slips faster than slip_threshold (ft/s) throws what it stands on; a tyre that
// rolls or has hooked up slides at well under 1 ft/s. Clods fly far
// and hardly grow; a second entry adds a lingering dust puff. The spread round the back of the tyre
// runs from slow_angle at a slowly turning wheel to fast_angle at fast_speed rad/s (about 45 mph on a
// 1 ft wheel); vscale and randomize (ft/s) keep the tail to a few bike lengths. fade_a is alpha per
// second: clods fade out over a second and a half, dust sooner. Mud is wet: the wheels splash it in
// two jets whatever they do, and a spinning tyre throws mud clods too.
std::string physics_lines(GroundClass c, const SurfaceLook& look)
{
    auto colour = [&](const Rgb& col, double k) {
        auto byte = [&](double v) { return std::to_string(int(fm::clamp(v * k, 0, 1) * 255)); };
        return "r=" + byte(col.r) + " g=" + byte(col.g) + " b=" + byte(col.b);
    };
    const std::string clods = std::string("roost texture=") + ROOST_PICTURE_DIRT;
    const std::string sand = std::string("roost texture=") + ROOST_PICTURE_SAND;
    const std::string spray = std::string("roost texture=") + ROOST_PICTURE_SPRAY;
    const std::string dust = std::string("roost texture=") + ROOST_PICTURE_PUFF;
    const std::string clod_flight = " slow_angle=1.2 fast_angle=0.25 slow_speed=10 fast_speed=65 drag=0.7 fade_a=-170";
    std::string s;
    switch (c) {
    case GROUND_GRASS:
        s += "friction 0.9 1\nfriction 0.95 4\nfriction 0.92 10\nfriction 0.8 60\n";
        s += "roll_resist 6 14 1\nroll_resist 7 16 40\n";
        // Torn turf: dark earth with the green still on it.
        s += clods + " count=3 dig=0.5 slip_threshold=4 size=0.28 grow=0.6 vscale=0.6 randomize=7" + clod_flight + " " +
             colour(rgb_lerp(look.grass_dark, look.dirt_dark, 0.5), 1.3) + "\n";
        s += "erode_depth 0\nerode_inner_depth 0\n";
        break;
    case GROUND_DIRT:
        s += "friction 1.15 1\nfriction 1.3 4\nfriction 1.35 10\nfriction 1.2 60\n";
        s += "roll_resist 4 10 1\nroll_resist 5 12 40\n";
        s += clods + " count=8 dig=1 slip_threshold=2 size=0.4 grow=0.8 vscale=0.6 randomize=8" + clod_flight + " " +
             colour(look.dirt, 1.15) + "\n";
        s += dust + " count=2 dig=0 slip_threshold=2 size=0.5 grow=5 drag=2.5 vscale=0.35 randomize=5 " +
             colour(look.dirt, 1.5) + " a=120 fade_a=-160\n";
        s += "erode_depth 0.6\nerode_inner_depth 0.08\nerode_limit 0 1 1\nerode_limit 0.5 0.5 0.5\nerode_limit 1 0 0\n";
        break;
    case GROUND_LOOSE:
        s += "friction 1.0 1\nfriction 1.15 4\nfriction 1.25 10\nfriction 1.2 60\n";
        s += "roll_resist 7 18 1\nroll_resist 9 22 40\n";
        // Loose, sandy dirt sprays in a fan of fine grains with a few clods in it.
        s += sand + " count=12 dig=1.3 slip_threshold=1.5 size=0.35 grow=2.5 drag=0.6 vscale=0.75 randomize=10"
             " slow_angle=1.4 fast_angle=0.35 slow_speed=10 fast_speed=65 fade_a=-200 " + colour(look.loose, 1.25) + "\n";
        s += clods + " count=3 dig=1.3 slip_threshold=1.5 size=0.3 grow=0.8 vscale=0.7 randomize=8" + clod_flight + " " +
             colour(look.loose, 1.1) + "\n";
        s += "erode_depth 1.4\nerode_inner_depth 0.15\nerode_radius 4.5\nerode_limit 0 1 1\nerode_limit 1.5 0 0\n";
        break;
    case GROUND_MUD:
    default:
        s += "friction 0.72 1\nfriction 0.75 4\nfriction 0.7 10\nfriction 0.6 60\n";
        s += "roll_resist 18 40 1\nroll_resist 24 50 40\n";
        s += spray + " splash=1 count=6 dig=0.5 size=0.4 grow=4 drag=1.2 vscale=1 randomize=6 r=185 g=175 b=155 a=210"
             " fade_a=-300\n";
        s += clods + " count=4 dig=1.5 slip_threshold=2 size=0.3 grow=0.8 vscale=0.6 randomize=6" + clod_flight + " " +
             colour(look.mud, 1.4) + "\n";
        s += "erode_depth 1.8\nerode_inner_depth 0.2\nerode_limit 0 1 1\nerode_limit 0.8 0 0\n";
        break;
    }
    return s;
}

std::string mask_text(int mask)
{
    std::string s;
    for (int bit = 3; bit >= 0; bit--) s += (mask >> bit) & 1 ? '1' : '0';
    return s;
}

// Pictures of one surface: colour, normal and specular.
void paint_surface(const SurfaceDef& def, const SurfaceLook& look, uint32_t seed, Pic* colour, Pic* tnorm, Pic* tspec)
{
    const int n = TILE_PIXELS;
    std::vector<Texel> tex(size_t(n) * size_t(n));
    uint32_t edge_seed = seed + 4242u + uint32_t(def.a) * 13u + uint32_t(def.b) * 31u;
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            double u = (x + 0.5) / n, v = (y + 0.5) / n;
            Texel ta = material(def.a, def.variant, u, v, look, seed);
            if (def.variant != 0) {
                // A variant turns into the plain picture towards the tile's edges, so that it meets any
                // neighbour of its class without a seam.
                Texel plain = material(def.a, 0, u, v, look, seed);
                double w = fm::smoothstep(std::min(std::min(u, 1 - u), std::min(v, 1 - v)) / 0.22);
                ta.c = rgb_lerp(plain.c, ta.c, w);
                ta.h = fm::lerp(plain.h, ta.h, w);
                ta.specular = fm::lerp(plain.specular, ta.specular, w);
                ta.shine = fm::lerp(plain.shine, ta.shine, w);
            }
            Texel t = ta;
            if (def.b != def.a) {
                Texel tb = material(def.b, 0, u, v, look, seed);
                double c0 = (def.mask >> 3) & 1, c1 = (def.mask >> 2) & 1, c2 = (def.mask >> 1) & 1, c3 = def.mask & 1;
                double m = fm::lerp(fm::lerp(c0, c1, u), fm::lerp(c2, c3, u), v);
                double wobble = 0.32 * tile_fbm(u * 2, v * 2, 2, 3, 0.5, edge_seed);
                double w = fm::smoothstep((m + wobble - 0.5) / 0.14 + 0.5);
                t.c = rgb_lerp(ta.c, tb.c, w);
                t.h = fm::lerp(ta.h, tb.h, w);
                t.specular = fm::lerp(ta.specular, tb.specular, w);
                t.shine = fm::lerp(ta.shine, tb.shine, w);
            }
            tex[size_t(y) * size_t(n) + size_t(x)] = t;
        }
    auto H = [&](int x, int y) { return tex[size_t((y + n) % n) * size_t(n) + size_t((x + n) % n)].h; };
    const double texel_feet = 4.0 / n;   // a tile is about four feet across
    *colour = pic_new(n, n, 3);
    *tnorm = pic_new(TNORM_PIXELS, TNORM_PIXELS, 3);
    for (int y = 0; y < n; y++)
        for (int x = 0; x < n; x++) {
            const Texel& t = tex[size_t(y) * size_t(n) + size_t(x)];
            double dx = (H(x + 1, y) - H(x - 1, y)) / (2 * texel_feet), dz = (H(x, y + 1) - H(x, y - 1)) / (2 * texel_feet);
            // A little relief light from the north-west so the picture reads as rough ground.
            double relief = fm::clamp(1 + 0.5 * (-dx - dz), 0.7, 1.3);
            uint8_t* c = pic_at(*colour, x, y);
            c[0] = to_byte(t.c.r * relief);
            c[1] = to_byte(t.c.g * relief);
            c[2] = to_byte(t.c.b * relief);
            double nx = -dx, ny = 1, nz = -dz, len = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= len;
            ny /= len;
            nz /= len;
            // Stored as x, z, y, each (c + 1) / 2, with x negated (the ground compositor's order).
            uint8_t* o = pic_at(*tnorm, x * TNORM_PIXELS / n, y * TNORM_PIXELS / n);
            o[0] = to_byte((-nx + 1) / 2);
            o[1] = to_byte((nz + 1) / 2);
            o[2] = to_byte((ny + 1) / 2);
        }
    *tspec = pic_new(TSPEC_PIXELS, TSPEC_PIXELS, 3);
    int f = n / TSPEC_PIXELS;
    for (int y = 0; y < TSPEC_PIXELS; y++)
        for (int x = 0; x < TSPEC_PIXELS; x++) {
            double sp = 0, sh = 0;
            for (int j = 0; j < f; j++)
                for (int i = 0; i < f; i++) {
                    const Texel& t = tex[size_t(y * f + j) * size_t(n) + size_t(x * f + i)];
                    sp += t.specular;
                    sh += t.shine;
                }
            uint8_t* o = pic_at(*tspec, x, y);
            o[0] = to_byte(sp / (f * f));
            o[1] = to_byte(sh / (f * f));
            o[2] = 0;
        }
}

}  // namespace

void surfaces_build(Build* b, Output* out)
{
    const TrackDesc& d = b->desc;
    const int g = b->g, S = b->tiles;
    bool has_mud = std::find(b->ground.begin(), b->ground.end(), GROUND_MUD) != b->ground.end();

    // The table: plain surfaces first, their alternative pictures, then the transitions.
    std::vector<SurfaceDef> defs;
    int plain[GROUND_CLASSES] = {-1, -1, -1, -1};
    for (int c = 0; c < GROUND_CLASSES; c++) {
        if (c == GROUND_MUD && !has_mud) continue;
        plain[c] = int(defs.size());
        defs.push_back({std::string(CLASS_NAME[c]) + ".png", GroundClass(c), GroundClass(c), 0, 0, GroundClass(c)});
    }
    int alt_grass = int(defs.size());
    defs.push_back({"grass-alt1.png", GROUND_GRASS, GROUND_GRASS, 0, 1, GROUND_GRASS});
    defs.push_back({"grass-alt2.png", GROUND_GRASS, GROUND_GRASS, 0, 2, GROUND_GRASS});
    int alt_dirt = int(defs.size());
    defs.push_back({"dirt-alt1.png", GROUND_DIRT, GROUND_DIRT, 0, 1, GROUND_DIRT});
    defs.push_back({"dirt-alt2.png", GROUND_DIRT, GROUND_DIRT, 0, 2, GROUND_DIRT});
    struct Pair {
        GroundClass a, b;
    };
    std::vector<Pair> pairs = {{GROUND_GRASS, GROUND_DIRT}, {GROUND_GRASS, GROUND_LOOSE}, {GROUND_DIRT, GROUND_LOOSE}};
    if (has_mud) pairs.push_back({GROUND_DIRT, GROUND_MUD});
    int transition_base[GROUND_CLASSES][GROUND_CLASSES];
    for (auto& row : transition_base)
        for (int& v : row) v = -1;
    for (const Pair& p : pairs) {
        transition_base[p.a][p.b] = int(defs.size()) - 1;   // + mask gives the index
        for (int mask = 1; mask <= 14; mask++) {
            int ones = __builtin_popcount(unsigned(mask));
            GroundClass phys = ones >= 2 ? p.b : p.a;
            defs.push_back({std::string(CLASS_NAME[p.a]) + "-" + CLASS_NAME[p.b] + "-" + mask_text(mask) + ".png", p.a, p.b,
                            mask, 0, phys});
        }
    }

    // tileinfo.
    std::string tileinfo;
    for (const SurfaceDef& def : defs) {
        tileinfo += "texture @" + d.folder + "/" + def.picture + "\n";
        tileinfo += physics_lines(def.physics, d.look);
        tileinfo += "addtile\n";
    }
    out_add_text(out, b->archive, d.folder + "/tileinfo", tileinfo);

    // Pictures.
    for (const SurfaceDef& def : defs) {
        Pic colour, tnorm, tspec;
        paint_surface(def, d.look, d.land.seed * 7919u, &colour, &tnorm, &tspec);
        std::string stem = d.folder + "/" + def.picture.substr(0, def.picture.size() - 4);
        out_add(out, b->archive, stem + ".png", png_encode(colour));
        out_add(out, b->archive, stem + "_tnorm.png", png_encode(tnorm));
        out_add(out, b->archive, stem + "_tspec.png", png_encode(tspec));
    }

    // Tile map from the corner classes.
    b->tile_map.assign(size_t(S) * size_t(S), 0);
    for (int tz = 0; tz < S; tz++)
        for (int tx = 0; tx < S; tx++) {
            GroundClass corner[4];
            const int ci[4][2] = {{0, 0}, {2, 0}, {0, 2}, {2, 2}};
            for (int k = 0; k < 4; k++) {
                int i = std::min(2 * tx + ci[k][0], g - 1), j = std::min(2 * tz + ci[k][1], g - 1);
                corner[k] = GroundClass(b->ground[size_t(j) * size_t(g) + size_t(i)]);
            }
            // Reduce to at most two materials: mud and loose fall back to dirt where three meet.
            auto distinct = [&]() {
                int seen = 0;
                for (GroundClass c : corner) seen |= 1 << c;
                return __builtin_popcount(unsigned(seen));
            };
            if (distinct() > 2)
                for (GroundClass& c : corner)
                    if (c == GROUND_MUD) c = GROUND_DIRT;
            if (distinct() > 2)
                for (GroundClass& c : corner)
                    if (c == GROUND_LOOSE) c = GROUND_DIRT;
            GroundClass lo = corner[0], hi = corner[0];
            for (GroundClass c : corner) {
                lo = std::min(lo, c);
                hi = std::max(hi, c);
            }
            if (lo == GROUND_GRASS && hi == GROUND_MUD)
                for (GroundClass& c : corner)
                    if (c == GROUND_MUD) c = GROUND_DIRT, hi = GROUND_DIRT;
            if (lo == GROUND_LOOSE && hi == GROUND_MUD)
                for (GroundClass& c : corner)
                    if (c == GROUND_MUD) c = GROUND_DIRT, hi = GROUND_DIRT;
            lo = std::min({corner[0], corner[1], corner[2], corner[3]});
            hi = std::max({corner[0], corner[1], corner[2], corner[3]});
            int index;
            if (lo == hi) {
                index = plain[lo];
                // Variants come in patches (low-frequency noise) with a few single tiles for break-up.
                double r = hash_unit(tx, tz, d.land.seed + 55u);
                double patch = fbm(tx / 5.0, tz / 5.0, 2, 0.5, d.land.seed + 56u);
                if (lo == GROUND_GRASS) {
                    if (patch > 0.22) index = alt_grass + 1;
                    else if (patch < -0.22 || r < 0.12) index = alt_grass;
                }
                if (lo == GROUND_DIRT) {
                    if (patch > 0.25 || r < 0.1) index = alt_dirt;
                    else if (r > 0.88) index = alt_dirt + 1;
                }
            } else {
                int mask = 0;
                for (int k = 0; k < 4; k++)
                    if (corner[k] == hi) mask |= 8 >> k;
                index = transition_base[lo][hi] + mask;
            }
            b->tile_map[size_t(tz) * size_t(S) + size_t(tx)] = uint8_t(index);
        }
    out_add(out, b->archive, d.folder + "/tilemap", Bytes(b->tile_map.begin(), b->tile_map.end()));
}
