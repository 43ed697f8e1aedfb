// Track layout: a centreline through control points (closed for the lap, open for the start
// straight), sampled every foot of arc length, with its width, curvature, berm banking and the height
// profile of the features laid along it (jumps, rollers, whoops, water).
#pragma once

#include <string>
#include <vector>

struct V2 {
    double x, z;
};

struct ControlPoint {
    double x, z;
    double width;   // track width in feet
};

// A height profile along the centreline: knots (distance from the feature start, height), joined by
// straight lines; corners are rounded slightly when the profile is applied.
struct Profile {
    std::vector<V2> knots;   // x = distance along the track, z = height
    double length() const { return knots.empty() ? 0 : knots.back().x; }
};

enum FeatureSurface { FEATURE_DIRT, FEATURE_MUD };

struct Feature {
    std::string name;   // "tabletop", "double", ...
    double s;           // arc length of the feature start
    Profile profile;
    FeatureSurface surface = FEATURE_DIRT;
    // Placed by hand: when anchor >= 0 the feature is centred on the point a fraction anchor_t of
    // the way from control point `anchor` to the next one, and s is worked out from that.
    int anchor = -1;
    double anchor_t = 0.5;
};

// A feature centred between two control points.
Feature feature_at(const char* name, int anchor, double t, Profile profile, FeatureSurface surface = FEATURE_DIRT);

// Real-world shapes, all lengths in feet. face/landing lengths are horizontal.
Profile profile_tabletop(double face, double height, double table, double landing);
Profile profile_double(double face, double height, double gap, double land_height, double landing);
Profile profile_triple(double face, double height, double gap, double mid_height, double land_height, double landing);
Profile profile_stepup(double face, double height, double gap, double top_height, double top, double down);
Profile profile_stepdown(double face, double height, double top, double drop, double landing);
Profile profile_rollers(int count, double height, double spacing);
Profile profile_whoops(int count, double height, double spacing);
Profile profile_water(double length, double depth);
Profile profile_kicker(double length, double height, double back);   // ramp with a steep back side
Profile profile_bump(double length, double height);                  // one rounded bump

struct PathSample {
    double x, z;       // centre
    double tx, tz;     // unit tangent
    double s;          // arc length
    double width;
    double curvature;  // signed: positive turns towards positive lateral offsets
    double bank;       // berm angle in radians, signed like the curvature (0 on straights)
    double ground;     // track height at the centre (graded ground plus features)
    double feature;    // feature height alone
    bool mud;
};

struct Path {
    std::vector<PathSample> p;   // one per foot
    double length = 0;
    bool closed = false;
};

// Centripetal Catmull-Rom spline through the control points, resampled at one foot.
Path path_build(const std::vector<ControlPoint>& controls, bool closed);
// Sample index for an arc length (wrapping for closed paths, clamped for open ones).
int path_index(const Path& path, double s);
const PathSample& path_at(const Path& path, double s);
// Lateral offset of a point from sample i: positive to the side the positive curvature turns to.
double path_lateral(const PathSample& c, double x, double z);

// Banking from curvature: angle rises from 0 at radius r_flat to max_bank at radius r_full.
void path_bank(Path* path, double max_bank, double r_flat, double r_full);
// Adds the features' heights to the ground (after the graded ground is set), rounding corners.
void path_add_features(Path* path, const std::vector<Feature>& features);
// Arc length of the sample nearest to the point a fraction t from control point i to i + 1.
double path_anchor_s(const Path& path, const std::vector<ControlPoint>& controls, int i, double t);
// Smooths a per-sample value along the path with a box filter of the given half width (three passes).
void path_smooth(const Path& path, std::vector<double>* values, int half_width);
