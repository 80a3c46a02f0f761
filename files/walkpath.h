// The path of a walk down and up a drive, kept so that a directory deep below the root is
// opened at a cost that does not grow with its depth, and so that the directories above the
// current one are shown to be still where their paths lead without opening them again.
// Internal to the file routines.
#pragma once

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "beneath.h"
#include "unchanged.h"

namespace platform_detail {
class WalkPath {
public:
    WalkPath() = default;
    WalkPath(const WalkPath&) = delete;
    WalkPath& operator=(const WalkPath&) = delete;
    ~WalkPath();

    // The walk went down into the subdirectory name (program form) of the current directory,
    // or back up from the current one.
    void Down(std::string_view name);
    void Up();
    void Clear();
    // Whether the current directory lies beyond the part of its path that one resolution from
    // the root can take (PATH_MAX): only there is Open needed.
    bool Deep() const { return !levels_.empty() && levels_.back().stretch > 0; }
    // Opens the current directory for reading, beneath root, exactly as a resolution of its
    // whole path from root would: no link followed, no mount crossed. watched: changes on this
    // file system are all seen by the kernel's notifications (a local one).
    int Open(int root, bool watched, Fd& dir);

    // Tests: called just before a directory above, at depth (0 the root), is watched in Holds.
    std::function<void(std::size_t depth)> BeforeWatch{};

    // Directories the walk resolved from the root, one component at a time, since it began.
    std::uint64_t FullResolutions = 0;

    // How often the mounts on the drive's own mount (root: its root, -1 when not known) were
    // seen to change; a listing opened now records it, and counts for a proof only while it
    // stays the same. Starts watching the table. Mounts elsewhere come between no directory of
    // the walk and its name.
    std::uint64_t MountChanges(int root);
    // Takes in what was reported since the last look. A proof begins with it, and holds for
    // that moment.
    void Look();
    // Whether the directory at depth (0 the root, the current directory's ancestors only),
    // open as fd and read as state, is still the one its name in the directory above names,
    // with the attributes it had: by its change time, or by a watch on it taken after it has
    // been proven that often (watchAfter) and quiet since.
    bool Holds(std::size_t depth, int fd, const DirState& state, unsigned watchAfter,
               const ProofClock& now);
    // The directory at depth was opened again by its path: a watch on the one before is gone.
    void Reopened(std::size_t depth);

    // For tests: called when a directory has been opened from the one above it, before it is
    // watched.
    std::function<void()> Opened;

private:
    // What shows the directory at one depth in place between looks.
    struct Link {
        int watch = -1;
        std::uint64_t quietSince = 0; // the count of reports when it was last proven
        unsigned proofs = 0;          // proofs by change time, before it is watched
    };
    void Drop(Link& link);
    void ReadReports();
    void Listen(int fd, std::uint32_t events);
    void OpenNotify();
    struct Level {
        std::size_t end = 0;     // the host path's length up to and with this name
        std::size_t start = 0;   // where the name begins in the host path
        std::size_t stretch = 0; // which PATH_MAX-long stretch of the path holds the name
        std::size_t length = 0;  // the stretch's length up to and with this name
        std::size_t first = 0;   // the level of the stretch's first name
        int watch = -1;          // the notification watch on the directory, while trusted
        std::uint64_t device = 0, inode = 0; // the directory watched
        Link link;                           // the directory as an ancestor of the current one
    };
    // What near_ holds: the current directory, the one above it or the one below it, or nothing.
    enum class Near { None, Current, Above, Below };
    bool Quiet();
    void Distrust();
    int Rebuild(int root, bool watch, Fd& dir);
    int OpenStretch(int from, std::size_t stretch, std::size_t level, int mode, Fd& out) const;
    int Watch(Level& level, int fd);
    bool Named(Level& level, int parent, int dir);
    bool OpenDown(Fd& dir);
    bool OpenUp(Fd& dir);
    void Keep(int dir);
    bool SameMounts();
    bool ReadMounts(std::vector<std::string>& lines);

    std::string host_; // "name/name/..." from the root, in host form
    std::vector<Level> levels_;
    Fd near_; // a directory of the path, for the next step down or up from it
    Near nearIs_ = Near::None;
    bool trusted_ = false;
    int notify_ = -1;
    int mounts_ = -1;
    int looks_ = -1;         // an epoll instance holding notify_ and mounts_, once opened
    bool pollLooks_ = false; // no epoll instance could hold them: each look polls
    std::vector<int> live_;  // watches of the levels, for telling their events from stale ones
    Link root_;
    std::vector<int> linked_;          // watches of the links, likewise
    std::uint64_t reports_ = 1;        // reports on watches of links, and lost reports
    std::uint64_t mountMoves_ = 1;     // changes of the mounts on the drive's mount
    std::uint64_t mountId_ = 0;        // the drive's mount, once known
    std::vector<std::string> onMount_; // the mount table's lines of the mounts on it, sorted
    std::string table_;                // the mount table as read last
    bool reported_ = false;            // a report on a level's watch or the mounts, for Quiet
};
} // namespace platform_detail
