// The floor walker: the walk's rule (the parent listed again after each return, the same
// listing order, the same sets) written plainly, without a window.
#include "floor.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <linux/openat2.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "report.h"

namespace bench {

namespace {

// The program's form of a host name's byte: "/" for "\\".
unsigned char ProgramByte(char c) { return c == '\\' ? '/' : static_cast<unsigned char>(c); }

// Upper-cased bytes first, then the bytes: the platform's listing order.
bool ListingLess(std::string_view a, std::string_view b)
{
    const auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
    const std::size_t n = std::min(a.size(), b.size());
    int tie = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = ProgramByte(a[i]), y = ProgramByte(b[i]);
        if (x == y) continue;
        if (up(x) != up(y)) return up(x) < up(y);
        if (tie == 0) tie = x < y ? -1 : 1;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return tie < 0;
}

// Lists each directory beneath the tree's root with getdents64, sorts it as the platform does,
// and walks it as the program does: one entry per pass, a descent makes the new listing's
// first entry the current one, the parent is listed again after each return, and per
// directory on the path a hash set of the subdirectories entered and one of the files found.
class FloorWalker {
public:
    explicit FloorWalker(const std::string& root)
    {
        root_ = ::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root_ < 0) Die("open " + root);
    }
    ~FloorWalker() { ::close(root_); }

    FloorCount Walk()
    {
        FloorCount count;
        const auto start = Clock::now();
        std::string path; // relative to the root, "" at the root
        std::size_t depth = 0;
        levels_.resize(1);
        levels_[0].dirs.clear();
        levels_[0].files.clear();
        bool first = true;
        ++count.listings;
        bool more = List(path, true) && !entries_.empty();
        count.names += static_cast<long long>(entries_.size());
        std::size_t at = 0;
        while (more) {
            ++count.passes;
            const Entry* entry = &entries_[at];
            std::string_view name(names_.data() + entry->offset, entry->length);
            if (entry->isDir) {
                Level& level = levels_[depth];
                if (name != "." && name != ".." && level.dirs.find(name) == level.dirs.end()) {
                    level.dirs.emplace(name);
                    ++count.entered;
                    if (!path.empty()) path.push_back('/');
                    path.append(name);
                    if (++depth == levels_.size()) levels_.emplace_back();
                    ++count.listings;
                    first = true;
                    at = 0;
                    if (!List(path, false)) entries_.clear(); // back up at once
                    if (!entries_.empty())
                        count.names += static_cast<long long>(entries_.size()) - 2;
                }
            } else if (IsTmp(name)) {
                Level& level = levels_[depth];
                if (first || level.files.find(name) == level.files.end()) {
                    level.files.emplace(name);
                    ++count.matches;
                }
            }
            more = ++at < entries_.size();
            if (!more && depth > 0) {
                levels_[depth].dirs.clear();
                levels_[depth].files.clear();
                --depth;
                const std::size_t slash = path.rfind('/');
                path.erase(slash == std::string::npos ? 0 : slash);
                ++count.listings;
                first = false;
                at = 0;
                more = List(path, depth == 0) && !entries_.empty();
            }
        }
        count.ms = Ms(Clock::now() - start);
        return count;
    }

private:
    struct Entry {
        std::uint64_t key; // the first eight bytes of the order, upper-cased, for a quick compare
        std::uint32_t offset, length;
        bool isDir;
    };
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const
        {
            return std::hash<std::string_view>()(s);
        }
    };
    using Names = std::unordered_set<std::string, Hash, std::equal_to<>>;
    struct Level {
        Names dirs, files;
    };

    static bool IsTmp(std::string_view name)
    {
        if (name.size() < 4) return false;
        const char* e = name.data() + name.size() - 4;
        const auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
        return e[0] == '.' && up(e[1]) == 'T' && up(e[2]) == 'M' && up(e[3]) == 'P';
    }

    void Add(const char* name, std::size_t length, bool isDir)
    {
        std::uint64_t key = 0;
        for (std::size_t i = 0; i < 8; ++i) {
            const unsigned char c = i < length ? ProgramByte(name[i]) : 0;
            key = key << 8 | (c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        entries_.push_back({key, static_cast<std::uint32_t>(names_.size()),
                            static_cast<std::uint32_t>(length), isDir});
        names_.append(name, length);
    }

    bool List(const std::string& path, bool atRoot)
    {
        entries_.clear();
        names_.clear();
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
        const long fd =
            syscall(SYS_openat2, root_, path.empty() ? "." : path.c_str(), &how, sizeof how);
        if (fd < 0) return false;
        if (!atRoot) {
            Add(".", 1, true);
            Add("..", 2, true);
        }
        const std::size_t dots = entries_.size();
        bool good = true;
        while (true) {
            const ssize_t got = getdents64(static_cast<int>(fd), buffer_, sizeof buffer_);
            if (got <= 0) {
                good = got == 0;
                break;
            }
            for (ssize_t off = 0; off < got;) {
                const auto* d = reinterpret_cast<const struct dirent64*>(buffer_ + off);
                off += d->d_reclen;
                const char* name = d->d_name;
                const std::size_t length = std::strlen(name);
                if ((length == 1 && name[0] == '.') ||
                    (length == 2 && name[0] == '.' && name[1] == '.'))
                    continue;
                bool isDir = d->d_type == DT_DIR;
                if (d->d_type == DT_UNKNOWN) {
                    struct stat st;
                    isDir = fstatat(static_cast<int>(fd), name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                            S_ISDIR(st.st_mode);
                }
                Add(name, length, isDir);
            }
        }
        ::close(static_cast<int>(fd));
        const std::string& names = names_;
        std::sort(entries_.begin() + static_cast<std::ptrdiff_t>(dots), entries_.end(),
                  [&names](const Entry& a, const Entry& b) {
                      if (a.key != b.key) return a.key < b.key;
                      return ListingLess({names.data() + a.offset, a.length},
                                         {names.data() + b.offset, b.length});
                  });
        return good;
    }

    int root_ = -1;
    std::vector<Entry> entries_;
    std::string names_;
    std::vector<Level> levels_;
    alignas(8) char buffer_[32768];
};

} // namespace

// The best of a few walks by the floor walker (the tree is warm: the program walked it).
FloorCount TimeFloor(const std::string& dir, int runs)
{
    FloorWalker walker(dir);
    FloorCount best = walker.Walk();
    for (int i = 1; i < runs; ++i) {
        const FloorCount count = walker.Walk();
        if (count.ms < best.ms) best = count;
    }
    return best;
}

} // namespace bench
