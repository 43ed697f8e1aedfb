/*
 * Keeps one shared volume table and two arrays of per-level lists, left and right, used by every
 * mixer. Creating a sound builds the table, resamples the bytes into a refcounted block and
 * derives target levels from volume and pan; play links the sound's entries into the lists of
 * those levels. mix_block walks the lists from level 31 down and mixes each entry with mix_entry
 * into the accumulators. It then unlinks sounds that stopped or ran out and writes the clamped
 * sums to out_buffer. Setting volume or pan relinks a playing sound, so each linked entry sits in
 * the list of its target level.
 */
#include "platform/audio_mixer.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "common/alloc.h"

namespace {

// Shared by every mixer (one is active at a time); made by the first sound created.
int8_t (*volume_table)[256] = nullptr;   // rows for levels 1..31
// Heads of doubly linked lists of channel entries, indexed by target level 0..31; entries are
// pushed at the head.
ChannelEntry* left_levels[MIX_LEVELS];
ChannelEntry* right_levels[MIX_LEVELS];

// Builds the table once; later calls return true at once. The lists are cleared only on this first
// build, which drops no links, because a sound exists only after the table does. Row L maps byte b
// to 0 for 128, floor((b-129)*L/32) above it and the negated value mirrored below; e.g. at level
// 16, 131 gives 1, 255 gives 63 and 125 gives -1.
bool volume_table_make()
{
    if (volume_table) return true;
    auto* table = static_cast<int8_t(*)[256]>(alloc_bytes(31 * 256));
    if (!table) return false;
    std::fill(std::begin(left_levels), std::end(left_levels), nullptr);
    std::fill(std::begin(right_levels), std::end(right_levels), nullptr);
    for (int level = 1; level <= 31; level++) {
        int8_t* row = table[level - 1];
        row[128] = 0;
        // floor((s - 1) * level / 32) by a running sum that counts how often it passed 31.
        int count = 0, sum = 0;
        for (int s = 1; s <= 127; s++) {
            row[128 + s] = int8_t(count);
            row[128 - s] = int8_t(-count);
            sum += level;
            while (sum > 31) {
                count++;
                sum -= 32;
            }
        }
        // Byte 0 has no mirror above 128 and gets -floor(127*L/32), e.g. -63 at level 16 and -123
        // at level 31.
        row[0] = int8_t(-(127 * level / 32));
    }
    volume_table = table;
    return true;
}

ChannelEntry** level_list(const ChannelEntry* e, const MixerSound* s)
{
    // The list is picked by whether e is its sound's left entry, at e's target_level, so
    // target_level must not change while e is linked (see apply_levels).
    return e == &s->left ? &left_levels[e->target_level] : &right_levels[e->target_level];
}

void link_entry(ChannelEntry* e)
{
    ChannelEntry** head = level_list(e, e->owner);
    e->previous = nullptr;
    e->next = *head;
    if (*head) (*head)->previous = e;
    *head = e;
    e->linked = true;
}

void unlink_entry(ChannelEntry* e)
{
    // Does nothing for an unlinked entry. A head entry (no previous) is removed by rewriting the
    // head that its target_level selects.
    if (!e->linked) return;
    if (e->previous) e->previous->next = e->next;
    else *level_list(e, e->owner) = e->next;
    if (e->next) e->next->previous = e->previous;
    e->next = e->previous = nullptr;
    e->linked = false;
}

void link_sound(MixerSound* s)
{
    // A mono sound links only its left entry; unlink_sound below tries both, as unlinking an
    // unlinked entry does nothing.
    link_entry(&s->left);
    if (s->flags & MIX_STEREO) link_entry(&s->right);
}

void unlink_sound(MixerSound* s)
{
    unlink_entry(&s->left);
    unlink_entry(&s->right);
}

void entry_init(ChannelEntry* e, MixerSound* owner)
{
    *e = ChannelEntry{};
    e->owner = owner;
}

// The fixed-point stepping of one entry: k whole samples plus d / 2^32 per output sample.
struct Stepper {
    // E.g. rate 44100 on a 22050 mixer gives k 2 and d 0; rate 11025 gives k 0 and d just under
    // 2^31, so the position moves every second output sample.
    int32_t k;
    uint32_t d;
    int64_t rate, mix_rate;
    // Output samples that may be taken from position before the data end counts as reached.
    int32_t bound(int32_t position, int32_t length) const
    {
        // room counts the samples after position, up to the last one, scaled by mix_rate / rate to
        // output samples. E.g. length 100 from position 0 gives 99 at equal rates and 198 at half
        // the rate; no room gives 0.
        int64_t room = int64_t(length) - position - 1;
        if (room <= 0) return 0;
        return int32_t(std::min<int64_t>(room * mix_rate / rate, INT32_MAX));
    }
};

// Adds n samples at one level into acc, stepping the position. Returns nothing; the caller knows n.
inline void mix_run(int32_t* acc, int n, const int8_t* row, const uint8_t* data, int32_t* position, uint32_t* fraction,
                    const Stepper& st)
{
    int32_t pos = *position;
    uint32_t frac = *fraction;
    // The one-to-one case reads consecutive bytes without fraction stepping.
    if (st.k == 1 && st.d == 0) {
        for (int i = 0; i < n; i++) acc[i] += row[data[pos + i]];
        pos += n;
    } else {
        for (int i = 0; i < n; i++) {
            acc[i] += row[data[pos]];
            // A carry out of the 32-bit fraction (frac smaller after the add) moves one extra
            // sample.
            uint32_t before = frac;
            frac += st.d;
            pos += st.k + (frac < before);
        }
    }
    *position = pos;
    *fraction = frac;
}

// One channel entry of sound s into acc for n samples.
void mix_entry(ChannelEntry* e, MixerSound* s, int32_t* acc, int n, bool audible)
{
    SampleBlock* b = s->block;
    const uint8_t* data = b->data;
    const int32_t length = b->length;
    Stepper st;
    st.rate = s->rate;
    st.mix_rate = s->mix_rate;
    st.k = int32_t(st.rate / st.mix_rate);
    // (rate % mix_rate) / mix_rate in units of 2^-32, as remainder x floor(2^31 / mix_rate) x 2.
    // The result stays below 2^32 because the remainder is below mix_rate.
    st.d = uint32_t(uint64_t(st.rate % st.mix_rate) * uint64_t((1u << 31) / uint32_t(st.mix_rate)) * 2u);

    // A finished sound, or one outside the audible budget, targets level 0, so it fades out at a
    // zero crossing instead of being cut.
    int new_level = audible && !(s->flags & MIX_FINISHED) ? e->target_level : 0;
    int old_level = e->current_level;
    // A restart also counts as a change, so the old sound fades before the jump to the start.
    bool changed = new_level != old_level || (s->flags & MIX_RESTART);
    int32_t pos = e->position;
    uint32_t frac = e->fraction;
    int m = 0;

    // Fade-out: the old level until the waveform crosses zero (bit 7 of the sample changes).
    if (old_level != 0 && changed) {
        const int8_t* row = volume_table[old_level - 1];
        int32_t bound = st.bound(pos, length);
        int limit = int(std::min<int64_t>(n, bound));
        uint8_t sign = data[pos] & 0x80;
        while (m < limit && (data[pos] & 0x80) == sign) {
            int32_t before = pos;
            mix_run(acc + m, 1, row, data, &pos, &frac, st);
            (void)before;
            m++;
        }
        // m == bound means the fade reached the data end: the position wraps to 0, and a
        // non-looping sound ends without mixing the rest of the block.
        if (m == bound) {
            pos = 0;
            frac = 0;
            if (!(s->flags & MIX_LOOP)) {
                e->position = pos;
                e->fraction = frac;
                e->current_level = uint8_t(new_level);
                s->flags |= MIX_ENDED;
                return;
            }
        }
    }
    // The fade lasts at most this block: current_level already holds the new level, so the next
    // block does not fade even if no zero crossing came.
    e->current_level = uint8_t(new_level);
    // A pending restart moves to the start only now, after the old level has faded.
    if (s->flags & MIX_RESTART) {
        pos = 0;
        frac = 0;
    }
    // A finished sound mixes nothing after its fade; mix_block unlinks it after the block.
    if ((s->flags & MIX_FINISHED) || m == n) {
        e->position = pos;
        e->fraction = frac;
        return;
    }

    if (new_level == 0) {
        // Silent advance: one division instead of a step per sample.
        int64_t a = int64_t(n - m) * st.rate / st.mix_rate;
        // E.g. 690 output samples at equal rates from position 50 of 600 reach 740: a loop wraps
        // this to 140, a one-shot ends.
        int64_t off = int64_t(pos) + a;
        if (off < length) pos = int32_t(off);
        else if (s->flags & MIX_LOOP) pos = int32_t(off % length);
        else {
            s->flags |= MIX_ENDED;
            pos = 0;
        }
        e->position = pos;
        e->fraction = 0;
        return;
    }

    const int8_t* row = volume_table[new_level - 1];
    // Each run mixes up to the data end or the block end; at the data end a looping sound wraps to
    // 0 (the fraction kept) and mixes on.
    while (m < n) {
        int32_t bound = st.bound(pos, length);
        int run = int(std::min<int64_t>(n - m, bound));
        mix_run(acc + m, run, row, data, &pos, &frac, st);
        m += run;
        if (run == bound) {
            // The data end: wrap, or finish.
            bool stuck = pos == 0 && run == 0;
            if ((s->flags & MIX_LOOP) && !stuck) {
                pos = 0;
                continue;
            }
            if (!(s->flags & MIX_LOOP)) s->flags |= MIX_ENDED;
            pos = 0;
            frac = 0;
            break;   // a loop too short for one output sample stays silent for the block
        }
    }
    // Keeps the stored position inside the data.
    if (pos >= length) pos = 0;
    e->position = pos;
    e->fraction = frac;
}

void apply_levels(MixerSound* s)
{
    // Unlinks before storing the new target levels and relinks after, because level_list finds an
    // entry's list by target_level; a sound not playing only has its levels stored.
    bool playing = s->flags & MIX_PLAYING;
    if (playing) unlink_sound(s);
    int left, right;
    mixer_levels(s->volume, s->pan, &left, &right);
    s->left.target_level = uint8_t(left);
    s->right.target_level = uint8_t(right);
    if (playing) link_sound(s);
}

}  // namespace

