// Track objects: the timing gates (starting-gate slots, checkpoints along the start straight and the
// lap, the first-lap and normal-lap sequences with their segment gates), the statues (placed props,
// hay bales on berms, tuff blocks, tents, towers, walls), the billboards (trees, crowds, banners), the
// flag marshals, the trackside cameras, "desc", and the track map picture.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "build.h"
#include "fmath.h"
#include "noise.h"
#include "pictures.h"
#include "props.h"

namespace {

std::string fmt(const char* f, double v)
{
    char buf[64];
    snprintf(buf, sizeof buf, f, v);
    return buf;
}
std::string n3(double v) { return fmt("%.3f", v); }

struct Gate {
    double x, z, dx, dz, radius;
    double s;   // arc length on its path
};

double heading_of(double tx, double tz) { return fm::atan2(-tx, -tz); }

// True when a box of half sizes (hx, hz) turned by angle at (x, z) keeps `margin` feet clear of every
// riding area and stays on the field.
bool clear_of_track(const Build& b, double x, double z, double hx, double hz, double angle, double margin)
{
    double ca = fm::cos(angle), sa = fm::sin(angle);
    for (int i = -2; i <= 2; i++)
        for (int j = -2; j <= 2; j++) {
            double lx = hx * i / 2, lz = hz * j / 2;
            double px = x + lx * ca + lz * sa, pz = z - lx * sa + lz * ca;
            if (px < 8 || pz < 8 || px > b.extent - 8 || pz > b.extent - 8) return false;
            if (build_edge(b, px, pz) < margin) return false;
        }
    return true;
}

struct Placed {
    double x, z, r;
};

// The line from a trackside camera's eye to a rider's head at a gate it watches (feet, heights absolute).
struct SightLine {
    double x0, y0, z0, x1, y1, z1;
};

SightLine sight_line(const Build& b, V2 camera, double h, double x, double z)
{
    return {camera.x, build_height(b, camera.x, camera.z) + h, camera.z, x, build_height(b, x, z) + 3, z};
}

// Whether the line stays a foot above the ground all the way (a hill between camera and rider would
// fill the zoomed picture with grass).
bool clear_sight(const Build& b, const SightLine& s)
{
    double dx = s.x1 - s.x0, dz = s.z1 - s.z0;
    int n = std::max(2, int(std::hypot(dx, dz) / 3));
    for (int i = 1; i < n; i++) {
        double t = double(i) / n;
        if (s.y0 + (s.y1 - s.y0) * t < build_height(b, s.x0 + dx * t, s.z0 + dz * t) + 1) return false;
    }
    return true;
}

// Whether something of radius r standing top feet high at (x, z) cuts one of the sight lines.
bool blocks_sight(const Build& b, const std::vector<SightLine>& lines, double x, double z, double r, double top)
{
    double ground = -1e30;   // looked up once, and only when something is near a line
    for (const SightLine& s : lines) {
        double gx = s.x1 - s.x0, gz = s.z1 - s.z0, l2 = gx * gx + gz * gz;
        double t = l2 > 0 ? std::clamp(((x - s.x0) * gx + (z - s.z0) * gz) / l2, 0.0, 1.0) : 0.0;
        if (std::hypot(x - s.x0 - gx * t, z - s.z0 - gz * t) >= r) continue;
        if (ground == -1e30) ground = build_height(b, x, z);
        if (s.y0 + (s.y1 - s.y0) * t < ground + top + 1) return true;
    }
    return false;
}

bool clear_of(const std::vector<Placed>& placed, double x, double z, double r)
{
    for (const Placed& p : placed)
        if ((p.x - x) * (p.x - x) + (p.z - z) * (p.z - z) < (p.r + r) * (p.r + r)) return false;
    return true;
}

void add_prop(Build* b, std::vector<Placed>* placed, PropKind kind, double x, double z, double angle)
{
    PropInfo info = prop_info(kind);
    b->statues.push_back({x, 0, z, angle, info.model, info.texture, info.shape});
    b->casters.push_back({x, z, info.hx, info.hz, angle, 0, info.height, info.density});
    placed->push_back({x, z, std::sqrt(info.hx * info.hx + info.hz * info.hz)});
}

}  // namespace

