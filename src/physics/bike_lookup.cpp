/*
 * Maps a bike name to its entry in bike_table and, when no entry matches, substitutes the first
 * entry whose name contains "125" or "250f" and logs the substitution.
 */
#include <cstring>

#include "common/log.h"
#include "physics/bike.h"

int bike_table_index(const char* name)
{
    int found = -1;
    if (!name) return found;
    for (int i = 0; i < BIKE_TABLE_SIZE; i++)
        if (strcmp(bike_table[i].name, name) == 0) found = i;
    return found;
}

const BikeInfo* bike_info_lookup(const char* name)
{
    int i = bike_table_index(name);
    if (i >= 0) return &bike_table[i];
    const char* requested = name ? name : "";
    // A null name, or one without "125", looks for "250f"; entry 0 is used when no entry contains
    // the chosen pattern.
    const char* pattern = strstr(requested, "125") ? "125" : "250f";
    const BikeInfo* chosen = &bike_table[0];
    for (const BikeInfo& b : bike_table)
        if (strstr(b.name, pattern)) {
            chosen = &b;
            break;
        }
    log_printf("bike info for '%.20s' not found using '%.20s' instead\n", requested, chosen->name);
    return chosen;
}
