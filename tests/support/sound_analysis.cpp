/*
 * Measures the pitch, spectrum and level of sampled sound, and loads raw 8-bit stereo recordings.
 * All spectral work uses one in-place radix-2 FFT. fundamental_hz gets the autocorrelation by
 * transforming, squaring magnitudes and inverting. dominant_hz and spectral_centroid_hz share
 * spectrum, which removes the mean, applies a Hann window and zero-pads. Bin i of a transform of
 * length size stands for i * rate / size Hz.
 */
#include "support/sound_analysis.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <iterator>

namespace {

using cd = std::complex<double>;

// The length must be a power of two: the first loop reorders elements into bit-reversed order,
// then butterflies of doubling length combine halves. The inverse leaves results scaled by n.
void fft(std::vector<cd>& a, bool inverse)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; i++) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        // The sign of the angle picks the forward (-) or inverse (+) transform.
        double angle = 2 * M_PI / double(len) * (inverse ? 1 : -1);
        cd w_len(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            cd w(1);
            for (size_t j = 0; j < len / 2; j++) {
                cd u = a[i + j], v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= w_len;
            }
        }
    }
}

// The smallest power of two not below n, e.g. 1000 gives 1024.
size_t power_of_two(size_t n)
{
    size_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// Magnitude spectrum of the Hann-windowed samples, zero-padded to four times their length.
std::vector<double> spectrum(const float* s, int n, size_t* size)
{
    *size = power_of_two(size_t(n) * 4);
    std::vector<cd> a(*size);
    double mean = 0;
    for (int i = 0; i < n; i++) mean += s[i];
    mean /= n;
    // The Hann weight is 0 at both ends and 1 in the middle, damping leakage from the cut edges.
    for (int i = 0; i < n; i++) a[size_t(i)] = (s[i] - mean) * (0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1)));
    fft(a, false);
    std::vector<double> m(*size / 2);
    for (size_t i = 0; i < m.size(); i++) m[i] = std::abs(a[i]);
    return m;
}

}  // namespace

double fundamental_hz(const float* s, int n, int rate, double lo, double hi)
{
    // Padding to at least twice n keeps the circular autocorrelation from folding long lags onto
    // short ones.
    const size_t size = power_of_two(size_t(n) * 2);
    std::vector<cd> a(size);
    double mean = 0;
    for (int i = 0; i < n; i++) mean += s[i];
    mean /= n;
    for (int i = 0; i < n; i++) a[size_t(i)] = s[i] - mean;
    fft(a, false);
    // Squared magnitudes turned back give the autocorrelation, with a[0] the energy at lag 0.
    for (cd& c : a) c = std::norm(c);
    fft(a, true);
    double zero = a[0].real();
    // A non-positive lag-0 value means constant samples, reported as 0.
    if (zero <= 0) return 0;
    // Lags are periods in samples: at 44160 Hz, hi = 1000 gives min_lag 44 and lo = 50 gives 883,
    // capped at n / 2.
    int min_lag = std::max(2, int(rate / hi)), max_lag = std::min(n / 2, int(rate / lo));
    // Normalised by the overlap, so long lags are not penalised.
    auto r = [&](int lag) { return a[size_t(lag)].real() / zero * double(n) / double(n - lag); };
    double best = -1;
    for (int lag = min_lag; lag <= max_lag; lag++) best = std::max(best, r(lag));
    for (int lag = min_lag + 1; lag < max_lag; lag++) {
        double v = r(lag);
        // The first local peak within 85 % of the best is taken, so the shortest period wins over
        // its multiples.
        if (v >= 0.85 * best && v >= r(lag - 1) && v >= r(lag + 1)) {
            double y0 = r(lag - 1), y1 = v, y2 = r(lag + 1);
            double denom = y0 - 2 * y1 + y2;
            // A parabola through the neighbours refines the lag: y0 = 0.8, y1 = 1, y2 = 0.9 give
            // denom -0.3 and offset about 0.167.
            double offset = denom != 0 ? 0.5 * (y0 - y2) / denom : 0;
            return rate / (lag + offset);
        }
    }
    return 0;
}

double dominant_hz(const float* s, int n, int rate, double lo, double hi)
{
    size_t size;
    std::vector<double> m = spectrum(s, n, &size);
    size_t a = size_t(lo * double(size) / rate), b = std::min(m.size() - 1, size_t(hi * double(size) / rate));
    size_t best = a;
    for (size_t i = a; i <= b; i++)
        if (m[i] > m[best]) best = i;
    // The resolution is rate / size: 4410 samples pad to 32768, about 1.35 Hz per bin at 44160 Hz.
    return double(best) * rate / double(size);
}

double spectral_centroid_hz(const float* s, int n, int rate, double lo, double hi)
{
    size_t size;
    std::vector<double> m = spectrum(s, n, &size);
    size_t a = size_t(lo * double(size) / rate), b = std::min(m.size() - 1, size_t(hi * double(size) / rate));
    double sum = 0, weighted = 0;
    for (size_t i = a; i <= b; i++) {
        sum += m[i];
        weighted += m[i] * double(i) * rate / double(size);
    }
    return sum > 0 ? weighted / sum : 0;
}

double rms(const float* s, int n)
{
    double sum = 0;
    for (int i = 0; i < n; i++) sum += double(s[i]) * s[i];
    return n > 0 ? std::sqrt(sum / n) : 0;
}

std::vector<float> StereoRecording::mono_half_rate(double from, double seconds) const
{
    size_t a = size_t(std::max(0.0, from) * rate), b = std::min(left.size(), size_t((from + seconds) * rate));
    std::vector<float> out;
    // Each output averages two consecutive stereo pairs, which halves the rate.
    for (size_t i = a; i + 1 < b; i += 2) out.push_back(0.25f * (left[i] + right[i] + left[i + 1] + right[i + 1]));
    return out;
}

StereoRecording read_recording(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    StereoRecording r;
    // A trailing odd byte is ignored; byte 128 maps to 0 and 255 to 127 / 128.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        r.left.push_back((float(bytes[i]) - 128) / 128.0f);
        r.right.push_back((float(bytes[i + 1]) - 128) / 128.0f);
    }
    return r;
}
