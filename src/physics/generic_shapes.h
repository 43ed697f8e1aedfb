// Checks that the generic collision shapes are the ones the bike physics is tuned for.
#pragma once

// Returns 1 when the shapes are present and match; the bike assembly fills in the digests.
int generic_shapes_check();
