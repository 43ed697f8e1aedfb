// lmpack: makes and takes apart ".saf" archives, and writes gzip and scrambled forms of data files.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "content/datafile.h"
#include "content/datafile_internal.h"
#include "content/scramble.h"

namespace {

const char USAGE[] =
    "Usage: lmpack COMMAND ARGUMENTS\n"
    "  lmpack create OUT.saf DIR     pack every file below DIR, named by its path relative to DIR\n"
    "  lmpack list ARCHIVE           print \"SIZE NAME\" for every member\n"
    "  lmpack extract ARCHIVE DIR    write every member below DIR\n"
    "  lmpack gzip FILE              write FILE.gz\n"
    "  lmpack scramble FILE          write FILE.scram\n"
    "  lmpack --help                 show this text\n";

// Returns 2 so misuse is told apart from run-time failures, which return 1.
int usage_error(const char* text)
{
    fprintf(stderr, "lmpack: %s\n%s", text, USAGE);
    return 2;
}

// The system error text is appended only when errno is nonzero, which is why callers clear errno
// before checks whose failure is not a system error.
int fail(const char* what, const char* path)
{
    fprintf(stderr, "lmpack: %s '%s'%s%s\n", what, path, errno ? ": " : "", errno ? strerror(errno) : "");
    return 1;
}

// Reads 64 KiB chunks until fread returns 0, then uses ferror to tell end of file from a read
// error. The output is cleared only once the file has opened.
bool read_whole_file(const char* path, std::vector<unsigned char>* out)
{
    FILE* f = fopen(path, "rb");
    if (!f) return false;
    out->clear();
    unsigned char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, f)) > 0) out->insert(out->end(), chunk, chunk + got);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

// Writes through a temporary file, so a failure never leaves a half-written output behind.
bool write_whole_file(const std::string& path, const std::vector<unsigned char>& data)
{
    std::string temp = path + ".tmp";
    FILE* f = fopen(temp.c_str(), "wb");
    if (!f) return false;
    bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
    // fclose is called even after a failed fwrite, and its result counts because buffered bytes
    // may fail on flush.
    ok = fclose(f) == 0 && ok;
    ok = ok && rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) remove(temp.c_str());
    return ok;
}

// The size is taken when the folder is walked and is later copied as an exact byte count.
struct PackFile {
    std::string name;   // relative to the packed folder
    std::string path;
    int64_t size;
};

// Walks below root recursively. rel is empty or ends in '/'. stat follows links, and seen records
// each folder's device and inode so that a folder reached twice is walked once. Entries that fail
// stat are skipped.
bool collect(const std::string& root, const std::string& rel, std::set<std::pair<dev_t, ino_t>>* seen,
             const struct stat* skip, std::vector<PackFile>* files)
{
    DIR* dir = opendir((root + rel).c_str());
    if (!dir) return false;
    bool ok = true;
    while (const dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        std::string name = rel + e->d_name;
        std::string path = root + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // The recursive call comes before "&& ok" so later folders are still walked after one
            // fails.
            if (seen->insert({st.st_dev, st.st_ino}).second) ok = collect(root, name + "/", seen, skip, files) && ok;
        } else if (S_ISREG(st.st_mode)) {
            if (skip && st.st_dev == skip->st_dev && st.st_ino == skip->st_ino) continue;   // the output itself
            files->push_back({name, path, int64_t(st.st_size)});
        }
    }
    closedir(dir);
    return ok;
}

// Copies exactly count bytes, or returns false when the source ends early or a write falls short.
// A count of 0 succeeds at once.
bool copy_bytes(FILE* from, FILE* to, int64_t count)
{
    unsigned char chunk[65536];
    while (count > 0) {
        size_t want = count < int64_t(sizeof chunk) ? size_t(count) : sizeof chunk;
        size_t got = fread(chunk, 1, want, from);
        if (got == 0 || fwrite(chunk, 1, got, to) != got) return false;
        count -= int64_t(got);
    }
    return true;
}

// Writes a header of "SIZE NAME" lines and a "-" line, then the member bytes in the same order.
// Files "a" of 5 bytes and "b/c" of 12 give "5 a\n12 b/c\n-\n" followed by 17 bytes.
int command_create(const char* out_path, const char* folder)
{
    std::string root = data_normalise_folder(folder);
    std::vector<PackFile> files;
    std::set<std::pair<dev_t, ino_t>> seen;
    struct stat out_st;
    // The output is looked up before the walk so that an existing archive inside the folder is not
    // packed into itself.
    bool out_exists = stat(out_path, &out_st) == 0;
    errno = 0;
    if (!collect(root, std::string(), &seen, out_exists ? &out_st : nullptr, &files))
        return fail("can't read folder", folder);
    // Names are sorted byte-wise, so the order does not depend on readdir.
    std::sort(files.begin(), files.end(), [](const PackFile& a, const PackFile& b) { return a.name < b.name; });

    std::string header;
    for (const PackFile& file : files) {
        std::string line = std::to_string(file.size) + " " + file.name + "\n";
        // A newline in a name would split its header line, and each line must fit within
        // DATA_ARCHIVE_LINE_BYTES - 1.
        if (file.name.find('\n') != std::string::npos || line.size() > DATA_ARCHIVE_LINE_BYTES - 1) {
            errno = 0;
            return fail("can't store a file with this name:", file.name.c_str());
        }
        header += line;
    }
    header += "-\n";

    std::string temp = std::string(out_path) + ".tmp";
    FILE* out = fopen(temp.c_str(), "wb");
    if (!out) return fail("can't write", temp.c_str());
    bool ok = fwrite(header.data(), 1, header.size(), out) == header.size();
    for (const PackFile& file : files) {
        if (!ok) break;
        FILE* in = fopen(file.path.c_str(), "rb");
        errno = 0;
        // copy_bytes fails if the file shrank since the walk, and getc finds extra bytes if it
        // grew; either way the header size would be wrong.
        ok = in && copy_bytes(in, out, file.size) && getc(in) == EOF;
        if (in) fclose(in);
        if (!ok) {
            fail("can't read (or it changed while packing)", file.path.c_str());
            fclose(out);
            remove(temp.c_str());
            return 1;
        }
    }
    ok = fclose(out) == 0 && ok;
    // The archive appears under its real name only after every write and the close have succeeded.
    if (!ok || rename(temp.c_str(), out_path) != 0) {
        remove(temp.c_str());
        return fail("can't write", out_path);
    }
    return 0;
}

