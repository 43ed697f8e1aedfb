// Shared pictures: billboards with alpha (trees, bushes, crowds, banners), the flag marshals'
// pictures, the roost particles, plain white, and the lens flare elements.
#pragma once

#include <string>

#include "output.h"

// Data names of the shared billboard pictures and their aspect (width / height).
struct BillboardPicture {
    const char* name;
    double aspect;
};
constexpr int TREE_PICTURES = 4;   // two broadleaf trees, a conifer, a bush
BillboardPicture tree_picture(int k);
constexpr int CROWD_PICTURES = 3;
BillboardPicture crowd_picture(int k);
constexpr int BANNER_PICTURES = 3;
BillboardPicture banner_picture(int k);

// Flag marshals: start (5 pictures), lap (4), gate (2). Aspect 0.5.
extern const char* const START_FLAGGER[5];
extern const char* const LAP_FLAGGER[4];
extern const char* const GATE_FLAGGER[2];

void pictures_write(Output* out, const std::string& archive);

// The roost particles' pictures (data names): the default puff, dirt clods, sand and water spray.
constexpr const char* ROOST_PICTURE_PUFF = "@roost.png";
constexpr const char* ROOST_PICTURE_DIRT = "@roost-dirt.png";
constexpr const char* ROOST_PICTURE_SAND = "@roost-sand.png";
constexpr const char* ROOST_PICTURE_SPRAY = "@roost-spray.png";
void roost_pictures_write(Output* out, const std::string& archive);
