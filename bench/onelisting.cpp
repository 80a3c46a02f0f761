// The one-listing floor: every directory read once, in the order of the program's walk, each
// listing kept while the walk is below it, each subdirectory opened from its parent.
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "floor.h"
#include "listing.h"
#include "report.h"

namespace bench {

namespace {

// A depth-first walk with its own stack: levels_[depth] is the directory being passed, and the
// levels above it wait at their next entry. Levels are kept when the walk leaves them, so their
// listings' memory serves the next directory at that depth and the next Walk.
class OneListingWalker {
public:
    explicit OneListingWalker(const std::string& root) : root_(root) {}

    FloorCount Walk()
    {
        FloorCount count;
        const auto start = Clock::now();
        const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) Die("open " + root_);
        std::size_t depth = 0;
        Push(depth, fd, false);
        ++count.listings;
        count.names += static_cast<long long>(levels_[0].listing.entries.size());
        while (true) {
            // Taken anew each round: Push may grow levels_ and move the levels.
            Level* level = &levels_[depth];
            if (level->at == level->listing.entries.size()) {
                if (depth == 0) break;
                Pop(depth);
                continue;
            }
            // at moves on before any descent, so the walk resumes after this entry when it comes
            // back.
            const FloorListing::Entry& entry = level->listing.entries[level->at++];
            ++count.passes;
            const std::string_view name = level->listing.Name(entry);
            if (!entry.isDir) {
                if (IsTmp(name)) ++count.matches;
                continue;
            }
            if (name == "." || name == "..") continue;
            // The names in a listing have no terminating zero, and the call needs one.
            name_.assign(name);
            open_how how{};
            how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW;
            // Refuses links and mount points, so the walk stays on the root's file system; a
            // directory that cannot be opened is passed over and not counted as entered.
            how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV | RESOLVE_BENEATH;
            const long sub = syscall(SYS_openat2, level->fd, name_.c_str(), &how, sizeof how);
            if (sub < 0) continue;
            ++count.entered;
            ++count.listings;
            Push(++depth, static_cast<int>(sub), true);
            count.names += static_cast<long long>(levels_[depth].listing.entries.size()) - 2;
        }
        ::close(levels_[0].fd);
        count.ms = Ms(Clock::now() - start);
        return count;
    }

private:
    // Descriptors held open at most: deeper, a parent's is closed and opened again through
    // ".." of its child when the walk comes back to it.
    static constexpr std::size_t kOpenLevels = 256;

    struct Level {
        int fd = -1;
        dev_t dev = 0;
        ino_t ino = 0;
        FloorListing listing;
        std::size_t at = 0;
    };

    void Push(std::size_t depth, int fd, bool dots)
    {
        if (depth == levels_.size()) levels_.emplace_back();
        Level& level = levels_[depth];
        level.fd = fd;
        level.at = 0;
        if (!level.listing.Read(fd, dots, buffer_, sizeof buffer_)) level.listing.Clear();
        // At depth 256 the root's descriptor is closed, at 257 that of level 1. A level already
        // closed on an earlier descent stays closed until Pop reaches it.
        if (depth >= kOpenLevels && levels_[depth - kOpenLevels].fd >= 0) {
            Level& far = levels_[depth - kOpenLevels];
            struct stat st;
            if (::fstat(far.fd, &st) != 0) Die("fstat");
            far.dev = st.st_dev;
            far.ino = st.st_ino;
            ::close(far.fd);
            far.fd = -1;
        }
    }

    void Pop(std::size_t& depth)
    {
        Level& child = levels_[depth];
        Level& parent = levels_[--depth];
        // child.fd must still be open here, since its ".." is the way back; the identity check
        // makes sure the kept listing belongs to the directory that was reopened.
        if (parent.fd < 0) {
            parent.fd = ::openat(child.fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st;
            if (parent.fd < 0 || ::fstat(parent.fd, &st) != 0 || st.st_dev != parent.dev ||
                st.st_ino != parent.ino)
                Die("the parent of a deep directory moved while the floor walked it");
        }
        ::close(child.fd);
        child.fd = -1;
    }

    std::string root_;
    std::string name_;
    std::vector<Level> levels_;
    // Aligned because Read looks at the kernel's records in place.
    alignas(8) char buffer_[32768];
};

} // namespace

FloorCount TimeOneListing(const std::string& dir, int runs)
{
    // One walker for all the runs, so later walks find the levels' memory already allocated. At
    // least one walk is made, even with runs at 0.
    OneListingWalker walker(dir);
    FloorCount best = walker.Walk();
    for (int i = 1; i < runs; ++i) {
        const FloorCount count = walker.Walk();
        if (count.ms < best.ms) best = count;
    }
    return best;
}

} // namespace bench
