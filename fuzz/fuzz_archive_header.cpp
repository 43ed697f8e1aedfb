// Fuzzes the archive header parser that the file index and lmpack share.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "content/datafile.h"
#include "content/datafile_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    DataFile* f = data_open_memory(data, size, false, false);
    if (!f) return 0;
    std::vector<DataArchiveMember> members;
    if (data_archive_parse(f, &members) == 1) {
        // Members follow each other without gaps, starting after the header.
        int64_t expected = f->position;
        for (const DataArchiveMember& m : members) {
            if (m.offset != expected || m.name.find("//") != std::string::npos) abort();
            expected += m.size;
        }
    } else if (!members.empty()) {
        abort();
    }
    data_close(f);
    return 0;
}
