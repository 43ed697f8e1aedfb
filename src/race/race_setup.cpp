#include "race/race_setup.h"

#include <cstring>

#include "app/log.h"

int lineup[MAX_RIDERS];

void race_tables_reset() { memset(lineup, 0, sizeof lineup); }

void race_free_all() {}

int race_start(const RaceStart* start)
{
    log_printf("Can't start a race on '%s': race set-up is not built yet\n", start->track);
    return 0;
}