// Each side is volume times pan's distance from the opposite end, shifted down 26 bits. At full
// volume pan 0 gives 15 and 15, pan 32767 gives 0 and 31, and pan -32768 gives 31 and 0.
void mixer_levels(int32_t volume, int32_t pan, int* left, int* right)
{
    *left = int((int64_t(32767 - pan) * volume) >> 26);
    *right = int((int64_t(volume) * (pan + 32768)) >> 26);
}

const int8_t* mixer_volume_row(int level)
{
    // Builds the table on first use; null when that allocation fails or the level has no row (0 is
    // silence).
    if (!volume_table_make() || level < 1 || level > 31) return nullptr;
    return volume_table[level - 1];
}

MixerSound* mixer_create(const MixerState* mixer, int32_t n, const uint8_t* data, int32_t source_rate)
{
    if (!volume_table_make() || n <= 0 || !data) return nullptr;
    // A source rate of 0 or below keeps the n bytes unconverted; e.g. 11025 Hz data on a 22050 Hz
    // mixer doubles in length.
    int64_t len64 = source_rate > 0 ? int64_t(n) * mixer->mix_rate / source_rate : n;
    // The limit leaves room for the 3 padding bytes in the len + 3 allocation.
    if (len64 <= 0 || len64 > INT32_MAX - 3) return nullptr;
    int32_t len = int32_t(len64);
    auto* block = static_cast<SampleBlock*>(alloc_bytes(sizeof(SampleBlock)));
    uint8_t* bytes = static_cast<uint8_t*>(alloc_bytes(size_t(len) + 3));
    auto* s = static_cast<MixerSound*>(alloc_bytes(sizeof(MixerSound)));
    // Any failed allocation releases all three, so a null result leaves nothing allocated.
    if (!block || !bytes || !s) {
        free_bytes(block);
        free_bytes(bytes);
        free_bytes(s);
        return nullptr;
    }
    // Nearest-lower resampling: the source index advances by n / len, plus one whenever the error
    // sum of the remainders reaches len.
    int32_t step = int32_t(n / len), rest = int32_t(n % len), index = 0;
    int64_t error = 0;
    for (int32_t i = 0; i < len; i++) {
        bytes[i] = data[index];
        index += step;
        error += rest;
        if (error >= len) {
            index++;
            error -= len;
        }
    }
    // Three silent bytes follow the data, so reads a little past length stay in the allocation and
    // add 0 through row[128].
    bytes[len] = bytes[len + 1] = bytes[len + 2] = 128;
    *block = SampleBlock{1, len, bytes};
    *s = MixerSound{};
    entry_init(&s->left, s);
    entry_init(&s->right, s);
    s->mix_rate = mixer->mix_rate;
    s->block = block;
    s->flags = mixer->stereo ? MIX_STEREO : 0;
    // The converted data plays one to one at the output rate. set_pan derives the levels through
    // set_volume and forces a mono mixer's sound to pan -32768.
    mixer_set_rate(s, mixer->mix_rate);
    s->volume = MIX_MAX_VOLUME;
    mixer_set_pan(s, 0);
    mixer_set_loop(s, false);
    return s;
}

