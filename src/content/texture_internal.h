// State of the texture manager shared by its source files (texture.cpp, texture_upload.cpp, anim.cpp).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "content/image.h"

struct DataFile;

struct TextureRecord {
    unsigned id = 0;
    int generation = 0;       // generation last requested in; 0 = permanent
    int64_t memory = 0;       // bytes its upload used
    std::string info;         // info text of its PNG, empty when none
    std::string name;
    bool uploaded = false;    // a GL texture (false: a stand-in id given without a context)
};

struct ImageRecord {
    Image image;              // base level and chain
    int generation = 0;
    std::string name;
};

struct AnimRecord {
    unsigned id = 0;                // texture showing the animation
    std::vector<int> sequence;      // frame index per step
    std::vector<Image> frames;      // each with its chain; all of one size and channel count
    int current = 0;                // frame now uploaded
    int ticks_per_step = 1;
    bool loop = false;
    int start = 0;
    bool stopped = false;
    bool uploaded = false;
};

struct TextureAlias {
    std::string name;
    std::string target;
};

struct TextureState {
    std::vector<TextureRecord> textures;
    std::vector<ImageRecord> images;
    std::vector<AnimRecord> anims;
    std::vector<TextureAlias> aliases;
    int generation = 0;
    int64_t memory = 0;                 // bytes uploaded or reused in the current generation
    unsigned next_stand_in = 1u << 30;  // ids handed out without a GL context, far from GL's own
};

extern TextureState texture_state;

// Border colour of a picture: transparent black for 4 channels; for 3 channels the colour of the
// fullest of 512 bins (levels trunc(7 v / 255) of red, green, blue) over the edge pixels. The first
// fullest bin in bin order wins a tie.
void texture_border_colour(const uint8_t* pixels, int width, int height, int channels, float out[4]);

// Uploads (or, without a context, accounts for) one frame chain into an existing animation texture.
void texture_replace_levels(const AnimRecord& anim, const Image& frame);
// Deletes a texture id handed out by texture_upload.
void texture_delete_id(unsigned id, bool uploaded);

// Reads the rest of a ".seq" file after "ANIM1" and uploads its first frame. On success appends an
// animation record and returns the texture id; 0 after reporting the problem.
unsigned anim_load(DataFile* f, const char* name, int detail, int flags);
