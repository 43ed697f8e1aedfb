// The race's clock: steps since race set-up and the step the gate dropped.
#pragma once

extern int race_step;
extern int gate_drop_step;
