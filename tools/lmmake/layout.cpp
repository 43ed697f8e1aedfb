/*
 * Builds feature height profiles and track centrelines. The profile makers return knots of
 * (distance, height) joined by straight lines. path_build passes a centripetal Catmull-Rom spline
 * through the control points and resamples it at one foot, adding tangents and smoothed curvature.
 * path_add_features writes feature heights into the samples on top of the ground already set, and
 * path_bank reads those feature heights, so banking runs after the features. path_index, path_at
 * and path_anchor_s map arc lengths and control points onto samples, wrapping on closed paths and
 * clamping on open ones.
 */
#include "layout.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "fmath.h"

// ---- profiles ----

Profile profile_tabletop(double face, double height, double table, double landing)
{
    // Example: face 20, height 6, table 30 and landing 25 give a 75-foot profile.
    return {{{0, 0}, {face, height}, {face + table, height}, {face + table + landing, 0}}};
}

Profile profile_double(double face, double height, double gap, double land_height, double landing)
{
    // Takeoff with a steep back, a flat gap, a landing ramp with a steep front and a long down slope.
    double back = height * 0.9;
    double x = face;
    Profile p{{{0, 0}, {x, height}}};
    p.knots.push_back({x += back, 0});
    p.knots.push_back({x += gap, 0});
    // A 30 degree landing face: a rider who comes up short lands on a ramp, not against a wall.
    p.knots.push_back({x += land_height * 1.732, land_height});
    // A 3-foot flat crest on the landing before the down slope.
    p.knots.push_back({x += 3, land_height});
    p.knots.push_back({x += landing, 0});
    return p;
}

Profile profile_triple(double face, double height, double gap, double mid_height, double land_height, double landing)
{
    double x = face;
    Profile p{{{0, 0}, {x, height}}};
    p.knots.push_back({x += height * 0.9, 0});
    double half = gap / 2;
    // A rounded middle hump that a short rider can case and still roll over.
    p.knots.push_back({x += half - 8, 0});
    p.knots.push_back({x += 8, mid_height});
    p.knots.push_back({x += 8, 0});
    p.knots.push_back({x += half - 8, 0});
    p.knots.push_back({x += land_height * 1.732, land_height});
    p.knots.push_back({x += 3, land_height});
    p.knots.push_back({x += landing, 0});
    return p;
}

Profile profile_stepup(double face, double height, double gap, double top_height, double top, double down)
{
    // Takeoff, a short dip, then a 27 degree face up to the plateau the rider lands on.
    double x = face;
    Profile p{{{0, 0}, {x, height}}};
    // The lip drops half a foot over 2 feet, and the gap sits at that lower level.
    p.knots.push_back({x += 2, height - 0.5});
    p.knots.push_back({x += gap, height - 0.5});
    // The run is twice the rise, about 26.6 degrees.
    p.knots.push_back({x += (top_height - height + 0.5) * 2, top_height});
    p.knots.push_back({x += top, top_height});
    p.knots.push_back({x += down, 0});
    return p;
}

Profile profile_stepdown(double face, double height, double top, double drop, double landing)
{
    double x = face;
    Profile p{{{0, 0}, {x, height}}};
    p.knots.push_back({x += top, height});
    // Rounds the top edge with a 0.6-foot drop over 2 feet before the main drop.
    p.knots.push_back({x += 2, height - 0.6});
    p.knots.push_back({x += drop, 0});
    p.knots.push_back({x += landing, 0});
    return p;
}

namespace {

// There are n = ceil(length / step) intervals, and the last knot is clamped to length. Example:
// length 10 with step 3 gives knots at 0, 3, 6, 9 and 10.
Profile sampled(double length, double step, double (*f)(double, const double*), const double* args)
{
    Profile p;
    int n = int(std::ceil(length / step));
    for (int i = 0; i <= n; i++) {
        double x = std::min(length, i * step);
        p.knots.push_back({x, f(x, args)});
    }
    return p;
}

double bumps(double x, const double* a)   // a = {height, spacing, sharpness}
{
    double phase = x / a[1];
    // A raised cosine: 0 at each multiple of the spacing and full height midway. An exponent below
    // 1 (0.8 for whoops) widens the tops.
    double c = 0.5 - 0.5 * fm::cos(fm::TWO_PI * phase);
    return a[0] * fm::pow(c, a[2]);
}

}  // namespace

