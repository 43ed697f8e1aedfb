#include "net/client.h"

NetRaceState net;

// The network client fills these in.
void net_race_reset() {}
void net_remote_adjust(Bike*) {}
bool net_slot_identity(int, RiderIdentity*) { return false; }
