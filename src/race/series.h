// Points series read from ".series" files.
#pragma once

void series_list_build();
void series_list_free();
int series_count();
