// Land and track shaping: the natural land (rolling noise, hills, rim hills, flat floors), the graded
// track bed along every path with its features and berms, the blend from the track edge back to the
// land, the ground class of every grid point, and the quantised heights.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "build.h"
#include "content/terrain.h"
#include "fmath.h"
#include "noise.h"

namespace {

// Height of the untouched land at (x, z): four octaves of noise around the base, plus a Gaussian
// bump per hill (at a distance of one radius it adds exp(-0.5), about 0.61 of its height), plus a
// rim that grows towards the map edges, all then pulled back to the base on and near the floor
// rectangle.
double natural(const LandDesc& L, double extent, double x, double z)
{
    double h = L.base + L.noise_amp * fbm(x / L.noise_scale, z / L.noise_scale, 4, 0.5, L.seed);
    for (const Hill& hill : L.hills) {
        double d2 = (x - hill.x) * (x - hill.x) + (z - hill.z) * (z - hill.z);
        h += hill.height * fm::exp(-d2 / (2 * hill.radius * hill.radius));
    }
    if (L.rim_height != 0) {
        double c = extent / 2;
        // Distance from the map centre as a fraction of half the extent: 0 at the centre, 1 at the
        // middle of each edge, about 1.41 in the corners.
        double d = std::sqrt((x - c) * (x - c) + (z - c) * (z - c)) / c;
        // Scales the rim by 0.65 + 0.7 times the noise mapped through 0.5 + 0.5 * n, so a noise
        // value running from -1 to 1 gives factors from 0.65 to 1.35.
        double vary = 0.65 + 0.7 * (0.5 + 0.5 * fbm(x / 300, z / 300, 3, 0.5, L.seed + 7));
        // The rim starts at d = rim_start and reaches full height at d = 1.15, a little past the
        // middle of each edge.
        h += L.rim_height * vary * fm::smoothstep((d - L.rim_start) / (1.15 - L.rim_start));
    }
    if (L.floor) {
        // ox and oz are the distances outside the floor along each axis, zero inside, so `out` is
        // the distance to the rectangle.
        double ox = std::max({L.floor_x0 - x, 0.0, x - L.floor_x1});
        double oz = std::max({L.floor_z0 - z, 0.0, z - L.floor_z1});
        double out = std::sqrt(ox * ox + oz * oz);
        // Inside the floor out = 0 and the land is pulled fully to the base; the pull fades out
        // over the 60 feet around it.
        h = fm::lerp(h, L.base, fm::smoothstep(1 - out / 60));
    }
    return h;
}

// Inclusive bounds, so points on the rectangle's border count as floor.
bool in_floor(const LandDesc& L, double x, double z)
{
    return L.floor && x >= L.floor_x0 && x <= L.floor_x1 && z >= L.floor_z0 && z <= L.floor_z1;
}

// The graded bed: the land smoothed along the path.
void grade(Path* p, const LandDesc& L, double extent, int half_width)
{
    std::vector<double> g(p->p.size());
    for (size_t i = 0; i < g.size(); i++) g[i] = natural(L, extent, p->p[i].x, p->p[i].z);
    // The raw land under each sample is box-filtered along the path, so the bed follows the land
    // without its small bumps.
    path_smooth(*p, &g, half_width);
    for (size_t i = 0; i < g.size(); i++) p->p[i].ground = g[i];
}

// Height of a berm's banked surface at `u` feet towards the outside of the turn: the inner fifth of
// the width stays flat, then the surface rises at the berm angle (with a rounded hinge).
double bank_height(double u, double width, double angle)
{
    // c is a fifth of the width; a is measured from 0.2 * width on the inside of the centre, and
    // at or below that point the height is 0. For 0 < a < c the quadratic hinge meets the straight
    // slope at a = c with the same value (t * c / 2) and the same slope. Example: width 20 and
    // tan(angle) 0.5 at the outer edge u = 10 give c = 4, a = 14 and a height of 0.5 * (14 - 2) =
    // 6.
    double c = 0.2 * width, a = u + c;
    if (a <= 0 || angle <= 0) return 0;
    double t = fm::tan(angle);
    return t * (a < c ? a * a / (2 * c) : a - c / 2);
}

// The path sample a grid point is closest to; path = -1 means no path is near.
struct Candidate {
    int path = -1;
    int sample = 0;
    double a = 0;      // along-track offset from the sample
    double l = 0;      // lateral offset
    // Starts huge so the first real key always replaces it.
    double key = 1e30; // distance outside the edge (negative inside)
};

}  // namespace

