// Pictures the generator paints and the file forms it writes them in: PNG (grey, grey 16-bit, RGB,
// RGBA, with optional text chunks for the texture options), raw PPM and PGM.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// 8-bit picture, rows from the top, channels interleaved (1, 3 or 4).
struct Pic {
    int w = 0, h = 0, channels = 3;
    std::vector<uint8_t> px;
};

Pic pic_new(int w, int h, int channels, uint8_t fill = 0);
inline uint8_t* pic_at(Pic& p, int x, int y) { return &p.px[(size_t(y) * size_t(p.w) + size_t(x)) * size_t(p.channels)]; }
inline const uint8_t* pic_at(const Pic& p, int x, int y)
{
    return &p.px[(size_t(y) * size_t(p.w) + size_t(x)) * size_t(p.channels)];
}
uint8_t to_byte(double v);   // 0..1 -> 0..255, rounded and clamped

// Colour in 0..1 floats.
struct Rgb {
    double r, g, b;
};
Rgb rgb_lerp(const Rgb& a, const Rgb& b, double t);
Rgb rgb_scale(const Rgb& a, double s);
Rgb rgb_hex(uint32_t hex);

// Painting helpers on RGB(A) pictures; coverage-blended over what is there. Alpha (4 channels) is
// raised to the painted alpha.
void pic_blend(Pic& p, int x, int y, const Rgb& c, double coverage, double alpha = 1);
void pic_fill_rect(Pic& p, double x0, double y0, double x1, double y1, const Rgb& c, double alpha = 1);
void pic_fill_ellipse(Pic& p, double cx, double cy, double rx, double ry, const Rgb& c, double alpha = 1);
// A thick line segment with round ends.
void pic_line(Pic& p, double x0, double y0, double x1, double y1, double width, const Rgb& c, double alpha = 1);
// Block letters (A-Z, 0-9, a few signs) from a 5 x 7 cell font; each cell `scale` pixels.
void pic_text(Pic& p, double x, double y, double scale, const char* text, const Rgb& c);
double pic_text_width(const char* text, double scale);
// Downsamples by an integer factor (box filter); used to antialias pictures drawn large.
Pic pic_downsample(const Pic& p, int factor);

// File forms.
Bytes png_encode(const Pic& p, const std::string& text = "");
Bytes png_encode_gray16(const std::vector<uint16_t>& samples, int w, int h);
Bytes ppm_encode(const Pic& p);   // p must have 3 channels
Bytes pgm_encode(const Pic& p);   // p must have 1 channel
