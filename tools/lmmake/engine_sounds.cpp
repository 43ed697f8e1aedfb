#include "engine_sounds.h"

#include <cstdio>

#include "fmath.h"
#include "noise.h"

namespace {

constexpr int RATE = 44100;
constexpr int CYCLES = 4;   // recorded firing cycles per cell

// How one class sounds. Four-strokes fire every second turn with a broad, deep blowdown pulse and a
// low header ring; two-strokes fire every turn with a sharp pulse, the expansion chamber's high ring
// and more rasp.
struct Voice {
    const char* engine_class;
    bool two_stroke;
    double rpm_keys[5];
    double pulse_ms;       // decay of the blowdown pulse
    double ring_hz;        // the pipe's ring
    double ring_ms;        // and its decay
    double ring;           // ring strength at full load
    double rasp;           // noise strength at full load
    double thump;          // the pressure swing over the whole cycle (the fundamental)
    double min_rpm, low_torque, high_torque;
    const char* pipe;      // "pipe" line of the description
    const char* bias;      // "bias" line: an uneven idle
};

const Voice VOICES[] = {
    {"50", true, {2000, 5000, 8000, 11000, 14000}, 0.6, 820, 5, 0.45, 0.30, 0.55, 1800, -3, 6,
     "pipe 1.4 0.3 -0.5 0 15", "bias 0 60 -40"},
    {"125", true, {2000, 5000, 8000, 11000, 14000}, 0.9, 520, 7, 0.55, 0.26, 0.60, 1600, -4, 15,
     "pipe 2.0 0.4 -0.55 0 15", "bias 0 90 -60 30"},
    {"250", true, {1500, 4000, 6500, 9000, 11500}, 1.2, 380, 8, 0.50, 0.22, 0.65, 1400, -5, 24,
     "pipe 2.6 0.5 -0.55 0 15", "bias 0 120 -80 40"},
    {"250f", false, {1500, 4000, 7000, 10000, 13500}, 2.6, 230, 5, 0.30, 0.10, 0.80, 1500, -6, 20,
     "pipe 3.8 1.0 -0.5 0 15", "bias 0 140 -90 60 -110"},
    {"450f", false, {1200, 3500, 6000, 9000, 12000}, 3.4, 160, 6, 0.28, 0.08, 0.85, 1300, -8, 30,
     "pipe 4.6 1.2 -0.5 0 15", "bias 0 180 -120 90 -150"},
};
const double LOAD_KEYS[] = {0, 0.5, 1};

const Voice& voice_of(const std::string& engine_class)
{
    for (const Voice& v : VOICES)
        if (engine_class == v.engine_class) return v;
    return VOICES[0];
}

uint32_t seed_of(const char* text, double rpm, double load, int cycle)
{
    uint32_t h = 2166136261u;
    for (const char* p = text; *p; p++) h = (h ^ uint8_t(*p)) * 16777619u;
    return hash_u32(h ^ hash_u32(uint32_t(rpm) * 31u + uint32_t(load * 8) * 7u + uint32_t(cycle)));
}

std::string number(double v)
{
    char buf[32];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

Bytes s16le(const std::vector<double>& samples)
{
    Bytes out;
    out.reserve(samples.size() * 2);
    for (double s : samples) {
        double scaled = fm::clamp(s, -1, 1) * 32767;
        int v = int(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
        out.push_back(uint8_t(v & 0xff));
        out.push_back(uint8_t((v >> 8) & 0xff));
    }
    return out;
}

}  // namespace

std::vector<EngineClassSound> engine_class_sounds()
{
    std::vector<EngineClassSound> out;
    for (const Voice& v : VOICES) {
        EngineClassSound c;
        c.engine_class = v.engine_class;
        c.two_stroke = v.two_stroke;
        c.rpm_keys.assign(std::begin(v.rpm_keys), std::end(v.rpm_keys));
        c.load_keys.assign(std::begin(LOAD_KEYS), std::end(LOAD_KEYS));
        out.push_back(c);
    }
    return out;
}

std::vector<double> engine_cycle(const EngineClassSound& c, double rpm, double load, int cycle)
{
    const Voice& v = voice_of(c.engine_class);
    const double firings_per_rev = v.two_stroke ? 1.0 : 0.5;
    const int n = int(RATE * 60 / (rpm * firings_per_rev) + 0.5);
    Rng rng(seed_of(v.engine_class, rpm, load, cycle));
    // Each cycle burns a little differently; a closed four-stroke now and then hardly fires at all.
    double strength = 0.3 + 0.7 * load;
    strength *= 1 + rng.range(-0.08, 0.08);
    if (!v.two_stroke && load < 0.25 && rng.unit() < 0.3) strength *= 0.35;
    const double pulse_tau = v.pulse_ms * 0.001 * (1.15 - 0.3 * load);
    const double ring_tau = v.ring_ms * 0.001;
    const double ring = v.ring * (0.35 + 0.65 * load * load);
    const double rasp = v.rasp * (0.3 + 0.7 * load);
    const double ring_hz = v.ring_hz * (1 + rng.range(-0.02, 0.02));
    const double phase = rng.range(0, fm::TWO_PI);
    const int delay = int(rng.range(0, 0.03) * n);

    std::vector<double> out(static_cast<size_t>(n));
    double mean = 0;
    double noise_state = 0;
    for (int i = 0; i < n; i++) {
        double x = double(i) / n;
        int k = i - delay;
        double s = v.thump * fm::sin(fm::TWO_PI * x + 0.4) * (0.6 + 0.4 * load);
        if (k >= 0) {
            double t = double(k) / RATE;
            double blow = fm::exp(-t / pulse_tau) - fm::exp(-t / (pulse_tau * 0.15));
            double ringing = fm::exp(-t / ring_tau) * fm::sin(fm::TWO_PI * ring_hz * t + phase);
            // Rasp: noise through a one-pole low-pass, strongest in the pulse.
            noise_state = 0.55 * noise_state + 0.45 * rng.range(-1, 1);
            double burst = noise_state * fm::exp(-t / (pulse_tau * 2.5));
            s += strength * (1.6 * blow + ring * ringing + rasp * burst);
        }
        out[size_t(i)] = s;
        mean += s;
    }
    mean /= n;
    double peak = 1e-9;
    for (double& s : out) {
        s -= mean;
        peak = s > peak ? s : (-s > peak ? -s : peak);
    }
    // Loud at full load, quieter shut; the pipe's echoes come on top.
    const double target = 0.22 + 0.28 * load;
    for (double& s : out) s *= target / peak;
    return out;
}

void engine_sounds_write(Output* out, const std::string& archive)
{
    for (const EngineClassSound& c : engine_class_sounds()) {
        const Voice& v = voice_of(c.engine_class);
        const std::string folder = "sounds/" + c.engine_class;
        std::string table = "SOUNDTABLE " + std::to_string(c.rpm_keys.size()) + " " + std::to_string(c.load_keys.size()) + "\n";
        for (double k : c.rpm_keys) table += number(k) + " ";
        table += "\n";
        for (double k : c.load_keys) table += number(k) + " ";
        table += "\n";
        for (size_t r = 0; r < c.rpm_keys.size(); r++)
            for (size_t col = 0; col < c.load_keys.size(); col++) {
                std::vector<double> samples;
                for (int cycle = 0; cycle < CYCLES; cycle++) {
                    std::vector<double> one = engine_cycle(c, c.rpm_keys[r], c.load_keys[col], cycle);
                    samples.insert(samples.end(), one.begin(), one.end());
                }
                std::string name = folder + "/r" + std::to_string(r) + "c" + std::to_string(col) + ".raw";
                out_add(out, archive, name, s16le(samples));
                // The recorded cycles play in a shuffled order so the note never repeats every four firings.
                table += "0 2 1 3 2 0 3 1 -1 " + std::to_string(CYCLES) + " @" + name + "\n";
            }
        out_add_text(out, archive, folder + ".table", table);
        std::string braap = "# Engine note of the " + c.engine_class + (v.two_stroke ? " two-strokes" : " four-strokes") +
                            " (generated by lmmake)\n"
                            "soundtable @" + folder + ".table\n"
                            "minrpm " + number(v.min_rpm) + "\n"
                            "lowtorque " + number(v.low_torque) + "\n"
                            "hightorque " + number(v.high_torque) + "\n" +
                            v.pipe + "\n" + v.bias + "\n";
        out_add_text(out, archive, "default" + c.engine_class + ".braap", braap);
    }
}