Profile profile_rollers(int count, double height, double spacing)
{
    const double args[3] = {height, spacing, 1.0};
    // Rollers are sampled every foot; whoops use half a foot.
    return sampled(count * spacing, 1.0, bumps, args);
}

Profile profile_whoops(int count, double height, double spacing)
{
    const double args[3] = {height, spacing, 0.8};
    return sampled(count * spacing, 0.5, bumps, args);
}

Profile profile_water(double length, double depth)
{
    // Each ramp is 8 feet or a third of the length, whichever is shorter. Negative heights dig the
    // pool into the ground.
    double ramp = std::min(8.0, length / 3);
    return {{{0, 0}, {ramp, -depth}, {length - ramp, -depth}, {length, 0}}};
}

Profile profile_kicker(double length, double height, double back)
{
    return {{{0, 0}, {length, height}, {length + back, 0}}};
}

Profile profile_bump(double length, double height)
{
    // One cosine cycle the length of the bump.
    const double args[3] = {height, length, 1.0};
    return sampled(length, 0.5, bumps, args);
}

// ---- path ----

namespace {

V2 catmull(const V2& p0, const V2& p1, const V2& p2, const V2& p3, double t)
{
    // Centripetal parametrisation (alpha 0.5): no cusps or self-intersections within a segment.
    auto dist = [](const V2& a, const V2& b) { return std::sqrt(std::sqrt((a.x - b.x) * (a.x - b.x) + (a.z - b.z) * (a.z - b.z))); };
    // Knot intervals are the square root of the chord length. The 1e-6 floor keeps them non-zero
    // for repeated points, so `mix` never divides by zero.
    double t0 = 0, t1 = t0 + std::max(dist(p0, p1), 1e-6), t2 = t1 + std::max(dist(p1, p2), 1e-6),
           t3 = t2 + std::max(dist(p2, p3), 1e-6);
    // Maps t in [0, 1] onto the p1-p2 interval; the spline is then evaluated by three levels of
    // linear blends.
    double u = t1 + (t2 - t1) * t;
    auto mix = [](const V2& a, const V2& b, double ta, double tb, double tu) {
        double w = (tu - ta) / (tb - ta);
        return V2{a.x + (b.x - a.x) * w, a.z + (b.z - a.z) * w};
    };
    V2 a1 = mix(p0, p1, t0, t1, u), a2 = mix(p1, p2, t1, t2, u), a3 = mix(p2, p3, t2, t3, u);
    V2 b1 = mix(a1, a2, t0, t2, u), b2 = mix(a2, a3, t1, t3, u);
    return mix(b1, b2, t1, t2, u);
}

}  // namespace

