// Checks that the generic collision shapes are the ones the bike physics is tuned for: the RIPEMD-160
// digest of the seven files, read in order, must be one of the accepted digests. Races online refuse
// targets when it is not.
#pragma once

constexpr int GENERIC_SHAPE_FILES = 7;

// Frame, upper fork, lower fork, swingarm, front wheel, rear wheel, rider.
extern const char* const generic_shape_names[GENERIC_SHAPE_FILES];

// The published result of the last check: 1 when the digest was accepted.
extern int generic_shapes_ok;

// Digests the files (missing ones are skipped and logged), logs the digest and whether it was
// accepted, publishes and returns the result.
int generic_shapes_check();
// The digest text of the shape files as they are now (40 lower-case hex digits and a zero); returns
// how many of the seven files could be read.
int generic_shapes_digest(char hex[41]);
// 1 when hex is one of the accepted digests.
int generic_shapes_accepted(const char* hex);