void objects_build(Build* b, Output* out)
{
    const TrackDesc& d = b->desc;
    const std::string dir = d.folder + "/";
    std::vector<Placed> placed;
    Rng rng(d.land.seed * 31u + 7u);

    // ---- timing ----
    std::vector<Gate> lap_gates, start_gates;
    const double L = b->lap.length;
    int n = std::max(3, int(std::floor(L / d.checkpoint_spacing + 0.5)));
    for (int k = 0; k < n; k++) {
        double s = d.finish_s + k * L / n;
        const PathSample& p = path_at(b->lap, s);
        lap_gates.push_back({p.x, p.z, p.tx, p.tz, p.width / 2 + 3, std::fmod(s, L)});
    }
    std::string t = "startinggate:\n";
    double gate_line = 60;   // the pad runs 60 feet behind the gate
    if (!b->start.p.empty()) {
        const PathSample& g = path_at(b->start, gate_line);
        double angle = heading_of(g.tx, g.tz);
        double lx = -g.tz, lz = g.tx;   // positive lateral direction
        for (int k = 0; k < d.gate_slots; k++) {
            double off = (k - (d.gate_slots - 1) / 2.0) * d.slot_spacing;
            // The slot point stands 3 feet behind the gate plate (the gate statue goes 3 feet ahead).
            double x = g.x + lx * off - g.tx * 3, z = g.z + lz * off - g.tz * 3;
            t += "[ " + n3(x) + " 0 " + n3(z) + " ] " + fmt("%.5f", angle) + "\n";
        }
        for (double s = gate_line + 40; s < b->start.length - 70; s += 60) {
            const PathSample& p = path_at(b->start, s);
            start_gates.push_back({p.x, p.z, p.tx, p.tz, p.width / 2 + 3, s});
        }
    }
    t += "checkpoints:\n";
    auto write_gate = [&](const Gate& gate) {
        double y = build_height(*b, gate.x, gate.z);
        t += n3(gate.radius) + " [ " + n3(gate.x) + " " + n3(y) + " " + n3(gate.z) + " ] [ " + fmt("%.5f", gate.dx) + " 0 " +
             fmt("%.5f", gate.dz) + " ]\n";
    };
    for (const Gate& gate : lap_gates) write_gate(gate);
    for (const Gate& gate : start_gates) write_gate(gate);
    auto entry = [&](int checkpoint, bool segment) { return std::to_string(segment ? checkpoint : checkpoint + 100000); };
    // First lap: the start straight, then the lap from where the start joins it round to the finish.
    // Gates between the finish line and the join are ridden only from the second lap on.
    std::vector<std::pair<double, int>> ahead;
    double finish_from_join = std::fmod(lap_gates[0].s - d.start_join + 2 * L, L);
    for (int k = 1; k < n; k++) {
        double from_join = std::fmod(lap_gates[size_t(k)].s - d.start_join + 2 * L, L);
        if (from_join >= 25 && from_join < finish_from_join) ahead.push_back({from_join, k});
    }
    ahead.push_back({finish_from_join, 0});
    std::sort(ahead.begin(), ahead.end());
    t += "firstlap:\n";
    for (size_t k = 0; k < start_gates.size(); k++) t += entry(n + int(k), k % 2 == 1) + " ";
    // Segment gates spread evenly round the lap: gate k (1..n, n being the finish) ends a segment when
    // it starts a new share of the lap.
    int segments = std::max(1, int(std::floor(double(n) / d.segment_every + 0.5)));
    auto segment_end = [&](int k) { return k == 0 || (k * segments) / n > ((k - 1) * segments) / n; };
    for (const auto& [dist, k] : ahead) t += entry(k, segment_end(k)) + " ";
    t += "\nnormallap:\n";
    for (int k = 1; k <= n; k++) t += entry(k % n, segment_end(k % n)) + " ";
    t += "\n";
    out_add_text(out, b->archive, dir + "timing_gates", t);
    b->gate_count = n + int(start_gates.size());

    // ---- statues ----
    for (const Prop& p : d.props) add_prop(b, &placed, p.kind, p.x, p.z, p.angle);
    // Pits: rows of tents.
    for (int k = 0; k < d.tents; k++) {
        double x = d.pits.x + (k % 4) * 14, z = d.pits.z + (k / 4) * 16;
        if (clear_of_track(*b, x, z, 5, 5, 0, 6) && clear_of(placed, x, z, 5)) add_prop(b, &placed, PROP_TENT, x, z, 0);
    }
    // Hay bales along the outside of the fastest berms, tuff blocks inside tight stadium turns.
    {
        int m = int(b->lap.p.size());
        int run = 0;
        for (int i = 0; i < m; i += 4) {
            const PathSample& s = b->lap.p[size_t(i)];
            double bank = std::fabs(s.bank);
            bool berm = bank > 0.6 * d.land.max_bank;
            if (!berm) {
                run = 0;
                continue;
            }
            double side = s.bank >= 0 ? 1 : -1;
            double lx = -s.tz, lz = s.tx;
            double angle = heading_of(s.tx, s.tz);
            if (d.hay_on_berms && run < 10) {
                double off = -side * (s.width / 2 + 7.5);
                double x = s.x + lx * off, z = s.z + lz * off;
                if (clear_of_track(*b, x, z, 1.8, 0.8, angle, 5) && clear_of(placed, x, z, 1.2)) {
                    add_prop(b, &placed, PROP_HAYBALE, x, z, angle);
                    run++;
                }
            }
            if (d.tuff_on_inside && i % 8 == 0) {
                double off = side * (s.width / 2 + 3.5);
                double x = s.x + lx * off, z = s.z + lz * off;
                if (clear_of_track(*b, x, z, 3, 1, angle, 2) && clear_of(placed, x, z, 2.5)) add_prop(b, &placed, PROP_TUFFBLOCK, x, z, angle);
            }
        }
    }

    // ---- cameras on towers, spread along the lap ----
    std::vector<V2> cams;
    std::vector<SightLine> sight_lines;   // from each camera to the gates of its section
    for (const V2& spot : d.camera_spots) cams.push_back(spot);
    for (int c = 0; c < d.cameras && d.camera_spots.empty(); c++) {
        double s0 = d.finish_s + (c + 0.5) * L / d.cameras;
        bool done = false;
        for (int attempt = 0; attempt < 40 && !done; attempt++) {
            double s = s0 + (attempt / 2) * 7 * ((attempt & 1) ? 1 : -1);
            const PathSample& p = path_at(b->lap, s);
            double lx = -p.tz, lz = p.tx;
            for (double side : {-1.0, 1.0}) {
                double off = side * (p.width / 2 + 30);
                double x = p.x + lx * off, z = p.z + lz * off;
                if (clear_of_track(*b, x, z, 3, 3, 0, 14) && clear_of(placed, x, z, 4)) {
                    add_prop(b, &placed, PROP_TOWER, x, z, heading_of(-lx * side, -lz * side));
                    cams.push_back({x, z});
                    done = true;
                    break;
                }
            }
        }
    }
    {
        std::string c;
        std::vector<std::vector<int>> by_cam(cams.size());
        std::vector<Gate> all = lap_gates;
        all.insert(all.end(), start_gates.begin(), start_gates.end());
        // Each gate's section goes to the nearest camera that sees the gate, else to the nearest.
        for (size_t gi = 0; gi < all.size(); gi++) {
            size_t bestc = 0;
            double bestd = 1e30;
            bool best_sees = false;
            for (size_t ci = 0; ci < cams.size(); ci++) {
                double dd = (cams[ci].x - all[gi].x) * (cams[ci].x - all[gi].x) + (cams[ci].z - all[gi].z) * (cams[ci].z - all[gi].z);
                bool sees = clear_sight(*b, sight_line(*b, cams[ci], d.camera_height, all[gi].x, all[gi].z));
                if ((sees && !best_sees) || (sees == best_sees && dd < bestd)) bestd = dd, bestc = ci, best_sees = sees;
            }
            if (!cams.empty() && gi < 256) {
                by_cam[bestc].push_back(int(gi));
                sight_lines.push_back(sight_line(*b, cams[bestc], d.camera_height, all[gi].x, all[gi].z));
            }
        }
        for (size_t ci = 0; ci < cams.size(); ci++) {
            c += "fov 50\nautofovsize 14\n";
            if (!by_cam[ci].empty()) {
                c += "gate";
                for (int gi : by_cam[ci]) c += " " + std::to_string(gi);
                c += "\n";
            }
            c += "addcamera " + n3(cams[ci].x) + " " + n3(d.camera_height) + " " + n3(cams[ci].z) + "\n";
        }
        out_add_text(out, b->archive, dir + "cameras", c);
        b->camera_count = int(cams.size());
    }

    // Banner boards beside straights.
    {
        int m = int(b->lap.p.size());
        int placed_banners = 0;
        for (int i = 0; i < m && placed_banners < d.banners; i += 97) {
            const PathSample& s = b->lap.p[size_t(i)];
            if (std::fabs(s.bank) > 0.05 || std::fabs(s.feature) > 0.1) continue;
            double lx = -s.tz, lz = s.tx, side = (i / 97) % 2 ? 1 : -1;
            double off = side * (s.width / 2 + 9);
            double x = s.x + lx * off, z = s.z + lz * off;
            double angle = heading_of(-lx * side, -lz * side) + fm::PI;
            if (clear_of_track(*b, x, z, 5, 1, angle, 6) && clear_of(placed, x, z, 5) &&
                !blocks_sight(*b, sight_lines, x, z, 6, prop_info(PROP_BANNER).height)) {
                add_prop(b, &placed, PROP_BANNER, x, z, angle);
                placed_banners++;
            }
        }
    }

    std::string st;
    for (const StatueOut& s : b->statues)
        st += "[ " + n3(s.x) + " " + n3(s.h) + " " + n3(s.z) + " ] " + fmt("%.5f", s.angle) + " " + s.model + " " + s.texture + " " +
              s.shape + "\n";
    out_add_text(out, b->archive, dir + "statues", st);

    // ---- billboards ----
    // Spectators along the track near the jumps and the first turn.
    for (int k = 0; k < d.crowd_groups; k++) {
        double s0 = k < int(d.features.size()) ? d.features[size_t(k)].s + d.features[size_t(k)].profile.length() * 0.5
                                               : d.finish_s + rng.unit() * L;
        for (int attempt = 0; attempt < 12; attempt++) {
            const PathSample& p = path_at(b->lap, s0 + attempt * 9);
            double side = (k + attempt) % 2 ? 1 : -1;
            double lx = -p.tz, lz = p.tx, off = side * (p.width / 2 + 18);
            double x = p.x + lx * off, z = p.z + lz * off;
            BillboardPicture pic = crowd_picture(k);
            if (clear_of_track(*b, x, z, 11, 2, heading_of(p.tx, p.tz), 12) && clear_of(placed, x, z, 11)) {
                b->billboards.push_back({x, 0, z, 5.5, pic.aspect, pic.name});
                placed.push_back({x, z, 11});
                break;
            }
        }
    }
    // Trees over the land.
    for (int k = 0, tries = 0; k < d.trees.count && tries < d.trees.count * 30; tries++) {
        double x = rng.range(10, b->extent - 10), z = rng.range(10, b->extent - 10);
        double e = build_edge(*b, x, z);
        if (e < d.trees.min_track_distance || e > d.trees.max_track_distance) continue;
        bool blocked = false;
        for (const Hill& zone : d.no_tree_zones)
            if ((x - zone.x) * (x - zone.x) + (z - zone.z) * (z - zone.z) < zone.radius * zone.radius) blocked = true;
        int kind = rng.below(TREE_PICTURES);
        BillboardPicture pic = tree_picture(kind);
        double size = kind == 3 ? rng.range(4, 7) : rng.range(24, 42);
        double half = size * pic.aspect / 2;
        // No crown in front of a trackside camera: zoomed in on its riders it would show only leaves.
        if (blocks_sight(*b, sight_lines, x, z, half * 0.8 + 2, size)) blocked = true;
        if (blocked || !clear_of(placed, x, z, half * 0.6)) continue;
        uint32_t tint = 0xFFFFFF;
        double v = rng.unit();
        if (v < 0.3) tint = 0xE6F0D8;
        else if (v < 0.5) tint = 0xF4F0E0;
        char colour[16];
        snprintf(colour, sizeof colour, "#%06x#", unsigned(tint));
        b->billboards.push_back({x, -0.5, z, size, pic.aspect, std::string(tint == 0xFFFFFF ? "" : colour) + pic.name});
        placed.push_back({x, z, half * 0.6});
        // The crown's shadow: an ellipsoid over the trunk (a cone-like spread for conifers).
        double crown = kind == 2 ? 0.1 : 0.3;
        double spread = kind == 1 ? 0.6 : 0.8;
        if (kind != 3) b->casters.push_back({x, z, half * spread, half * spread, 0, size * crown, size * 0.97, 0.8, true});
        k++;
    }
    std::string bb;
    for (const BillboardOut& o : b->billboards)
        bb += "[ " + n3(o.x) + " " + n3(o.h) + " " + n3(o.z) + " ] " + n3(o.size) + " " + n3(o.aspect) + " " + o.texture + "\n";
    out_add_text(out, b->archive, dir + "billboards", bb);

    // ---- flag marshals ----
    std::string f;
    if (!b->start.p.empty()) {
        const PathSample& g = path_at(b->start, gate_line + 25);
        double lx = -g.tz, lz = g.tx, off = g.width / 2 + 8;
        f += "[ " + n3(g.x) + " 0 " + n3(g.z) + " ] [ " + n3(g.x + lx * off) + " 0 " + n3(g.z + lz * off) + " ] 6 0.5 2.5";
        for (const char* name : START_FLAGGER) f += std::string(" ") + name;
        f += "\n";
    }
    {
        const PathSample& p = path_at(b->lap, d.finish_s);
        double lx = -p.tz, lz = p.tx, off = -(p.width / 2 + 6);
        f += "[ " + n3(p.x + lx * off) + " 0 " + n3(p.z + lz * off) + " ] 6 0.5";
        for (const char* name : LAP_FLAGGER) f += std::string(" ") + name;
        f += "\n";
    }
    // Corner marshals after the jumps, watching the gates around them.
    for (size_t k = 0; k < d.features.size() && k < 10; k++) {
        const Feature& feat = d.features[k];
        double s = feat.s + feat.profile.length() + 10;
        const PathSample& p = path_at(b->lap, s);
        double lx = -p.tz, lz = p.tx;
        for (double side : {1.0, -1.0}) {
            double off = side * (p.width / 2 + 7);
            double x = p.x + lx * off, z = p.z + lz * off;
            if (!clear_of_track(*b, x, z, 1, 1, 0, 4) || !clear_of(placed, x, z, 1.5)) continue;
            int near = int(std::floor(std::fmod(s - d.finish_s + 2 * L, L) / (L / n)));
            int g0 = (near - 1 + n) % n, g1 = near % n, g2 = (near + 1) % n;
            f += "[ " + n3(x) + " 0 " + n3(z) + " ] 6 0.5 " + std::to_string(g0) + " " + std::to_string(g1) + " " +
                 std::to_string(g2) + " -1 " + GATE_FLAGGER[0] + " " + GATE_FLAGGER[1] + "\n";
            placed.push_back({x, z, 1.5});
            break;
        }
    }
    out_add_text(out, b->archive, dir + "flaggers", f);
    out_add_text(out, b->archive, dir + "desc", d.description + "\n");
}