MixerSound* mixer_clone(const MixerSound* sound)
{
    auto* s = static_cast<MixerSound*>(alloc_bytes(sizeof(MixerSound)));
    if (!s) return nullptr;
    *s = *sound;
    // The clone starts stopped but keeps loop, stereo, rate, volume, pan and target levels.
    s->flags &= uint8_t(~(MIX_PLAYING | MIX_RESTART | MIX_FINISHED | MIX_ENDED));
    for (ChannelEntry* e : {&s->left, &s->right}) {
        e->owner = s;
        // The copied links belong to the original's lists and are cleared; current_level 0 lets
        // the clone's first block start without a fade.
        e->next = e->previous = nullptr;
        e->linked = false;
        e->current_level = 0;
    }
    // The data is shared, not copied; mixer_free releases it when the count reaches 0.
    s->block->refcount++;
    return s;
}

void mixer_free(MixerSound* sound)
{
    if (!sound) return;
    // A playing sound leaves the lists first, so they hold no pointer to it once it is freed.
    if (sound->flags & MIX_PLAYING) unlink_sound(sound);
    if (--sound->block->refcount == 0) {
        free_bytes(sound->block->data);
        free_bytes(sound->block);
    }
    free_bytes(sound);
}

int mixer_play(MixerSound* sound)
{
    // Play on a playing sound restarts it: RESTART makes mix_entry fade the current level at a
    // zero crossing, then jump to the start. Linking happens only once.
    sound->flags &= uint8_t(~(MIX_FINISHED | MIX_ENDED));
    sound->flags |= MIX_RESTART;
    if (!(sound->flags & MIX_PLAYING)) {
        sound->flags |= MIX_PLAYING;
        link_sound(sound);
    }
    return 1;
}

