#include "race/series.h"

// The series format comes with results and standings; until then no series is listed.
void series_list_build() {}
void series_list_free() {}
int series_count() { return 0; }