double build_height(const Build& b, double x, double z)
{
    // Reads the quantised heights, so it agrees with the stored samples rather than the
    // unquantised values.
    return terrain_sample(b.heights.data(), b.g, float(b.spacing), float(x), float(z));
}

double build_edge(const Build& b, double x, double z)
{
    // Snaps to the nearest grid point, clamped to the grid. Points with no path nearby hold 1e9.
    int i = std::clamp(int(std::floor(x / b.spacing + 0.5)), 0, b.g - 1);
    int j = std::clamp(int(std::floor(z / b.spacing + 0.5)), 0, b.g - 1);
    return b.edge[size_t(j) * size_t(b.g) + size_t(i)];
}

void land_build(Build* b)
{
    const TrackDesc& d = b->desc;
    const LandDesc& L = d.land;
    const int g = b->g;
    const double sp = b->spacing;

    // The land.
    b->land.assign(size_t(g) * size_t(g), 0);
    for (int j = 0; j < g; j++)
        for (int i = 0; i < g; i++) b->land[size_t(j) * size_t(g) + size_t(i)] = natural(L, b->extent, i * sp, j * sp);

    // The lap: graded bed, features, berms.
    int grade_hw = int(L.grade_half_width);
    if (!d.lap.empty()) {
        // The anchor loop writes to b->desc.features, and `d` refers to that same desc, so
        // path_add_features below sees the resolved s. Subtracting half the profile length centres
        // the feature on its anchor point.
        b->lap = path_build(d.lap, true);
        // Features, the finish line and the start's join placed by control points get their arc lengths.
        for (Feature& f : b->desc.features)
            if (f.anchor >= 0) f.s = path_anchor_s(b->lap, d.lap, f.anchor, f.anchor_t) - f.profile.length() / 2;
        if (d.finish_anchor >= 0) b->desc.finish_s = path_anchor_s(b->lap, d.lap, d.finish_anchor, d.finish_t);
        if (d.join_anchor >= 0) b->desc.start_join = path_anchor_s(b->lap, d.lap, d.join_anchor, d.join_t);
        // Grading must come first, because path_add_features adds feature heights onto `ground`.
        grade(&b->lap, L, b->extent, grade_hw);
        path_add_features(&b->lap, d.features);
        // Banking reads each sample's feature height, so it must run after the features are added.
        path_bank(&b->lap, L.max_bank, L.bank_r_flat, L.bank_r_full);
    }
    // The start straight runs from the pad onto the lap and meets the lap's own bed there.
    if (!d.start.empty() && !b->lap.p.empty()) {
        std::vector<ControlPoint> cps = d.start;
        // Appends lap points 60, 30 and 0 feet before the join, so the spline enters along the
        // lap's own direction.
        for (double back : {60.0, 30.0, 0.0}) {
            const PathSample& s = path_at(b->lap, d.start_join - back);
            cps.push_back({s.x, s.z, s.width});
        }
        b->start = path_build(cps, false);
        double len = b->start.length;
        double pad = 0;
        int pad_n = 0;
        for (const PathSample& s : b->start.p)
            if (s.s < 80) {
                pad += natural(L, b->extent, s.x, s.z);
                pad_n++;
            }
        // The pad height is the mean land height over the first 80 feet of the start. max(pad_n,
        // 1) guards against dividing by zero when there are no such samples, leaving pad at 0.
        pad /= std::max(pad_n, 1);
        double join_ground = path_at(b->lap, d.start_join - 60).ground;
        for (PathSample& s : b->start.p) {
            // In the last 60 feet the start copies the lap's ground at the matching arc length, so
            // the two beds meet without a step. Earlier samples blend from the pad towards
            // join_ground; the blend argument reaches 1 at s = len - 60. Example: with len = 300
            // it runs from 0 at s = 80 to 1 at s = 240.
            if (s.s >= len - 60)
                s.ground = path_at(b->lap, d.start_join - (len - s.s)).ground;
            else
                s.ground = fm::lerp(pad, join_ground, fm::smoothstep((s.s - 80) / (len - 140)));
            s.bank = 0;
            s.feature = 0;
        }
    }
    for (TrackDesc::Area& area : b->desc.areas) {
        Path p = path_build(area.controls, area.closed);
        for (Feature& f : area.features)
            if (f.anchor >= 0) f.s = path_anchor_s(p, area.controls, f.anchor, f.anchor_t) - f.profile.length() / 2;
        grade(&p, L, b->extent, grade_hw);
        path_add_features(&p, area.features);
        // The fixed bank takes the curvature's sign; zero curvature counts as positive.
        if (area.fixed_bank != 0)
            for (PathSample& s : p.p) s.bank = (s.curvature < 0 ? -1 : 1) * area.fixed_bank;
        else
            path_bank(&p, L.max_bank, L.bank_r_flat, L.bank_r_full);
        b->areas.push_back(std::move(p));
    }

    // Candidate.path indexes this list: the lap, then the start, then the areas. The pointers into
    // b->areas stay valid because nothing is appended to it afterwards.
    std::vector<const Path*> paths;
    if (!b->lap.p.empty()) paths.push_back(&b->lap);
    if (!b->start.p.empty()) paths.push_back(&b->start);
    for (const Path& p : b->areas) paths.push_back(&p);

    // Every grid point near a path takes the path it lies deepest inside.
    std::vector<Candidate> best(size_t(g) * size_t(g));
    for (int pi = 0; pi < int(paths.size()); pi++) {
        const Path& path = *paths[size_t(pi)];
        int m = int(path.p.size());
        for (int si = 0; si < m; si++) {
            const PathSample& c = path.p[size_t(si)];
            // A square search box of half the width plus the shoulder and 6 feet of slack.
            double reach = c.width / 2 + L.shoulder + 6;
            int i0 = std::max(0, int((c.x - reach) / sp)), i1 = std::min(g - 1, int((c.x + reach) / sp) + 1);
            int j0 = std::max(0, int((c.z - reach) / sp)), j1 = std::min(g - 1, int((c.z + reach) / sp) + 1);
            for (int j = j0; j <= j1; j++)
                for (int i = i0; i <= i1; i++) {
                    double dx = i * sp - c.x, dz = j * sp - c.z;
                    double a = dx * c.tx + dz * c.tz;
                    // Only points within 1.5 feet along this sample's tangent are considered. With
                    // samples about one foot apart, each point is tested by a few neighbouring
                    // samples.
                    if (std::fabs(a) > 1.5) continue;
                    double l = c.tx * dz - c.tz * dx;
                    // The distance outside the track edge plus a small along-track penalty, so the
                    // nearest sample wins. Example: width 20, l = 12 and a = 1 give 12 - 10 + 0.01
                    // = 2.01.
                    double key = std::fabs(l) - c.width / 2 + 0.01 * std::fabs(a);
                    if (key > L.shoulder + 5) continue;
                    Candidate& cand = best[size_t(j) * size_t(g) + size_t(i)];
                    // Strict comparison: on ties the earlier path in the list keeps the point.
                    if (key < cand.key) cand = {pi, si, a, l, key};
                }
        }
    }

    // Heights and classes.
    std::vector<double> h(size_t(g) * size_t(g));
    b->ground.assign(h.size(), GROUND_GRASS);
    b->edge.assign(h.size(), 1e9f);
    for (int j = 0; j < g; j++)
        for (int i = 0; i < g; i++) {
            size_t k = size_t(j) * size_t(g) + size_t(i);
            double land = b->land[k];
            const Candidate& c = best[k];
            // The base class, overridden below for points near a path.
            b->ground[k] = (L.floor_loose && in_floor(L, i * sp, j * sp)) ? GROUND_LOOSE : GROUND_GRASS;
            if (c.path < 0) {
                h[k] = land;
                continue;
            }
            const Path& path = *paths[size_t(c.path)];
            int m = int(path.p.size());
            const PathSample& s = path.p[size_t(c.sample)];
            auto sample = [&](int off) -> const PathSample& {
                int q = c.sample + off;
                q = path.closed ? ((q % m) + m) % m : std::clamp(q, 0, m - 1);
                return path.p[size_t(q)];
            };
            // The slope per sample (a central difference over two samples) is extrapolated over
            // the along-track offset, so heights do not step between samples.
            double slope = (sample(1).ground - sample(-1).ground) / 2;
            double ground = s.ground + slope * c.a;
            double angle = std::fabs(s.bank);
            double side = s.bank >= 0 ? 1 : -1;
            // With a positive bank, side = 1 and the outside lies at negative lateral offsets.
            double u = -c.l * side;   // towards the outside of the turn
            double half = s.width / 2;
            double e = std::fabs(c.l) - half;
            b->edge[k] = float(e);
            // Clamping u to the track means that past the edge the bank keeps its edge height, and
            // the shoulder blend starts from there.
            double core_l = std::clamp(u, -half, half);
            double core = ground + bank_height(core_l, s.width, angle);
            double hh;
            if (e <= 0) {
                hh = core;
            } else {
                double t = fm::smoothstep(e / L.shoulder);
                hh = fm::lerp(core, land, t);
                if (u > 0 && angle > 0.05) {
                    // A raised-cosine lip: 0 at the edge, 1 at 2.5 feet, back to 0 at 5 feet. It
                    // appears only outside banked turns and is scaled by the bank up to max_bank.
                    double lip = e < 5 ? 0.5 - 0.5 * fm::cos(fm::TWO_PI * e / 5) : 0;
                    hh += L.berm_lip * std::min(1.0, angle / L.max_bank) * lip;
                }
            }
            h[k] = hh;
            // Within half a foot of the edge the ground is dirt, or loose on the outer part of a
            // banked turn. Up to 4 feet beyond a berm's outside it is loose. Mud overrides all of
            // these within 1.5 feet.
            if (e <= 0.5) {
                b->ground[k] = GROUND_DIRT;
                if (angle > 0.12 && u > 0.15 * s.width) b->ground[k] = GROUND_LOOSE;
            } else if (e <= 4 && angle > 0.12 && u > 0) {
                b->ground[k] = GROUND_LOOSE;
            }
            if (s.mud && e <= 1.5) b->ground[k] = GROUND_MUD;
        }

    // Soften the land between riding areas (where two sections' shoulders meet) without touching the
    // riding surfaces.
    std::vector<double> tmp(h.size());
    for (int pass = 0; pass < 3; pass++) {
        for (int j = 0; j < g; j++)
            for (int i = 0; i < g; i++) {
                size_t k = size_t(j) * size_t(g) + size_t(i);
                // The weight is 0 inside and up to one foot past the edge, then rises linearly to
                // 1 at 5 feet. Example: edge 3 gives 0.5. Points far from any path hold edge 1e9
                // and are fully averaged.
                double w = fm::clamp((b->edge[k] - 1.0) / 4.0, 0, 1);
                if (w <= 0) {
                    tmp[k] = h[k];
                    continue;
                }
                double sum = 0;
                int n = 0;
                for (int dj = -1; dj <= 1; dj++)
                    for (int di = -1; di <= 1; di++) {
                        int ii = i + di, jj = j + dj;
                        // At the grid border fewer neighbours are averaged.
                        if (ii < 0 || jj < 0 || ii >= g || jj >= g) continue;
                        sum += h[size_t(jj) * size_t(g) + size_t(ii)];
                        n++;
                    }
                tmp[k] = fm::lerp(h[k], sum / n, w);
            }
        // Each pass reads only the previous pass's result.
        h.swap(tmp);
    }

    // Quantise as the header describes: whole-foot limits, 16-bit samples.
    double lo = 1e30, hi = -1e30;
    for (double v : h) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // The limits are whole feet with a foot of margin on each side, so range is at least 2 and
    // never zero, even for flat land.
    b->low = float(std::floor(lo) - 1);
    b->high = float(std::ceil(hi) + 1);
    double range = double(b->high) - double(b->low);
    b->raw.resize(h.size());
    b->heights.resize(h.size());
    for (size_t k = 0; k < h.size(); k++) {
        // Rounds to the nearest of 65535 steps. Example: a range of 100 feet gives steps of about
        // 0.0015 feet.
        double v = std::floor((h[k] - b->low) / range * 65535 + 0.5);
        b->raw[k] = uint16_t(fm::clamp(v, 0, 65535));
        // Heights are rebuilt from the rounded samples, so build_height matches the stored data.
        b->heights[k] = float(double(b->low) + double(b->raw[k]) * range / 65535.0);
    }
}