Path path_build(const std::vector<ControlPoint>& cps, bool closed)
{
    Path path;
    path.closed = closed;
    int n = int(cps.size());
    // Indices wrap on closed paths and clamp on open ones.
    auto cp = [&](int i) -> const ControlPoint& {
        if (closed) return cps[size_t(((i % n) + n) % n)];
        return cps[size_t(std::clamp(i, 0, n - 1))];
    };
    // Dense polyline with the width carried along.
    struct Dense {
        double x, z, w;
    };
    std::vector<Dense> dense;
    int segments = closed ? n : n - 1;
    const int SUB = 200;
    for (int i = 0; i < segments; i++) {
        V2 p0{cp(i - 1).x, cp(i - 1).z}, p1{cp(i).x, cp(i).z}, p2{cp(i + 1).x, cp(i + 1).z}, p3{cp(i + 2).x, cp(i + 2).z};
        // Open ends get phantom points mirrored through the end point, so the end direction
        // follows the first and last chords.
        if (!closed && i == 0) p0 = {2 * p1.x - p2.x, 2 * p1.z - p2.z};
        if (!closed && i == segments - 1) p3 = {2 * p2.x - p1.x, 2 * p2.z - p1.z};
        // t = 1 is skipped because the next segment starts there; the end point is appended after
        // the loop.
        for (int k = 0; k < SUB; k++) {
            double t = double(k) / SUB;
            V2 q = catmull(p0, p1, p2, p3, t);
            double w = fm::lerp(cp(i).width, cp(i + 1).width, fm::smoothstep(t));
            dense.push_back({q.x, q.z, w});
        }
    }
    // Closed paths repeat the first point to close the loop; open paths end exactly on the last
    // control point.
    if (closed)
        dense.push_back(dense.front());
    else
        dense.push_back({cps.back().x, cps.back().z, cps.back().width});

    // Resample at one foot of arc length.
    std::vector<double> acc(dense.size(), 0);
    for (size_t i = 1; i < dense.size(); i++)
        acc[i] = acc[i - 1] + std::sqrt((dense[i].x - dense[i - 1].x) * (dense[i].x - dense[i - 1].x) +
                                        (dense[i].z - dense[i - 1].z) * (dense[i].z - dense[i - 1].z));
    double total = acc.back();
    // Closed: count = round(total) and step = total / count, so the spacing is even and no sample
    // duplicates the first. Example: total 1234.6 gives 1235 samples. Open: step is exactly 1 and
    // the fractional tail is dropped. Example: total 100.7 gives 101 samples and a length of 100.
    int count = closed ? int(std::floor(total + 0.5)) : int(std::floor(total)) + 1;
    double step = closed ? total / count : 1.0;
    path.length = closed ? total : double(count - 1);
    size_t j = 0;
    for (int i = 0; i < count; i++) {
        double s = std::min(i * step, total);
        while (j + 2 < acc.size() && acc[j + 1] < s) j++;
        double seg = acc[j + 1] - acc[j];
        double t = seg > 0 ? (s - acc[j]) / seg : 0;
        PathSample ps{};
        ps.x = fm::lerp(dense[j].x, dense[j + 1].x, t);
        ps.z = fm::lerp(dense[j].z, dense[j + 1].z, t);
        ps.width = fm::lerp(dense[j].w, dense[j + 1].w, t);
        ps.s = i * (closed ? step : 1.0);
        path.p.push_back(ps);
    }
    // Tangents and curvature from neighbours.
    int m = int(path.p.size());
    auto at = [&](int i) -> PathSample& { return path.p[size_t(closed ? ((i % m) + m) % m : std::clamp(i, 0, m - 1))]; };
    for (int i = 0; i < m; i++) {
        // The tangent is a central difference over two samples on each side. A zero-length
        // difference gives (0, -1).
        const PathSample &a = at(i - 2), &b = at(i + 2);
        double dx = b.x - a.x, dz = b.z - a.z, len = std::sqrt(dx * dx + dz * dz);
        at(i).tx = len > 0 ? dx / len : 0;
        at(i).tz = len > 0 ? dz / len : -1;
    }
    std::vector<double> curv(static_cast<size_t>(m), 0);
    for (int i = 0; i < m; i++) {
        // Curvature is the turn angle between the tangents three samples either side divided by
        // the arc between them. Near open ends it uses the clamped index span. Example: 0.06
        // radians over 6 feet gives 0.01 per foot, a 100-foot radius.
        const PathSample &a = at(i - 3), &b = at(i + 3);
        double cross = a.tx * b.tz - a.tz * b.tx;
        double dot = a.tx * b.tx + a.tz * b.tz;
        double ds = closed || (i >= 3 && i < m - 3) ? 6 * step : std::max(1.0, double(std::min(i + 3, m - 1) - std::max(i - 3, 0)));
        curv[size_t(i)] = fm::atan2(cross, dot) / ds;
    }
    path_smooth(path, &curv, 4);
    for (int i = 0; i < m; i++) path.p[size_t(i)].curvature = curv[size_t(i)];
    return path;
}

int path_index(const Path& path, double s)
{
    int m = int(path.p.size());
    // The step must match path_build's spacing. Closed: length / sample count, wrapped. Open: one
    // foot, clamped.
    double step = path.closed ? path.length / m : 1.0;
    int i = int(std::floor(s / step + 0.5));
    if (path.closed) return ((i % m) + m) % m;
    return std::clamp(i, 0, m - 1);
}

const PathSample& path_at(const Path& path, double s) { return path.p[size_t(path_index(path, s))]; }

// The cross product of the tangent with the offset from the sample.
double path_lateral(const PathSample& c, double x, double z) { return c.tx * (z - c.z) - c.tz * (x - c.x); }

void path_smooth(const Path& path, std::vector<double>* values, int half_width)
{
    int m = int(values->size());
    // An empty list or a half width of 0 leaves the values unchanged.
    if (m == 0 || half_width <= 0) return;
    std::vector<double> tmp(static_cast<size_t>(m));
    for (int pass = 0; pass < 3; pass++) {
        for (int i = 0; i < m; i++) {
            double sum = 0;
            int count = 0;
            // On open paths the window is cut at the ends, so the ends are not pulled towards
            // zero. count is at least 1 because i itself is always included.
            for (int k = -half_width; k <= half_width; k++) {
                int j = i + k;
                if (path.closed)
                    j = ((j % m) + m) % m;
                else if (j < 0 || j >= m)
                    continue;
                sum += (*values)[size_t(j)];
                count++;
            }
            tmp[size_t(i)] = sum / count;
        }
        values->swap(tmp);
    }
}

