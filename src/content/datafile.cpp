// Data folders, the file index with its archives, and resolving data names to open files.
#include "content/datafile.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>

#include "content/datafile_internal.h"
#include "content/scramble.h"

// The process environment, handed to the spawned folder opener.
extern char** environ;

namespace {

constexpr size_t MAX_DATA_PATH = 511;     // folder + data name
constexpr size_t MAX_OPEN_PATH = 1024;    // a path with a layer suffix stays below this
constexpr int MAX_SCAN_DEPTH = 64;
// Layer bits: LAYER_SUFFIX is indexed by these, so index 3 is gzip plus scrambled, which is the
// ".gz.scram" suffix.
constexpr int LAYER_GZIP = 1;
constexpr int LAYER_SCRAMBLED = 2;
const char* const LAYER_SUFFIX[4] = {"", ".gz", ".scram", ".gz.scram"};

// One indexed data file: either a loose file found in a folder, or a member inside a ".saf"
// archive.
struct IndexEntry {
    std::string full_path;    // a loose file's path, or an archive member's name
    std::string container;    // the file that holds the bytes
    std::string name;         // data name without '@'
    // Byte offset of the data inside container; it stays 0 for loose files.
    int64_t offset = 0;
    int64_t size = 0;
    // Lower numbers win. Loose files get the index of the folder they came from, and archives get
    // the numbers after the folders.
    int priority = 0;
    bool member = false;
};

// Built lazily on first use and reset only by data_shutdown; file_list points into the names held
// in index, so index must not change while file_list is in use.
struct DataState {
    bool folders_built = false;
    std::vector<std::string> folders;
    bool index_built = false;
    std::vector<IndexEntry> index;
    std::vector<const char*> file_list;   // null-terminated
};

DataState state;

// Compares ignoring ASCII case and returns the difference of the first pair of lowered characters
// that differ, or 0 when both strings end together.
int compare_nocase(const char* a, const char* b)
{
    for (;; a++, b++) {
        int ca = tolower(static_cast<unsigned char>(*a));
        int cb = tolower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

bool ends_with_nocase(const std::string& s, const char* suffix)
{
    size_t n = strlen(suffix);
    return s.size() >= n && compare_nocase(s.c_str() + s.size() - n, suffix) == 0;
}

// True for "r" and "rb", false for "r+" and for any writing mode.
bool is_read_mode(const char* mode)
{
    return strchr(mode, 'r') && !strchr(mode, '+');
}

// ---- Folders ----

void add_folder(const std::string& source, const char* suffix)
{
    if (source.empty()) return;
    state.folders.push_back(data_normalise_folder(source + suffix));
}

}  // namespace

std::string data_installed_folder(const std::string& exe_folder)
{
    // Beside the executable (the build's game folder), else where an installed game keeps its data.
    struct stat st;
    // An empty exe_folder comes back empty, and add_folder then drops it.
    if (exe_folder.empty() || stat((exe_folder + "/loamster.data").c_str(), &st) == 0) return exe_folder;
    std::string shared = exe_folder + "/../share/loamster";
    if (stat((shared + "/loamster.data").c_str(), &st) == 0) return shared;
    return exe_folder;
}

namespace {

std::string executable_folder()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink adds no terminator; a result that fills the buffer may be cut short, so it is
    // rejected.
    if (n <= 0 || size_t(n) >= sizeof path - 1) return std::string();
    std::string s(path, size_t(n));
    size_t slash = s.rfind('/');
    return slash == std::string::npos ? std::string() : s.substr(0, slash);
}

// Builds the folder list once, in priority order: first the user folder (XDG_DATA_HOME, else
// HOME/.local/share), then LM_HOME, else the installed game folder. A folder's position is its
// priority in the index.
void build_folders()
{
    if (state.folders_built) return;
    state.folders_built = true;
    const char* xdg = getenv("XDG_DATA_HOME");
    const char* home = getenv("HOME");
    if (xdg && *xdg)
        add_folder(xdg, "/Loamster/");
    else if (home && *home)
        add_folder(std::string(home) + "/.local/share", "/Loamster/");
    const char* lm_home = getenv("LM_HOME");
    if (lm_home && *lm_home)
        add_folder(lm_home, "/");
    else
        add_folder(data_installed_folder(executable_folder()), "/");
}

// ---- Index ----

bool entry_less(const IndexEntry& a, const IndexEntry& b)
{
    // Entries are ordered by name ignoring case, then by priority, so among equal names the best
    // priority comes first, which find_entry depends on.
    int c = compare_nocase(a.name.c_str(), b.name.c_str());
    if (c != 0) return c < 0;
    if (a.priority != b.priority) return a.priority < b.priority;
    c = strcmp(a.name.c_str(), b.name.c_str());   // keeps the order the same on every run
    if (c != 0) return c < 0;
    return a.offset < b.offset;
}

// Indexes regular files below root + rel, naming each by its path relative to root. stat follows
// symbolic links; anything that is neither a folder nor a regular file is skipped.
void scan_folder(const std::string& root, const std::string& rel, int priority,
                 std::set<std::pair<dev_t, ino_t>>* seen, int depth)
{
    DIR* dir = opendir((root + rel).c_str());
    if (!dir) return;
    while (const dirent* e = readdir(dir)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        std::string name = rel + e->d_name;
        std::string path = root + name;
        struct stat st;
        if (stat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Each folder once: a symbolic link back up the tree must not loop.
            if (depth < MAX_SCAN_DEPTH && seen->insert({st.st_dev, st.st_ino}).second)
                scan_folder(root, name + "/", priority, seen, depth + 1);
        } else if (S_ISREG(st.st_mode)) {
            IndexEntry entry;
            entry.full_path = path;
            entry.container = path;
            entry.name = name;
            entry.size = st.st_size;
            entry.priority = priority;
            state.index.push_back(std::move(entry));
        }
    }
    closedir(dir);
}

// Reads an archive header through a plain DataFile with no layers and no limit. data_close also
// closes the FILE.
bool read_archive(const std::string& path, std::vector<DataArchiveMember>* members)
{
    FILE* file = fopen(path.c_str(), "rb");
    if (!file) return false;
    DataFile* f = data_wrap_stream(file, 0, -1, false, false);
    if (!f) return false;
    bool ok = data_archive_parse(f, members) == 1;
    data_close(f);
    return ok;
}

void build_index()
{
    if (state.index_built) return;
    state.index_built = true;
    build_folders();
    int folder_count = int(state.folders.size());
    for (int i = 0; i < folder_count; i++) {
        const std::string& root = state.folders[size_t(i)];
        std::set<std::pair<dev_t, ino_t>> seen;
        struct stat st;
        // The root is marked as seen, so a link back to the root is not scanned a second time.
        if (stat(root.c_str(), &st) == 0) seen.insert({st.st_dev, st.st_ino});
        scan_folder(root, std::string(), i, &seen, 0);
    }
    // Sorting before archives are read makes each archive's priority depend on name order, not on
    // directory listing order.
    std::sort(state.index.begin(), state.index.end(), entry_less);

    // Archives in index order; each takes the next priority after the folders, valid or not.
    int priority = folder_count;
    // Only the loose files found by the scan are checked as archives; members appended in the loop
    // below are not.
    size_t loose_count = state.index.size();
    for (size_t i = 0; i < loose_count; i++) {
        if (state.index[i].name.size() < 5 || !ends_with_nocase(state.index[i].name, ".saf")) continue;
        int archive_priority = priority++;
        // A copy is needed: push_back below can reallocate the index and invalidate a reference
        // into it.
        std::string container = state.index[i].container;
        std::vector<DataArchiveMember> members;
        if (!read_archive(container, &members)) continue;
        for (DataArchiveMember& m : members) {
            IndexEntry entry;
            entry.full_path = m.name;
            entry.container = container;
            entry.name = std::move(m.name);
            entry.offset = m.offset;
            entry.size = m.size;
            entry.priority = archive_priority;
            entry.member = true;
            state.index.push_back(std::move(entry));
        }
    }
    std::sort(state.index.begin(), state.index.end(), entry_less);

    // The list holds each name once ignoring case, spelled as in its best-priority entry.
    for (size_t i = 0; i < state.index.size(); i++) {
        if (i == 0 || compare_nocase(state.index[i].name.c_str(), state.index[i - 1].name.c_str()) != 0)
            state.file_list.push_back(state.index[i].name.c_str());
    }
    state.file_list.push_back(nullptr);
}

// The first (best-priority) entry whose name equals name ignoring case.
const IndexEntry* find_entry(const std::string& name)
{
    // lower_bound uses the same case-insensitive order as the sort, so it lands on the first entry
    // with this name.
    auto it = std::lower_bound(state.index.begin(), state.index.end(), name,
                               [](const IndexEntry& e, const std::string& n) {
                                   return compare_nocase(e.name.c_str(), n.c_str()) < 0;
                               });
    if (it == state.index.end() || compare_nocase(it->name.c_str(), name.c_str()) != 0) return nullptr;
    return &*it;
}

// ---- Opening ----

// fopen, refusing folders and other non-regular files (a named pipe would block).
FILE* open_regular(const char* path, const char* mode)
{
    struct stat st;
    // When stat fails, for example because the file does not exist yet, fopen is still tried so
    // that writing can create the file.
    if (stat(path, &st) == 0 && !S_ISREG(st.st_mode)) return nullptr;
    return fopen(path, mode);
}

DataFile* direct_open(const char* path, const char* mode)
{
    size_t length = strlen(path);
    bool reading = is_read_mode(mode);
    // Writing first creates the folders along the path.
    if (!reading && length < MAX_OPEN_PATH) data_make_folders(path);
    if (FILE* file = open_regular(path, mode)) return data_wrap_stream(file, 0, -1, false, false);
    if (!reading) return nullptr;
    // Reading falls back to layered copies in the order .gz, .scram, .gz.scram: if "a.txt" is
    // missing but "a.txt.gz" exists, the gzip layer is opened on it.
    for (int layers = 1; layers < 4; layers++) {
        std::string layered = std::string(path) + LAYER_SUFFIX[layers];
        if (layered.size() >= MAX_OPEN_PATH) continue;
        if (FILE* file = open_regular(layered.c_str(), mode))
            return data_wrap_stream(file, 0, -1, layers & LAYER_GZIP, layers & LAYER_SCRAMBLED);
    }
    return nullptr;
}

DataFile* open_from_index(const char* name)
{
    const IndexEntry* chosen = nullptr;
    int chosen_layers = 0;
    // Each layered spelling is looked up separately; the lowest priority number wins, and on a tie
    // the earlier layer index is kept because the comparison is strict.
    for (int layers = 0; layers < 4; layers++) {
        const IndexEntry* e = find_entry(std::string(name) + LAYER_SUFFIX[layers]);
        if (e && (!chosen || e->priority < chosen->priority)) {
            chosen = e;
            chosen_layers = layers;
        }
    }
    if (!chosen) return nullptr;
    FILE* file = fopen(chosen->container.c_str(), "rb");
    if (!file) return nullptr;
    if (fseeko(file, off_t(chosen->offset), SEEK_SET) != 0) {
        fclose(file);
        return nullptr;
    }
    // Only archive members get a size limit; a loose file is read to its end.
    return data_wrap_stream(file, long(chosen->offset), chosen->member ? chosen->size : -1,
                            chosen_layers & LAYER_GZIP, chosen_layers & LAYER_SCRAMBLED);
}

// Plain names pass through unchanged; "@" names resolve only against folder 0, and fail when there
// is none or the path is longer than MAX_DATA_PATH.
bool map_rename_name(const char* name, std::string* out)
{
    if (name[0] != '@') {
        *out = name;
        return true;
    }
    const char* user = data_folder(0);
    if (!user) return false;
    *out = std::string(user) + (name + 1);
    return out->size() <= MAX_DATA_PATH;
}

}  // namespace

// ---- Helpers shared by the module ----

std::string data_collapse_slashes(const std::string& name)
{
    // For example, "a//b///c" becomes "a/b/c".
    std::string out;
    out.reserve(name.size());
    for (char c : name)
        if (c != '/' || out.empty() || out.back() != '/') out.push_back(c);
    return out;
}

// Turns backslashes into slashes, collapses runs of slashes and ends the path with '/': "x\\y"
// becomes "x/y/".
std::string data_normalise_folder(const std::string& path)
{
    std::string s = path;
    std::replace(s.begin(), s.end(), '\\', '/');
    s = data_collapse_slashes(s);
    if (s.empty() || s.back() != '/') s.push_back('/');
    return s;
}

void data_make_folders(const char* path)
{
    std::string prefix;
    for (size_t i = 0; path[i]; i++) {
        // The prefix does not yet include the '/', so "a/b/c.txt" creates "a" and then "a/b",
        // never the last part. Errors such as a folder that already exists are ignored.
        if (path[i] == '/' && i > 0) mkdir(prefix.c_str(), 0777);
        prefix.push_back(path[i]);
    }
}

// Takes ownership of file. On failure data_close also closes it, so the caller must not close it
// again.
DataFile* data_wrap_stream(FILE* file, long base, int64_t size, bool gzip, bool scrambled)
{
    DataFile* f = new DataFile;
    f->file = file;
    f->base = base;
    f->limit = size >= 0 ? size : DATA_LIMIT_MAX;
    if (scrambled) {
        // The scrambled layer is set up before the gzip layer, which is given the whole DataFile.
        f->scram = scram_open(file);
        f->scrambled = f->scram != nullptr;
        if (!f->scram) {
            data_close(f);
            return nullptr;
        }
    }
    if (gzip) {
        f->inflate = gzip_begin(f, size >= 0 ? size : INT64_MAX);
        f->gzip = f->inflate != nullptr;
        if (!f->inflate) {
            data_close(f);
            return nullptr;
        }
        // With gzip, the container's size goes to gzip_begin, and the limit on decoded bytes is
        // lifted.
        f->limit = DATA_LIMIT_MAX;
    }
    return f;
}

size_t data_layer_read(DataFile* f, void* buf, size_t count)
{
    // Reads from the outermost layer: gzip if present, else scrambled, else the raw stream.
    if (f->gzip) return gzip_read(f, buf, count);
    if (f->scrambled) return scram_read(f->scram, buf, count);
    return fread(buf, 1, count, f->file);
}

// The header is lines of "<size><separator><name>" ended by "-\n". Members follow the header back
// to back, so with a 30-byte header and sizes 10 and 5 the offsets are 30 and 40. Returns 0 on a
// bad or unterminated line, or on an offset overflow, and leaves members empty.
int data_archive_parse(DataFile* f, std::vector<DataArchiveMember>* members)
{
    members->clear();
    std::vector<DataArchiveMember> list;
    char line[DATA_ARCHIVE_LINE_BYTES];
    for (;;) {
        if (!data_gets(line, sizeof line, f)) return 0;
        size_t length = strlen(line);   // an embedded zero byte leaves the line without its line feed
        if (length == 0 || line[length - 1] != '\n') return 0;
        if (strcmp(line, "-\n") == 0) break;
        char* end = nullptr;
        long size = strtol(line, &end, 10);
        if (end == line) return 0;
        DataArchiveMember m;
        // Exactly one separator character follows the number; the name runs to the line feed.
        if (*end != '\n') m.name = data_collapse_slashes(std::string(end + 1, line + length - 1));
        m.size = size;
        list.push_back(std::move(m));
    }
    // Members start where the header ends: the container offset plus the bytes consumed so far.
    int64_t offset = int64_t(f->base) + f->position;
    for (DataArchiveMember& m : list) {
        m.offset = offset;
        if (__builtin_add_overflow(offset, m.size, &offset)) return 0;
    }
    *members = std::move(list);
    return 1;
}

DataFile* data_open_memory(const void* data, size_t size, bool gzip, bool scrambled)
{
    static char empty[1];
    // A non-null buffer is passed even when size is zero.
    FILE* file = fmemopen(size ? const_cast<void*>(data) : empty, size, "rb");
    if (!file) return nullptr;
    return data_wrap_stream(file, 0, int64_t(size), gzip, scrambled);
}

// ---- Folders and index ----

const char* data_folder(int index)
{
    build_folders();
    if (index < 0 || size_t(index) >= state.folders.size()) return nullptr;
    return state.folders[size_t(index)].c_str();
}

int data_folder_count()
{
    build_folders();
    return int(state.folders.size());
}

// "@" names try each folder in order with a direct open, including layered copies, so a copy in
// the user folder overrides the game data. Only reading then falls back to the index, which
// reaches archive members.
DataFile* data_open(const char* name, const char* mode)
{
    if (!name || !mode) return nullptr;
    if (name[0] != '@') return direct_open(name, mode);
    build_index();
    const char* rel = name + 1;
    for (const std::string& folder : state.folders) {
        std::string path = folder + rel;
        if (path.size() > MAX_DATA_PATH) continue;
        if (DataFile* f = direct_open(path.c_str(), mode)) return f;
    }
    if (!is_read_mode(mode)) return nullptr;
    return open_from_index(rel);
}

void data_close(DataFile* f)
{
    if (!f) return;
    // The layers are released before the FILE they read from; a null f is accepted.
    gzip_end(f->inflate);
    scram_close(f->scram);
    if (f->file) fclose(f->file);
    delete f;
}

const char* const* data_file_list()
{
    // The returned array lives until data_shutdown.
    build_index();
    return state.file_list.data();
}

int data_describe_entry(int index, char* buf, size_t size)
{
    build_index();
    // index counts every index entry, including duplicates, not the positions in data_file_list.
    // The text is truncated to size, and 1 is returned even when buf is null.
    if (index < 0 || size_t(index) >= state.index.size()) return 0;
    const IndexEntry& e = state.index[size_t(index)];
    if (buf && size > 0) snprintf(buf, size, "%s -> %s", e.name.c_str(), e.container.c_str());
    return 1;
}

int data_rename(const char* from, const char* to)
{
    std::string source, target;
    if (!from || !to || !map_rename_name(from, &source) || !map_rename_name(to, &target)) return 0;
    // rename() replaces an existing target in one step, so a failed move never loses the old file.
    return rename(source.c_str(), target.c_str()) == 0 ? 1 : 0;
}

DataFile* data_open_replace(const char* name)
{
    if (!name) return nullptr;
    // The temporary file lies where data_commit renames it from (the user folder for "@" names),
    // never in a game data folder that happens to accept it.
    std::string path;
    if (!map_rename_name((std::string(name) + ".tmp").c_str(), &path)) return nullptr;
    return direct_open(path.c_str(), "wb");
}

int data_commit(DataFile* f, const char* name)
{
    if (!f || !name) return 0;
    // fsync before the rename puts the data on disk first, so the rename cannot expose a partly
    // written file.
    bool written = f->file && fflush(f->file) == 0 && !ferror(f->file) && fsync(fileno(f->file)) == 0;
    if (f->file && fclose(f->file) != 0) written = false;
    // The FILE is already closed; clearing it stops data_close from closing it a second time. f is
    // freed on every path.
    f->file = nullptr;
    data_close(f);
    std::string temporary = std::string(name) + ".tmp";
    if (written && data_rename(temporary.c_str(), name)) return 1;
    std::string path;
    // On any failure the temporary file is removed by the same path mapping that created it.
    if (map_rename_name(temporary.c_str(), &path)) remove(path.c_str());
    return 0;
}

void data_open_home_folder()
{
    const char* user = data_folder(0);
    if (!user) return;
    data_make_folders(user);
    std::string folder = user;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    char program[] = "xdg-open";
    char* argv[] = {program, folder.data(), nullptr};
    pid_t pid;
    // xdg-open is found through PATH, and the call blocks until it exits.
    if (posix_spawnp(&pid, program, nullptr, nullptr, argv, environ) == 0) waitpid(pid, nullptr, 0);
}

void data_shutdown()
{
    // Resets every folder, index entry and name, so the next call rebuilds them; strings returned
    // earlier by data_folder and data_file_list become invalid.
    state = DataState();
}
