#include "props.h"

#include <cmath>

#include "fmath.h"
#include "mesh.h"
#include "noise.h"

namespace {

const UvRect ALL{0, 0, 1, 1};

void add_model(Output* out, const std::string& archive, const std::string& name, const Mesh& m)
{
    out_add_text(out, archive, name, jm_text(m));
}

// A prop that is one box: sides take the picture's top part (down to split), the top the rest.
struct BoxProp {
    double lo[3], hi[3];
    double shininess, grey;   // specular exponent and grey specular colour
    double split;             // v where the side picture ends and the top picture starts
};

void add_box_prop(Output* out, const std::string& archive, const std::string& name, const BoxProp& b)
{
    Mesh m;
    Chunk c;
    c.shininess = b.shininess;
    c.colour[0] = c.colour[1] = c.colour[2] = b.grey;
    mesh_box(&c, b.lo, b.hi, UvRect{0, 0, 1, b.split}, UvRect{0, b.split, 1, 1});
    m.chunks.push_back(c);
    add_model(out, archive, name, m);
}

Pic noisy(int size, const Rgb& a, const Rgb& b, double scale, uint32_t seed)
{
    Pic p = pic_new(size, size, 3);
    int period = int(scale);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            double n = 0.5 + 0.5 * tile_fbm(x * scale / size, y * scale / size, period, 4, 0.5, seed);
            Rgb c = rgb_lerp(a, b, fm::clamp(n, 0, 1));
            uint8_t* o = pic_at(p, x, y);
            o[0] = to_byte(c.r);
            o[1] = to_byte(c.g);
            o[2] = to_byte(c.b);
        }
    return p;
}

// ---- starting gate ----

void write_startgate(Output* out, const std::string& a)
{
    // The gate turns about its model origin by only GATE_TILT between standing and fallen, so a plate
    // hinged at its foot would still stand steeply when fallen. Ours is a plate on a base frame that
    // reaches GATE_REACH forward from the hinge: standing, the base lies on the ground and the plate
    // stands upright in front of the riders; turned forward, base and plate swing down into the ground
    // and only the plate's top edge is left level with it, which the wheels roll over. Built standing
    // (riders on +z), then turned forward by the full tilt, because the game turns it back up by
    // tilt * GATE_TILT.
    Mesh m;
    Chunk c;
    c.shininess = 24;
    c.colour[0] = c.colour[1] = c.colour[2] = 0.5;
    const double half = 1.7, height = 1.3, thick = 0.1, zp = -GATE_REACH;
    double lo[3] = {-half, 0.05, zp - thick / 2}, hi[3] = {half, height, zp + thick / 2};
    mesh_box(&c, lo, hi, UvRect{0, 0, 1, 0.75}, UvRect{0, 0.75, 1, 1});
    // Base frame on the ground from the hinge tube to the plate, and the hinge tube along the x axis.
    double blo[3] = {-half, 0, zp}, bhi[3] = {half, 0.05, 0};
    mesh_box(&c, blo, bhi, UvRect{0, 0.75, 1, 1}, UvRect{0, 0.75, 1, 1});
    double tlo[3] = {-half, 0, -0.09}, thi[3] = {half, 0.14, 0.09};
    mesh_box(&c, tlo, thi, UvRect{0, 0.75, 1, 1}, UvRect{0, 0.75, 1, 1});
    m.chunks.push_back(c);
    const double zero[3] = {0, 0, 0};
    mesh_transform(&m, -GATE_TILT, 0, zero);
    add_model(out, a, "startgate.jm", m);

    // Picture: galvanised steel, a yellow and black band along the top, bolt heads.
    Pic p = noisy(128, Rgb{0.55, 0.57, 0.58}, Rgb{0.72, 0.74, 0.75}, 4, 501);
    for (int y = 0; y < 20; y++)
        for (int x = 0; x < 128; x++) {
            bool yellow = ((x + y) / 10) % 2 == 0;
            uint8_t* o = pic_at(p, x, y);
            o[0] = yellow ? 235 : 25;
            o[1] = yellow ? 190 : 25;
            o[2] = yellow ? 20 : 25;
        }
    for (int bx = 12; bx < 128; bx += 26) pic_fill_ellipse(p, bx, 80, 3, 3, Rgb{0.35, 0.35, 0.36});
    pic_fill_rect(p, 0, 94, 128, 96, Rgb{0.3, 0.3, 0.3});
    out_add(out, a, "startgate.ppm", ppm_encode(p));

    // Shape: two rows of spheres across the plate, the top row at about the height of a wheel's axle so
    // a tyre pushing against the standing gate meets it square on; turned like the model.
    std::vector<Sphere> s;
    for (int col = 0; col < 5; col++)
        for (int row = 0; row < 2; row++) s.push_back({-1.3 + col * 0.65, 0.4 + row * 0.6, zp, 0.3, 0.6, 8000, 600});
    spheres_rotate_x(&s, -GATE_TILT);
    out_add_text(out, a, "startgate.shp", shp_text(s));
}

