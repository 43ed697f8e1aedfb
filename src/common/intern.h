// Shared string table: one stored copy per distinct text, kept until shutdown.
#pragma once

const char* intern_string(const char* text);
int intern_count();
void intern_free_all();