int mixer_stop(MixerSound* sound)
{
    // Only marks the sound: mix_entry fades it to level 0, and mix_block unlinks it and clears
    // PLAYING after the block. On a sound not playing, the mark stays until play clears it.
    sound->flags |= MIX_FINISHED;
    return 1;
}

int mixer_set_rate(MixerSound* sound, int32_t rate)
{
    // mix_entry reads this when it builds its stepper at the start of each block.
    sound->rate = std::max<int32_t>(rate, 1);
    return 1;
}

int mixer_set_volume(MixerSound* sound, int32_t volume)
{
    sound->volume = std::clamp<int32_t>(volume, 0, MIX_MAX_VOLUME);
    apply_levels(sound);
    return 1;
}

int mixer_set_pan(MixerSound* sound, int32_t pan)
{
    // A mono sound keeps pan -32768, which gives its left entry, the only one it links, the full
    // level.
    if (pan < -32768 || !(sound->flags & MIX_STEREO)) pan = -32768;
    else if (pan > 32767) pan = 32767;
    sound->pan = pan;
    return mixer_set_volume(sound, sound->volume);
}

int mixer_set_loop(MixerSound* sound, bool loop)
{
    if (loop) sound->flags |= MIX_LOOP;
    else sound->flags &= uint8_t(~MIX_LOOP);
    return 1;
}