void path_bank(Path* path, double max_bank, double r_flat, double r_full)
{
    std::vector<double> bank(path->p.size());
    for (size_t i = 0; i < path->p.size(); i++) {
        double k = path->p[i].curvature, a = std::fabs(k);
        // Rises from 0 at curvature 1 / r_flat to 1 at 1 / r_full. Example: r_flat 200, r_full 50
        // and curvature 0.01 give (0.01 - 0.005) / (0.02 - 0.005) = 1/3 before smoothstep.
        double t = fm::smoothstep((a - 1 / r_flat) / (1 / r_full - 1 / r_flat));
        // The bank fades as the feature height rises from 0 to half a foot, and is zero at or
        // above that.
        double flat = 1 - fm::clamp(std::fabs(path->p[i].feature) / 0.5, 0, 1);   // no banking on jumps
        bank[i] = (k < 0 ? -1 : 1) * max_bank * t * flat;
    }
    path_smooth(*path, &bank, 6);
    for (size_t i = 0; i < path->p.size(); i++) path->p[i].bank = bank[i];
}

void path_add_features(Path* path, const std::vector<Feature>& features)
{
    std::vector<double> h(path->p.size(), 0);
    std::vector<double> mud(path->p.size(), 0);
    int m = int(path->p.size());
    double step = path->closed ? path->length / m : 1.0;
    for (const Feature& f : features) {
        const auto& k = f.profile.knots;
        for (size_t seg = 0; seg + 1 < k.size(); seg++) {
            double x0 = k[seg].x, x1 = k[seg + 1].x;
            // The samples whose positions fall within each knot segment. Positions past the ends
            // wrap on closed paths; on open paths they clamp onto the end samples.
            int i0 = int(std::ceil((f.s + x0) / step)), i1 = int(std::floor((f.s + x1) / step));
            for (int i = i0; i <= i1; i++) {
                double local = i * step - f.s;
                double t = x1 > x0 ? (local - x0) / (x1 - x0) : 0;
                int idx = path_index(*path, i * step);
                double v = fm::lerp(k[seg].z, k[seg + 1].z, fm::clamp(t, 0, 1));
                // Where features overlap, the larger magnitude wins; heights are not summed.
                if (std::fabs(v) > std::fabs(h[size_t(idx)])) h[size_t(idx)] = v;
                if (f.surface == FEATURE_MUD) mud[size_t(idx)] = 1;
            }
        }
    }
    // Round the lips and creases over about a foot and a half.
    std::vector<double> rounded = h;
    path_smooth(*path, &rounded, 1);
    for (int i = 0; i < m; i++) {
        path->p[size_t(i)].feature = rounded[size_t(i)];
        path->p[size_t(i)].ground += rounded[size_t(i)];
        path->p[size_t(i)].mud = mud[size_t(i)] > 0;
    }
}

// s is left at 0; the caller works it out from the anchor once the path exists.
Feature feature_at(const char* name, int anchor, double t, Profile profile, FeatureSurface surface)
{
    Feature f;
    f.name = name;
    f.s = 0;
    f.profile = std::move(profile);
    f.surface = surface;
    f.anchor = anchor;
    f.anchor_t = t;
    return f;
}

double path_anchor_s(const Path& path, const std::vector<ControlPoint>& controls, int i, double t)
{
    int n = int(controls.size());
    // Control indices wrap even for open paths.
    const ControlPoint& a = controls[size_t(((i % n) + n) % n)];
    const ControlPoint& b = controls[size_t(((i + 1) % n + n) % n)];
    double x = fm::lerp(a.x, b.x, t), z = fm::lerp(a.z, b.z, t);
    double best = 1e30, s = 0;
    // Finds the nearest sample by exhaustive search; on ties the first sample is kept.
    for (const PathSample& p : path.p) {
        double d = (p.x - x) * (p.x - x) + (p.z - z) * (p.z - z);
        if (d < best) best = d, s = p.s;
    }
    return s;
}
