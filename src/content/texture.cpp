// The texture cache: loading by name, aliases, generations, sweeping, the in-memory image cache,
// skin choices and companion names.
#include "content/texture.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "common/log.h"
#include "content/datafile.h"
#include "content/detail.h"
#include "content/image_internal.h"
#include "content/image_mip.h"
#include "content/texture_device.h"
#include "content/texture_internal.h"

// texture_state is also changed by texture_upload.cpp, which adds to its memory counter and hands
// out ids from next_stand_in, and by anim_load.
TextureState texture_state;
TextureDevice texture_device;
DetailSettings detail_settings;

namespace {

// While a LINK is followed, its name is aliased here. A chain that leads back to a name still in
// progress then loads this picture instead of recursing.
constexpr const char* LINK_LOOP_END = "@colors/white.png";
// A LINK met at this depth fails the whole load, so at most this many links are followed in a row.
constexpr int LINK_DEPTH_MAX = 32;
constexpr size_t LINK_BYTES_MAX = 1023;

bool debug_on() { return log_debug_level >= 1; }

const std::string* alias_target(const std::string& name)
{
    for (const TextureAlias& a : texture_state.aliases)
        if (a.name == name) return &a.target;
    return nullptr;
}

void alias_set(const std::string& name, const std::string& target)
{
    for (TextureAlias& a : texture_state.aliases)
        if (a.name == name) {
            a.target = target;
            return;
        }
    texture_state.aliases.push_back({name, target});
}

void alias_remove(const std::string& name)
{
    std::erase_if(texture_state.aliases, [&](const TextureAlias& a) { return a.name == name; });
}

// Exact match first, then one that differs only in letter case (with the warning).
template <typename Record>
Record* find_by_name(std::vector<Record>& records, const std::string& name)
{
    for (Record& r : records)
        if (r.name == name) return &r;
    for (Record& r : records)
        if (strcasecmp(r.name.c_str(), name.c_str()) == 0) {
            log_printf("Warning: case mismatch on '%.900s'\n", name.c_str());
            return &r;
        }
    return nullptr;
}

// Counts a cached texture once per generation: generation 0 never adds, and a record already in
// this generation adds nothing more. Example: a 63-byte texture from generation 3, requested twice
// in generation 4, adds 63 once and is marked 4, so a stale sweep keeps it.
void reuse_texture(TextureRecord* r)
{
    if (r->generation == 0 || r->generation == texture_state.generation) return;
    r->generation = texture_state.generation;
    texture_state.memory += r->memory;
}

// Example: "@t/grass-hrepeat.png" gives TEXTURE_HREPEAT only, since "-repeat." does not occur in
// it; "-repeat." sets both axes.
int repeat_flags(const std::string& name)
{
    if (name.find("-repeat.") != std::string::npos) return TEXTURE_HREPEAT | TEXTURE_VREPEAT;
    int flags = 0;
    if (name.find("-hrepeat.") != std::string::npos) flags |= TEXTURE_HREPEAT;
    if (name.find("-vrepeat.") != std::string::npos) flags |= TEXTURE_VREPEAT;
    return flags;
}

// The rest of a LINK file, trimmed.
std::string read_link_target(DataFile* f)
{
    char buf[LINK_BYTES_MAX + 1];
    // The LINK word is already consumed, so this is the rest of the file. Example: "
    // @t/road.png\n" becomes "@t/road.png".
    size_t n = data_read(buf, LINK_BYTES_MAX, f);
    std::string target(buf, n);
    size_t first = 0, last = target.size();
    while (first < last && isspace(static_cast<unsigned char>(target[first]))) first++;
    while (last > first && isspace(static_cast<unsigned char>(target[last - 1]))) last--;
    return target.substr(first, last - first);
}

// Reads a picture of any still format, the first word already taken; PNG is read again from the start.
bool read_picture(DataFile* f, const char* word, const std::string& name, Image* image, std::string* info)
{
    // JImage and PPM bodies continue from f's position. Any other word, including an empty one,
    // goes to png_read by name, the only reader given info.
    if (!strcmp(word, "J7") || !strcmp(word, "J6")) return image_read_jimage_body(f, word, image);
    if (!strcmp(word, "P3") || !strcmp(word, "P6")) return image_read_ppm_body(f, word, image);
    return png_read(name.c_str(), image, info);
}

void apply_info_tags(const std::string& info, const std::string& name, Image* image, int* flags)
{
    // The order lets the setting win: texture_compression 0 clears the flag, 2 sets it, and any
    // other value keeps what "[compress]" gave.
    if (info.find("[compress]") != std::string::npos) *flags |= TEXTURE_COMPRESS;
    if (detail_settings.texture_compression == 0) *flags &= ~TEXTURE_COMPRESS;
    if (detail_settings.texture_compression == 2) *flags |= TEXTURE_COMPRESS;
    if (info.find("[mip_max_alpha]") != std::string::npos) *flags |= TEXTURE_MIP_MAX_ALPHA;
    // Extracted before texture_create, which skips image_build_chain when image_has_chain finds a
    // chain.
    if (info.find("[mip_custom]") != std::string::npos) image_extract_custom_mips(image, name.c_str());
}

// Resolves an alias, returns a cached id, or dispatches on the file's first word: LINK recurses,
// ANIM1 goes to anim_load, and anything else is a still picture. Only successes are recorded, so a
// failing name is read from its file again on each request.
unsigned load_texture(const std::string& requested, int detail, int depth)
{
    const std::string* target = alias_target(requested);
    std::string name = target ? *target : requested;
    // Keyed by the resolved name, so a link name and its target share one record.
    if (TextureRecord* r = find_by_name(texture_state.textures, name)) {
        reuse_texture(r);
        return r->id;
    }

    DataFile* f = data_open(name.c_str(), "rb");
    if (!f) {
        if (debug_on()) log_printf("Can't open texture \"%.900s\"\n", name.c_str());
        return 0;
    }
    char word[16];
    if (!image_read_word(f, word, sizeof word)) word[0] = 0;
    int flags = repeat_flags(name);
    // The record's memory is the counter's growth across the load, so whatever anim_load or
    // texture_create adds is charged to this record.
    int64_t memory_before = texture_state.memory;

    if (!strcmp(word, "LINK")) {
        std::string link = read_link_target(f);
        data_close(f);
        // Checked only once the LINK is read, so a chain of exactly LINK_DEPTH_MAX links still
        // loads its final picture.
        if (depth >= LINK_DEPTH_MAX) {
            log_printf("Too many links reading '%.900s'\n", name.c_str());
            return 0;
        }
        // Until the target is known the alias leads to a plain texture, so that a loop ends there.
        alias_set(name, LINK_LOOP_END);
        unsigned id = load_texture(link, detail, depth + 1);
        // The alias then points at the name the final texture was recorded under, so later
        // requests skip the LINK file.
        if (const char* actual = texture_name(id)) alias_set(name, actual);
        else alias_remove(name);   // a broken link stays broken rather than turning white later
        return id;
    }

    unsigned id = 0;
    std::string info;
    if (!strcmp(word, "ANIM1")) {
        if (detail_settings.texture_compression == 2) flags |= TEXTURE_COMPRESS;
        id = anim_load(f, name.c_str(), detail, flags);
        data_close(f);
    } else {
        Image image;
        bool ok = read_picture(f, word, name, &image, &info);
        data_close(f);
        if (!ok) return 0;
        apply_info_tags(info, name, &image, &flags);
        // Measured before texture_create, which modifies image in place, so the warning concerns
        // the size as read.
        bool pow2 = image_is_pow2(image.width) && image_is_pow2(image.height);
        id = texture_create(&image, detail, flags, name.c_str());
        if (id && !pow2) log_printf("Warning: Non power of 2 texture '%.950s'\n", name.c_str());
    }
    if (!id) return 0;
    TextureRecord record;
    record.id = id;
    record.generation = texture_state.generation;
    record.memory = texture_state.memory - memory_before;
    record.info = std::move(info);
    record.name = name;
    record.uploaded = texture_device.context;
    texture_state.textures.push_back(std::move(record));
    return id;
}

const TextureRecord* find_by_id(unsigned id)
{
    if (!id) return nullptr;
    for (const TextureRecord& r : texture_state.textures)
        if (r.id == id) return &r;
    return nullptr;
}

// Same flow as load_texture, for pictures kept in memory: nothing is uploaded, no memory is
// counted and animations are refused. On success *out points into texture_state.images.
bool load_image(const std::string& requested, int detail, int depth, ImageRecord** out)
{
    const std::string* target = alias_target(requested);
    std::string name = target ? *target : requested;
    if (ImageRecord* r = find_by_name(texture_state.images, name)) {
        if (r->generation != 0) r->generation = texture_state.generation;
        *out = r;
        return true;
    }
    DataFile* f = data_open(name.c_str(), "rb");
    if (!f) {
        if (debug_on()) log_printf("Can't open image \"%.900s\"\n", name.c_str());
        return false;
    }
    char word[16];
    if (!image_read_word(f, word, sizeof word)) word[0] = 0;
    if (!strcmp(word, "LINK")) {
        std::string link = read_link_target(f);
        data_close(f);
        if (depth >= LINK_DEPTH_MAX) {
            log_printf("Too many links reading '%.900s'\n", name.c_str());
            return false;
        }
        alias_set(name, LINK_LOOP_END);
        // A failed target drops the temporary alias rather than leaving the name resolving to the
        // plain picture.
        if (!load_image(link, detail, depth + 1, out)) {
            alias_remove(name);
            return false;
        }
        alias_set(name, (*out)->name);
        return true;
    }
    if (!strcmp(word, "ANIM1")) {
        data_close(f);
        log_printf("'%.900s' is an animation, not an image\n", name.c_str());
        return false;
    }
    ImageRecord record;
    std::string info;
    bool ok = read_picture(f, word, name, &record.image, &info);
    data_close(f);
    if (!ok) return false;
    if (info.find("[mip_custom]") != std::string::npos) image_extract_custom_mips(&record.image, name.c_str());
    // Shrinking uses the ground detail passed from image_load; texture_create never runs for
    // images.
    image_shrink_in_memory(&record.image, detail, 0);
    record.generation = texture_state.generation;
    record.name = name;
    texture_state.images.push_back(std::move(record));
    *out = &texture_state.images.back();
    return true;
}

bool ends_with(const std::string& s, const char* suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

} // namespace

unsigned texture_load(const char* name)
{
    if (!name || !*name) return 0;
    int detail = std::max(detail_settings.model_levels_dropped, 0);
    // The '!' is stripped and detail forced to 0, but the cache key is the name without it. So
    // "!x" and "x" share the record of whichever loaded first, at that load's detail.
    if (name[0] == '!') {
        name++;
        detail = 0;
    }
    return load_texture(name, detail, 0);
}

bool image_load(const char* name, const uint8_t** pixels, int* width, int* height, int* channels)
{
    if (!name || !*name) return false;
    int detail = std::max(detail_settings.ground_levels_dropped, 0);
    if (name[0] == '!') {
        name++;
        detail = 0;
    }
    ImageRecord* r = nullptr;
    if (!load_image(name, detail, 0, &r)) return false;
    if (pixels) *pixels = r->image.pixels.data();
    if (width) *width = r->image.width;
    if (height) *height = r->image.height;
    if (channels) *channels = r->image.channels;
    return true;
}

const char* texture_name(unsigned id)
{
    const TextureRecord* r = find_by_id(id);
    return r ? r->name.c_str() : nullptr;
}

const char* texture_info(unsigned id)
{
    const TextureRecord* r = find_by_id(id);
    return r && !r->info.empty() ? r->info.c_str() : nullptr;
}

void texture_sweep(TextureSweep which)
{
    TextureState& s = texture_state;
    // ALL also clears aliases and animations without any test, and leaves the generation number
    // and memory counter unchanged.
    if (which == TEXTURE_SWEEP_ALL) {
        for (const TextureRecord& r : s.textures) texture_delete_id(r.id, r.uploaded);
        s.textures = {};
        s.images = {};
        s.anims = {};
        s.aliases = {};
        return;
    }
    // Generation 0 is never stale, so records loaded before the first track survive every STALE
    // sweep.
    auto stale = [&](int generation) { return generation != 0 && generation != s.generation; };
    std::erase_if(s.textures, [&](const TextureRecord& r) {
        if (!stale(r.generation)) return false;
        if (debug_on()) log_printf("deleting tid %d (%.900s)\n", int(r.id), r.name.c_str());
        texture_delete_id(r.id, r.uploaded);
        return true;
    });
    std::erase_if(s.images, [&](const ImageRecord& r) {
        if (!stale(r.generation)) return false;
        if (debug_on()) log_printf("deleting image %.900s\n", r.name.c_str());
        return true;
    });
    // Animations are kept only while their texture id is still recorded, which is why this runs
    // after the texture sweep. Aliases survive a STALE sweep.
    std::vector<AnimRecord> kept;
    for (size_t i = 0; i < s.anims.size(); i++) {
        if (find_by_id(s.anims[i].id)) {
            kept.push_back(std::move(s.anims[i]));
        } else if (debug_on()) {
            log_printf("deleting anim %d for tid %d\n", int(i), int(s.anims[i].id));
        }
    }
    s.anims.swap(kept);
}

void texture_generation_advance()
{
    // Resetting memory lets reuse_texture and new uploads count the new generation's total from
    // zero.
    texture_state.generation++;
    texture_state.memory = 0;
}

int texture_generation() { return texture_state.generation; }
int64_t texture_memory_used() { return texture_state.memory; }
int texture_count() { return int(texture_state.textures.size()); }
int image_count() { return int(texture_state.images.size()); }
int anim_count() { return int(texture_state.anims.size()); }

std::vector<TextureChoice> texture_choices(const char* prefix)
{
    std::vector<TextureChoice> out;
    out.push_back({"", "default"});
    const char* const* list = data_file_list();
    size_t prefix_len = prefix ? strlen(prefix) : 0;
    for (; list && *list; list++) {
        std::string name = *list;
        std::string plain;
        if (ends_with(name, ".png.scram")) plain = name.substr(0, name.size() - 6);
        else if (ends_with(name, ".png")) plain = name;
        else continue;
        if (ends_with(plain, "_norm.png") || ends_with(plain, "_spec.png")) continue;
        size_t slash = plain.rfind('/');
        std::string last = slash == std::string::npos ? plain : plain.substr(slash + 1);
        // Only the last path component must start with the prefix; a null prefix has length 0 and
        // matches every picture.
        if (last.compare(0, prefix_len, prefix ? prefix : "") != 0) continue;
        // Example: "bikes/wheels-red.png.scram" with prefix "wheels-" gives
        // "@bikes/wheels-red.png", labelled "red" once the prefix and the four-character ".png"
        // are cut.
        out.push_back({"@" + plain, last.substr(prefix_len, last.size() - prefix_len - 4)});
    }
    return out;
}

std::string texture_companion_name(const char* name, const char* kind, int choice)
{
    static const char* const suffixes[3] = {".seq", ".png", ".ppm"};
    if (!name || !kind || choice < 0 || choice > 2) return {};
    std::string s = name;
    // Example: "@t/mud-repeat.png", "_norm", choice 1 gives "@t/mud_norm-repeat.png".
    if (ends_with(s, "-repeat.png") || ends_with(s, "-repeat.ppm") || ends_with(s, "-repeat.seq"))
        return s.substr(0, s.rfind('-')) + kind + "-repeat" + suffixes[choice];
    size_t dot = s.rfind('.');
    size_t slash = s.rfind('/');
    // A dot before the last slash is not an extension, so kind and suffix go on the whole name:
    // "@t.v/rock", "_spec", choice 0 gives "@t.v/rock_spec.seq".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = s.size();
    return s.substr(0, dot) + kind + suffixes[choice];
}

unsigned texture_load_companion(const char* name, const char* kind)
{
    // An empty candidate means name or kind was null, so the loop stops at once.
    for (int choice = 0; choice < 3; choice++) {
        std::string candidate = texture_companion_name(name, kind, choice);
        if (candidate.empty()) return 0;
        if (unsigned id = texture_load(candidate.c_str())) return id;
    }
    return 0;
}
