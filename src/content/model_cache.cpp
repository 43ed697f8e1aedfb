// The model cache: models by requested name with a generation, level-of-detail files, sweeping.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/log.h"
#include "content/datafile.h"
#include "content/detail.h"
#include "content/model.h"
#include "content/texture_device.h"

namespace {

struct ModelCache {
    // The cache owns these models; they are freed only through model_sweep.
    std::vector<Model*> models;
    int generation = 0;
};

ModelCache cache;

// Suffixes of the data layer's compression and scrambling, which a data name leaves out.
bool strip_layer_suffix(std::string* name)
{
    // ".gz.scram" is tested before ".scram" so the longer suffix wins, and at most one suffix is
    // removed; "@car_lod2.jm.gz.scram" becomes "@car_lod2.jm".
    for (const char* suffix : {".gz.scram", ".scram", ".gz"}) {
        size_t n = strlen(suffix);
        // The strict size test keeps a name that is only a suffix from being emptied.
        if (name->size() > n && strcasecmp(name->c_str() + name->size() - n, suffix) == 0) {
            name->resize(name->size() - n);
            return true;
        }
    }
    return false;
}

}  // namespace

void model_free(Model* m)
{
    if (!m) return;
    // Levels are freed recursively before the model itself. Display lists are deleted only while a
    // GL context exists.
    for (ModelLevel& level : m->levels) model_free(level.model);
    if (texture_device.context)
        for (ModelChunk& c : m->chunks)
            if (c.display_list) texture_device.delete_list(c.display_list);
    delete m;
}

void model_add_levels(Model* m, const char* name)
{
    if (!name || name[0] != '@') return;
    std::string stem = name + 1;
    size_t dot = stem.rfind('.');
    size_t slash = stem.rfind('/');
    // The extension is cut only when the dot follows the last slash, so "@cars/a.b/body" keeps its
    // name and gives the stem "cars/a.b/body_lod".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) stem.resize(dot);
    stem += "_lod";
    const char* const* list = data_file_list();
    for (; list && *list; list++) {
        const char* entry = *list;
        if (strncasecmp(entry, stem.c_str(), stem.size()) != 0) continue;
        const char* digits = entry + stem.size();
        // One optional '-' is allowed before the required digit, and strtol reads the sign;
        // "body_lod-2.jm" gives n = -2 and a distance of 0.25.
        const char* p = digits + (*digits == '-');
        if (*p < '0' || *p > '9') continue;
        long n = strtol(digits, nullptr, 10);
        if (n < -1000 || n > 1000) continue;   // 2^N would not be a usable distance
        std::string level_name = std::string("@") + entry;
        strip_layer_suffix(&level_name);
        Model* level = model_load(level_name.c_str());
        if (!level) {
            log_printf("Warning: Can't load %.900s\n", level_name.c_str());
            continue;
        }
        // std::ldexp(1.0, n) is 2^n.
        m->levels.push_back(ModelLevel{std::ldexp(1.0, int(n)), level});
    }
    // The stable sort keeps file-list order among levels with equal distances.
    std::stable_sort(m->levels.begin(), m->levels.end(),
                     [](const ModelLevel& a, const ModelLevel& b) { return a.switch_distance < b.switch_distance; });
}

const Model* model_choose_level(const Model* m, double distance)
{
    double s = std::clamp(detail_settings.model_lod_scale, 1e-6, 1e6);
    double b = detail_settings.model_lod_bias;
    double d = distance * s;
    const Model* chosen = m;
    for (const ModelLevel& level : m->levels) {
        double from = level.switch_distance - b;
        // Levels are sorted, so the loop stops at the first level not yet reached. The negated
        // test also stops at a NaN distance. With levels at 4 and 16, b = 0, s = 1 and distance
        // 10, the level at 4 is chosen.
        if (!(from <= 0 || d >= from)) break;
        chosen = level.model;
    }
    return chosen;
}

Model* model_get(const char* name)
{
    if (!name) return nullptr;
    for (Model* m : cache.models)
        if (m->name == name) {
            // Generation 0 is never overwritten, so a permanent model stays permanent when it is
            // requested again.
            if (m->generation != 0) m->generation = cache.generation;
            return m;
        }
    for (Model* m : cache.models)
        if (strcasecmp(m->name.c_str(), name) == 0) {
            log_printf("Warning: case mismatch on '%.900s'\n", name);
            if (m->generation != 0) m->generation = cache.generation;
            return m;
        }
    Model* m = model_load(name);
    if (!m) return nullptr;
    // A model loaded while the generation is still 0 becomes permanent.
    m->generation = cache.generation;
    model_add_levels(m, name);
    cache.models.push_back(m);
    return m;
}

void model_sweep(ModelSweep which)
{
    std::vector<Model*> kept;
    for (Model* m : cache.models) {
        // Stale models are those neither permanent nor from the current generation.
        bool stale = m->generation != 0 && m->generation != cache.generation;
        if (which == MODEL_SWEEP_ALL || stale) {
            if (stale && log_debug_level > 0) log_printf("deleting model %.900s\n", m->name.c_str());
            model_free(m);
        } else {
            kept.push_back(m);
        }
    }
    cache.models.swap(kept);
    // After freeing everything, the vector's spare capacity is also released.
    if (which == MODEL_SWEEP_ALL) cache.models.shrink_to_fit();
}

void model_generation_advance() { cache.generation++; }

int model_generation() { return cache.generation; }

int model_count() { return int(cache.models.size()); }