int32_t mixer_get_position(const MixerSound* sound)
{
    // Only the left position is read; mix_block copies it to the right entry after each block.
    if ((sound->flags & MIX_PLAYING) && !(sound->flags & MIX_RESTART)) return sound->left.position;
    return 0;
}

int mixer_write(MixerSound* sound, int32_t n, const uint8_t* data, int32_t q)
{
    SampleBlock* b = sound->block;
    const int32_t length = b->length;
    if (n <= 0) return 1;
    // Of more bytes than the block holds, the first n - length are skipped and q moves on by as
    // many; e.g. n 250 at q 0 into length 100 writes the last 100 from position 50.
    if (n > length) {
        data += n - length;
        q = int32_t((int64_t(q) + n - length) % length);
        n = length;
    }
    // A negative q counts back from the end. E.g. length 100, q 90, n 30: 10 bytes go to 90..99,
    // then 20 to 0..19.
    int32_t at = q % length;
    if (at < 0) at += length;
    int32_t first = std::min(n, length - at);
    memcpy(b->data + at, data, size_t(first));
    memcpy(b->data, data + first, size_t(n - first));
    return 1;
}

void mix_block(MixerState* mixer)
{
    const int n = mixer->block_length;
    std::fill(mixer->left_acc, mixer->left_acc + n, 0);
    if (mixer->stereo) std::fill(mixer->right_acc, mixer->right_acc + n, 0);
    // Without a table no sound was ever created, and the block stays silent.
    if (volume_table) {
        int budget = mixer->audible_limit;
        // From the loudest level down, left and right entries alternate, so both channels draw on
        // the one audible_limit budget. Entries past it, and all level-0 entries, only advance.
        for (int level = MIX_LEVELS - 1; level >= 0; level--) {
            ChannelEntry* a = left_levels[level];
            ChannelEntry* b = right_levels[level];
            while (a || b) {
                if (a) {
                    bool audible = budget > 0 && level > 0;
                    if (audible) budget--;
                    mix_entry(a, a->owner, mixer->left_acc, n, audible);
                    a = a->next;
                }
                if (b) {
                    bool audible = budget > 0 && level > 0;
                    if (audible) budget--;
                    // Right entries fall back to the left accumulator when the mixer has no right
                    // one.
                    mix_entry(b, b->owner, mixer->right_acc ? mixer->right_acc : mixer->left_acc, n, audible);
                    b = b->next;
                }
            }
        }
        // After all mixing, each playing sound is reached once, through its left entry, which
        // link_sound always links.
        for (ChannelEntry*& head : left_levels) {
            for (ChannelEntry* e = head; e;) {
                // next is saved first because unlink_sound clears e->next.
                ChannelEntry* next = e->next;
                MixerSound* s = e->owner;
                s->flags &= uint8_t(~MIX_RESTART);
                // The right entry follows the left, so both channels of a sound stay on the same
                // sample position.
                s->right.position = s->left.position;
                s->right.fraction = s->left.fraction;
                // Sounds stopped or run out during this block leave the lists and stop playing.
                if (s->flags & (MIX_FINISHED | MIX_ENDED)) {
                    s->flags &= uint8_t(~(MIX_FINISHED | MIX_ENDED | MIX_PLAYING));
                    unlink_sound(s);
                }
                e = next;
            }
        }
    }
    // Sums are clamped to the 8-bit range; 16-bit output clamps to ±127 and scales by 256, 8-bit
    // output adds 128. Stereo channels interleave, left first.
    if (mixer->sixteen_bit) {
        auto* out = static_cast<int16_t*>(mixer->out_buffer);
        for (int i = 0; i < n; i++) {
            *out++ = int16_t(std::clamp(mixer->left_acc[i], -127, 127) * 256);
            if (mixer->stereo) *out++ = int16_t(std::clamp(mixer->right_acc[i], -127, 127) * 256);
        }
    } else {
        auto* out = static_cast<uint8_t*>(mixer->out_buffer);
        for (int i = 0; i < n; i++) {
            *out++ = uint8_t(std::clamp(mixer->left_acc[i], -128, 127) + 128);
            if (mixer->stereo) *out++ = uint8_t(std::clamp(mixer->right_acc[i], -128, 127) + 128);
        }
    }
}
