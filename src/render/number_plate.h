// Number plates: one 128 x 128 texture per bike with the rider's number in the plate colours. Not
// built yet: no plate is made.
#pragma once

// Makes the plate texture for number (at most 7 characters) with background and foreground colours
// (0..255 per channel). Returns the texture id, 0 when no plate could be made.
unsigned number_plate_texture(const char* number, const float background[3], const float foreground[3]);
// Deletes a plate texture made by number_plate_texture (0 is ignored).
void number_plate_free(unsigned texture);
