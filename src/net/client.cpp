#include "net/client.h"

// The network client fills these in.
void net_race_reset() {}
void net_remote_adjust(Bike*) {}
bool net_client_slot_identity(int, RiderIdentity*) { return false; }
