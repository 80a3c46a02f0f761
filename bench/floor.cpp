// The floor walker: the walk's rule (the parent listed again after each return, the same
// listing order, the same sets) written plainly, without a window.
#include "floor.h"

#include <climits>
#include <fcntl.h>
#include <functional>
#include <linux/openat2.h>
#include <string_view>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_set>
#include <vector>

#include "listing.h"
#include "report.h"

namespace bench {

namespace {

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

    FloorCount Walk(Clock::time_point deadline)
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
        bool more = List(path, true) && !listing_.entries.empty();
        count.names += static_cast<long long>(listing_.entries.size());
        std::size_t at = 0;
        while (more) {
            if ((++count.passes & 0xfff) == 0 && Clock::now() > deadline) {
                count.over = true;
                break;
            }
            const FloorListing::Entry* entry = &listing_.entries[at];
            const std::string_view name = listing_.Name(*entry);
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
                    if (!List(path, false)) listing_.entries.clear(); // back up at once
                    if (!listing_.entries.empty())
                        count.names += static_cast<long long>(listing_.entries.size()) - 2;
                }
            } else if (IsTmp(name)) {
                Level& level = levels_[depth];
                if (first || level.files.find(name) == level.files.end()) {
                    level.files.emplace(name);
                    ++count.matches;
                }
            }
            more = ++at < listing_.entries.size();
            if (!more && depth > 0) {
                levels_[depth].dirs.clear();
                levels_[depth].files.clear();
                --depth;
                const std::size_t slash = path.rfind('/');
                path.erase(slash == std::string::npos ? 0 : slash);
                ++count.listings;
                first = false;
                at = 0;
                more = List(path, depth == 0) && !listing_.entries.empty();
            }
        }
        count.ms = Ms(Clock::now() - start);
        return count;
    }

private:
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

    // Opens path beneath the root as the program resolves it: no link followed, no mount
    // crossed, a path longer than the kernel takes resolved a part at a time.
    long Open(const std::string& path) const
    {
        open_how how{};
        how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
        how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
        if (path.size() < PATH_MAX)
            return syscall(SYS_openat2, root_, path.empty() ? "." : path.c_str(), &how, sizeof how);
        long from = -1;
        std::size_t at = 0;
        while (at < path.size()) {
            std::size_t end = path.size();
            if (end - at >= PATH_MAX) end = path.rfind('/', at + PATH_MAX - 1);
            if (end == std::string::npos || end <= at) return -1;
            const std::string part = path.substr(at, end - at);
            const long fd = syscall(SYS_openat2, from < 0 ? root_ : static_cast<int>(from),
                                    part.c_str(), &how, sizeof how);
            if (from >= 0) ::close(static_cast<int>(from));
            if (fd < 0) return -1;
            from = fd;
            at = end + 1;
        }
        return from;
    }

    bool List(const std::string& path, bool atRoot)
    {
        listing_.Clear();
        const long fd = Open(path);
        if (fd < 0) return false;
        const bool good = listing_.Read(static_cast<int>(fd), !atRoot, buffer_, sizeof buffer_);
        ::close(static_cast<int>(fd));
        return good;
    }

    int root_ = -1;
    FloorListing listing_;
    std::vector<Level> levels_;
    alignas(8) char buffer_[32768];
};

} // namespace

// The best of a few walks by the floor walker (the tree is warm: the program walked it).
FloorCount TimeFloor(const std::string& dir, int runs, double budgetMs)
{
    FloorWalker walker(dir);
    const auto deadline = [budgetMs] {
        return budgetMs > 0 ? Clock::now() +
                                  std::chrono::microseconds(static_cast<long long>(budgetMs * 1000))
                            : Clock::time_point::max();
    };
    FloorCount best = walker.Walk(deadline());
    for (int i = 1; i < runs && !best.over; ++i) {
        const FloorCount count = walker.Walk(deadline());
        if (count.ms < best.ms) best = count;
    }
    return best;
}

} // namespace bench
