// Roost particles: dirt thrown by the wheels. What the world tick and race set-up call; the particle
// module fills these in and until then no particle is thrown.
#pragma once

struct BikeWheel;

// Every particle back on the free list.
void roost_reset();
// Up to budget particles for one wheel; simulated: the wheel's contact comes from the physics (else
// from a terrain query); max_angle spreads the throw.
void roost_emit(BikeWheel* wheel, bool simulated, int budget, float max_angle);
// This step's roost of every rider: render_settings.roost_frequency particles per 100 wheels, front
// and rear wheel of each.
void roost_emit_riders();
// Moves every live particle by one step.
void roost_step();
