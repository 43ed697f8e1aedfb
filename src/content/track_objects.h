// Things placed on and around the ground of a track: timing gates and the starting gate, billboards,
// statues, flaggers, trackside cameras and the lighting. Each is read from its own text file in the
// track folder; a missing file yields nothing of its kind.
#pragma once

#include <cstdint>
#include <vector>

struct Model;
struct Shape;

constexpr int MAX_GATE_SLOTS = 160;
constexpr int MAX_CHECKPOINTS = 256;
constexpr int MAX_LAP_ENTRIES = 256;
constexpr int LAP_MARKER = 100000;      // added to a lap entry to mark it
constexpr int ROOST_BILLBOARDS = 2000;  // hidden billboards the roost particles use
constexpr int MAX_FLARE_ELEMENTS = 8;

// An upright picture that turns about the vertical axis to face the viewer.
struct Billboard {
    float x, y, z;        // foot point; y = ground + h
    float size;           // height of the quad
    float h;              // height above ground as read
    float aspect;         // width / height
    float depth_key;      // back-to-front sorting scratch
    unsigned texture;     // 0 when none
    uint8_t colour[4];    // RGBA
    const char* texture_name;  // as read, without the colour prefix (interned), for saving
};

// A placed model with an optional collision shape.
struct Statue {
    Model* model;
    Shape* shape;
    unsigned texture, normal_map, specular_map;
    float x, y, z;        // y = ground + h
    float h;
    float angle;          // heading, or >= 3.25: faces the viewer beyond 2^angle
    float orientation[9]; // row-major rotation, columns are the model's axes in the world
    float facing_distance;
    int last_touched_step;     // race step of the last touch by a bike (starting gates read it)
    const char* model_name;    // names as read (interned, "null" for none), for saving
    const char* texture_name;
    const char* shape_name;
};

struct StartSlot {
    float x, h, z, angle;
    int statue;           // the statue that draws this slot's gate
};

struct Checkpoint {
    float radius;
    float position[3];
    float direction[3];
};

struct TimingData {
    StartSlot slots[MAX_GATE_SLOTS];
    int slot_count;
    Checkpoint checkpoints[MAX_CHECKPOINTS];
    int checkpoint_count;
    int first_lap[MAX_LAP_ENTRIES];     // checkpoint index, plus LAP_MARKER when marked
    int first_lap_count;
    int normal_lap[MAX_LAP_ENTRIES];
    int normal_lap_count;
    bool valid;                         // false: the track has no timing data
};

struct StartFlagger {
    bool present;
    float a[3], b[3];     // walks between A and B (x, h, z)
    float size, aspect, walk_duration;
    unsigned textures[5];
    int billboard;
};

struct LapFlagger {
    bool present;
    float position[3];
    float size, aspect;
    unsigned textures[4];
    int billboard;
};

struct GateFlagger {
    float position[3];
    float size, aspect;
    int gates[4];         // -1 for none
    unsigned textures[2];
    int billboard;
};

struct TrackCamera {
    float x, y, z, h;
    float fov;            // degrees
    float autofov_size;
    float aim[3];         // scratch of the trackside view
};

struct FlareElement {
    float u, v;
    float colour[3];
    float size;
    unsigned texture;
};

struct LensFlare {
    bool is_point;        // a world point, else a direction
    float source[3];
    FlareElement elements[MAX_FLARE_ELEMENTS];
    int element_count;
    float screen[2];      // per-frame position and visibility, set by the scene
    float visibility;
};

enum SkyFace { SKY_N, SKY_E, SKY_S, SKY_W, SKY_U, SKY_FACES };

struct Lighting {
    float sun_vector[3];
    float sun_colour[3];
    float ambient[3];
    float global_ambient[3];
    float near_plane, far_plane;
    bool dynamic_lighting;
    unsigned sky[SKY_FACES];      // 0 until loaded
    unsigned environment;
    float fog_colour[3];          // kept from the previous track
    float fog_density;
    std::vector<LensFlare> flares;
};

// The object tables of the loaded track.
struct TrackObjects {
    std::vector<Billboard> billboards;
    std::vector<Statue> statues;
    TimingData timing;
    StartFlagger start_flagger;
    LapFlagger lap_flagger;
    std::vector<GateFlagger> gate_flaggers;
    std::vector<TrackCamera> cameras;
    int camera_for_gate[256];      // gate index -> camera index, -1 when none
    Lighting lighting;
    int own_billboards_from;       // first billboard / statue of the track's own files (saved by the editor)
    int own_statues_from;
};

extern TrackObjects track_objects;

// Empties every table; lighting goes back to its defaults (the fog colour stays).
void track_objects_reset();
void track_objects_free();

int gates_load(const char* folder);
int gates_save(const char* folder);
// Timed entries of a lap list: those without the marker.
int lap_timed_count(const int* entries, int count);

int billboard_add(float x, float h, float z, float size, float aspect, const char* texture_name);
void billboards_load(const char* folder);
int billboards_save(const char* folder);
void roost_billboards_create();

int statue_add(float x, float h, float z, float angle, const char* model, const char* texture, const char* shape);
void statue_place(Statue* s);
void statues_load(const char* folder);
int statues_save(const char* folder);

void flaggers_load(const char* folder);
void cameras_load(const char* folder);
void lighting_load(const char* folder);