// ---- hay bale: a straw block with two strings ----

void write_haybale(Output* out, const std::string& a)
{
    add_box_prop(out, a, "props/haybale.jm", BoxProp{{-1.75, 0, -0.75}, {1.75, 1.3, 0.75}, 4, 0.05, 0.5});
    Pic p = pic_new(256, 256, 3);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            double streak = 0.5 + 0.5 * tile_fbm(x / 256.0 * 32, y / 256.0 * 4, 4, 3, 0.6, 77);
            double fine = 0.5 + 0.5 * tile_noise(x / 256.0 * 64, y / 256.0 * 64, 64, 78);
            Rgb col = rgb_lerp(Rgb{0.62, 0.50, 0.24}, Rgb{0.90, 0.80, 0.45}, fm::clamp(0.6 * streak + 0.4 * fine, 0, 1));
            uint8_t* o = pic_at(p, x, y);
            o[0] = to_byte(col.r);
            o[1] = to_byte(col.g);
            o[2] = to_byte(col.b);
        }
    for (int k : {70, 186}) pic_fill_rect(p, k, 0, k + 4, 256, Rgb{0.85, 0.2, 0.12});
    out_add(out, a, "props/haybale.png", png_encode(p));
    std::vector<Sphere> s;
    for (int k = -1; k <= 1; k++) s.push_back({k * 1.1, 0.65, 0, 0.72, 0.8, 3000, 450});
    out_add_text(out, a, "props/haybale.shp", shp_text(s));
}

// ---- tuff block: a long plastic block ----

void write_tuffblock(Output* out, const std::string& a)
{
    add_box_prop(out, a, "props/tuffblock.jm", BoxProp{{-3, 0, -1}, {3, 2, 1}, 40, 0.35, 0.5});
    Pic p = noisy(128, Rgb{0.05, 0.22, 0.62}, Rgb{0.10, 0.32, 0.78}, 4, 91);
    pic_fill_rect(p, 0, 0, 12, 128, Rgb{0.95, 0.78, 0.1});
    pic_fill_rect(p, 116, 0, 128, 128, Rgb{0.95, 0.78, 0.1});
    pic_text(p, 34, 22, 2, "TUFF", Rgb{0.95, 0.95, 0.95});
    out_add(out, a, "props/tuffblock.png", png_encode(p));
    std::vector<Sphere> s;
    for (int k = 0; k < 4; k++) s.push_back({-2.1 + k * 1.4, 1.0, 0, 1.0, 0.5, 6000, 500});
    out_add_text(out, a, "props/tuffblock.shp", shp_text(s));
}

// ---- tent: a pop-up canopy on four legs ----