void map_build(Build* b, Output* out)
{
    const int N = 512;
    Pic p = pic_new(N, N, 3);
    const Rgb GRASS{0.36, 0.52, 0.22}, DIRT{0.80, 0.66, 0.48}, LOOSE{0.72, 0.55, 0.38}, MUD{0.42, 0.33, 0.24};
    for (int y = 0; y < N; y++)
        for (int x = 0; x < N; x++) {
            double wx = (x + 0.5) / N * b->extent, wz = (y + 0.5) / N * b->extent;
            int i = std::clamp(int(wx / b->spacing + 0.5), 0, b->g - 1), j = std::clamp(int(wz / b->spacing + 0.5), 0, b->g - 1);
            size_t k = size_t(j) * size_t(b->g) + size_t(i);
            Rgb c = GRASS;
            switch (b->ground[k]) {
            case GROUND_DIRT: c = DIRT; break;
            case GROUND_LOOSE: c = LOOSE; break;
            case GROUND_MUD: c = MUD; break;
            default: break;
            }
            double light = fm::clamp(2.0 * pic_at(b->shading, i, j)[1] / 255.0, 0.35, 1.25);
            c = rgb_scale(c, light);
            uint8_t* o = pic_at(p, x, y);
            o[0] = to_byte(c.r);
            o[1] = to_byte(c.g);
            o[2] = to_byte(c.b);
        }
    // Trees as dark spots, the finish line as a chequered bar.
    for (const BillboardOut& bb : b->billboards)
        if (bb.size > 10) pic_fill_ellipse(p, bb.x / b->extent * N, bb.z / b->extent * N, 2.2, 2.2, Rgb{0.12, 0.25, 0.08}, 0.8);
    const PathSample& f = path_at(b->lap, b->desc.finish_s);
    for (int k = -6; k <= 6; k++) {
        double off = k * f.width / 12;
        double x = (f.x - f.tz * off) / b->extent * N, z = (f.z + f.tx * off) / b->extent * N;
        pic_fill_rect(p, x - 1, z - 1, x + 1, z + 1, (k & 1) ? Rgb{0, 0, 0} : Rgb{1, 1, 1});
    }
    out_add(out, b->archive, b->desc.folder + "/map.png", png_encode(p));
}
