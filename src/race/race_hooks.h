// What the race calls in the layers above it: the engine sounds, the roost particles and the network
// client, and the player's configured identity. Start-up attaches them (app_attach); a null hook does nothing, so tools and tests race
// without sound, particles or network.
#pragma once

struct Bike;
struct RiderIdentity;

struct RaceHooks {
    void (*bike_built)(int rider, Bike* bike);     // the rider's engine sound is loaded
    void (*rider_leaving)(int rider);              // and released
    void (*roost_reset)();                         // every particle back on the free list
    void (*roost_emit)();                          // this step's dirt from every rider's wheels
    void (*roost_step)();                          // every live particle moves one step
    void (*net_race_reset)();                      // offline set-up forgets what a server sent
    bool (*net_slot_identity)(int slot, RiderIdentity* out);   // the identity a server sent for a slot
    void (*net_remote_adjust)(Bike* bike);         // correction of a remote rider before its bike step
    void (*player_identity)(RiderIdentity* out);   // the configured name, number and gear for out->bike
};
extern RaceHooks race_hooks;

// The identity the server sent for a slot; false when it sent none (or there is no network client).
inline bool net_slot_identity(int slot, RiderIdentity* out)
{
    return race_hooks.net_slot_identity && race_hooks.net_slot_identity(slot, out);
}