void write_tent(Output* out, const std::string& a)
{
    Mesh m;
    Chunk c;
    c.shininess = 8;
    c.colour[0] = c.colour[1] = c.colour[2] = 0.1;
    const double h = 10, e = 5, eave = 7.5;
    const UvRect leg{0, 0.8, 0.1, 1}, cloth{0, 0, 1, 0.6}, valance{0, 0.6, 1, 0.8};
    for (int sx : {-1, 1})
        for (int sz : {-1, 1}) mesh_cylinder(&c, sx * (e - 0.2), sz * (e - 0.2), 0, eave, 0.12, 0.12, 6, leg, false);
    // Roof: four triangles from the eaves to the peak, and a valance band round the edge.
    double peak[3] = {0, h, 0};
    double corners[4][3] = {{-e, eave, e}, {e, eave, e}, {e, eave, -e}, {-e, eave, -e}};
    for (int k = 0; k < 4; k++) {
        const double* p0 = corners[k];
        const double* p1 = corners[(k + 1) % 4];
        mesh_quad(&c, p0, p1, peak, peak, cloth);
        double b0[3] = {p0[0], eave - 0.8, p0[2]}, b1[3] = {p1[0], eave - 0.8, p1[2]};
        mesh_quad(&c, b0, b1, p1, p0, valance);
    }
    // The quads with a repeated peak make one degenerate triangle each; drop them.
    std::vector<int> kept;
    for (size_t t = 0; t + 2 < c.tri.size(); t += 3) {
        const double* A = c.v[size_t(c.tri[t])].p;
        const double* B = c.v[size_t(c.tri[t + 1])].p;
        const double* C = c.v[size_t(c.tri[t + 2])].p;
        double e1[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]}, e2[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
        double cx = e1[1] * e2[2] - e1[2] * e2[1], cy = e1[2] * e2[0] - e1[0] * e2[2], cz = e1[0] * e2[1] - e1[1] * e2[0];
        if (cx * cx + cy * cy + cz * cz > 1e-12) kept.insert(kept.end(), {c.tri[t], c.tri[t + 1], c.tri[t + 2]});
    }
    c.tri = kept;
    m.chunks.push_back(c);
    add_model(out, a, "props/tent.jm", m);
    Pic p = pic_new(256, 256, 3);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            bool stripe = (x / 32) % 2 == 0;
            Rgb col = y < 154 ? (stripe ? Rgb{0.8, 0.12, 0.1} : Rgb{0.95, 0.95, 0.93}) : y < 205 ? Rgb{0.8, 0.12, 0.1} : Rgb{0.6, 0.6, 0.62};
            uint8_t* o = pic_at(p, x, y);
            o[0] = to_byte(col.r);
            o[1] = to_byte(col.g);
            o[2] = to_byte(col.b);
        }
    pic_text(p, 128 - pic_text_width("LOAMSTER", 3) / 2, 170, 3, "LOAMSTER", Rgb{1, 1, 1});
    out_add(out, a, "props/tent.png", png_encode(p));
    std::vector<Sphere> s;
    for (int sx : {-1, 1})
        for (int sz : {-1, 1}) {
            s.push_back({sx * (e - 0.2), 1.0, sz * (e - 0.2), 0.5, 0.5, 2500, 300});
            s.push_back({sx * (e - 0.2), 3.5, sz * (e - 0.2), 0.5, 0.5, 2500, 300});
        }
    out_add_text(out, a, "props/tent.shp", shp_text(s));
}

// ---- stadium wall: a padded 20 ft section, 4 ft high ----

void write_wall(Output* out, const std::string& a)
{
    add_box_prop(out, a, "props/wall.jm", BoxProp{{-10, 0, -0.5}, {10, 4, 0.5}, 12, 0.15, 0.8});
    Pic p = noisy(256, Rgb{0.06, 0.10, 0.30}, Rgb{0.10, 0.15, 0.40}, 4, 33);
    pic_fill_rect(p, 0, 0, 256, 14, Rgb{0.95, 0.95, 0.95});
    pic_fill_rect(p, 0, 190, 256, 205, Rgb{0.95, 0.75, 0.1});
    pic_text(p, 128 - pic_text_width("LOAMSTER SX", 4) / 2, 70, 4, "LOAMSTER SX", Rgb{0.95, 0.95, 0.95});
    out_add(out, a, "props/wall.png", png_encode(p));
    std::vector<Sphere> s;
    for (int k = 0; k <= 13; k++) {
        double x = -9.75 + k * 1.5;
        s.push_back({x, 0.9, 0, 0.9, 0.4, 20000, 1500});
        s.push_back({x, 2.8, 0, 0.9, 0.4, 20000, 1500});
    }
    out_add_text(out, a, "props/wall.shp", shp_text(s));
}

