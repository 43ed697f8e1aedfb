// Measures of recorded sound for the tests: the fundamental frequency of a periodic note (from the
// autocorrelation, by FFT), the strongest frequency of a band, the spectral centroid and the level.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The fundamental of samples between lo and hi Hz: the shortest lag whose autocorrelation comes within
// 15 % of the best one (so a period is not mistaken for twice itself). 0 for silence.
double fundamental_hz(const float* samples, int n, int rate, double lo, double hi);
// The frequency of the largest magnitude between lo and hi Hz (Hann window).
double dominant_hz(const float* samples, int n, int rate, double lo, double hi);
// The magnitude-weighted mean frequency between lo and hi Hz.
double spectral_centroid_hz(const float* samples, int n, int rate, double lo, double hi);
double rms(const float* samples, int n);

// A "--record-audio" file: interleaved unsigned 8-bit stereo pairs, as signed values -1..1 per channel.
struct StereoRecording {
    int rate = 88320;
    std::vector<float> left, right;
    // Mono mix of both channels over [from, from + seconds), at half the rate (44160 Hz).
    std::vector<float> mono_half_rate(double from, double seconds) const;
};
StereoRecording read_recording(const std::string& path);
