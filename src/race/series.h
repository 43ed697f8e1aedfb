// Points series read from ".series" files. Not built yet: the list is always empty.
#pragma once

void series_list_build();
void series_list_free();
int series_count();
