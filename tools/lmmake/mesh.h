// Meshes and collision shapes: a small builder for boxed and round geometry with outward normals and
// counter-clockwise front faces, and the writers of the ".jm" (version 1) and ".shp" text formats.
#pragma once

#include <string>
#include <vector>

struct Vertex {
    double p[3], n[3], uv[2];   // uv with v = 0 at the top of the picture
};

struct Chunk {
    double shininess = 16, reflectivity = 1;
    double colour[3] = {0.3, 0.3, 0.3};   // specular colour (chrome tint, self colour)
    std::vector<Vertex> v;
    std::vector<int> tri;
};

struct Mesh {
    std::vector<Chunk> chunks;
};

// A region of the texture: u0, v0 (top-left) to u1, v1.
struct UvRect {
    double u0 = 0, v0 = 0, u1 = 1, v1 = 1;
};

// A flat quad through four corners given counter-clockwise as seen from the front.
void mesh_quad(Chunk* c, const double a[3], const double b[3], const double cc[3], const double d[3], const UvRect& uv);
// An axis-aligned box from lo to hi; every face maps the whole rectangle uv (or side/top rectangles).
void mesh_box(Chunk* c, const double lo[3], const double hi[3], const UvRect& side, const UvRect& top);
// A vertical cylinder (or cone when r1 != r0) from y0 to y1 around (x, z).
void mesh_cylinder(Chunk* c, double x, double z, double y0, double y1, double r0, double r1, int segments, const UvRect& uv,
                   bool caps);
// Turns every vertex and normal of the mesh: about the x axis, then about the vertical axis, then moves.
void mesh_transform(Mesh* m, double rot_x, double rot_y, const double move[3]);

std::string jm_text(const Mesh& m);

struct Sphere {
    double x, y, z, r;
    double friction, stiffness, damping;
};
std::string shp_text(const std::vector<Sphere>& spheres);
void spheres_rotate_x(std::vector<Sphere>* s, double angle);

// ".jm" version 2: the bone count and a word after "JM2", then each vertex followed by bone_count
// weights. weights[k] holds chunk k's weights, bone_count per vertex in vertex order.
std::string jm2_text(const Mesh& m, int bone_count, const char* word, const std::vector<std::vector<double>>& weights);
