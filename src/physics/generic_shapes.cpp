#include "physics/generic_shapes.h"

#include <cstring>

#include "common/log.h"
#include "common/digest.h"
#include "content/datafile.h"

const char* const generic_shape_names[GENERIC_SHAPE_FILES] = {
    "@generic_frame.shp", "@generic_fork_upper.shp", "@generic_fork_lower.shp", "@generic_swingarm.shp",
    "@front_wheel.shp",   "@rear_wheel.shp",         "@generic_rider.shp",
};

int generic_shapes_ok = 0;

namespace {

// Digests of the shape sets the physics has been tuned with; one line per accepted set. Add the
// digest that generic_shapes_check logs when a new set of shape files is adopted.
const char* const ACCEPTED_DIGESTS[] = {
    "8e057414f5a26148d30645bc631483235bc491df",   // the content generator's shapes (tools/lmmake/shapes.cpp)
};

}  // namespace

int generic_shapes_digest(char hex[41])
{
    DigestState state;
    digest_init(&state);
    int found = 0;
    for (const char* name : generic_shape_names) {
        DataFile* f = data_open(name, "rb");
        if (!f) {
            log_printf("Generic shape file '%s' is missing\n", name);
            continue;
        }
        found++;
        unsigned char piece[1024];
        size_t got;
        while ((got = data_read(piece, sizeof piece, f)) > 0) digest_update(&state, piece, got);
        data_close(f);
    }
    digest_hex(digest_final(&state), hex);
    return found;
}

int generic_shapes_accepted(const char* hex)
{
    for (const char* accepted : ACCEPTED_DIGESTS)
        if (accepted && hex && strcmp(accepted, hex) == 0) return 1;
    return 0;
}

int generic_shapes_check()
{
    char hex[41];
    int found = generic_shapes_digest(hex);
    generic_shapes_ok = generic_shapes_accepted(hex);
    log_printf("Generic shapes (%d of %d files): %s %s\n", found, GENERIC_SHAPE_FILES, hex,
               generic_shapes_ok ? "accepted" : "not accepted");
    return generic_shapes_ok;
}
