/*
 * Collects generated files in memory, grouped by archive, and writes them out either as one
 * archive file per group or as loose files. out_add stores bytes under an archive and a name.
 * out_archive_bytes turns one archive into a single buffer: a text header, then the member bytes
 * in the same order, with members gzipped where worth_gzip accepts. out_write_file writes through
 * a temporary file and a rename, so the target path only ever holds a complete file.
 */
#include "output.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "content/datafile_internal.h"

void out_add(Output* out, const std::string& archive, const std::string& name, Bytes bytes)
{
    // Adding the same archive and name again replaces the earlier bytes.
    out->archives[archive][name] = std::move(bytes);
}

void out_add_text(Output* out, const std::string& archive, const std::string& name, const std::string& text)
{
    out_add(out, archive, name, Bytes(text.begin(), text.end()));
}

namespace {

bool ends_with(const std::string& s, const char* suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Pictures are already compressed; anything else is stored gzipped when that saves a quarter.
bool worth_gzip(const std::string& name, const Bytes& bytes, Bytes* gz)
{
    // Buffers under 256 bytes are never tried. Otherwise the gzip copy is kept only when it is at
    // most three quarters of the original: 1000 bytes are gzipped only if the result is 750 bytes
    // or less.
    if (bytes.size() < 256 || ends_with(name, ".png")) return false;
    std::vector<unsigned char> z;
    if (!gzip_buffer(bytes.data(), bytes.size(), &z)) return false;
    if (z.size() * 4 > bytes.size() * 3) return false;
    gz->assign(z.begin(), z.end());
    return true;
}

}  // namespace

Bytes out_archive_bytes(const std::map<std::string, Bytes>& files)
{
    std::map<std::string, Bytes> members;
    for (const auto& [name, bytes] : files) {
        Bytes gz;
        // The ".gz" suffix is the only record that a member is compressed. The members map is
        // sorted again, so the new name decides the order.
        if (worth_gzip(name, bytes, &gz))
            members[name + ".gz"] = std::move(gz);
        else
            members[name] = bytes;
    }
    // Both loops walk the same sorted map, so the header and body orders agree. For a 10-byte
    // member "a.txt" the buffer is "10 a.txt\n-\n" followed by the 10 bytes.
    std::string header;
    size_t body = 0;
    for (const auto& [name, bytes] : members) {
        header += std::to_string(bytes.size()) + " " + name + "\n";
        body += bytes.size();
    }
    header += "-\n";
    Bytes out;
    out.reserve(header.size() + body);
    out.insert(out.end(), header.begin(), header.end());
    for (const auto& [name, bytes] : members) out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

bool out_write_file(const std::string& path, const Bytes& bytes)
{
    data_make_folders(path.c_str());
    std::string temp = path + ".tmp";
    FILE* f = fopen(temp.c_str(), "wb");
    if (!f) {
        fprintf(stderr, "lmmake: can't write '%s': %s\n", temp.c_str(), strerror(errno));
        return false;
    }
    // An empty buffer skips fwrite but still creates the file.
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose runs even after a failed write, and its own failure counts, because buffered write
    // errors can first appear on close.
    ok = fclose(f) == 0 && ok;
    // The rename happens only after the data is fully written and closed.
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        fprintf(stderr, "lmmake: can't write '%s': %s\n", path.c_str(), strerror(errno));
        // On any failure the temporary file is removed, and the target path keeps whatever it held
        // before.
        remove(temp.c_str());
    }
    return ok;
}

bool out_write_archives(const Output& out, const std::string& dir)
{
    for (const auto& [archive, files] : out.archives)
        if (!out_write_file(dir + "/" + archive + ".saf", out_archive_bytes(files))) return false;
    return true;
}

bool out_write_loose(const Output& out, const std::string& dir)
{
    for (const auto& [archive, files] : out.archives)
        for (const auto& [name, bytes] : files)
            if (!out_write_file(dir + "/" + name, bytes)) return false;
    return true;
}