// ---- grandstand: tiers of seats behind the walls ----

void write_stand(Output* out, const std::string& a)
{
    Mesh m;
    Chunk c;
    c.shininess = 6;
    c.colour[0] = c.colour[1] = c.colour[2] = 0.05;
    const int tiers = 8;
    for (int k = 0; k < tiers; k++) {
        double lo[3] = {-20, 0, -12 + k * 3.0}, hi[3] = {20, 3 + k * 2.5, -9 + k * 3.0};
        mesh_box(&c, lo, hi, UvRect{0, 0, 1, 0.5}, UvRect{0, 0.5, 1, 1});
    }
    m.chunks.push_back(c);
    add_model(out, a, "props/stand.jm", m);
    Pic p = noisy(128, Rgb{0.45, 0.45, 0.47}, Rgb{0.60, 0.60, 0.62}, 4, 61);
    for (int y = 64; y < 128; y += 8) pic_fill_rect(p, 0, y, 128, y + 3, Rgb{0.55, 0.08, 0.08});
    out_add(out, a, "props/stand.png", png_encode(p));
}

// ---- tower: scaffold with a platform (cameras, lights) ----

void write_tower(Output* out, const std::string& a)
{
    Mesh m;
    Chunk c;
    c.shininess = 20;
    c.colour[0] = c.colour[1] = c.colour[2] = 0.3;
    const UvRect metal{0, 0, 0.5, 1}, deck{0.5, 0, 1, 1};
    for (int sx : {-1, 1})
        for (int sz : {-1, 1}) mesh_cylinder(&c, sx * 1.8, sz * 1.8, 0, 14, 0.15, 0.15, 6, metal, false);
    double lo[3] = {-2.4, 14, -2.4}, hi[3] = {2.4, 14.5, 2.4};
    mesh_box(&c, lo, hi, deck, deck);
    double rlo[3] = {-2.4, 14.5, 2.2}, rhi[3] = {2.4, 17.5, 2.4};
    mesh_box(&c, rlo, rhi, metal, metal);
    double clo[3] = {-0.6, 14.5, -0.6}, chi[3] = {0.6, 16.3, 0.6};
    mesh_box(&c, clo, chi, deck, deck);
    m.chunks.push_back(c);
    add_model(out, a, "props/tower.jm", m);
    Pic p = noisy(128, Rgb{0.5, 0.52, 0.54}, Rgb{0.7, 0.72, 0.74}, 4, 12);
    pic_fill_rect(p, 64, 0, 128, 128, Rgb{0.25, 0.22, 0.18});
    out_add(out, a, "props/tower.png", png_encode(p));
    std::vector<Sphere> s;
    for (int sx : {-1, 1})
        for (int sz : {-1, 1}) s.push_back({sx * 1.8, 1.0, sz * 1.8, 0.5, 0.5, 15000, 1200});
    out_add_text(out, a, "props/tower.shp", shp_text(s));
}

// ---- banner board on two posts ----

