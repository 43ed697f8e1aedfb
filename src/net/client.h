// The network client: the race state it fills in (race/online.h) and what the race calls of it
// through its hooks. The client comes later; until then it is never connected.
#pragma once

#include "race/online.h"

struct Bike;
struct RiderIdentity;

// Offline race set-up: forgets the identities a server sent and resets the network race state.
void net_race_reset();
// The identity the server sent for a slot; false when it sent none.
bool net_client_slot_identity(int slot, RiderIdentity* out);
// Network correction of a replayed remote rider before its bike step.
void net_remote_adjust(Bike* bike);
