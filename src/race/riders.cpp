/*
 * Owns the rider table and empties its slots: rider_remove calls the leaving hook, destroys the
 * bike and resets the entry, and riders_clear applies it to every slot; riders_count and
 * rider_description only read.
 */
#include "race/riders.h"

#include <cstdio>
#include <cstring>

#include "common/log.h"
#include "physics/bike.h"
#include "race/race_hooks.h"

Rider rider_table[MAX_RIDERS];
int watched_rider = 0;
RaceHooks race_hooks;

void rider_remove(int slot)
{
    Rider& r = rider_table[slot];
    if (race_hooks.rider_leaving) race_hooks.rider_leaving(slot);
    if (r.bike) bike_destroy(r.bike);
    r = Rider{};
    // Rider{} leaves kind at 0, which is RIDER_HUMAN, so an emptied slot is set back to replayed.
    r.kind = RIDER_REPLAYED;
}

void riders_clear()
{
    for (int i = 0; i < MAX_RIDERS; i++) rider_remove(i);
}

void riders_remove_all()
{
    log_printf("Deallocating bikes\n");
    riders_clear();
    log_printf("Finished deallocating bikes\n");
}

int riders_count()
{
    int n = 0;
    for (const Rider& r : rider_table) n += r.bike != nullptr;
    return n;
}

void rider_description(const RiderIdentity& id, char* out, int size)
{
    snprintf(out, size_t(size), "%s|%s|%s|%s|%s\n%s\n%s", id.bike, id.rider_texture, id.bike_texture, id.wheel_texture,
             id.head_texture, id.number, id.name);
}