void write_banner(Output* out, const std::string& a)
{
    Mesh m;
    Chunk c;
    c.shininess = 10;
    c.colour[0] = c.colour[1] = c.colour[2] = 0.1;
    const UvRect face{0, 0, 1, 0.75}, post{0, 0.8, 0.2, 1};
    double lo[3] = {-5, 1.5, -0.1}, hi[3] = {5, 4.5, 0.1};
    mesh_box(&c, lo, hi, face, post);
    for (int sx : {-1, 1}) mesh_cylinder(&c, sx * 4.2, 0, 0, 1.6, 0.15, 0.15, 6, post, false);
    m.chunks.push_back(c);
    add_model(out, a, "props/banner.jm", m);
    Pic p = pic_new(256, 256, 3, 240);
    pic_fill_rect(p, 0, 0, 256, 20, Rgb{0.9, 0.35, 0.05});
    pic_fill_rect(p, 0, 172, 256, 192, Rgb{0.9, 0.35, 0.05});
    pic_text(p, 128 - pic_text_width("LOAMSTER", 5) / 2, 50, 5, "LOAMSTER", Rgb{0.1, 0.1, 0.1});
    pic_text(p, 128 - pic_text_width("MOTOCROSS", 3) / 2, 120, 3, "MOTOCROSS", Rgb{0.9, 0.35, 0.05});
    pic_fill_rect(p, 0, 204, 256, 256, Rgb{0.35, 0.35, 0.35});
    out_add(out, a, "props/banner.png", png_encode(p));
    std::vector<Sphere> s = {{-4.2, 0.6, 0, 0.5, 0.5, 12000, 900}, {4.2, 0.6, 0, 0.5, 0.5, 12000, 900}};
    out_add_text(out, a, "props/banner.shp", shp_text(s));
}

// ---- crash wall: concrete blocks with a hazard band ----

void write_rampwall(Output* out, const std::string& a)
{
    add_box_prop(out, a, "props/crashwall.jm", BoxProp{{-15, 0, -1}, {15, 6, 1}, 4, 0.05, 0.8});
    Pic p = noisy(256, Rgb{0.55, 0.55, 0.53}, Rgb{0.72, 0.72, 0.70}, 8, 44);
    for (int y = 150; y < 190; y++)
        for (int x = 0; x < 256; x++)
            if (((x + y) / 16) % 2 == 0) {
                uint8_t* o = pic_at(p, x, y);
                o[0] = 230;
                o[1] = 190;
                o[2] = 20;
            } else {
                uint8_t* o = pic_at(p, x, y);
                o[0] = o[1] = o[2] = 20;
            }
    for (int x = 64; x < 256; x += 64) pic_fill_rect(p, x, 0, x + 2, 205, Rgb{0.4, 0.4, 0.4});
    out_add(out, a, "props/crashwall.png", png_encode(p));
    std::vector<Sphere> s;
    for (int k = 0; k <= 14; k++)
        for (int row = 0; row < 3; row++) s.push_back({-14 + k * 2.0, 1.0 + row * 2.0, 0, 1.0, 0.4, 30000, 2000});
    out_add_text(out, a, "props/crashwall.shp", shp_text(s));
}

}  // namespace

PropInfo prop_info(PropKind kind)
{
    switch (kind) {
    case PROP_HAYBALE: return {"@props/haybale.jm", "@props/haybale.png", "@props/haybale.shp", 1.75, 0.75, 1.3, 1};
    case PROP_TUFFBLOCK: return {"@props/tuffblock.jm", "@props/tuffblock.png", "@props/tuffblock.shp", 3, 1, 2, 1};
    case PROP_TENT: return {"@props/tent.jm", "@props/tent.png", "@props/tent.shp", 5, 5, 10, 0.9};
    case PROP_WALL: return {"@props/wall.jm", "@props/wall.png", "@props/wall.shp", 10, 0.5, 4, 1};
    case PROP_STAND: return {"@props/stand.jm", "@props/stand.png", "null", 20, 12, 20, 1};
    case PROP_TOWER: return {"@props/tower.jm", "@props/tower.png", "@props/tower.shp", 2.4, 2.4, 17.5, 0.5};
    case PROP_BANNER: return {"@props/banner.jm", "@props/banner.png", "@props/banner.shp", 5, 0.1, 4.5, 1};
    case PROP_RAMPWALL: return {"@props/crashwall.jm", "@props/crashwall.png", "@props/crashwall.shp", 15, 1, 6, 1};
    }
    return {"null", "null", "null", 0, 0, 0, 0};
}

void props_write(Output* out, const std::string& archive)
{
    write_startgate(out, archive);
    write_haybale(out, archive);
    write_tuffblock(out, archive);
    write_tent(out, archive);
    write_wall(out, archive);
    write_stand(out, archive);
    write_tower(out, archive);
    write_banner(out, archive);
    write_rampwall(out, archive);
}
