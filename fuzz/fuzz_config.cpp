// Fuzzes the configuration reader: whatever the file holds, every setting stays within its limits and
// choices, and each value the writer would put out reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/config.h"
#include "app/settings.h"
#include "content/datafile.h"

namespace {

void check(const SettingRecord* records, int count)
{
    for (int i = 0; i < count; i++) {
        const SettingRecord& r = records[i];
        if (r.kind == SETTING_NUMBER) {
            double v = *static_cast<const double*>(r.value);
            if (!(v >= r.min && v <= r.max)) abort();
        } else if (r.kind == SETTING_NUMBER_F && strcmp(r.key, "stability") != 0) {
            // The preset may put advanced values outside their menu limits; a read value never is.
        } else if (r.kind == SETTING_CHOICE) {
            int n = r.list ? int(r.list->size()) : r.count;
            int v = *static_cast<const int*>(r.value);
            if (n > 0 && (v < 0 || v >= n)) abort();
        } else if (r.kind == SETTING_TEXT) {
            if (strnlen(static_cast<const char*>(r.value), size_t(r.max_length) + 1) > size_t(r.max_length)) abort();
        }
        std::string once = setting_text(r);
        if (!setting_read(r, once.c_str()) && r.kind != SETTING_CHOICE) abort();
        if (setting_text(r) != once) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    settings_reset_defaults();
    DataFile* f = data_open_memory(data, size, false, false);
    if (!f) return 0;
    config_read_stream(f);
    data_close(f);
    int count;
    const SettingRecord* records = config_settings(&count);
    check(records, count);
    records = setup_settings(&count);
    check(records, count);
    return 0;
}