// Opens an archive and reads its header with the parser the file index uses.
FILE* open_archive(const char* path, std::vector<DataArchiveMember>* members)
{
    errno = 0;
    FILE* file = fopen(path, "rb");
    if (!file) {
        fail("can't open", path);
        return nullptr;
    }
    DataFile* f = data_wrap_stream(file, 0, -1, false, false);
    // Only a parser result of exactly 1 counts as a valid archive. The caller owns the returned
    // stream and must close it.
    bool ok = f && data_archive_parse(f, members) == 1;
    if (f) {
        f->file = nullptr;   // keep the stream for extracting
        data_close(f);
    }
    if (!ok) {
        fclose(file);
        errno = 0;
        fail("not a valid archive:", path);
        return nullptr;
    }
    return file;
}

int command_list(const char* archive)
{
    std::vector<DataArchiveMember> members;
    FILE* file = open_archive(archive, &members);
    if (!file) return 1;
    fclose(file);
    // Only the header is needed, so the stream is closed before printing. A failed fflush makes
    // the exit status 1.
    for (const DataArchiveMember& m : members) printf("%lld %s\n", static_cast<long long>(m.size), m.name.c_str());
    return fflush(stdout) == 0 ? 0 : 1;
}

// A member may only land below the target folder: no absolute names, no "..", no empty names.
bool safe_member_name(const std::string& name)
{
    // The loop runs while start <= size so that the part after the last slash is checked too.
    // "a/../b" splits into "a", "..", "b" and is refused, while "a//b" passes because an empty
    // part is allowed.
    if (name.empty() || name[0] == '/' || name.back() == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string part = name.substr(start, end - start);
        if (part == ".." || part == ".") return false;
        start = end + 1;
    }
    return true;
}

int command_extract(const char* archive, const char* folder)
{
    std::vector<DataArchiveMember> members;
    FILE* file = open_archive(archive, &members);
    if (!file) return 1;
    // Every name and size is checked before anything is written, so a bad member stops the run
    // with no files created.
    for (const DataArchiveMember& m : members) {
        if (!safe_member_name(m.name) || m.size < 0) {
            fclose(file);
            errno = 0;
            return fail("refusing to extract member", m.name.c_str());
        }
    }
    std::string root = data_normalise_folder(folder);
    for (const DataArchiveMember& m : members) {
        std::string path = root + m.name;
        data_make_folders(path.c_str());
        errno = 0;
        FILE* out = fopen(path.c_str(), "wb");
        if (!out) {
            fclose(file);
            return fail("can't write", path.c_str());
        }
        // fseeko with off_t lets offsets go past the range of a long.
        bool ok = fseeko(file, off_t(m.offset), SEEK_SET) == 0 && copy_bytes(file, out, m.size);
        ok = fclose(out) == 0 && ok;
        if (!ok) {
            fclose(file);
            errno = 0;
            return fail("archive is truncated or unreadable at member", m.name.c_str());
        }
    }
    fclose(file);
    return 0;
}

int command_gzip(const char* path)
{
    std::vector<unsigned char> data, packed;
    errno = 0;
    if (!read_whole_file(path, &data)) return fail("can't read", path);
    errno = 0;
    // errno is cleared so a compression failure that sets no system error prints no stale message.
    if (!gzip_buffer(data.data(), data.size(), &packed)) return fail("can't compress", path);
    std::string out = std::string(path) + ".gz";
    if (!write_whole_file(out, packed)) return fail("can't write", out.c_str());
    return 0;
}

int command_scramble(const char* path)
{
    std::vector<unsigned char> data, scrambled;
    errno = 0;
    if (!read_whole_file(path, &data)) return fail("can't read", path);
    errno = 0;
    // A false result from scramble_buffer is reported as the data being too large.
    if (!scramble_buffer(data.data(), data.size(), &scrambled)) return fail("too large to scramble:", path);
    std::string out = std::string(path) + ".scram";
    if (!write_whole_file(out, scrambled)) return fail("can't write", out.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Help is checked first. Each command then needs its exact argument count, and any other count
    // is a usage error with status 2.
    if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(USAGE, stdout);
        return 0;
    }
    if (argc < 2) return usage_error("no command given");
    std::string command = argv[1];
    int args = argc - 2;
    if (command == "create") return args == 2 ? command_create(argv[2], argv[3]) : usage_error("create needs OUT.saf DIR");
    if (command == "list") return args == 1 ? command_list(argv[2]) : usage_error("list needs ARCHIVE");
    if (command == "extract") return args == 2 ? command_extract(argv[2], argv[3]) : usage_error("extract needs ARCHIVE DIR");
    if (command == "gzip") return args == 1 ? command_gzip(argv[2]) : usage_error("gzip needs FILE");
    if (command == "scramble") return args == 1 ? command_scramble(argv[2]) : usage_error("scramble needs FILE");
    return usage_error(("unknown command '" + command + "'").c_str());
}
